/*
 * Keeps the directory choice: the file list ar_Dateien and the composition zusammenstellung of
 * added entries. Directories go through scandirectory, which records the entry, lets the
 * subdirectory scanner read it and copies the found files into ar_Dateien. Single files come
 * through addfilesbydialog or addpath and reach ardateienappend. Both routes drop duplicates by
 * file identity through one shared index, which is rebuilt whenever the table's change stamp
 * moved. A counter of running scans lets this page and the menu refuse list-changing commands.
 * btnfertigClick saves the composition as letztezusammenstellung, which repeatlastcomposition
 * scans again later.
 */
#include "app/DI_Verzeichniswahl_Unit.h"

#include <sys/stat.h>

#include "core/dateitypen_unit.h"
#include "core/debug_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "platform/strutil.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_dateien_unit.h"
#include "windowkit/dateiwahl_simple_unit.h"
#include "windowkit/verzeichniswahl_simple_unit.h"

namespace {

bool isdirectory(const std::string &p)
{
    struct stat st;
    // stat follows symlinks, so a link to a directory counts; a missing path gives false.
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string compositionpath(const std::string &entry)
{
    // Only one leading "!" is removed before trimming: "!/data " gives "/data".
    if (!entry.empty() && entry[0] == '!') return vx::trim(entry.substr(1));
    return vx::trim(entry);
}

std::string compositionentry(const std::string &dir, bool mitunterverz)
{
    // The directory is stored as given, without trimming or a trailing slash.
    return mitunterverz ? "!" + dir : dir;
}

bool compositioncontains(const std::vector<std::string> &list, const std::string &dir)
{
    for (const auto &e : list)
        if (compositionpath(e) == dir) return true;
    return false;
}

void addmanualselectionentry(std::vector<std::string> &list)
{
    const std::string m = rsmandateiauswahl.str();
    for (const auto &e : list)
        if (e == m) return;
    list.push_back(m);
}

std::vector<std::string> compositiondisplay(const std::vector<std::string> &list)
{
    std::vector<std::string> out;
    for (const auto &e : list)
        if (!vx::trim(e).empty()) out.push_back(compositionpath(e));
    return out;
}

std::vector<RRepeatEntry> repeatplan(const std::vector<std::string> &list)
{
    const std::string manual = rsmandateiauswahl.str();
    std::vector<RRepeatEntry> out;
    // e is a copy, so the stored composition stays unchanged.
    for (std::string e : list) {
        if (e.empty() || e == manual) continue;
        // Empty entries were skipped above, so back() and e[0] are safe. Example: "!/music"
        // becomes "!/music/", then mitunterverz is true and dir is "/music/".
        if (e.back() != '/') e += '/';
        RRepeatEntry r;
        if (e[0] == '!') {
            r.mitunterverz = true;
            e = compositionpath(e);
        }
        r.dir = e;
        // Directories that no longer exist are dropped without a message.
        if (isdirectory(r.dir)) out.push_back(r);
    }
    return out;
}

std::string dateicounttext(int rows, const std::string &firstcell)
{
    // Example: 3 rows with a filled first cell give "=> 3 " followed by rsfiles; 0 rows or an
    // empty first cell give the no-files text.
    if (rows >= 1 && !firstcell.empty())
        return std::string("=> ").append(std::to_string(rows)).append(" ").append(rsfiles.str());
    return std::string("=> ").append(rsnofiles.str());
}

// ---- File list and page ----

namespace {

// The identities of the files in ar_Dateien, rebuilt whenever the table was changed by
// someone else (its change stamp moved).
struct TFileListIndex {
    // Identities of the files currently listed; used to refuse a second row for the same file.
    TFileIdentSet ids;
    // The table's change stamp at the last sync or own append.
    uint64_t stamp = 0;
    bool valid = false;
    // The table the ids were read from; a replaced table forces a rebuild.
    const TdynGrid *table = nullptr;

    void sync()
    {
        // The rebuild is skipped only for the same table object with an unchanged stamp.
        if (valid && table == ar_Dateien && ar_Dateien && ar_Dateien->changestamp() == stamp)
            return;
        ids.clear();
        table = ar_Dateien;
        valid = ar_Dateien != nullptr;
        if (!ar_Dateien) return;
        const int rows = ar_Dateien->getrowcount();
        for (int r = 0; r < rows; ++r) {
            RFileIdent id;
            const std::string p = ar_Dateien->getcell(0, r);
            // Rows whose identity cannot be read, such as vanished files, stay out of the index.
            if (!p.empty() && getfileident(p, id)) ids.insert(id);
        }
        stamp = ar_Dateien->changestamp();
    }
};

TFileListIndex &fileindex()
{
    static TFileListIndex i;
    return i;
}

void appendrow(const std::string &path)
{
    int rc = ar_Dateien->getrowcount();
    // An empty last row is reused. Example: 1 row with a blank cell gets the path in row 0; 0 rows
    // grow to 1 first.
    if (rc == 0 || !vx::trim(ar_Dateien->getcell(0, rc - 1)).empty()) {
        ar_Dateien->setrowcount(rc + 1);
        ++rc;
    }
    ar_Dateien->setcell(0, rc - 1, path);
}

void warning(const std::string &text) { ui::message_dlg(text, ui::MsgDlgType::Warning, ui::mbOK); }

// Number of scandirectory calls currently on the stack.
int g_scans = 0;

}  // namespace

bool directoryscanactive() { return g_scans > 0; }

bool ardateienappend(const std::string &path, const RFileIdent &id)
{
    if (!ar_Dateien) return false;
    TFileListIndex &ix = fileindex();
    ix.sync();
    // A known identity leaves the table untouched and returns false.
    if (!ix.ids.insert(id).second) return false;
    appendrow(path);
    // The own change is recorded so the next sync does not rebuild the index.
    ix.stamp = ar_Dateien->changestamp();
    return true;
}

bool ardateienappend(const std::string &path)
{
    RFileIdent id;
    // A path whose identity cannot be read is not added.
    if (!getfileident(path, id)) return false;
    return ardateienappend(path, id);
}

void resetdirectorychoice()
{
    // letztezusammenstellung is kept, so the last composition can still be repeated.
    if (ar_Dateien) ardateienclear();
    zusammenstellung.clear();
}

void scandirectory(TDI_Verzeichniswahl *, const std::string &dir, bool mitunterverz,
                   bool leereentfernen, const std::string &extlist)
{
    // This check comes before the duplicate check, so the warning appears even for a directory
    // that is then refused.
    if (leereentfernen && issystemroot(dir)) {
        leereentfernen = false;
        warning(rssystemrootwarning1.str() + "\n\r" + rssystemrootwarning2.str());
    }
    if (compositioncontains(zusammenstellung, dir)) {
        warning(rsstilladded.str());
        return;
    }
    // The entry is recorded before reading, so it stays even when the scan fails.
    zusammenstellung.push_back(compositionentry(dir, mitunterverz));
    // The counter also goes back down when an exception leaves this function.
    struct ScanMark {
        ScanMark() { ++g_scans; }
        ~ScanMark() { --g_scans; }
    } scanmark;

    Debug_Log("Dateien u. Unterverzeichnisse einlesen");
    Tsubdirectory &sd = subdirectory();
    try {
        sd.verzeichniseinlesen(dir, extlist, mitunterverz, leereentfernen, Debug_IsActive());
    } catch (const std::exception &e) {
        // A failed read is only reported; the copy below still takes whatever the walk holds.
        warning(rserrorreadingdirectory.str() + "\r" + e.what());
    }
    try {
        const TDirectoryWalk &w = sd.walk();
        if (w.verzeichnisse.empty()) warning(rsscannodirectorys.str() + " (rc=0)");
        else if (w.dateien.empty() && !w.abgebrochen) warning(rsscannofiles.str() + " (rc=0)");
        Debug_Log("Dateien u. Unterverzeichnisse kopieren [1]");
        if (ar_Dateien) {
            TFileListIndex &ix = fileindex();
            ix.sync();
            for (size_t i = 0; i < w.dateien.size(); ++i) {
                if (vx::trim(w.dateien[i]).empty()) continue;
                // dateiids runs parallel to dateien, with one identity per index.
                if (!ix.ids.insert(w.dateiids[i]).second) continue;  // the same file again
                appendrow(w.dateien[i]);
            }
            // One stamp update for the whole batch keeps the index valid for the next sync.
            ix.stamp = ar_Dateien->changestamp();
        }
        Debug_Log("Dateien u. Unterverzeichnisse einlesen abschließen");
    } catch (const std::exception &e) {
        warning(rserrorreadingdirectory.str() + "\r" + e.what());
    }
    // The scanner's tables are emptied after both steps, also after a reported error.
    sd.leeren();
}

void addfilesbydialog(TDI_Verzeichniswahl *page)
{
    // A remembered directory that has vanished is forgotten so the chooser does not start there.
    if (!dateiwahlverzeichnis.empty() && !isdirectory(dateiwahlverzeichnis))
        dateiwahlverzeichnis.clear();
    // The chooser is created on first use, owned by the application root.
    if (!dateiwahl_simple) new Tdateiwahl_simple(ui::app().root());
    std::string dir = dateiwahlverzeichnis;
    std::vector<std::string> names;
    // The directory is asked for every time (starting in the one used last): files of another
    // directory must be reachable.
    if (dateiwahl_simple->execute(dateiwahlverzeichnis, true, dir, names,
                                  page ? page->btnDateien : nullptr)) {
        dateiwahlverzeichnis = dir;
        // The directory and each name are joined with one slash.
        if (!dir.empty() && dir.back() != '/') dir += '/';
        for (const std::string &name : names)
            if (!vx::trim(name).empty()) ardateienappend(dir + name);
    }
    // The manual entry is added even when the dialog was cancelled.
    addmanualselectionentry(zusammenstellung);
}

void repeatlastcomposition(TDI_Verzeichniswahl *page)
{
    if (letztezusammenstellung.empty()) {
        warning(rsnopresetfound.str());
        return;
    }
    // Without a page the extension list is empty, which means every file type.
    const std::string ext = page ? page->extensionlist() : std::string();
    for (const auto &e : repeatplan(letztezusammenstellung))
        scandirectory(page, e.dir, e.mitunterverz, false, ext);
}

TDI_Verzeichniswahl::TDI_Verzeichniswahl(ui::Component *owner) : TCWPage(owner)
{
    ui::Binding b;
    bindpage(b);
    b.field("LB_verzgewaehlt", LB_verzgewaehlt)
        .field("Dateicountlabel", Dateicountlabel)
        .field("btnVerz", btnVerz)
        .field("btnDateien", btnDateien)
        .field("btnletztezusammenstellung", btnletztezusammenstellung)
        .field("btnzusammenstellungneustarten", btnzusammenstellungneustarten)
        .field("btnfertig", btnfertig)
        .field("cbmitUnterverz", cbmitUnterverz)
        .field("cbohneunterverz", cbohneunterverz)
        .field("cbleereunterverzloeschen", cbleereunterverzloeschen)
        .field("cbAudio", cbAudio)
        .field("cbVideo", cbVideo)
        .field("cbImage", cbImage)
        .field("cbAllFiles", cbAllFiles)
        .field("gbDateitypen", gbDateitypen);
    b.on("FormResize", this, &TDI_Verzeichniswahl::FormResize)
        .on("FormCloseQuery", this, &TDI_Verzeichniswahl::FormCloseQuery)
        .on("btnVerzClick", this, &TDI_Verzeichniswahl::btnVerzClick)
        .on("btnDateienClick", this, &TDI_Verzeichniswahl::btnDateienClick)
        .on("btnletztezusammenstellungClick", this,
            &TDI_Verzeichniswahl::btnletztezusammenstellungClick)
        .on("btnzusammenstellungneustartenClick", this,
            &TDI_Verzeichniswahl::btnzusammenstellungneustartenClick)
        .on("btnfertigClick", this, &TDI_Verzeichniswahl::btnfertigClick);
    load("/vx/forms/DI_Verzeichniswahl_Unit.json", b);
}

std::string TDI_Verzeichniswahl::extensionlist() const
{
    // "All files" overrides the other boxes; the other type lists are joined as they stand.
    if (cbAllFiles->checked()) return {};
    std::string list;
    if (cbAudio->checked()) list += ext_audio;
    if (cbVideo->checked()) list += ext_video;
    if (cbImage->checked()) list += ext_image;
    return list;
}

void TDI_Verzeichniswahl::statusrefresh()
{
    const int rows = ar_Dateien ? ar_Dateien->getrowcount() : 0;
    Dateicountlabel->set_caption(
        dateicounttext(rows, rows > 0 ? vx::trim(ar_Dateien->getcell(0, 0)) : std::string()));
    std::vector<std::string> lines;
    // 24 px are left for the frame; paths are shortened only when more than 40 px remain.
    const int width = LB_verzgewaehlt->width() - 24;
    for (const auto &e : compositiondisplay(zusammenstellung))
        lines.push_back(width > 40 ? ui::shorten_path(*LB_verzgewaehlt, e, width) : e);
    LB_verzgewaehlt->set_items(lines);
    btnletztezusammenstellung->set_enabled(!letztezusammenstellung.empty());
    repaint();
}

void TDI_Verzeichniswahl::FormResize(ui::Component *) { statusrefresh(); }

void TDI_Verzeichniswahl::FormClose(ui::Component *sender, ui::CloseAction &action)
{
    Dateicountlabel->set_caption("");
    LB_verzgewaehlt->clear();
    // The shown list and count are cleared before the base class handles the close.
    TCWPage::FormClose(sender, action);
}

namespace {

// The page's own commands that change the file list are refused while a scan is on the stack
// (its boxes let the event loop run), as the menu's are.
bool refusedduringscan()
{
    if (!directoryscanactive()) return false;
    ui::message_dlg(rsdirectoryscanactive.str(), ui::MsgDlgType::Information, ui::mbOK);
    return true;
}

}  // namespace

void TDI_Verzeichniswahl::FormCloseQuery(ui::Component *, bool &canclose)
{
    // Also while the scan's boxes are up: the handler that runs the scan is still on the stack.
    canclose = !subdirectoryvisible() && !refusedduringscan();
}

void TDI_Verzeichniswahl::btnVerzClick(ui::Component *)
{
    // Returns silently while the scanner window is shown.
    if (subdirectoryvisible()) return;
    Debug_Log("Aufräumfunktionen-Verzeichniswahl");
    std::string dir;
    // A cancelled or empty choice scans nothing.
    if (!SelectDirectorySimple(dir, btnVerz) || dir.empty()) return;
    scandirectory(this, dir, cbmitUnterverz->checked(), cbleereunterverzloeschen->checked(),
                  extensionlist());
    statusrefresh();
    RefreshAllCW();
}

void TDI_Verzeichniswahl::btnDateienClick(ui::Component *)
{
    if (refusedduringscan()) return;
    addfilesbydialog(this);
    statusrefresh();
    RefreshAllCW();
}

void TDI_Verzeichniswahl::btnletztezusammenstellungClick(ui::Component *)
{
    if (refusedduringscan()) return;
    if (letztezusammenstellung.empty()) {
        warning(rsnopresetfound.str());
        return;
    }
    // Both are cleared first, so the composition afterwards holds only the repeated entries.
    if (ar_Dateien) ardateienclear();
    zusammenstellung.clear();
    repeatlastcomposition(this);
    statusrefresh();
    RefreshAllCW();
}

void TDI_Verzeichniswahl::btnzusammenstellungneustartenClick(ui::Component *)
{
    if (refusedduringscan()) return;
    resetdirectorychoice();
    statusrefresh();
    RefreshAllCW();
}

void TDI_Verzeichniswahl::btnfertigClick(ui::Component *)
{
    auto yes = [](const std::string &text) {
        return ui::message_dlg(text, ui::MsgDlgType::Confirmation, ui::mbYesNo) == ui::mrYes;
    };
    // Each missing choice asks once; a No leaves the page open and letztezusammenstellung
    // unchanged.
    if (!cbAudio->checked() && !cbVideo->checked() && !cbImage->checked() &&
        !cbAllFiles->checked() && !yes(rsnofiletypesconfirmation.str()))
        return;
    if (LB_verzgewaehlt->count() == 0 && !yes(rsnodirconfirmation.str())) return;
    // Saved before closing, so a refused close still keeps the new composition.
    letztezusammenstellung = zusammenstellung;
    if (!close()) return;
    TCWClass fn = GetFunctionCW();
    // The function page opens only when no function runs and it is not shown already.
    if (!IsFunctionRunning() && fn && !GetMainCW(fn)) CreateMainCW(fn);
}

void TDI_Verzeichniswahl::addpath(const std::string &path)
{
    if (path.empty()) return;
    struct stat st;
    // Missing paths are ignored, as are entries that are neither files nor directories.
    if (::stat(path.c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode)) {
        // The identity comes from the stat just done, so the path is not looked up again.
        ardateienappend(path, RFileIdent{st.st_dev, st.st_ino});
    } else if (S_ISDIR(st.st_mode)) {
        // Dropped directories are scanned for every file type and without removing empty
        // directories.
        scandirectory(this, path, cbmitUnterverz->checked(), false, std::string());
    }
}

void TDI_Verzeichniswahl::finishaddpath()
{
    // The manual entry joins the composition after every batch, even one that held only
    // directories.
    addmanualselectionentry(zusammenstellung);
    statusrefresh();
    RefreshAllCW();
}

VX_REGISTER_FORM(TDI_Verzeichniswahl);
