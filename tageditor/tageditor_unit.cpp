/*
 * Runs the tag editor window for one file. execute resets the window, reads the file's media
 * information and its simple and advanced tag into the controls, then either shows the window
 * modally or, for record modes 1 and 2, applies the record's rating and groups and saves without
 * the user. Loading notes per tag whether it was readable, writable and read whole (simplestate_,
 * advancedstate_), and takes the file's identity before reading (readidentity_). Each save and tag
 * removal is checked against that identity and replaces it with the file as written, and a rename
 * refreshes it. Any edit calls globchange, which sets changed_. OkClick writes only when changed_
 * is set, and it fills the caller's RTagEditExt record, putting the outputs back when the save is
 * refused.
 */
#include "tageditor/tageditor_unit.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/debug_unit.h"
#include "core/language_unit.h"
#include "core/os_api_unit.h"
#include "core/stringutil_unit.h"
#include "platform/fdio.h"
#include "platform/termination.h"
#include "platform/ui/application.h"
#include "tageditor/tageditor_coverdlg_unit.h"
#include "tageditor/tageditor_fingerprintdlg_unit.h"
#include "tageditor/tageditor_texts.h"
#include "tags/mediainfo_unit.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_definitions_unit.h"
#include "tags/tag_genrelist_unit.h"
#include "tags/tag_save_unit.h"
#include "tags/tag_simple_unit.h"

using namespace vx::tageditor;

namespace {

// Appended to a file name wider than its label, so that the rotating caption shows a gap between
// the name's end and its start.
const char *const kNameScrollGap = "     ***     ";

void warn(const std::string &text) { ui::message_dlg(text, ui::MsgDlgType::Warning, ui::mbOK); }
void inform(const std::string &text)
{
    ui::message_dlg(text, ui::MsgDlgType::Information, ui::mbOK);
}
// True only for the answer "yes"; closing the box counts as "no".
bool confirm(const std::string &text)
{
    return ui::message_dlg(text, ui::MsgDlgType::Confirmation, ui::mbYesNo) == ui::mrYes;
}

std::string janein(bool b) { return b ? rsja.str() : rsnein.str(); }

// What a save refused as another program's change says of the file: nothing written, or (where
// that program wrote into the room the save had made) left as it was found.
std::string changedtext(const vx::tags::RTagSaveResult &r)
{
    return r.left ? rsfilechangedleftasis.str() : rsfilechangedsinceread.str();
}

// Width in pixels of a text in a label's font.
int textwidth(ui::Label *label, const std::string &text)
{
    // The layout is made from the label's own widget so the text is measured in that widget's
    // font. Only the width is returned; the layout is released before returning.
    PangoLayout *layout = gtk_widget_create_pango_layout(GTK_WIDGET(label->label()), text.c_str());
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return w;
}

// The text with its first character (UTF-8) moved to the end.
std::string rotateleft(const std::string &s)
{
    // An empty caption stays empty, so a timer tick never indexes into nothing.
    if (s.empty()) return s;
    size_t n = 1;
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
    return s.substr(n) + s.substr(0, n);
}

std::string firstline(const std::string &text)
{
    // Cuts at the first CR or LF, whichever comes first; text without either is returned whole.
    // ID3v2ID3v1Click uses it so the one-line ID3v1 comment gets only the first line.
    size_t e = text.find_first_of("\r\n");
    return e == std::string::npos ? text : text.substr(0, e);
}

// The running program's value name in the language store.
std::string programvaluename()
{
    char buf[4096];
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // failure or empty result gives an empty name, and a longer path is cut at 4095 bytes.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Writes data to a new file; an existing name is never replaced and nothing partial is left.
bool writenewfile(const std::string &path, const gchar *data, gsize size, bool &exists)
{
    // exists becomes true only when open failed with EEXIST, which lets the caller tell "name
    // taken" from any other failure.
    exists = false;
    // Until it is whole, the program's ending by a signal removes it.
    vx::PendingPath pending;
    int fd;
    {
        vx::WholeStep step;  // made and registered together
        // O_EXCL with O_CREAT makes open fail rather than reuse an existing name or follow a link
        // there. Mode 0644 is further narrowed by the process umask.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            exists = errno == EEXIST;
            return false;
        }
        // The path is handed to pending only after open proved that this call created it, so a
        // name that already existed is never registered for removal.
        pending.set(path);
    }
    // A short write, a failed fsync or a failed close each count as failure. The partly written
    // file is then unlinked, so a caller never finds half a picture under the chosen name.
    bool ok = vx::write_full(fd, data, size);
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlink(path.c_str());
    return ok;
}

}  // namespace

