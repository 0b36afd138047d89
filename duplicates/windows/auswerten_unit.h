// The evaluation window: the user works through the duplicate groups of ar_doppelt one group at
// a time. Each file of the group takes three grid rows (path; tags or a preview picture;
// technical information); the selected file can be opened, shown in its folder, deleted,
// moved, replaced by another file of the group, or kept as the only one. The group reached is
// remembered in dpabfragepos so that the evaluation can be continued later.
//
// The rules the window follows are plain functions in namespace auswertung, callable without a
// window: the group numbers, the row texts, the shortened path, and the file actions on disk.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/resstring.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/menus.h"
#include "windowkit/formhook_unit.h"

class TSimpleTag;
class TAdvancedTag;

namespace auswerten_unit {
VX_RESOURCESTRING(rsloading, "auswerten_unit.rsloading", "- lade Daten, bitte warten -");
VX_RESOURCESTRING(rsloadingstop, "auswerten_unit.rsloadingstop", "Laden abgebrochen!");
VX_RESOURCESTRING(rsnodata, "auswerten_unit.rsnodata", "Keine Daten");
VX_RESOURCESTRING(rsfoundfile, "auswerten_unit.rsfoundfile",
                  "Datei entsprechen Suchparametern gefunden");
VX_RESOURCESTRING(rsfoundduplicate, "auswerten_unit.rsfoundduplicate", "Doppelte Dateien gefunden");
VX_RESOURCESTRING(rsfile, "auswerten_unit.rsfile", "Datei:");
VX_RESOURCESTRING(rspreview, "auswerten_unit.rspreview", "Vorschau");
VX_RESOURCESTRING(rstag, "auswerten_unit.rstag", "Tags:");
VX_RESOURCESTRING(rsinfo, "auswerten_unit.rsinfo", "Info:");
VX_RESOURCESTRING(rsloadingpleasewait, "auswerten_unit.rsloadingpleasewait",
                  "- lade Daten, bitte warten -");
VX_RESOURCESTRING(rsinfstringwav, "auswerten_unit.rsinfstringwav",
                  "%d kByte/sec, %d Hz, %d Kanäle");
VX_RESOURCESTRING(rsinfstringflac, "auswerten_unit.rsinfstringflac", "%d Hz, %d Kanäle");
VX_RESOURCESTRING(rsinfstringmp3, "auswerten_unit.rsinfstringmp3", "%d kBit, %d Hz, %d Kanäle %s");
VX_RESOURCESTRING(rsinfstringpic, "auswerten_unit.rsinfstringpic", "Größe %d x %d, Erstellt %s");
VX_RESOURCESTRING(rsrating, "auswerten_unit.rsrating", "Wertung:");
VX_RESOURCESTRING(rsgroup, "auswerten_unit.rsgroup", "Gruppe:");
VX_RESOURCESTRING(rsfilehasbeenremoved, "auswerten_unit.rsfilehasbeenremoved",
                  "Datei entfernt / verschoben / umbenannt");
VX_RESOURCESTRING(rsjump1, "auswerten_unit.rsjump1", "Springe zu anderer Abfrageposition");
VX_RESOURCESTRING(rsjump2, "auswerten_unit.rsjump2", "Bitte neue Abfrageposition eingeben:");
VX_RESOURCESTRING(rsnomoredata, "auswerten_unit.rsnomoredata", "Keine weiteren Dateien!");
VX_RESOURCESTRING(rsfilenotfound, "auswerten_unit.rsfilenotfound",
                  "%s nicht gefunden, möglicherweise wurde sie gelöscht oder verschoben!");
VX_RESOURCESTRING(rsquestionkill1, "auswerten_unit.rsquestionkill1",
                  "Wollen Sie \"%s\" wirklich unwiederruflich löschen?");
VX_RESOURCESTRING(rsquestionkill2, "auswerten_unit.rsquestionkill2", "(Shortcut:ENTF-Taste)");
VX_RESOURCESTRING(rscantdeletefile, "auswerten_unit.rscantdeletefile",
                  "Fehler beim Löschen der Datei %s");
VX_RESOURCESTRING(rsmovesamefile, "auswerten_unit.rsmovesamefile",
                  "Datei kann nicht auf sich selbst geschoben werden, bitte wählen Sie einen "
                  "anderen Ordner");
VX_RESOURCESTRING(rsmove, "auswerten_unit.rsmove",
                  "Wollen Sie die Datei wirklich nach %s verschieben?");
VX_RESOURCESTRING(rsfilestillexistingconfirmation, "auswerten_unit.rsfilestillexistingconfirmation",
                  "Zieldatei: \"%s\" existiert bereits, wollen Sie die Datei ersetzen?");
VX_RESOURCESTRING(rscantmovefile, "auswerten_unit.rscantmovefile",
                  "Datei konnte nicht verschoben werden!");
VX_RESOURCESTRING(rsreplaceconfirmation, "auswerten_unit.rsreplaceconfirmation",
                  "Wollen Sie mit den unten angegebenen Optionen folgende Dateien ersetzen?");
VX_RESOURCESTRING(rsdurch, "auswerten_unit.rsdurch", "durch");
VX_RESOURCESTRING(rsfileexthint, "auswerten_unit.rsfileexthint",
                  "Die Dateien haben verschiedene Dateitypen, da die Zieldatei die alte "
                  "Dateierweiterung behält wird sie hier im Menü nach Abschluss der Funktion "
                  "nicht mehr angezeigt!");
VX_RESOURCESTRING(rscantcopyfile, "auswerten_unit.rscantcopyfile",
                  "Datei konnte nicht kopiert werden!");
VX_RESOURCESTRING(rserrorsavingtag, "auswerten_unit.rserrorsavingtag",
                  "Fehler beim Speichern des Tag");
VX_RESOURCESTRING(rsnotreplaced, "auswerten_unit.rsnotreplaced",
                  "Es wurde nichts ersetzt, beide Dateien sind unverändert.");
VX_RESOURCESTRING(rsfileunchanged, "auswerten_unit.rsfileunchanged", "Die Datei ist unverändert.");
// A write that failed after the file's first byte (%s: the file with the whole new content).
VX_RESOURCESTRING(rsfileincomplete, "auswerten_unit.rsfileincomplete",
                  "Die Datei ist nur zum Teil geschrieben und damit unvollständig. Der vollständige "
                  "neue Inhalt steht in der Datei %s.");
VX_RESOURCESTRING(rsresultok, "auswerten_unit.rsresultok", "OK !");
VX_RESOURCESTRING(rstagnotcarried1, "auswerten_unit.rstagnotcarried1",
                  "Das Format der neuen Datei kann folgende Teile des Tag nicht aufnehmen, sie "
                  "gehen beim Ersetzen verloren:");
VX_RESOURCESTRING(rstagnotcarried2, "auswerten_unit.rstagnotcarried2", "Trotzdem ersetzen?");
VX_RESOURCESTRING(rsnotagtocarry, "auswerten_unit.rsnotagtocarry",
                  "Die Quelldatei hat keinen Tag, folgende Teile des Tag der Zieldatei gehen "
                  "beim Ersetzen verloren:");
VX_RESOURCESTRING(rsnothingcarried, "auswerten_unit.rsnothingcarried",
                  "Das Format der Zieldatei kann nichts von diesem Tag aufnehmen.");
VX_RESOURCESTRING(rsnewnameisother, "auswerten_unit.rsnewnameisother",
                  "Die neue Datei müsste \"%s\" heißen, so heißt aber bereits die andere "
                  "Datei, durch die ersetzt werden soll.");
VX_RESOURCESTRING(rsfilechanged, "auswerten_unit.rsfilechanged",
                  "Die Datei \"%s\" wurde geändert, während die Frage offen war.");
VX_RESOURCESTRING(rsonlyonefileleft, "auswerten_unit.rsonlyonefileleft",
                  "Es existiert bereits nurnoch diese eine Datei!");
VX_RESOURCESTRING(rsquestionhold1, "auswerten_unit.rsquestionhold1",
                  "Wollen Sie wirklich nur dieses Datei behalten und die anderen "
                  "unwiederruflich löschen?");
VX_RESOURCESTRING(rsquestionhold2, "auswerten_unit.rsquestionhold2", "(Shortcut:EINF-Taste)");
VX_RESOURCESTRING(rsmovegroupfile, "auswerten_unit.rsmovegroupfile",
                  "Zieldatei: \"%s\" gehört zur selben Gruppe und wird nicht ersetzt!");
VX_RESOURCESTRING(rsfinishednofiles, "auswerten_unit.rsfinishednofiles",
                  "Funktion abgeschlossen - keine Dateien gefunden!");
}  // namespace auswerten_unit

