/*
 * Tag-editor dialog that finds other files of the same title by audio fingerprint and takes over
 * the tags of the file the user picks. execute stores the file, the store folder and the settings
 * file, then shows the dialog. FormShow posts a message whose handler runs dosearch: it decodes
 * the file with the decoder from the settings, loads the store into the comparer once and lists
 * every matching stored file. A double click records the chosen path and closes the dialog, and
 * execute then reads that file's simple and extended tags into the caller's records.
 */
#include "tageditor/tageditor_fingerprintdlg_unit.h"

#include <sys/stat.h>

#include <stdexcept>

#include "core/settingsfile_unit.h"
#include "duplicates/engine/afpcomp_unit.h"
#include "duplicates/engine/afpdecode_unit.h"
#include "duplicates/engine/afpmemory_unit.h"
#include "platform/resstring.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_simple_unit.h"

VX_RESOURCESTRING(rsfilenotfound, "tageditor_fingerprintdlg_unit.rsfilenotfound",
                  "Datei %s existiert nicht, daher konnte kein Tag übernommen werden");
VX_RESOURCESTRING(rsdecodefail, "tageditor_fingerprintdlg_unit.rsdecodefail",
                  "Datei konnte nicht gelesen werden, bitte prüfen Sie die Decodereinstellungen");
VX_RESOURCESTRING(rsdecodeempty, "tageditor_fingerprintdlg_unit.rsdecodeempty",
                  "Es konnte kein gültiger Fingerabdruck erstellt werden");
VX_RESOURCESTRING(rscompnoresult, "tageditor_fingerprintdlg_unit.rscompnoresult",
                  "Es wurde leider kein Treffer in der Datenbank gefunden");
VX_RESOURCESTRING(rsdodecode, "tageditor_fingerprintdlg_unit.rsdodecode", "Analysiere Datei");
VX_RESOURCESTRING(rsdoinitcompare, "tageditor_fingerprintdlg_unit.rsdoinitcompare", "Lade Daten");
VX_RESOURCESTRING(rsafpmemoryload, "tageditor_fingerprintdlg_unit.rsafpmemoryload",
                  "Fehler beim Laden der Datenbank");
VX_RESOURCESTRING(rsdocompare, "tageditor_fingerprintdlg_unit.rsdocompare", "Durchsuche Datenbank");
VX_RESOURCESTRING(rscomparefinishedwithresult,
                  "tageditor_fingerprintdlg_unit.rscomparefinishedwithresult",
                  "Identische Titel gefunden");
VX_RESOURCESTRING(rscomparefinishedwithoutresult,
                  "tageditor_fingerprintdlg_unit.rscomparefinishedwithoutresult",
                  "Keine Übereinstimmung gefunden");

#include "core/stringutil_unit.h"