TTageditor::TTageditor(ui::Component *owner) : TFormHook(owner)
{
    // The binding collects form names with the members they fill and event names with the handlers
    // they call. It is handed to load together with the form file, so field names must match that
    // file.
    ui::Binding b;
    b.field("GroupBox_scrollname", GroupBox_scrollname)
        .field("GroupBox1", GroupBox1)
        .field("MP3Infobox", MP3Infobox)
        .field("gb_wertung", gb_wertung)
        .field("scrollname", scrollname)
        .field("fortschritt", fortschritt)
        .field("DI_dateityp", DI_dateityp)
        .field("DI_dateigroesse", DI_dateigroesse)
        .field("DI_Dateidatum", DI_Dateidatum)
        .field("Tag1typvers", Tag1typvers)
        .field("Tag2typvers", Tag2typvers)
        .field("savemessage_label_dyn", savemessage_label_dyn)
        .field("HI_Spieldauer", HI_Spieldauer)
        .field("HI_version", HI_version)
        .field("HI_Layer", HI_Layer)
        .field("HI_CRC", HI_CRC)
        .field("HI_Bitrate", HI_Bitrate)
        .field("HI_samplingrate", HI_samplingrate)
        .field("HI_padded", HI_padded)
        .field("HI_privatebit", HI_privatebit)
        .field("HI_mode", HI_mode)
        .field("HI_extension", HI_extension)
        .field("HI_copyright", HI_copyright)
        .field("HI_original", HI_original)
        .field("HI_emphasis", HI_emphasis)
        .field("HI_frameinf", HI_frameinf)
        .field("aendern", aendern)
        .field("B_dateieigenschaften", B_dateieigenschaften)
        .field("dateiscannen", dateiscannen)
        .field("Erkennen", Erkennen)
        .field("Ok", Ok)
        .field("Abbruch", Abbruch)
        .field("prev", prev)
        .field("next", next)
        .field("abspielen", abspielen)
        .field("gr_entf", gr_entf)
        .field("gr_hinzf", gr_hinzf)
        .field("btnCoverhinzufuegen", btnCoverhinzufuegen)
        .field("btnCoverAlleLoeschen", btnCoverAlleLoeschen)
        .field("btnCoverspeichernunter", btnCoverspeichernunter)
        .field("btnDateinameZuTagAdvanced", btnDateinameZuTagAdvanced)
        .field("btnAlbzuTagadvanced", btnAlbzuTagadvanced)
        .field("btntauschenadvanced", btntauschenadvanced)
        .field("ID3v2ID3v1", ID3v2ID3v1)
        .field("btnloescheadvancedtag", btnloescheadvancedtag)
        .field("btnDateinameZuTagSimple", btnDateinameZuTagSimple)
        .field("btnAlbzuTagsimple", btnAlbzuTagsimple)
        .field("btntauschentagsimple", btntauschentagsimple)
        .field("ID3v1ID3v2", ID3v1ID3v2)
        .field("btnloeschesimpletag", btnloeschesimpletag)
        .field("PageControl_Tageditor", PageControl_Tageditor)
        .field("Tab_Tag", Tab_Tag)
        .field("Tab_TagExt", Tab_TagExt)
        .field("Tab_Cover", Tab_Cover)
        .field("Tab_TagAbwaertskompatibel", Tab_TagAbwaertskompatibel)
        .field("c_unicodetagserzeugen", c_unicodetagserzeugen)
        .field("cb_wertungeinaus", cb_wertungeinaus)
        .field("savemessage_panel", savemessage_panel)
        .field("id3v2titel", id3v2titel)
        .field("id3v2artist", id3v2artist)
        .field("id3v2album", id3v2album)
        .field("id3v2track", id3v2track)
        .field("id3v2jahr", id3v2jahr)
        .field("Id3v2composer", Id3v2composer)
        .field("ID3v2origartist", ID3v2origartist)
        .field("ID3v2copyright", ID3v2copyright)
        .field("id3v2url", id3v2url)
        .field("id3v2encodedvon", id3v2encodedvon)
        .field("id3v2bpm", id3v2bpm)
        .field("id3v1titel", id3v1titel)
        .field("id3v1artist", id3v1artist)
        .field("id3v1album", id3v1album)
        .field("id3v1kommentar", id3v1kommentar)
        .field("id3v1track", id3v1track)
        .field("id3v1jahr", id3v1jahr)
        .field("copyedit", copyedit)
        .field("id3v2typ", id3v2typ)
        .field("ID3v1typ", ID3v1typ)
        .field("cbxCover", cbxCover)
        .field("mp3gruppenwahl", mp3gruppenwahl)
        .field("id3v2kommentar", id3v2kommentar)
        .field("id3v2synpos", id3v2synpos)
        .field("lbmoretags", lbmoretags)
        .field("imgCoverView", imgCoverView)
        .field("trwertung", trwertung)
        .field("mp3gruppen", mp3gruppen)
        .field("scrolltimer", scrolltimer)
        .field("OpenDialog_Cover", OpenDialog_Cover)
        .field("SaveDialog_Cover", SaveDialog_Cover)
        .field("PopupMenu_Dateiname", PopupMenu_Dateiname);
    b.on("FormClose", this, &TTageditor::FormClose);
    b.on("globchange", this, &TTageditor::globchange);
    b.on("OkClick", this, &TTageditor::OkClick);
    b.on("AbbruchClick", this, &TTageditor::AbbruchClick);
    b.on("prevClick", this, &TTageditor::prevClick);
    b.on("nextClick", this, &TTageditor::nextClick);
    b.on("gr_hinzfClick", this, &TTageditor::gr_hinzfClick);
    b.on("gr_entfClick", this, &TTageditor::gr_entfClick);
    b.on("mp3gruppenClick", this, &TTageditor::mp3gruppenClick);
    b.on("mp3gruppenwahlKeyPress", this, &TTageditor::mp3gruppenwahlKeyPress);
    b.on("mp3gruppenKeyUp", this, &TTageditor::mp3gruppenKeyUp);
    b.on("cb_wertungeinausClick", this, &TTageditor::cb_wertungeinausClick);
    b.on("trwertungChange", this, &TTageditor::trwertungChange);
    b.on("cbxCoverChange", this, &TTageditor::cbxCoverChange);
    b.on("btnCoverhinzufuegenClick", this, &TTageditor::btnCoverhinzufuegenClick);
    b.on("btnCoverAlleLoeschenClick", this, &TTageditor::btnCoverAlleLoeschenClick);
    b.on("btnCoverspeichernunterClick", this, &TTageditor::btnCoverspeichernunterClick);
    b.on("aendernClick", this, &TTageditor::aendernClick);
    b.on("btnloeschesimpletagClick", this, &TTageditor::btnloeschesimpletagClick);
    b.on("btnloescheadvancedtagClick", this, &TTageditor::btnloescheadvancedtagClick);
    b.on("ID3v1ID3v2Click", this, &TTageditor::ID3v1ID3v2Click);
    b.on("ID3v2ID3v1Click", this, &TTageditor::ID3v2ID3v1Click);
    b.on("btnDateinameZuTagAdvancedClick", this, &TTageditor::btnDateinameZuTagAdvancedClick);
    b.on("dateinameid3v1Click", this, &TTageditor::dateinameid3v1Click);
    b.on("btntauschentagsimpleClick", this, &TTageditor::btntauschentagsimpleClick);
    b.on("btntauschenadvancedClick", this, &TTageditor::btntauschenadvancedClick);
    b.on("btnAlbzuTagsimpleClick", this, &TTageditor::btnAlbzuTagsimpleClick);
    b.on("btnAlbzuTagadvancedClick", this, &TTageditor::btnAlbzuTagadvancedClick);
    b.on("abspielenClick", this, &TTageditor::abspielenClick);
    b.on("inzwablageClick", this, &TTageditor::inzwablageClick);
    b.on("dateinameClick", this, &TTageditor::dateinameClick);
    b.on("scrolltimerTimer", this, &TTageditor::scrolltimerTimer);
    b.on("lbmoretagsDblClick", this, &TTageditor::lbmoretagsDblClick);
    b.on("ErkennenClick", this, &TTageditor::ErkennenClick);
    b.on("dateiscannenClick", this, &TTageditor::dateiscannenClick);
    b.on("B_dateieigenschaftenClick", this, &TTageditor::B_dateieigenschaftenClick);
    b.on("c_unicodetagserzeugenClick", this, &TTageditor::c_unicodetagserzeugenClick);
    b.on("mnuDEClick", this, &TTageditor::mnuDEClick);
    b.on("mnuENClick", this, &TTageditor::mnuENClick);
    b.on("mnuResetClick", this, &TTageditor::mnuResetClick);
    // FormCreate: the two tag objects and the title-search dialog.
    simpletag_ = std::make_unique<TSimpleTag>();
    advancedtag_ = std::make_unique<TAdvancedTag>();
    load("/vx/forms/tageditor.json", b);
    // Both genre boxes get the same list, so one index means the same genre in each. savetags and
    // ID3v1ID3v2Click index genrelistnames with the ID3v1 box's index and rely on this.
    std::vector<std::string> genres(vx::tags::genrelistnames().begin(),
                                    vx::tags::genrelistnames().end());
    id3v2typ->set_items(genres);
    ID3v1typ->set_items(genres);
    fingerprintdlg_ = new TTageditorFingerprintDlg(this);
}

TTageditor::~TTageditor() = default;

// For an interactive call, returns changed_ as it stands when the modal loop ends, or false if the
// window was already showing. For an action call it returns true once OkClick has run, even if its
// save was refused. It returns false only for an action record without groups and without a
// rating.
bool TTageditor::execute(const std::string &file, RTagEditExt *record,
                         const std::vector<std::string> *knowngroups)
{
    // E1-E2
    changed_ = false;
    // The caption and status are reset first so a previous file's "(geändert)" mark does not stay.
    set_caption(rstageditor_vorgabecaption);
    savemessage_label_dyn->set_caption(rstageditor_aktiondefault);
    simpletag_->clear();
    advancedtag_->clear(false);
    // Also empties loadedfile_ and disables Erkennen; both are set again below.
    clearui(true, true, true, true);
    set_enabled(true);
    loadedfile_ = file;
    // OkClick, prevClick, nextClick and ErkennenClick write into or read this record. Only the
    // interactive path sets it back to null before returning.
    editrecord_ = record;
    // E3
    prev->set_enabled(false);
    next->set_enabled(false);
    fortschritt->set_visible(false);
    if (record) {
        if (!record->positiontext.empty()) {
            fortschritt->set_caption(record->positiontext);
            fortschritt->set_visible(true);
        }
        if (record->navigation) {
            prev->set_enabled(true);
            next->set_enabled(true);
        }
        // Erkennen stays disabled, as clearui left it, unless a folder is given and its database
        // is usable.
        if (!record->afpfolder.empty() &&
            TTageditorFingerprintDlg::databaseusable(record->afpfolder))
            Erkennen->set_enabled(true);
    }
    // E4: the name box
    scrollname->set_bounds(4, scrollname->top(), GroupBox_scrollname->width() - 8,
                           scrollname->height());
    GroupBox_scrollname->set_hint(file);
    scrollname->set_hint(file);
    mp3gruppenwahl->clear_items();
    if (knowngroups) mp3gruppenwahl->set_items(*knowngroups);
    // The whole name is tried first. Only when its pixel width exceeds the label does the gap get
    // appended and the timer start rotating it; execute stops the timer on both paths that show
    // the window.
    scrollname->set_caption(file);
    if (scrollname->width() < textwidth(scrollname, file)) {
        scrollname->set_caption(file + kNameScrollGap);
        scrolltimer->set_enabled(true);
    }
    // E5-E7
    if (record) {
        // The outputs are cleared before anything else, so every early return leaves neutral
        // values. A resultcode of 0 is what OkClick later turns into 3.
        record->resultcode = 0;
        record->ratingout = 0;
        record->tagname.clear();
        record->groupsout.clear();
        record->newfilename.clear();
    }
    // Clearing the grid calls globchange and sets changed_. Both later paths reset changed_ after
    // loading, so this and the group adds during loading do not count as the user's edits.
    resetrating();
    removegroup(-1, true);
    if (record && record->mode == 0) {
        setgroupboxenabled(gb_wertung, true);
        gb_wertung->set_enabled(true);
        if (record->ratingin > 0) trwertung->set_position(record->ratingin);
        addgroups(record->groupsin, 'I');
    }
    // E8
    loadfile(file, false, false);
    // No record, or any mode other than 1 and 2, means the window is shown for the user.
    if (!record || (record->mode != 1 && record->mode != 2)) {
        // E9
        changed_ = false;
        set_caption(rstageditor_vorgabecaption);
        savemessage_label_dyn->set_caption(rstageditor_aktiondefault);
        bool result = false;
        // When the window is already showing, no modal loop is entered and the result stays false.
        if (!showing()) {
            show_modal();
            result = changed_;
        }
        scrolltimer->set_enabled(false);
        // The tags are cleared and editrecord_ is dropped so that no later event can write into
        // the caller's record after execute returned.
        simpletag_->clear();
        advancedtag_->clear(false);
        clearui(true, true, true, true);
        editrecord_ = nullptr;
        return result;
    }
    if (!record->groupsin.empty() || record->ratingin > 0) {
        // E10
        changed_ = false;
        set_caption(rstageditor_vorgabecaption);
        // Result code 4 survives OkClick, which only replaces a code of 0.
        record->resultcode = 4;
        show();
        if (record->ratingin > 0) {
            int pos = trwertung->position();
            // Mode 1 only raises the rating: file 3 with record 5 sets 5, but file 5 with record 3
            // keeps 5. Other modes set any different value. When the file has no rating the slider
            // sits at 1, so a record rating of 1 in mode 1 is not applied.
            bool apply = record->mode == 1 ? pos < record->ratingin : pos != record->ratingin;
            if (apply) {
                setrating(record->ratingin);
                // The change handler is called directly so that globchange sets changed_ and
                // OkClick saves.
                trwertungChange(trwertung);
            }
        }
        if (!record->groupsin.empty()) {
            // Mode 2 replaces the groups: the grid is emptied first, so only the record's groups,
            // marked A, remain. Mode 1 adds them to the groups read from the file.
            if (record->mode == 2) removegroup(-1, true);
            addgroups(record->groupsin, 'A');
        }
        repaint();
        // OkClick saves because the rating or the group adds set changed_. It does not close
        // anything, since show() did not make the window modal.
        OkClick(Ok);
        hide();
        scrolltimer->set_enabled(false);
        // True even when the save was refused. In modes 1 and 2 the refusal puts tagname,
        // groupsout and ratingout back to the values cleared above, while resultcode stays 4.
        return true;
    }
    // E11
    warn(rstageditorexecuteactionerror);
    return false;
}