// ---------------------------------------------------------------------------------------------
// Preview pictures

// One picture of the group with its thumbnail. Only the thumbnail-sized picture is kept: the
// picture is scaled while it loads, and one whose decoded pixels would pass the image memory
// limit is refused as soon as its size is known.
class TPreviewItem {
public:
    TPreviewItem() = default;
    ~TPreviewItem();
    TPreviewItem(const TPreviewItem &) = delete;
    TPreviewItem &operator=(const TPreviewItem &) = delete;

    std::string filename;
    bool loaded = false;

    // Loads the picture (any format GdkPixbuf reads) at thumbnail size; False (no picture) on
    // failure or when the picture is too large to decode.
    bool LoadFromFile(const std::string &path);
    // The picture's own size (not the thumbnail's).
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The thumbnail, nullptr until it was asked for.
    GdkPixbuf *thumbnail() const { return thumbnail_; }
    // Hands out the thumbnail on the first request; nullptr when there is no picture or the
    // picture is too narrow for a thumbnail of one pixel.
    GdkPixbuf *MakeThumbnail();

private:
    void clear();
    GdkPixbuf *picture_ = nullptr;  // the picture as loaded: already at thumbnail size
    GdkPixbuf *thumbnail_ = nullptr;
    int width_ = 0, height_ = 0;
};