namespace {
constexpr int kSearchMessage = 2025;

bool isfolder(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileexists(const std::string &path)
{
    struct stat st {};
    // True for any path on which stat succeeds, folders included.
    return ::stat(path.c_str(), &st) == 0;
}
}  // namespace

RTitleSearchDecoder readtitlesearchdecoder(const std::string &settingsfile)
{
    RTitleSearchDecoder d;
    // When the settings file is unnamed or missing, the defaults are returned: decoder off and all
    // texts empty.
    if (settingsfile.empty() || !fileexists(settingsfile)) return d;
    std::unique_ptr<ISettingsIni> ini = OpenSettingsIni(settingsfile);
    d.use = IniReadBool(*ini, "DECODER", "ExtDecoderVerwenden", false);
    d.pipemode = IniReadBool(*ini, "DECODER", "ExtDecoderPipeModus", false);
    d.cmd = QuoteDecode(ini->ReadString("DECODER", "ExtDecoderCMD", ""));
    d.pipeoutparam = QuoteDecode(ini->ReadString("DECODER", "ExtDecoderPipeoutParam", ""));
    d.tempdir = QuoteDecode(ini->ReadString("DECODER", "ExtDecoderTempDir", ""));
    return d;
}

TTageditorFingerprintDlg::TTageditorFingerprintDlg(ui::Component *owner)
    : TFormHook(owner), comp_(std::make_unique<TAFPComp>())
{
    ui::Binding b;
    b.field("img", img).field("lblinfo", lblinfo).field("lbdateien", lbdateien);
    b.on("FormShow", this, &TTageditorFingerprintDlg::FormShow);
    b.on("dosearch", this, &TTageditorFingerprintDlg::OnSearchMessage);
    b.on("lbdateienDblClick", this, &TTageditorFingerprintDlg::lbdateienDblClick);
    load("/vx/forms/tageditor_fingerprintdlg.json", b);
}

TTageditorFingerprintDlg::~TTageditorFingerprintDlg() = default;

bool TTageditorFingerprintDlg::databaseusable(const std::string &folder)
{
    return TAFPmemory::StoreExists(folder);
}

int TTageditorFingerprintDlg::comparercount() const { return comp_->count(); }

bool TTageditorFingerprintDlg::execute(const std::string &file, const std::string &folder,
                                       const std::string &settingsfile, RSimpleTags &simple,
                                       RAdvancedTags &advanced)
{
    file_ = file;
    folder_ = folder;
    settingsfile_ = settingsfile;
    // Cleared first, so that closing the dialog without a double click makes execute return false.
    chosen_.clear();
    show_modal();
    if (chosen_.empty()) return false;
    // The listed file may have gone since the search; in that case no tags are taken over.
    if (!fileexists(chosen_)) {
        ui::message_dlg(fmt(rsfilenotfound, {chosen_}), ui::MsgDlgType::Warning, ui::mbOK);
        return false;
    }
    bool result = false;
    TSimpleTag s;
    // Both tags are read independently, and either one being present makes the result true. A
    // record whose tag is absent keeps what the caller passed in.
    if (s.readfromfile(chosen_) && s.tagpresent) {
        simple = s.tags;
        result = true;
    }
    TAdvancedTag a;
    if (a.readfromfile(chosen_, 0) && a.gettagpresent()) {
        advanced = a.gettags();
        result = true;
    }
    return result;
}

void TTageditorFingerprintDlg::FormShow(ui::Component *)
{
    // Posted rather than called, so the search starts after the show handling has returned and the
    // window is on screen.
    ui::app().post_message(this, kSearchMessage);
}

void TTageditorFingerprintDlg::OnSearchMessage(ui::Component *, int msg, std::intptr_t,
                                               std::intptr_t)
{
    if (msg == kSearchMessage) dosearch();
}

void TTageditorFingerprintDlg::dosearch()
{
    lbdateien->clear();
    setinfo("");
    std::string message;
    RAFP fp;
    // The checks run in order and only the first failure is reported. A search with hits returns
    // and leaves the dialog open for the double click; every other path warns and closes it.
    if (!decodefile(fp)) message = rsdecodefail;
    else if (!fp.valid || fp.values1.empty() || fp.values2.empty()) message = rsdecodeempty;
    else if (searchdatabase(fp)) return;
    else message = rscompnoresult;
    ui::message_dlg(message, ui::MsgDlgType::Warning, ui::mbOK);
    close();
}

bool TTageditorFingerprintDlg::decodefile(RAFP &fingerprint)
{
    setinfo(rsdodecode);
    RTitleSearchDecoder s = readtitlesearchdecoder(settingsfile_);
    fingerprint = RAFP{};
    TAFPDecoder dec;
    if (s.use) {
        // Pipe mode selects decoder type 2 and otherwise type 1; without the use flag the decoder
        // keeps its own settings.
        dec.FDecodertype = s.pipemode ? 2 : 1;
        dec.SetExtDecoderCMD(s.cmd);
        dec.SetExtDecoderPipeoutParam(s.pipeoutparam);
        // The temporary folder is handed over only when it names an existing folder.
        if (!s.tempdir.empty() && isfolder(s.tempdir)) dec.SetExtDecoderTempDir(s.tempdir);
    }
    return dec.Decode(file_, fingerprint);
}

bool TTageditorFingerprintDlg::searchdatabase(const RAFP &fingerprint)
{
    setinfo(rsdoinitcompare);
    // The store is loaded only while the comparer is empty, so later searches in the same dialog
    // reuse it. A failed load throws out of dosearch instead of showing a warning.
    if (comp_->count() == 0 && !comp_->LoadFromMemory(folder_, 0))
        throw std::runtime_error(rsafpmemoryload.str());
    setinfo(rsdocompare);
    // The searched fingerprint is appended to the comparer, which is why comparercount grows with
    // each search, and n is its index for the comparisons below.
    int32_t n = comp_->Add(-1, fingerprint);
    bool found = false;
    for (int32_t i = 0; i < comp_->count(); ++i) {
        std::string ti, tj, path;
        int32_t offset = 0, score = 0;
        if (!comp_->IsReady(i)) continue;
        // An entry is listed only when both comparisons with the same thresholds succeed, it has a
        // non-empty stored name, and that name is not the searched file.
        if (!comp_->Compare(n, i, true, true, 85, 95, ti, tj, offset, score)) continue;
        if (!comp_->Compare(n, i, false, true, 85, 95, ti, tj, offset, score)) continue;
        if (!comp_->GetMemoryName(i, path) || path.empty()) continue;
        if (path == file_) continue;
        setinfo(rsdocompare);
        lbdateien->add_item(path);
        found = true;
    }
    setinfo(found ? rscomparefinishedwithresult.str() : rscomparefinishedwithoutresult.str());
    return found;
}

void TTageditorFingerprintDlg::lbdateienDblClick(ui::Component *)
{
    int i = lbdateien->item_index();
    if (i < 0) return;
    // Stores the path for execute, which goes on once close ends the modal loop.
    chosen_ = lbdateien->item(i);
    close();
}

void TTageditorFingerprintDlg::setinfo(const std::string &text)
{
    lblinfo->set_caption(text);
    // Repaints at once, so each step text shows while the search keeps the thread busy.
    lblinfo->repaint();
}

VX_REGISTER_FORM(TTageditorFingerprintDlg);