void TTageditor::showfileinfo(const std::string &file)
{
    // Placeholders are set first. Any exception below is swallowed, so the fields not yet reached
    // keep them, and a failed stat leaves the date placeholder.
    DI_dateityp->set_caption("?");
    DI_dateigroesse->set_caption("-- MB");
    DI_Dateidatum->set_caption("--.--.----");
    try {
        DI_dateityp->set_caption(filetypetext(file));
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0) DI_Dateidatum->set_caption(filedatetext(st.st_mtime));
        DI_dateigroesse->set_caption(filesizetext(getfilesize(file)));
    } catch (...) {
    }
}

// fullscan and quickstop reach only the media reader; the tags are read the same way in either
// case.
void TTageditor::loadfile(const std::string &file, bool fullscan, bool quickstop)
{
    showfileinfo(file);
    // The states are emptied before reading, so a failed or thrown read leaves a tag neither
    // loaded nor writable, and savetags refuses a save touching it.
    simplestate_ = {};
    advancedstate_ = {};
    // Taken before the tags are read: a change made while they are read counts as a change.
    if (!vx::capture_identity(file, -1, readidentity_, nullptr)) readidentity_ = {};
    try {
        showformatinfo(file, fullscan, quickstop);
        simpletag_->clear();
        advancedtag_->clear(false);
        // L5: the simple tag
        TSimpleTag::supportedtags(file, simplestate_.readable, simplestate_.writable);
        if (simplestate_.readable) {
            // A failed read warns and returns at once. The advanced tag is not read and showtags
            // is not called, so the fields keep their cleared contents and simplestate_.loaded
            // stays false.
            if (!simpletag_->readfromfile(file)) {
                simplestate_.reason = simpletag_->lasterror;
                warn(rsloaderror.str() + " (simple tag)" + "\n\r" + "( " + simpletag_->lasterror +
                     ")");
                return;
            }
            simplestate_.loaded = true;
            Tab_TagAbwaertskompatibel->set_tab_visible(true);
            // A tag that can be read but not written is shown on a read-only tab.
            setgroupboxenabled(Tab_TagAbwaertskompatibel, simplestate_.writable);
        } else {
            Tab_TagAbwaertskompatibel->set_tab_visible(false);
        }
        // L6: the extended tag
        bool covers = false, rating = false;
        // covers and rating come from the same call and decide, below, whether the cover tab and
        // the rating box are usable.
        TAdvancedTag::supportedtags(file, advancedstate_.readable, advancedstate_.writable, covers,
                                    rating);
        if (advancedstate_.readable) {
            if (!advancedtag_->readfromfile(file, 1)) {
                advancedstate_.reason = advancedtag_->getlasterror();
                warn(rsloaderror.str() + " (advanced tag)" + "\n\r" + "( " +
                     advancedtag_->getlasterror() + ")");
                return;
            }
            advancedstate_.loaded = true;
            // A tag read only in part is kept with its reason. notsavedreason later turns this
            // into a refusal, so the partial fields are never written back.
            advancedstate_.incomplete = advancedtag_->gettagincomplete();
            if (advancedstate_.incomplete)
                advancedstate_.reason = advancedtag_->datahandler->incompletereason;
            Tab_Tag->set_tab_visible(true);
            Tab_TagExt->set_tab_visible(true);
            setgroupboxenabled(Tab_Tag, advancedstate_.writable);
            setgroupboxenabled(Tab_TagExt, advancedstate_.writable);
        } else {
            Tab_Tag->set_tab_visible(false);
            Tab_TagExt->set_tab_visible(false);
            Tab_Cover->set_tab_visible(false);
        }
        // L7
        if (covers) {
            Tab_Cover->set_tab_visible(true);
            setgroupboxenabled(Tab_Cover, true);
        }
        if (rating) {
            gb_wertung->set_enabled(true);
            setgroupboxenabled(gb_wertung, true);
        }
        showtags();
    } catch (const std::exception &e) {
        // An exception from any step ends loading with a plain warning. The states keep whatever
        // was set before the throw.
        warn(e.what());
    }
}

void TTageditor::showformatinfo(const std::string &file, bool fullscan, bool quickstop)
{
    ui::Label *values[] = {HI_Spieldauer,   HI_version,  HI_Layer,      HI_CRC,     HI_Bitrate,
                           HI_samplingrate, HI_padded,   HI_privatebit, HI_mode,    HI_extension,
                           HI_copyright,    HI_original, HI_emphasis,   HI_frameinf};
    // All format labels are emptied first, so a failed or invalid read shows empty labels rather
    // than the previous file's values.
    for (ui::Label *l : values) l->set_caption("");
    showsavemessage(rsreadingheader);
    RHeaderinf h;
    bool ok = TMediaInfo::GetInfo(
        file, fullscan, quickstop, [this](const std::string &t) { showsavemessage(t); }, h);
    // mediatype chooses which fields of h fill the labels. Any other value leaves them all empty,
    // as does a failed or invalid read.
    if (ok && h.valid) {
        std::string d = secondstominsec(h.duration);
        if (h.mediatype == 3) {
            HI_Spieldauer->set_caption(d);
            HI_mode->set_caption(std::to_string(h.nChannels) + " " + rschannels.str());
            HI_samplingrate->set_caption(std::to_string(h.nSamplesPerSec) + " " + rshz.str());
            HI_Bitrate->set_caption(std::to_string(h.nAvgBytesPerSec / 1024) + " " + rskbsec.str());
        } else if (h.mediatype == 2) {
            HI_Spieldauer->set_caption(d);
            HI_mode->set_caption(std::to_string(h.flacchannels) + " " + rschannels.str());
            // This branch shows the sample rate without the Hz unit.
            HI_samplingrate->set_caption(std::to_string(h.flacsamplerate));
            HI_frameinf->set_caption(std::to_string(h.flactotalsamples) + " " + rssamples.str());
        } else if (h.mediatype == 1) {
            const RHeaderInfMpeg &m = h.mpeg;
            HI_Spieldauer->set_caption(d);
            HI_mode->set_caption(m.channelmode);
            HI_samplingrate->set_caption(std::to_string(m.samplerate) + " " + rshz.str());
            std::string br = std::to_string(m.bitrate);
            br += ' ';
            br += rskbit.str();
            // Worked case: bitrate 192 after a scan gives "192 kBit (Scan)", and a VBR stream
            // without a scan gives "192 kBit (VBR)".
            if (h.fullscan || h.vbr) {
                br += ' ';
                br += h.fullscan ? rsscan.str() : rsvbr.str();
            }
            HI_Bitrate->set_caption(br);
            if (h.fullscan || h.vbr)
                HI_frameinf->set_caption(std::to_string(m.framecount) + " " + rsframesread.str());
            else
                HI_frameinf->set_caption(std::to_string(m.framelength) + " " +
                                         rsbytesperframe.str());
            HI_version->set_caption(rsversion.str() + " " + m.version);
            HI_Layer->set_caption(rslayer.str() + " " + std::to_string(m.layer));
            HI_CRC->set_caption(janein(m.crc));
            HI_padded->set_caption(janein(m.padding));
            HI_privatebit->set_caption(janein(m.private_));
            HI_copyright->set_caption(janein(m.rightsflag));
            HI_original->set_caption(janein(m.firstgeneration));
            HI_extension->set_caption(m.modeextension);
            HI_emphasis->set_caption(m.emphasis);
        }
    }
    // Hides the panel once the reader's last message is no longer needed.
    showsavemessage("");
}

