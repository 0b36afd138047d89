// The tag editor window: one media file at a time with its file and media information, the
// extended tag (ID3v2 or Vorbis comments) with its further frames and covers, the simple tag
// (ID3v1), and the rating and groups of the program's private frame. OK writes both tags back.
// Used on the main thread only; one window serves any number of execute() calls, not nested.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/atomicwrite.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/grids.h"
#include "platform/ui/menus.h"
#include "platform/ui/pages.h"
#include "platform/ui/stdctrls.h"
#include "tageditor/tageditor_logic_unit.h"
#include "windowkit/formhook_unit.h"

class TSimpleTag;
class TAdvancedTag;
struct RSimpleTags;
class TCoverPicture;
class TTageditorFingerprintDlg;

// The caller's in/out record of one execute() call.
struct RTagEditExt {
    uint8_t mode =
        0;  // 0 interactive; 1 raise the rating, add groups; 2 replace groups, set rating
    std::string positiontext;
    bool navigation = false;
    std::string groupsin;
    int32_t ratingin = 0;
    int32_t resultcode = 0;  // 0 cancelled, 1 previous, 2 next, 3 OK, 4 action done
    std::string tagname;
    std::string groupsout;
    int32_t ratingout = 0;
    std::string newfilename;
    std::string afpfolder;
    std::string settingsfile;
};

class TTageditor : public TFormHook {
public:
    explicit TTageditor(ui::Component *owner);
    ~TTageditor() override;

    // Shows file; see RTagEditExt. Mode 0 (or no record): modal, returns whether anything was
    // changed. Modes 1 and 2: applies groups and rating without interaction.
    bool execute(const std::string &file, RTagEditExt *record,
                 const std::vector<std::string> *knowngroups = nullptr);

    // Groups (marker letter I, D or A) and the group text of the grid.
    void addgroups(const std::string &groups, char letter);
    void removegroup(int row, bool all);
    std::string getfilegroups() const;
    const std::string &loadedfile() const { return loadedfile_; }
    bool changed() const { return changed_; }