// Owns its items.
class TPreviewList {
public:
    void Add(std::unique_ptr<TPreviewItem> item) { items_.push_back(std::move(item)); }
    void Clear() { items_.clear(); }
    int Count() const { return static_cast<int>(items_.size()); }
    TPreviewItem *Items(int i) const { return items_.at(static_cast<size_t>(i)).get(); }
    // The first loaded item of exactly that file name, its thumbnail made; nullptr when none.
    TPreviewItem *GetPreview(const std::string &file);

private:
    std::vector<std::unique_ptr<TPreviewItem>> items_;
};

// ---------------------------------------------------------------------------------------------
// The window's rules as plain functions

namespace auswertung {

inline constexpr int thumbnailheight = 100;
// Widest thumbnail made: a picture far wider than high would otherwise ask for gigabytes.
inline constexpr int thumbnailmaxwidth = 4000;
// Thumbnail width of a picture: round(width / height x 100), halves to even; 0 when the
// picture has no area.
int thumbnailwidth(int width, int height);

// The highest group number in cell 3 of ar_doppelt; rows whose cell is not a number count 0.
int32_t highestgroup();
// The rows of ar_doppelt whose cell 3 is the group's number, in table order.
std::vector<int> grouprows(int32_t group);
// The group text after loading count files.
std::string grouptext(int count);

// The path as the file row shows it in `width` pixels: unchanged when it fits, else its
// leading characters (and then blanks) are removed until ".." + the rest fits or nothing is
// left. measure gives the width of a text in pixels.
std::string shortenedpath(const std::string &path, int width,
                          const std::function<int(const std::string &)> &measure);

// The information row of a file that exists: the match text (cell 5) with " - ", the size in
// MB and, when the media information can be read, duration and stream data.
std::string infotext(const std::string &path, const std::string &matchtext);
// The tags text: start (the picture text or empty), then title, artist, album (the extended tag
// wins when it holds the field), rating and groups. A tag that cannot be read replaces the text
// so far by its last error. Both tag objects are cleared first.
std::string tagtext(const std::string &path, const std::string &start, TSimpleTag &simple,
                    TAdvancedTag &advanced);
// The preview row text of a picture: height, width and the file's date.
std::string picturetext(int width, int height, const std::string &path);
// Size in MB, "%1.2f" with a decimal point (numbers are formatted without the locale).
std::string formatmb(int64_t bytes);

// True when both paths name files that exist and are the same file (hard links, symbolic links,
// the same path written twice).
bool samefile(const std::string &a, const std::string &b);
// True when `path` is a regular file and the group holds another regular file (its path not a
// link or folder) that is a different file (device and inode), so `path` may be deleted
// without losing the last copy. The same check as the list run's (dpgroups::checkagainst).
bool groupholdsanothercopy(int32_t group, const std::string &path);
// True when the path is a row of the group in ar_doppelt now.
bool ingroup(int32_t group, const std::string &path);
// True when target is a file of the group: one of its paths, or the same file as one of them.
bool isgroupfile(int32_t group, const std::string &target);

// Messages of a replacement: a warning (true) or an information (false).
using TReplaceMessage = std::function<void(bool warning, const std::string &text)>;
// A question of a replacement, answered Yes (true) or No.
using TReplaceQuestion = std::function<bool(const std::string &text)>;
// The path the selected file's replacement gets: the selected path, with the other file's
// extension when the two extensions differ (compared trimmed, upper-cased).
std::string replacetarget(const std::string &selected, const std::string &other);
// True when `other` can stand in for the selected file: its path names a regular file itself
// (not a link or folder) and it is not the selected file by another path. The selected file
// may be gone.
bool isreplacement(const std::string &selected, const std::string &other);
// True when the selected file's replacement by `other` would take the other file's own name
// (`target`, the name of replacetarget): lied.mp3 replaced by lied.flac of the same folder, with
// an option that puts the other file's content at the selected name with its extension. Such a
// replacement is refused: the other file is only read.
bool takesothersname(const std::string &selected, const std::string &other,
                     const std::string &target);
// Replaces the selected file by the other file of its group (only one that isreplacement). option 1: file and tag (the
// other file's content at the target); 2: file without tag (the other file's content with the
// selected file's tags); 3: only the tags (the other file's tags written into the selected
// file). The selected file is never removed before its replacement is complete, with its
// tags when they are to be kept: a transfer of tags that fails leaves both files as they were.
// The file that takes the selected file's place carries what it carried beside its bytes
// (owner, group, mode, ACL, extended attributes), or nothing is replaced; the other file is
// only read (it may be read-only). A tag that cannot be read whole is
// never written. Tags kept on content of another format (an MP3's onto a FLAC file's content,
// or the other way) are written by that format's writer; what it cannot carry is named by
// `ask` first, and No leaves both files as they were. A source without tag content empties the
// selected file's tags only after `ask` named what goes. Every refusal that can be known comes
// before a question; after one, both files must still be as they were. False when nothing was
// done.
bool replacefile(const std::string &selected, const std::string &other, int option, bool unicode,
                 const TReplaceMessage &say, const TReplaceQuestion &ask);

}  // namespace auswertung