// One table serves both directions: showtags reads each member through its pointer into its edit,
// and savetags writes each edit's value back through the same pointer. The genre is handled apart
// from it.
std::array<std::pair<ui::Edit *, std::string RSimpleTags::*>, 6> TTageditor::simplefields() const
{
    return {{{id3v1track, &RSimpleTags::track},
             {id3v1titel, &RSimpleTags::title},
             {id3v1artist, &RSimpleTags::artist},
             {id3v1album, &RSimpleTags::album},
             {id3v1jahr, &RSimpleTags::year},
             {id3v1kommentar, &RSimpleTags::comment}}};
}

// Pairs each ID3v2 control with its getter and setter for showtags and savetags. The genre combo
// box and the comment memo are among the thirteen.
std::array<TTageditor::AdvancedField, 13> TTageditor::advancedfields() const
{
    using T = TAdvancedTag;
    return {{{id3v2track, &T::gettrack, &T::settrack},
             {id3v2titel, &T::gettitle, &T::settitle},
             {id3v2artist, &T::getartist, &T::setartist},
             {id3v2album, &T::getalbum, &T::setalbum},
             {id3v2jahr, &T::getyear, &T::setyear},
             {id3v2typ, &T::getgenre, &T::setgenre},
             {id3v2kommentar, &T::getcomment, &T::setcomment},
             {ID3v2origartist, &T::getorigartist, &T::setorigartist},
             {Id3v2composer, &T::getcomposer, &T::setcomposer},
             {id3v2url, &T::geturl, &T::seturl},
             {ID3v2copyright, &T::getcopyright, &T::setcopyright},
             {id3v2encodedvon, &T::getencodedby, &T::setencodedby},
             {id3v2bpm, &T::getbpm, &T::setbpm}}};
}

void TTageditor::showfield(ui::Control *field, const std::string &value, bool keeplinebreaks)
{
    // fielddisplaytext turns the stored value into display text, keeping line breaks only when
    // asked, as showtags asks for the comment memo.
    field->set_text(fielddisplaytext(value, keeplinebreaks));
    // What the control holds now (a memo, for one, may store line breaks its own way).
    shownfields_[field] = {value, field->text()};
}

// A control never shown through showfield, or erased by clearui, gives its text as it stands.
// Otherwise fieldsavevalue gets the value read, the text first shown and the text now, so an
// untouched field can give back its read value rather than its display form.
std::string TTageditor::fieldvalue(ui::Control *field) const
{
    auto it = shownfields_.find(field);
    if (it == shownfields_.end()) return field->text();
    return fieldsavevalue(it->second.read, it->second.shown, field->text());
}

void TTageditor::showtags()
{
    const RSimpleTags &s = simpletag_->tags;
    // Shows the simple tag's type, version and size, marked "(n.v.)" when the file has no such
    // tag.
    std::string t1 = tagtyptostr(simpletag_->tagtyp, simpletag_->tagversion, simpletag_->tagsize);
    if (!simpletag_->tagpresent) t1 += " (n.v.)";
    Tag1typvers->set_caption(t1);
    // Emptied once before both tags are shown, so it holds exactly the fields of this display. A
    // new display through ErkennenClick therefore compares against the new values.
    shownfields_.clear();
    for (const auto &[edit, value] : simplefields()) showfield(edit, s.*value);
    // A stored genre in the table's spelling selects the list's entry for the same number.
    ID3v1typ->set_item_index(static_cast<int>(vx::tags::genrelistindex(s.genre)));
    // The genre as read and the index it selected are kept. While the box still shows that index,
    // savetags writes the read text back unchanged, so a spelling the list does not match survives
    // an untouched save.
    simplegenreread_ = s.genre;
    simplegenreindex_ = ID3v1typ->item_index();

    TAdvancedTag &a = *advancedtag_;
    std::string t2 = tagtyptostr(a.gettagtyp(), a.gettagversion(), a.gettagsize());
    if (!a.gettagpresent()) t2 += " (n.v.)";
    Tag2typvers->set_caption(t2);
    for (const AdvancedField &f : advancedfields())
        showfield(f.control, (a.*f.get)(), f.control == id3v2kommentar);
    id3v2synpos->set_value(a.getsynpos());

    lbmoretags->clear();
    // Frames not shown in fields are listed by id and text. Skipped frames show
    // "compressed/encrypted" instead of their bytes.
    for (const RAdvancedRawTag &r : a.getrawtags())
        lbmoretags->add_item(r.frameid + " " +
                             (r.skip ? std::string("compressed/encrypted") : rawframetext(r.text)));
    // The file's groups get marker D. addgroups calls globchange for each new one, which execute's
    // later reset of changed_ undoes.
    if (!a.getgroups().empty()) addgroups(a.getgroups(), 'D');
    // A rating below 1 means none: the slider goes to 1 and the box is unchecked. Any other value
    // is clamped to 1..5 and written back into the tag object, so 7 becomes 5, and the window is
    // marked changed.
    if (a.getrating() < 1) {
        resetrating();
    } else {
        int r = std::min(5, std::max(1, a.getrating()));
        a.setrating(r);
        setrating(r);
        trwertungChange(trwertung);
    }
    // Lists the covers and shows the first one.
    showcovers(false);
    // The first visible tab in page order becomes active. When no tab is visible, the active page
    // stays as it was.
    for (int i = 0; i < PageControl_Tageditor->page_count(); ++i) {
        ui::TabSheet *p = PageControl_Tageditor->page(i);
        if (p->tab_visible()) {
            PageControl_Tageditor->set_active_page(p);
            break;
        }
    }
}