    // Controls (bound from the layout).
    ui::GroupBox *GroupBox_scrollname = nullptr, *GroupBox1 = nullptr, *MP3Infobox = nullptr,
                 *gb_wertung = nullptr;
    ui::Label *scrollname = nullptr, *fortschritt = nullptr, *DI_dateityp = nullptr,
              *DI_dateigroesse = nullptr, *DI_Dateidatum = nullptr, *Tag1typvers = nullptr,
              *Tag2typvers = nullptr, *savemessage_label_dyn = nullptr;
    ui::Label *HI_Spieldauer = nullptr, *HI_version = nullptr, *HI_Layer = nullptr,
              *HI_CRC = nullptr, *HI_Bitrate = nullptr, *HI_samplingrate = nullptr,
              *HI_padded = nullptr, *HI_privatebit = nullptr, *HI_mode = nullptr,
              *HI_extension = nullptr, *HI_copyright = nullptr, *HI_original = nullptr,
              *HI_emphasis = nullptr, *HI_frameinf = nullptr;
    ui::Button *aendern = nullptr, *B_dateieigenschaften = nullptr, *dateiscannen = nullptr,
               *Erkennen = nullptr, *Ok = nullptr, *Abbruch = nullptr, *prev = nullptr,
               *next = nullptr, *abspielen = nullptr, *gr_entf = nullptr, *gr_hinzf = nullptr,
               *btnCoverhinzufuegen = nullptr, *btnCoverAlleLoeschen = nullptr,
               *btnCoverspeichernunter = nullptr, *btnDateinameZuTagAdvanced = nullptr,
               *btnAlbzuTagadvanced = nullptr, *btntauschenadvanced = nullptr,
               *ID3v2ID3v1 = nullptr, *btnloescheadvancedtag = nullptr,
               *btnDateinameZuTagSimple = nullptr, *btnAlbzuTagsimple = nullptr,
               *btntauschentagsimple = nullptr, *ID3v1ID3v2 = nullptr,
               *btnloeschesimpletag = nullptr;
    ui::PageControl *PageControl_Tageditor = nullptr;
    ui::TabSheet *Tab_Tag = nullptr, *Tab_TagExt = nullptr, *Tab_Cover = nullptr,
                 *Tab_TagAbwaertskompatibel = nullptr;
    ui::CheckBox *c_unicodetagserzeugen = nullptr, *cb_wertungeinaus = nullptr;
    ui::Panel *savemessage_panel = nullptr;
    ui::Edit *id3v2titel = nullptr, *id3v2artist = nullptr, *id3v2album = nullptr,
             *id3v2track = nullptr, *id3v2jahr = nullptr, *Id3v2composer = nullptr,
             *ID3v2origartist = nullptr, *ID3v2copyright = nullptr, *id3v2url = nullptr,
             *id3v2encodedvon = nullptr, *id3v2bpm = nullptr, *id3v1titel = nullptr,
             *id3v1artist = nullptr, *id3v1album = nullptr, *id3v1kommentar = nullptr,
             *id3v1track = nullptr, *id3v1jahr = nullptr, *copyedit = nullptr;
    ui::ComboBox *id3v2typ = nullptr, *ID3v1typ = nullptr, *cbxCover = nullptr,
                 *mp3gruppenwahl = nullptr;
    ui::Memo *id3v2kommentar = nullptr;
    ui::SpinEdit *id3v2synpos = nullptr;
    ui::ListBox *lbmoretags = nullptr;
    ui::Image *imgCoverView = nullptr;
    ui::TrackBar *trwertung = nullptr;
    ui::StringGrid *mp3gruppen = nullptr;
    ui::Timer *scrolltimer = nullptr;
    ui::OpenDialog *OpenDialog_Cover = nullptr;
    ui::SaveDialog *SaveDialog_Cover = nullptr;
    ui::PopupMenu *PopupMenu_Dateiname = nullptr;

    // Event handlers.
    void FormClose(ui::Component *sender, ui::CloseAction &action);
    void globchange(ui::Component *sender);
    void OkClick(ui::Component *sender);
    void AbbruchClick(ui::Component *sender);
    void prevClick(ui::Component *sender);
    void nextClick(ui::Component *sender);
    void gr_hinzfClick(ui::Component *sender);
    void gr_entfClick(ui::Component *sender);
    void mp3gruppenClick(ui::Component *sender);
    void mp3gruppenwahlKeyPress(ui::Component *sender, unsigned &key, ui::ShiftState shift);
    void mp3gruppenKeyUp(ui::Component *sender, unsigned &key, ui::ShiftState shift);
    void cb_wertungeinausClick(ui::Component *sender);
    void trwertungChange(ui::Component *sender);
    void cbxCoverChange(ui::Component *sender);
    void btnCoverhinzufuegenClick(ui::Component *sender);
    void btnCoverAlleLoeschenClick(ui::Component *sender);
    void btnCoverspeichernunterClick(ui::Component *sender);
    void aendernClick(ui::Component *sender);
    void btnloeschesimpletagClick(ui::Component *sender);
    void btnloescheadvancedtagClick(ui::Component *sender);
    void ID3v1ID3v2Click(ui::Component *sender);
    void ID3v2ID3v1Click(ui::Component *sender);
    void btnDateinameZuTagAdvancedClick(ui::Component *sender);
    void dateinameid3v1Click(ui::Component *sender);
    void btntauschentagsimpleClick(ui::Component *sender);
    void btntauschenadvancedClick(ui::Component *sender);
    void btnAlbzuTagsimpleClick(ui::Component *sender);
    void btnAlbzuTagadvancedClick(ui::Component *sender);
    void abspielenClick(ui::Component *sender);
    void inzwablageClick(ui::Component *sender);
    void dateinameClick(ui::Component *sender);
    void scrolltimerTimer(ui::Component *sender);
    void lbmoretagsDblClick(ui::Component *sender);
    void ErkennenClick(ui::Component *sender);
    void dateiscannenClick(ui::Component *sender);
    void B_dateieigenschaftenClick(ui::Component *sender);
    void c_unicodetagserzeugenClick(ui::Component *sender);
    void mnuDEClick(ui::Component *sender);
    void mnuENClick(ui::Component *sender);
    void mnuResetClick(ui::Component *sender);