// ---------------------------------------------------------------------------------------------
// The window

namespace ui {
class ProgressBar;
class Label;
class Timer;
class Image;
class RadioButton;
class GroupBox;
}  // namespace ui

class TTageditor;

class Tauswerten : public TFormHook {
public:
    explicit Tauswerten(ui::Component *owner);
    ~Tauswerten() override;

    // Manual mode: opens the window at group 1 (or at dpabfragepos when resuming). Automatic
    // mode: hands the groups to the automatic choice registered in autoselect.
    void start(bool automatic, bool resume);
    void loadtransaction();
    void addfilerows(int row);
    void updatebuttons();
    // The path of the selected file as the grid shows it (not looked up by row index: the
    // duplicate table may have been refilled since the group was loaded).
    std::string getselectedfile() const;
    void setcolwidths();

    // The automatic choice over groups 1 .. maxgroup (set by its module).
    static inline std::function<void(int32_t)> autoselect;

    // Event handlers.
    void FormCreate(ui::Component *sender);
    void FormClose(ui::Component *sender, ui::CloseAction &action);
    void FormCloseQuery(ui::Component *sender, bool &canclose);
    void FormDestroy(ui::Component *sender);
    void FormResize(ui::Component *sender);
    void btnAbbrechenClick(ui::Component *sender);
    void btnZurueckClick(ui::Component *sender);
    void btnWeiterClick(ui::Component *sender);
    void btnspringenClick(ui::Component *sender);
    void ico_lClick(ui::Component *sender);
    void ico_rClick(ui::Component *sender);
    void cbEnablePreviewClick(ui::Component *sender);
    void wahlgridDrawCell(ui::Component *sender, int col, int row, const ui::Rect &rect,
                          const ui::GridDrawState &state, ui::Canvas &canvas);
    void wahlgridMouseDown(ui::Component *sender, ui::MouseButton button, ui::ShiftState shift,
                           int x, int y);
    void wahlgridMouseUp(ui::Component *sender, ui::MouseButton button, ui::ShiftState shift, int x,
                         int y);
    void wahlgridKeyDown(ui::Component *sender, unsigned &key, ui::ShiftState shift);
    void wahlgridDblClick(ui::Component *sender);
    void wahlgridMouseWheelDown(ui::Component *sender, ui::ShiftState shift, bool &handled);
    void wahlgridMouseWheelUp(ui::Component *sender, ui::ShiftState shift, bool &handled);
    void btnabspielenClick(ui::Component *sender);
    void btnVerzeichnisClick(ui::Component *sender);
    void btntageditClick(ui::Component *sender);
    void btnloeschenClick(ui::Component *sender);
    void btnverschiebenClick(ui::Component *sender);
    void btnersetzenClick(ui::Component *sender);
    void btnnurdiesesbehaltenClick(ui::Component *sender);
    void btnindiezwischenablageClick(ui::Component *sender);
    void aktionstimerTimer(ui::Component *sender);
    void Action_aktualisierenExecute(ui::Component *sender);
    void Action_inzwischenablageExecute(ui::Component *sender);