bool TTageditor::savetags(const std::string &file)
{
    savemessage_label_dyn->set_caption(rstageditor_aktiondefault);
    // The window is disabled for the whole save and enabled again on every path, including after a
    // warning.
    set_enabled(false);
    bool ok = true;
    try {
        // Which tags may be written was decided by the format read at loading; the file keeps
        // that format under any name it has been given since (a rename keeps the extension).
        // A tag that was not read whole is never written back: its fields in the window are
        // not the file's, and writing them would lose the rest of the tag.
        // A save is all or nothing: a tag that may not be written back keeps the other one
        // from being written too.
        std::string why = notsavedreason(simplestate_, "(simple tag)");
        // The two reasons are joined with a line break. Any non-empty reason throws before
        // anything is written, so one refused tag keeps the other one unwritten too.
        const std::string refused2 = notsavedreason(advancedstate_, "(advanced tag)");
        if (!refused2.empty()) why += (why.empty() ? "" : "\n\r") + refused2;
        if (!why.empty())
            throw std::runtime_error(rssaveerror.str() + "\n\r" + why + "\n\r" +
                                     rsfileunchanged.str());
        showsavemessage(rstagupdates);
        TSimpleTag *simple = nullptr;
        TAdvancedTag *advanced = nullptr;
        // A tag that may not be written stays nullptr and is left alone by the writer.
        if (maywrite(simplestate_)) {
            RSimpleTags &t = simpletag_->tags;
            for (const auto &[edit, value] : simplefields()) t.*value = fieldvalue(edit);
            // An unchanged index keeps the read text. Index 0 or below gives an empty genre. Any
            // other index takes the list name converted by simpletaggenre.
            int gi = ID3v1typ->item_index();
            if (gi == simplegenreindex_) t.genre = simplegenreread_;
            else
                t.genre = gi > 0 ? vx::tags::simpletaggenre(
                                       vx::tags::genrelistnames()[static_cast<size_t>(gi)])
                                 : std::string();
            simple = simpletag_.get();
        }
        showsavemessage(rstagupdatea);
        if (maywrite(advancedstate_)) {
            TAdvancedTag &a = *advancedtag_;
            // Each of the thirteen fields goes through fieldvalue, so untouched fields give back
            // the values read.
            for (const AdvancedField &f : advancedfields()) (a.*f.set)(fieldvalue(f.control));
            a.setsynpos(id3v2synpos->value());
            // Groups and rating as read stay exactly as read while the window shows them so.
            std::string groups = getfilegroups();
            // The read groups are normalised through split and join before comparing, so only a
            // real change of names rewrites the tag's group string. Marker letters live in column
            // 1 and never count.
            if (groups != joingroups(splitgroups(a.getgroups()))) a.setgroups(groups);
            int rating = cb_wertungeinaus->checked() ? trwertung->position() : 0;
            // The rating is written unless both sides mean "none": read 0 or -1 with the box off
            // gives 0 and leaves the tag alone, but read 3 with the box off sets 0.
            if (rating != a.getrating() && !(rating == 0 && a.getrating() < 1)) a.setrating(rating);
            advanced = &a;
        }
        // The writer gets each tag or nullptr, the progress callback, the Unicode option and the
        // identity the file must still match.
        const vx::tags::RTagSaveResult r = vx::tags::savetags(
            file, simple, advanced,
            [this](int64_t total, int64_t done, const std::string &text) {
                tagupdateprogress(total, done, text);
            },
            c_unicodetagserzeugen->checked(), &readidentity_);
        if (!r.ok()) {
            // Refused for want of room, the file given back as it was read: the next save
            // compares against the file as the program's own cut left it.
            if (r.restored.known) readidentity_ = r.restored;
            // When the simple tag was refused its error is the reason; otherwise the advanced
            // tag's error is used.
            const bool simplefailed = r.simple == vx::tags::TagSaveState::refused;
            const std::string reason =
                "(" + (simplefailed ? simpletag_->lasterror : advancedtag_->getlasterror()) + ")";
            // A change by another program gets its own text: either nothing was written, or the
            // file was left as found.
            if (r.changed)
                throw std::runtime_error(rssaveerror.str() + "\n\r" + changedtext(r) + "\n\r" +
                                         reason);
            throw std::runtime_error(
                rssaveerror.str() + (simplefailed ? " (simple tag)" : " (advanced tag)") + "\n\r" +
                reason + "\n\r" +
                (r.incomplete.empty() ? rsfileunchanged.str()
                                      : fmt(rsfileincomplete, {r.incomplete})));
        }
        // The next save compares against the file as this one left it.
        if (r.simple == vx::tags::TagSaveState::written ||
            r.advanced == vx::tags::TagSaveState::written)
            readidentity_ = r.written;
    } catch (const std::exception &e) {
        std::string text = e.what();
        // The texts thrown above already start with rssaveerror. Exceptions from the tag objects
        // or the writer get it put in front, followed by "\r".
        if (text.find(rssaveerror.str()) == std::string::npos)
            text = rssaveerror.str() + "\r" + text;
        set_enabled(true);
        warn(text);
        ok = false;
    }
    set_enabled(true);
    return ok;
}

void TTageditor::OkClick(ui::Component *)
{
    // A press whose save is refused has not happened for the caller: the record's outputs go
    // back to what they were, and in the interactive mode the result code to 0 (until a press
    // succeeds, which closes the window, it is 0 there; "Vorherige" and "Nächste" set theirs
    // before they come here). So "Abbruch" or the window's close after a refused save
    // returns "cancelled", and a caller stepping through files ends instead of moving on.
    RTagEditExt *const record = editrecord_;
    // A copy of the record's outputs is taken before they are filled, so the refused lambda can
    // restore them.
    const RTagEditExt before = record ? *record : RTagEditExt{};
    if (record) {
        // Only a 0 becomes 3. prevClick and nextClick set 1 and 2, and execute's action path sets
        // 4, before coming here.
        if (record->resultcode == 0) record->resultcode = 3;
        // The outputs are filled before the save, so the caller sees the window's values whenever
        // the press succeeds.
        record->tagname = tagdisplayname();
        record->groupsout = getfilegroups();
        record->ratingout = cb_wertungeinaus->checked() ? trwertung->position() : 0;
    }
    auto refused = [&] {
        if (!record) return;
        record->tagname = before.tagname;
        record->groupsout = before.groupsout;
        record->ratingout = before.ratingout;
        if (record->mode == 0) record->resultcode = 0;
    };
    // Without a pending change nothing is written, and the window closes as after a successful
    // save.
    if (changed_) {
        if (loadedfile_.empty()) {
            warn(rsinternalerrorfilefileunknown);
            refused();
            return;
        }
        struct stat st {};
        if (::stat(loadedfile_.c_str(), &st) != 0) {
            warn(rsinternalerrorfiledontexists);
            refused();
            return;
        }
        showsavemessage(rssaveprepare);
        try {
            // A failure to clear the read-only flag is ignored; the save that follows reports its
            // own failure.
            clearreadonly(loadedfile_);
        } catch (...) {
        }
        showsavemessage(rsfileupdate);
        if (!savetags(loadedfile_)) {
            showsavemessage("");
            refused();
            return;
        }
    }
    showsavemessage(rsuipreset);
    // Only the modal window closes. In the action path execute hides the window itself.
    if (showing() && is_modal()) close();
}

bool TTageditor::unchangedsinceread()
{
    // A file that is gone is no overwrite: the step itself says that it failed.
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link there counts as present and its own
    // identity is checked.
    if (::lstat(loadedfile_.c_str(), &st) != 0) return true;
    std::string why;
    // check_identity compares the file now with readidentity_ and fills why on a mismatch. Only
    // the simple tag removal calls this; the advanced removal hands the identity to removetag
    // instead.
    if (vx::check_identity(loadedfile_, readidentity_, &why)) return true;
    warn(rsfilechangedsinceread.str() + "\n\r(" + why + ")");
    return false;
}

// Closes without saving. execute's interactive path then returns changed_ as it stands.
void TTageditor::AbbruchClick(ui::Component *) { close(); }

void TTageditor::prevClick(ui::Component *)
{
    if (!editrecord_) return;
    // The code is set before OkClick, which keeps anything other than 0. In mode 0 a refused save
    // sets it back to 0, so the caller does not move on.
    editrecord_->resultcode = 1;
    OkClick(Ok);
}

void TTageditor::nextClick(ui::Component *)
{
    if (!editrecord_) return;
    editrecord_->resultcode = 2;
    OkClick(Ok);
}

// Stops the name rotation however the window is closed.
void TTageditor::FormClose(ui::Component *, ui::CloseAction &) { scrolltimer->set_enabled(false); }

std::string TTageditor::tagdisplayname() const
{
    return vx::tageditor::tagdisplayname(id3v2titel->text(), id3v1titel->text(),
                                         id3v2artist->text(), id3v1artist->text(), loadedfile_);
}

void TTageditor::tagupdateprogress(int64_t total, int64_t done, const std::string &text)
{
    // Pending events are processed on every call, so the window repaints during a long write even
    // when the percent is unchanged.
    ui::app().process_messages();
    if (!showing()) return;
    int percent = progresspercent(total, done);
    // Repeats are suppressed: 40% reported twice is shown once. lastpercent_ is not reset between
    // saves, so a new save starting at the last shown percent shows nothing until the percent
    // changes.
    if (percent == lastpercent_) return;
    lastpercent_ = percent;
    showsavemessage(rstagupdaterunning.str() + " " + text + " (" + std::to_string(percent) + "%)");
}

void TTageditor::showsavemessage(const std::string &text)
{
    if (text.empty()) {
        savemessage_panel->set_visible(false);
        savemessage_label_dyn->set_caption("");
        return;
    }
    savemessage_panel->set_visible(true);
    savemessage_label_dyn->set_caption(text);
    // Repainted at once so the text appears even while a long step blocks the event loop.
    savemessage_label_dyn->repaint();
}

void TTageditor::globchange(ui::Component *)
{
    // Only the first change appends the mark, so the caption carries "(geändert)" once until
    // changed_ is reset.
    if (changed_) return;
    changed_ = true;
    set_caption(caption() + " " + rschanged.str());
}

void TTageditor::resetrating()
{
    // The slider goes to 1, not 0. While the box is unchecked, savetags and OkClick read the
    // rating as 0 whatever the slider shows.
    trwertung->set_position(1);
    trwertung->set_enabled(false);
    cb_wertungeinaus->set_checked(false);
}

void TTageditor::setrating(int rating)
{
    trwertung->set_position(rating);
    trwertung->set_enabled(true);
    cb_wertungeinaus->set_checked(true);
}