    // The title-search dialog of this window (made with it, kept as long as it lives).
    TTageditorFingerprintDlg *fingerprintdlg() const { return fingerprintdlg_; }
    // The picture shown on the cover tab, or none.
    const TCoverPicture *coverpicture() const { return coverpicture_.get(); }
    TSimpleTag &simpletag() { return *simpletag_; }
    TAdvancedTag &advancedtag() { return *advancedtag_; }

private:
    void loadfile(const std::string &file, bool fullscan, bool quickstop);
    void showformatinfo(const std::string &file, bool fullscan, bool quickstop);
    void showtags();
    bool savetags(const std::string &file);
    // Whether the loaded file is still as it was read; when not, a box says so.
    bool unchangedsinceread();
    void clearui(bool simple, bool extended, bool information, bool file);
    void setgroupboxenabled(ui::Container *box, bool enabled);
    void showsavemessage(const std::string &text);
    void tagupdateprogress(int64_t total, int64_t done, const std::string &text);
    std::string tagdisplayname() const;
    void showcovers(bool selectlast);
    // The file box (type, size, date) of a file.
    void showfileinfo(const std::string &file);
    // The tag fields: the simple tag's edits with their values, the extended tag's controls
    // with their getters and setters (the genre box and the comment memo among them).
    struct AdvancedField {
        ui::Control *control;
        const std::string &(TAdvancedTag::*get)() const;
        void (TAdvancedTag::*set)(const std::string &);
    };
    std::array<std::pair<ui::Edit *, std::string RSimpleTags::*>, 6> simplefields() const;
    std::array<AdvancedField, 13> advancedfields() const;
    // A tag value shown in a field, and the value that field hands back at saving.
    void showfield(ui::Control *field, const std::string &value, bool keeplinebreaks = false);
    std::string fieldvalue(ui::Control *field) const;
    void resetrating();
    void setrating(int rating);
    void setlanguage(const std::string &code);
    // The shared steps of the two tabs' buttons.
    void copyfields(ui::Edit *const from[5], ui::Edit *const to[5]);
    void namefromfilename(ui::Edit *title, ui::Edit *artist);
    void swaptitleartist(ui::Edit *title, ui::Edit *artist);
    void albumfromfolder(ui::Edit *album);

    std::unique_ptr<TSimpleTag> simpletag_;
    std::unique_ptr<TAdvancedTag> advancedtag_;
    std::unique_ptr<TCoverPicture> coverpicture_;
    TTageditorFingerprintDlg *fingerprintdlg_ = nullptr;
    std::string loadedfile_;
    // The file as it was when its tags were read for the window (device, inode, size and
    // times): a save writes nothing when another program has changed it since. The window's
    // own changes (its save, a rename, a tag removal) take the file's new identity.
    vx::FileIdentity readidentity_;
    RTagEditExt *editrecord_ = nullptr;
    bool changed_ = false;
    int lastpercent_ = 0;
    // What the last load could read, per tag: only a tag read whole is written back.
    vx::tageditor::RTagLoadState simplestate_, advancedstate_;
    // Per tag field: the value as the tag object gave it and the text shown for it, so that a
    // field the user did not edit is handed back exactly as it was read.
    struct ShownField {
        std::string read, shown;
    };
    std::unordered_map<const ui::Control *, ShownField> shownfields_;
    // The simple tag's genre as read and the genre box entry it selected.
    std::string simplegenreread_;
    int simplegenreindex_ = -2;  // -2: none shown
};