    ui::StringGrid *wahlgrid = nullptr;
    ui::Button *btnabspielen = nullptr, *btnVerzeichnis = nullptr, *btntagedit = nullptr,
               *btnloeschen = nullptr, *btnverschieben = nullptr, *btnersetzen = nullptr,
               *btnnurdiesesbehalten = nullptr, *btnindiezwischenablage = nullptr,
               *btnZurueck = nullptr, *btnWeiter = nullptr, *btnspringen = nullptr,
               *btnAbbrechen = nullptr;
    ui::GroupBox *G_ersetzenopt = nullptr;
    ui::RadioButton *eopt1 = nullptr, *eopt2 = nullptr, *eopt3 = nullptr;
    ui::Image *ico_l = nullptr, *ico_r = nullptr;
    ui::CheckBox *cbEnablePreview = nullptr;
    ui::ProgressBar *f_balken = nullptr;
    ui::Label *f_label = nullptr, *Label1 = nullptr;
    ui::Timer *aktionstimer = nullptr;
    ui::ActionList *ActionList_auswerten = nullptr;
    ui::Action *Action_inzwischenablage = nullptr, *Action_aktualisieren = nullptr;
    ui::ImageList *ImageList_wahlgrid = nullptr;

    // Window state.
    std::string lastmovefolder;  // with trailing "/"; kept for the program run
    std::string grouptext;
    int32_t currentgroup = 0, highestgroup = 0;
    std::string openedfile;
    bool stoploading = false, grouploaded = false;
    int32_t pendingcommand = 0;  // 0 none, 1 previous group, 2 jump, 3 next group
    TPreviewList *previewlist = nullptr;
    TTageditor *tageditor = nullptr;  // made on first use, owned by this window

private:
    // The ar_doppelt row of a grid row (its hidden index), -1 when it carries none.
    int tablerow(int gridrow) const;
    // The file's path as loaded into the grid row (hidden column), "" when none.
    std::string rowpath(int gridrow) const;
    // Common start of the file actions: false when the action must not go on.
    bool actionstart(const std::string &logtext, bool needsfile, std::string &path);
    void notfound(const std::string &path);
    void runcommand();
    void moveselection(int rows);
    // Counts group loads: a load that finds a newer one started meanwhile ends at once.
    int loadgeneration_ = 0;
    // The tag objects of the group load in progress.
    TSimpleTag *simple_ = nullptr;
    TAdvancedTag *advanced_ = nullptr;
};

// The one evaluation window (created at start, lives until the program ends).
inline Tauswerten *auswerten = nullptr;