void TTageditor::clearui(bool simple, bool extended, bool information, bool file)
{
    savemessage_panel->set_visible(false);
    if (simple) {
        Tag1typvers->set_caption(" ");
        for (ui::Edit *e :
             {id3v1titel, id3v1artist, id3v1album, id3v1kommentar, id3v1track, id3v1jahr}) {
            // Each field gets a single space and loses its shownfields_ entry, so fieldvalue never
            // compares it against the previous file's values.
            e->set_text(" ");
            shownfields_.erase(e);
        }
        ID3v1typ->set_item_index(0);
        simplegenreindex_ = -2;  // no genre of a tag shown
        Tab_TagAbwaertskompatibel->set_tab_visible(false);
        setgroupboxenabled(Tab_TagAbwaertskompatibel, false);
    }
    // Resets the rating and leaves the group grid with one empty row. Both the extended part and
    // the information part use it.
    auto cleargroups = [this] {
        resetrating();
        mp3gruppen->set_row_count(1);
        for (int c = 0; c < mp3gruppen->col_count(); ++c) mp3gruppen->set_cell(c, 0, "");
    };
    if (extended) {
        Tag2typvers->set_caption(" ");
        for (ui::Edit *e :
             {id3v2track, id3v2titel, id3v2artist, id3v2album, id3v2jahr, Id3v2composer,
              ID3v2origartist, ID3v2copyright, id3v2url, id3v2encodedvon, id3v2bpm}) {
            e->set_text(" ");
            shownfields_.erase(e);
        }
        id3v2typ->set_text(" ");
        // The comment memo is emptied rather than set to a space.
        id3v2kommentar->set_text("");
        shownfields_.erase(id3v2typ);
        shownfields_.erase(id3v2kommentar);
        id3v2synpos->set_value(0);
        cleargroups();
        mp3gruppenwahl->clear_items();
        mp3gruppenwahl->set_text("");
        lbmoretags->clear();
        Tab_Tag->set_tab_visible(false);
        Tab_TagExt->set_tab_visible(false);
        Tab_Cover->set_tab_visible(false);
        imgCoverView->clear();
        imgCoverView->set_visible(false);
        cbxCover->clear_items();
        // Releases the cover picture, so btnCoverspeichernunterClick finds nothing to export.
        coverpicture_.reset();
        setgroupboxenabled(Tab_Tag, false);
        setgroupboxenabled(Tab_TagExt, false);
        setgroupboxenabled(Tab_Cover, false);
    }
    if (information) {
        for (ui::Label *l : {HI_Spieldauer, HI_version, HI_Layer, HI_CRC, HI_Bitrate,
                             HI_samplingrate, HI_padded, HI_privatebit, HI_mode, HI_extension,
                             HI_copyright, HI_original, HI_emphasis, HI_frameinf})
            l->set_caption("--");
        DI_dateityp->set_caption("");
        DI_dateigroesse->set_caption("");
        DI_Dateidatum->set_caption("");
        cleargroups();
        setgroupboxenabled(gb_wertung, false);
        gb_wertung->set_enabled(false);
    }
    if (file) {
        Erkennen->set_enabled(false);
        // With the name emptied, OkClick refuses a save until execute sets a file again.
        loadedfile_.clear();
        scrollname->set_caption("--");
    }
}

void TTageditor::setgroupboxenabled(ui::Container *box, bool enabled)
{
    // Enabled boxes use the window colour and disabled ones the button face colour.
    ui::Color bg = enabled ? ui::clWindow : ui::clBtnFace;
    for (ui::Control *c : box->controls()) {
        // Check boxes and spin edits keep their state and colour. They are tested first, so no
        // later branch can catch them.
        if (dynamic_cast<ui::CheckBox *>(c) || dynamic_cast<ui::SpinEdit *>(c)) continue;
        if (auto *e = dynamic_cast<ui::Edit *>(c)) {
            // Edits and memos become read-only rather than disabled, so a read-only tag's text can
            // still be selected and copied.
            e->set_read_only(!enabled);
            e->set_color(bg);
        } else if (auto *m = dynamic_cast<ui::Memo *>(c)) {
            m->set_read_only(!enabled);
            m->set_color(bg);
        } else if (dynamic_cast<ui::ComboBox *>(c) || dynamic_cast<ui::ListBox *>(c) ||
                   dynamic_cast<ui::StringGrid *>(c)) {
            c->set_enabled(enabled);
            c->set_color(bg);
        } else if (dynamic_cast<ui::Button *>(c) || dynamic_cast<ui::TrackBar *>(c)) {
            c->set_enabled(enabled);
        }
    }
}

// ---- Groups ----

void TTageditor::addgroups(const std::string &groups, char letter)
{
    // Each piece is compared, upper-cased, with each row's trimmed name. Without a break the last
    // matching row wins.
    for (const std::string &piece : splitgroups(groups)) {
        std::string key = uppercaseumlaut(piece);
        int found = -1;
        for (int r = 0; r < mp3gruppen->row_count(); ++r)
            if (uppercaseumlaut(trimctl(mp3gruppen->cell(0, r))) == key) found = r;
        if (found < 0) {
            int last = mp3gruppen->row_count() - 1;
            // A new group takes the last row when that row is empty, and otherwise a new row is
            // appended. Only new groups mark the window changed.
            if (!mp3gruppen->cell(0, last).empty()) {
                mp3gruppen->set_row_count(last + 2);
                ++last;
            }
            mp3gruppen->set_cell(0, last, piece);
            mp3gruppen->set_cell(1, last, std::string("[") + letter + "]");
            globchange(this);
        } else {
            // An existing group keeps its spelling and gains the letter. "Rock" read with D and
            // then given by the record as "rock" with A stays "Rock" with both markers.
            mp3gruppen->set_cell(1, found, addmarkerletter(mp3gruppen->cell(1, found), letter));
        }
    }
}

void TTageditor::removegroup(int row, bool all)
{
    // A single row is emptied but kept, so getfilegroups passes an empty name for it to
    // joingroups.
    if (row >= 0 && row < mp3gruppen->row_count()) {
        for (int c = 0; c < mp3gruppen->col_count(); ++c) mp3gruppen->set_cell(c, row, "");
        globchange(this);
    }
    // Removing all groups leaves one empty row and clears the group choice box.
    if (all) {
        for (int r = 0; r < mp3gruppen->row_count(); ++r)
            for (int c = 0; c < mp3gruppen->col_count(); ++c) mp3gruppen->set_cell(c, r, "");
        mp3gruppen->set_row_count(1);
        mp3gruppenwahl->set_text("");
        globchange(this);
    }
}

std::string TTageditor::getfilegroups() const
{
    std::vector<std::string> names;
    // Every row is taken, empty ones included; joingroups decides what they become.
    for (int r = 0; r < mp3gruppen->row_count(); ++r) names.push_back(mp3gruppen->cell(0, r));
    return joingroups(names);
}

void TTageditor::gr_hinzfClick(ui::Component *)
{
    // The group choice box's text is used first. Only an empty box leads to the question and the
    // name prompt.
    std::string name = trimctl(mp3gruppenwahl->text());
    if (name.empty()) {
        if (!confirm(rsselectgroup.str() + "\r" + rscreatenewgroup.str())) return;
        std::string input;
        if (!ui::input_query(rsgroupname, rsgroupnameenter, input)) return;
        name = trimctl(input);
        if (name.empty()) return;
    }
    std::string key = uppercaseumlaut(name);
    // The duplicate check matches the one in addgroups, so a name differing only in case is
    // refused.
    for (int r = 0; r < mp3gruppen->row_count(); ++r)
        if (uppercaseumlaut(trimctl(mp3gruppen->cell(0, r))) == key) {
            inform(rsgroupstillassigned);
            return;
        }
    int target = -1;
    for (int r = 0; r < mp3gruppen->row_count(); ++r)
        if (mp3gruppen->cell(0, r).empty()) target = r;
    if (target < 0) {
        target = mp3gruppen->row_count();
        mp3gruppen->set_row_count(target + 1);
    }
    mp3gruppen->set_cell(0, target, name);
    // A group added by the user carries no marker letter.
    mp3gruppen->set_cell(1, target, "");
    globchange(this);
}

void TTageditor::gr_entfClick(ui::Component *)
{
    std::vector<int> rows = mp3gruppen->selected_rows();
    if (rows.empty()) {
        inform(rsselectgroupdel);
        return;
    }
    // Only the first selected row is removed.
    removegroup(rows.front(), false);
    globchange(this);
}

void TTageditor::mp3gruppenClick(ui::Component *)
{
    int r = mp3gruppen->row();
    if (r >= 0 && r < mp3gruppen->row_count()) {
        // The full name of the clicked row becomes the grid's hint, for names wider than the
        // column.
        mp3gruppen->set_hint(mp3gruppen->cell(0, r));
        mp3gruppen->show_hint = true;
    }
}

void TTageditor::mp3gruppenwahlKeyPress(ui::Component *, unsigned &key, ui::ShiftState)
{
    // Enter in the group choice box acts as a press of the add button.
    if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter) gr_hinzf->click();
}

void TTageditor::mp3gruppenKeyUp(ui::Component *, unsigned &key, ui::ShiftState)
{
    // Delete in the grid acts as a press of the remove button.
    if (key == GDK_KEY_Delete) gr_entf->click();
}

// ---- Rating ----

void TTageditor::cb_wertungeinausClick(ui::Component *)
{
    globchange(this);
    if (cb_wertungeinaus->checked()) {
        trwertung->set_enabled(true);
    } else {
        // Unchecking moves the slider back to 1 and disables it, so the rating is saved as 0.
        trwertung->set_position(1);
        trwertung->set_enabled(false);
    }
}

void TTageditor::trwertungChange(ui::Component *) { globchange(this); }

// ---- Covers ----

void TTageditor::showcovers(bool selectlast)
{
    // The view and the selection are cleared before the items, so no earlier cover stays shown
    // when the tag now has none.
    imgCoverView->clear();
    imgCoverView->set_visible(false);
    cbxCover->set_item_index(-1);
    cbxCover->clear_items();
    // The box index is also the index into getcovers, which cbxCoverChange relies on.
    for (const RCover &c : advancedtag_->getcovers()) cbxCover->add_item(c.typename_);
    if (cbxCover->items().empty()) return;
    cbxCover->set_item_index(selectlast ? static_cast<int>(cbxCover->items().size()) - 1 : 0);
    // Called directly so the picture loads whether or not setting the index raised a change event.
    cbxCoverChange(cbxCover);
}

void TTageditor::cbxCoverChange(ui::Component *)
{
    imgCoverView->clear();
    imgCoverView->set_visible(false);
    coverpicture_.reset();
    int i = cbxCover->item_index();
    if (i < 0) return;
    try {
        // A throwing getcoverpicture counts as no picture, and the view stays hidden.
        coverpicture_ = advancedtag_->getcoverpicture(i);
    } catch (...) {
        coverpicture_.reset();
    }
    if (!coverpicture_) return;
    imgCoverView->set_pixbuf(coverpicture_->pixbuf());
    imgCoverView->set_visible(true);
}

void TTageditor::btnCoverhinzufuegenClick(ui::Component *)
{
    if (!OpenDialog_Cover->execute()) return;
    std::string file = OpenDialog_Cover->filename;
    // 3 is the start value handed to the type dialog, which may change it.
    uint8_t type = 3;
    {
        TTagEditorCoverDlg dlg(this);
        // The cover is added only when the dialog is confirmed. The list is shown again with its
        // last cover selected, and the window is marked changed even after a cancel or a failure.
        if (dlg.execute(type) == ui::mrOk) {
            bool added = false;
            try {
                added = advancedtag_->addcoverfromfile(file, type);
            } catch (...) {
                added = false;
            }
            if (!added) warn(rscovererror);
        }
    }
    showcovers(true);
    globchange(this);
}

void TTageditor::btnCoverAlleLoeschenClick(ui::Component *)
{
    // Removes the covers only from the tag object; the file changes with the next save.
    advancedtag_->clearcovers();
    showcovers(false);
    globchange(this);
}

void TTageditor::btnCoverspeichernunterClick(ui::Component *)
{
    if (!coverpicture_ || !imgCoverView->visible()) return;
    // The proposed name's extension follows the stored picture's format, with .bmp for any format
    // other than JPEG and PNG.
    const char *ext = coverpicture_->format() == TCoverPicture::Jpeg  ? ".jpg"
                      : coverpicture_->format() == TCoverPicture::Png ? ".png"
                                                                      : ".bmp";
    SaveDialog_Cover->filename = coverexportname(loadedfile_, ext);
    if (!SaveDialog_Cover->execute()) return;
    std::string target = SaveDialog_Cover->filename;
    std::string lower = lowercaseumlaut(target);
    auto ends = [&lower](const char *e) {
        size_t n = std::strlen(e);
        return lower.size() >= n && lower.compare(lower.size() - n, n, e) == 0;
    };
    // The written format follows the chosen name's ending in lower case, not the stored format:
    // "cover.PNG" writes PNG, and "cover.gif" writes BMP.
    const char *type = ends(".jpg") || ends(".jpeg")   ? "jpeg"
                       : ends(".png")                  ? "png"
                       : ends(".tif") || ends(".tiff") ? "tiff"
                                                       : "bmp";
    gchar *buf = nullptr;
    gsize size = 0;
    bool exists = false;
    // When encoding fails, writenewfile is not called and exists stays false, so the generic error
    // is shown.
    bool ok = gdk_pixbuf_save_to_buffer(coverpicture_->pixbuf(), &buf, &size, type, nullptr,
                                        nullptr) &&
              writenewfile(target, buf, size, exists);
    g_free(buf);
    if (!ok) warn(exists ? rscoverexportexists.str() : rscoverexporterror.str());
}

// ---- Commands ----

void TTageditor::aendernClick(ui::Component *)
{
    // Marks the window changed before anything, also when the rename is then cancelled.
    globchange(this);
    // The name as it stands: an unchanged answer leaves the file alone.
    std::string name = extractfilenameexact(loadedfile_);
    if (confirm(rscreatenewnamefromtag)) {
        std::string proposal = renameproposal(id3v2titel->text(), id3v1titel->text(),
                                              id3v2artist->text(), id3v1artist->text(),
                                              loadedfile_);
        // An empty proposal keeps the current name in the box.
        if (!proposal.empty()) name = proposal;
    }
    // Cancelling the box leaves the file and the window as they are.
    if (!ui::input_query(rsrename, rsentername, name)) return;
    // A rename moves the file's status-change time (and on overlayfs copies the file up): the
    // window holds the file across it when it was unchanged before, and takes what the held
    // file shows afterwards; otherwise it keeps what it read, so a save stays refused.
    // Where the rename is a hard link and a removal (no RENAME_NOREPLACE: bindfs, sshfs, which
    // numbers the new name anew), the entry its own link made is the file.
    vx::HeldFile held;
    // hold reports whether the file still matched readidentity_ when it was held.
    const bool unchanged = held.hold(loadedfile_, readidentity_, nullptr);
    std::string newpath;
    RenameReport how;
    const RenameResult result = renamefile(loadedfile_, name, newpath, &how);
    switch (result) {
    // An unchanged name returns without a warning.
    case RenameResult::Unchanged: return;
    case RenameResult::BadName: warn(rserrorrenamefile.str() + "\n\r" + rsbadname.str()); return;
    case RenameResult::ExtensionChanged:
        warn(rserrorrenamefile.str() + "\n\r" + rsextensionkept.str());
        return;
    case RenameResult::Failed: warn(rserrorrenamefile); return;
    case RenameResult::Renamed:
    case RenameResult::BothNames:
    case RenameResult::KeptAside: break;
    }
    // The window follows the file, also to a private name it had to keep.
    loadedfile_ = newpath;
    if (unchanged)
        vx::refresh_identity(newpath, held, readidentity_, nullptr,
                             how.ownentry ? &how.made : nullptr);
    scrollname->set_caption(newpath);
    GroupBox_scrollname->set_hint(newpath);
    scrollname->set_hint(newpath);
    // The caller learns the new name through the record.
    if (editrecord_) editrecord_->newfilename = newpath;
    // The file went to its new name; another program's file took the old one meanwhile and
    // was left there (or where the old name could not be checked, it stays). What had the old
    // name and could not go back to it is under the private name given.
    if (result == RenameResult::BothNames) {
        std::string text = rserrorrenamefile.str() + "\n\r" +
                           (how.unchecked ? rsoldnameunchecked.str() : rsbothnames.str());
        if (!how.aside.empty()) text += "\n\r" + rsleftaside.str() + how.aside;
        warn(text);
    }
    if (result == RenameResult::KeptAside)
        warn(rserrorrenamefile.str() + "\n\r" + rskeptaside.str() + newpath);
}

void TTageditor::btnloeschesimpletagClick(ui::Component *)
{
    if (!confirm(rskilltag)) return;
    // Marks the window changed even when the check below refuses.
    globchange(this);
    // The identity is checked here before the writer is called, and a mismatch warns and stops.
    if (!unchangedsinceread()) return;
    // The empty block is saved as every save is: only into the file as it was read, and the
    // file as this write left it is the one the next save compares against.
    simpletag_->clear();
    // No progress callback is given for this write.
    const vx::tags::RTagSaveResult r = vx::tags::savetags(loadedfile_, simpletag_.get(), nullptr,
                                                          {}, c_unicodetagserzeugen->checked(),
                                                          &readidentity_);
    if (r.simple != vx::tags::TagSaveState::written) {
        // Refused for want of room, the file given back as it was read: the next save compares
        // against the file as the program's own cut left it.
        if (r.restored.known) readidentity_ = r.restored;
        warn(rskilltagerror.str() + "\n\r(" + simpletag_->lasterror + ")");
        return;
    }
    // Only the simple tag's controls are cleared; its tab is hidden and disabled.
    readidentity_ = r.written;
    clearui(true, false, false, false);
}

void TTageditor::btnloescheadvancedtagClick(ui::Component *)
{
    if (!confirm(rskilltag)) return;
    globchange(this);
    // The removal is saved as every save is: the file the writer opens must be the file as it
    // was read, holding the tag bytes read; the file as this write left it is the one the next
    // save compares against.
    const vx::FileIdentity before = readidentity_;
    const vx::tags::RTagSaveResult r = vx::tags::removetag(
        loadedfile_, *advancedtag_,
        [this](int64_t total, int64_t done, const std::string &text) {
            tagupdateprogress(total, done, text);
        },
        &readidentity_);
    if (r.advanced != vx::tags::TagSaveState::written) {
        const std::string why = advancedtag_->getlasterror();
        // A change by another program gets its own text; any other failure gets rskilltagerror.
        // When the file was left part written, the name of the file with the whole content
        // follows.
        warn((r.changed ? changedtext(r) : rskilltagerror.str()) + "\n\r(" + why +
             ")" + (r.incomplete.empty() ? "" : "\n\r" + fmt(rsfileincomplete, {r.incomplete})));
        showsavemessage("");
        return;
    }
    readidentity_ = r.written;
    // The ID3v1 block was copied as it was: its print follows the file to its new identity.
    if (simpletag_->readprint.of(before, loadedfile_, true))
        simpletag_->readprint.follow(r.written);
    // Clears the whole extended part, including groups, rating and covers.
    clearui(false, true, false, false);
}

// Both arrays hold track, title, artist, album and year in the same order, so each field copies to
// its counterpart.
void TTageditor::copyfields(ui::Edit *const from[5], ui::Edit *const to[5])
{
    globchange(this);
    for (int i = 0; i < 5; ++i) to[i]->set_text(from[i]->text());
}

void TTageditor::ID3v1ID3v2Click(ui::Component *)
{
    ui::Edit *const from[5] = {id3v1track, id3v1titel, id3v1artist, id3v1album, id3v1jahr};
    ui::Edit *const to[5] = {id3v2track, id3v2titel, id3v2artist, id3v2album, id3v2jahr};
    copyfields(from, to);
    int gi = ID3v1typ->item_index();
    // The ID3v1 index names the genre text in the shared list, and an index of 0 or below gives an
    // empty genre.
    id3v2typ->set_text(gi > 0 ? vx::tags::genrelistnames()[static_cast<size_t>(gi)] : "");
    // The whole multi-line comment is copied; the other direction takes only its first line.
    id3v2kommentar->set_text(id3v1kommentar->text());
}

void TTageditor::ID3v2ID3v1Click(ui::Component *)
{
    ui::Edit *const from[5] = {id3v2track, id3v2titel, id3v2artist, id3v2album, id3v2jahr};
    ui::Edit *const to[5] = {id3v1track, id3v1titel, id3v1artist, id3v1album, id3v1jahr};
    copyfields(from, to);
    // genrelistindex turns the ID3v2 genre text into the list index the ID3v1 box shows.
    ID3v1typ->set_item_index(static_cast<int>(vx::tags::genrelistindex(id3v2typ->text())));
    id3v1kommentar->set_text(firstline(id3v2kommentar->text()));
}

void TTageditor::namefromfilename(ui::Edit *title, ui::Edit *artist)
{
    globchange(this);
    std::string a, t;
    // The name without its extension is split into artist and title. Both fields are overwritten
    // with what the split yields.
    splitartisttitle(filenamewithoutext(loadedfile_), a, t);
    title->set_text(t);
    artist->set_text(a);
}

void TTageditor::swaptitleartist(ui::Edit *title, ui::Edit *artist)
{
    globchange(this);
    std::string t = title->text();
    title->set_text(artist->text());
    artist->set_text(t);
}

void TTageditor::albumfromfolder(ui::Edit *album)
{
    // The album comes from albumfoldername of the loaded file.
    album->set_text(albumfoldername(loadedfile_));
    globchange(this);
}

void TTageditor::btnDateinameZuTagAdvancedClick(ui::Component *)
{
    namefromfilename(id3v2titel, id3v2artist);
}
void TTageditor::dateinameid3v1Click(ui::Component *) { namefromfilename(id3v1titel, id3v1artist); }
void TTageditor::btntauschentagsimpleClick(ui::Component *)
{
    swaptitleartist(id3v1titel, id3v1artist);
}
void TTageditor::btntauschenadvancedClick(ui::Component *)
{
    swaptitleartist(id3v2titel, id3v2artist);
}
void TTageditor::btnAlbzuTagsimpleClick(ui::Component *) { albumfromfolder(id3v1album); }
void TTageditor::btnAlbzuTagadvancedClick(ui::Component *) { albumfromfolder(id3v2album); }

void TTageditor::abspielenClick(ui::Component *)
{
    Debug_Log("Tageditor Abspielen: " + loadedfile_);
    // The loaded file is opened with the "Open" verb.
    shellopen("Open", loadedfile_, "", "", 5);
}

void TTageditor::inzwablageClick(ui::Component *)
{
    try {
        // The path also goes into copyedit. Any exception from either step is ignored.
        copyedit->set_text(loadedfile_);
        ui::clipboard_set_text(loadedfile_);
    } catch (...) {
    }
}

void TTageditor::dateinameClick(ui::Component *)
{
    // Pops up under the name box only when the menu exists.
    if (PopupMenu_Dateiname) PopupMenu_Dateiname->popup(GroupBox_scrollname);
}

void TTageditor::scrolltimerTimer(ui::Component *)
{
    // Each tick moves one character from the front to the end, but not while the window is hidden.
    if (!showing()) return;
    scrollname->set_caption(rotateleft(scrollname->caption()));
}

void TTageditor::lbmoretagsDblClick(ui::Component *)
{
    int i = lbmoretags->item_index();
    // Shows the whole line of the double-clicked frame, which may be wider than the list.
    if (i >= 0) warn(lbmoretags->item(i));
}

void TTageditor::ErkennenClick(ui::Component *)
{
    // Needs the record for afpfolder and settingsfile; without one the button does nothing.
    if (!editrecord_) return;
    RSimpleTags s;
    RAdvancedTags a;
    if (!fingerprintdlg_->execute(loadedfile_, editrecord_->afpfolder, editrecord_->settingsfile, s,
                                  a))
        return;
    // The found data replaces both tags' data wholesale. showtags then shows it as if read, so
    // fieldvalue compares against the found values.
    simpletag_->tags = s;
    advancedtag_->settags(a);
    showtags();
    // The load states stay as they were, so OK writes the found values only where a tag may be
    // written.
    globchange(this);
}

void TTageditor::dateiscannenClick(ui::Component *)
{
    // A new scan of the media information only: the tag fields, the rating and the groups
    // stay as the user sees them, so that OK still writes them.
    set_enabled(false);
    // Placeholders are shown and painted before the full scan blocks. showformatinfo then empties
    // the labels before filling them.
    for (ui::Label *l : {HI_Spieldauer, HI_version, HI_Layer, HI_CRC, HI_Bitrate, HI_samplingrate,
                         HI_padded, HI_privatebit, HI_mode, HI_extension, HI_copyright, HI_original,
                         HI_emphasis, HI_frameinf})
        l->set_caption("--");
    repaint();
    try {
        showfileinfo(loadedfile_);
        showformatinfo(loadedfile_, true, false);
    } catch (...) {
    }
    set_enabled(true);
}

void TTageditor::B_dateieigenschaftenClick(ui::Component *) {}

// Toggling the Unicode option counts as a change, so OK writes the tags again with the new
// setting.
void TTageditor::c_unicodetagserzeugenClick(ui::Component *) { globchange(this); }

void TTageditor::setlanguage(const std::string &code)
{
    // The code is stored under the running program's path as its value name.
    regwritestring(programvaluename(), code);
    inform(fmt(rslangset, {code}));
}

void TTageditor::mnuDEClick(ui::Component *) { setlanguage("DE"); }
void TTageditor::mnuENClick(ui::Component *) { setlanguage("EN"); }

void TTageditor::mnuResetClick(ui::Component *)
{
    // Deletes that value.
    regdeletevalue(programvaluename());
    inform(rslangreset);
}

VX_REGISTER_FORM(TTageditor);
