/*
 * Drives the evaluation page that follows a duplicate search. statusrefresh enables the buttons by
 * whether the working result file and the list of removable files exist in the writable start
 * folder. The two continue buttons load the working file into ar_doppelt and hand over to
 * auswerten. The move and delete buttons ask for confirmation, build RListOptions and pass them to
 * runlist. runlist checks each listed line against the groups of the saved result and reports
 * every outcome through DialogHost to the status dialog. Finishing moves both working files into
 * Backup under one shared time stamp and closes the page.
 */
#include "duplicates/windows/DI_dpAuswerten_Unit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "core/debug_unit.h"
#include "core/movereport.h"
#include "core/os_api_unit.h"
#include "core/stringutil_unit.h"
#include "core/syspfadutil_unit.h"
#include "core/textfile_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "duplicates/engine/auswerten_auto_unit.h"
#include "duplicates/engine/dplistaction_unit.h"
#include "duplicates/windows/auswerten_auto_window.h"
#include "duplicates/windows/auswerten_unit.h"
#include "duplicates/windows/zusatzoptionen_autowahl_unit.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_doppelt_unit.h"
#include "table/dyngrid_unit.h"
#include "windowkit/statusdlg_unit.h"
#include "windowkit/verzeichniswahl_simple_unit.h"

using namespace DI_dpAuswerten_Unit;
using dpgroups::TRemoveCheck;
using dplistaction::TLineOutcome;

namespace {

// Identifier passed with the working file to loadfromfile; both places that load the file use it.
const char *const kidentifier = "#DOPPELT";

// lstat does not follow links, so a symbolic link counts as present even when its target is gone;
// any lstat failure, not only a missing file, reads as absent.
bool present(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Both paths are rebuilt from startpfad_write on every call, so they follow a change of the
// writable folder.
std::string workfile() { return startpfad_write + "/" + dpworkdatei; }
std::string listfile() { return autoselect::listpath(startpfad_write); }

void information(const std::string &text)
{
    ui::message_dlg(text, ui::MsgDlgType::Information, ui::mbOK);
}

void warning(const std::string &text) { ui::message_dlg(text, ui::MsgDlgType::Warning, ui::mbOK); }

bool confirmed(const std::string &text)
{
    return ui::message_dlg(text, ui::MsgDlgType::Confirmation, ui::mbYesNo) == ui::mrYes;
}

// A registered list viewer takes precedence; without one, the shell opens the file with its
// default program.
void openlist(const std::string &path)
{
    if (openautoselectlist) openautoselectlist(path);
    else shellopen("Open", path, "", "", 5);
}

// The empty last row a table may end with is not part of the result.
void droplastemptyrow()
{
    // Only column 0 of the last row decides; a table with 0 rows is left alone.
    int rows = ar_doppelt->getrowcount();
    if (rows > 0 && ar_doppelt->getcell(0, rows - 1).empty()) ar_doppelt->setrowcount(rows - 1);
}

// Any reason not listed here falls back to the "not in the duplicate list" sentence.
std::string refusaltext(TRemoveCheck reason)
{
    switch (reason) {
    case TRemoveCheck::notregular: return rsnotregular;
    case TRemoveCheck::lastcopy: return rslastcopy;
    case TRemoveCheck::tablerow: return rscompanionrow;
    default: return rsnotinresult;
    }
}

// The progress dialog: one line per outcome; closing the dialog stops the run.
class DialogHost : public dplistaction::IListActionHost {
public:
    // move_ only chooses which error sentence a failed line without a note gets.
    explicit DialogHost(bool move) : move_(move) {}
    void result(const dplistaction::RLineResult &r) override
    {
        switch (r.outcome) {
        case TLineOutcome::done:
            // The "(D)" file beside a deleted file shows as the line it belongs to.
            Statusdlg->addline(r.companion ? r.path.substr(0, r.path.size() - 3) : r.path);
            if (!r.note.empty()) Statusdlg->addline(r.note);
            break;
        // Lines whose file is already gone produce no output at all.
        case TLineOutcome::missing: break;
        case TLineOutcome::refused: Statusdlg->addline(refusaltext(r.reason) + " " + r.path); break;
        case TLineOutcome::badtarget: Statusdlg->addline(rsbadtarget.str() + " " + r.path); break;
        case TLineOutcome::dirfailed:
            Statusdlg->addline(fmt(rserrorcreatingdir, {r.target}));
            break;
        case TLineOutcome::failed:
            // A file that another program changed while it was moved has its own sentence, which
            // says where it and the copy of its state before are.
            if (!r.note.empty()) Statusdlg->addline(r.note);
            else
                Statusdlg->addline((move_ ? rserrormovingfile.str() : rserrordeletingfile.str()) +
                                   " " + std::to_string(r.error) + " " + r.path);
            break;
        }
    }
    // Called after each list line. Pumping messages lets the user close the dialog; returning
    // false then tells runlistaction to stop, which runlist turns into a stopped-by-user message.
    bool lineend(int32_t position) override
    {
        ui::app().process_messages();
        if (!Statusdlg->visible()) return false;
        Statusdlg->setposition(position);
        return true;
    }

private:
    bool move_;
};

}  // namespace

// All files of one finish pass the same time, so their backups carry the same stamp. If
// localtime_r fails, the stamp stays empty and the backup name is just Backup/ plus the name.
std::string dpbackupname(const std::string &configdir, const std::string &name, time_t when)
{
    struct tm t;
    char stamp[32] = "";
    if (localtime_r(&when, &t)) strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &t);
    return configdir + "/Backup/" + name + stamp;
}

// Controls and handlers are bound by name before load reads the form description, so the fields
// are set once load returns.
TDI_dpAuswerten::TDI_dpAuswerten(ui::Component *owner) : TCWPage(owner)
{
    ui::Binding b;
    bindpage(b);
    b.field("GB_autoauswahl", GB_autoauswahl)
        .field("GB_manauswahl", GB_manauswahl)
        .field("auto_auswahlfortsetzen", auto_auswahlfortsetzen)
        .field("auto_optionen", auto_optionen)
        .field("auto_betrachten", auto_betrachten)
        .field("auto_verschieben", auto_verschieben)
        .field("auto_loeschen", auto_loeschen)
        .field("man_auswahlfortsetzen", man_auswahlfortsetzen)
        .field("b_fertig", b_fertig)
        .field("cbVerschiebenMitVerzeichnissen", cbVerschiebenMitVerzeichnissen)
        .field("P_Status", P_Status)
        .field("imgStatusAchtung", imgStatusAchtung)
        .field("imgStatusOk", imgStatusOk)
        .on("auto_auswahlfortsetzenClick", this, &TDI_dpAuswerten::auto_auswahlfortsetzenClick)
        .on("auto_optionenClick", this, &TDI_dpAuswerten::auto_optionenClick)
        .on("auto_betrachtenClick", this, &TDI_dpAuswerten::auto_betrachtenClick)
        .on("auto_verschiebenClick", this, &TDI_dpAuswerten::auto_verschiebenClick)
        .on("auto_loeschenClick", this, &TDI_dpAuswerten::auto_loeschenClick)
        .on("man_auswahlfortsetzenClick", this, &TDI_dpAuswerten::man_auswahlfortsetzenClick)
        .on("b_fertigClick", this, &TDI_dpAuswerten::b_fertigClick);
    load("/vx/forms/DI_dpAuswerten_Unit.json", b);
}

VX_REGISTER_FORM(TDI_dpAuswerten);

void TDI_dpAuswerten::FormCreate(ui::Component *sender)
{
    P_Status->set_caption("");
    imgStatusAchtung->hide();
    imgStatusOk->hide();
    // Every action button starts disabled until statusrefresh has checked the files.
    for (ui::Button *btn : {auto_auswahlfortsetzen, man_auswahlfortsetzen, auto_betrachten,
                            auto_loeschen, auto_verschieben})
        btn->set_enabled(false);
    cbVerschiebenMitVerzeichnissen->set_checked(true);
    TCWPage::FormCreate(sender);
}

void TDI_dpAuswerten::statusrefresh()
{
    P_Status->set_caption("");
    imgStatusAchtung->hide();
    imgStatusOk->hide();
    // The options and both continue buttons depend on the working result; viewing, moving and
    // deleting depend on the list file.
    bool result = present(workfile());
    for (ui::Button *btn : {auto_optionen, auto_auswahlfortsetzen, man_auswahlfortsetzen})
        btn->set_enabled(result);
    P_Status->set_caption(result ? rsduplicatesfound.str() : rsduplicatefree.str());
    (result ? imgStatusAchtung : imgStatusOk)->show();
    bool list = present(listfile());
    for (ui::Button *btn : {auto_betrachten, auto_loeschen, auto_verschieben})
        btn->set_enabled(list);
    repaint();
}

// With clearrows set only the rows are emptied (manual path); otherwise ardoppeltclear runs
// (automatic path). ardoppeltinit runs first in both cases.
bool TDI_dpAuswerten::loadworktable(bool clearrows)
{
    if (!present(workfile())) {
        information(rsnoprocessdata);
        return false;
    }
    ardoppeltinit();
    if (clearrows) ar_doppelt->clearrows();
    else ardoppeltclear();
    if (!ar_doppelt->loadfromfile(workfile(), kidentifier)) {
        warning(rserrorloadingprocess);
        return false;
    }
    return true;
}

void TDI_dpAuswerten::auto_auswahlfortsetzenClick(ui::Component *)
{
    Debug_Log("Spezialfunktionenmenü: Verarbeitung fortsetzen! (manuell)");
    // The table is loaded before the function mode begins, so the automatic evaluation started
    // below finds it filled.
    if (!loadworktable(false)) return;
    BeginFunctionCW();
    RefreshAllCW();
    droplastemptyrow();
    // An exception from the evaluation is only shown; EndFunctionCW still runs, so the page always
    // leaves function mode.
    try {
        if (auswerten) auswerten->start(true, false);
    } catch (const std::exception &e) {
        warning(std::string("Exception: \n\r") + e.what());
    }
    EndFunctionCW();
}

void TDI_dpAuswerten::auto_optionenClick(ui::Component *) { showzusatzoptionenautowahl(); }

void TDI_dpAuswerten::auto_betrachtenClick(ui::Component *)
{
    Debug_Log("Spezialfunktionenmenü: Undo Liste betrachten!");
    if (present(listfile())) openlist(listfile());
    else information(rsnoprocessdata);
}

void TDI_dpAuswerten::auto_verschiebenClick(ui::Component *)
{
    Debug_Log("Spezialfunktionenmenü: autom. Abschließen: verschieben");
    if (!present(listfile())) {
        information(rsnoprocessdata);
        return;
    }
    if (!confirmed(fmt(rsquestionmovefiles, {dpautowahldatei}) + "\n" + "\r" +
                   rsquestionstartfunction.str()))
        return;
    std::string folder;
    if (!SelectDirectorySimple(folder, auto_verschieben)) return;
    // Makes sure the folder ends in a slash, so "/data/out" becomes "/data/out/".
    if (folder.empty() || folder.back() != '/') folder += '/';
    dplistaction::RListOptions o;
    o.action = dplistaction::TListAction::move;
    o.folder = folder;
    o.withstructure = cbVerschiebenMitVerzeichnissen->checked();
    runlist(o);
}

void TDI_dpAuswerten::auto_loeschenClick(ui::Component *)
{
    Debug_Log("Spezialfunktionenmenü: autom. Abschließen: löschen");
    if (!present(listfile())) {
        information(rsnoprocessdata);
        return;
    }
    if (!confirmed(fmt(rsquestiondeletefiles1, {dpautowahldatei}) + "\n\r" + "\n\r" + "\n\r" +
                   rsquestiondeletefiles2.str() + "\n\r" + rsquestionstartfunction.str()))
        return;
    // Deleting needs no target folder; all other options keep their defaults.
    dplistaction::RListOptions o;
    o.action = dplistaction::TListAction::remove;
    runlist(o);
}

void TDI_dpAuswerten::runlist(const dplistaction::RListOptions &options)
{
    BeginFunctionCW();
    RefreshAllCW();
    // Counted before the dialog opens and used as the maximum of its progress bar.
    const int32_t total = countloglines();
    // The groups the list is checked against: the saved result as it is now.
    TdynGrid result("dp_work");
    result.setcolcount(6);
    if (present(workfile())) result.loadfromfile(workfile(), kidentifier);
    dpgroups::TDupGroupIndex index(result);

    Statusdlg->reset(false);
    Statusdlg->setmax(total);
    Statusdlg->setposition(0);
    Statusdlg->addline(rslogrunning);
    Statusdlg->show();
    DialogHost host(options.action == dplistaction::TListAction::move);
    // A stop by the user becomes an exception, so the list file is kept and the finished line is
    // not written; both failures end in the same warning box.
    try {
        if (!dplistaction::runlistaction(listfile(), index, options, host))
            throw std::runtime_error(rsstoppedbyuser.str());
        // The list is removed only after a complete run, so a stopped run can be started again on
        // the same list.
        if (unlink(listfile().c_str()) != 0)
            warning(rserrordeletinglogfile.str() + "\r" + std::to_string(errno));
        Statusdlg->addline("");
        Statusdlg->addline(rslogfinished);
    } catch (const std::exception &e) {
        warning(std::string("Exception: ") + e.what());
    }
    // Reached on every path out of the try, so memory is released and function mode ends even
    // after a warning.
    ReleaseModuleMemory(false, "dpauswertung abgeschlossen");
    EndFunctionCW();
}

void TDI_dpAuswerten::man_auswahlfortsetzenClick(ui::Component *)
{
    Debug_Log("Spezialfunktionenmenü: Verarbeitung fortsetzen (manuell)!");
    // The manual path loads the table without entering function mode and starts the evaluation
    // with the other pair of flags.
    if (!loadworktable(true)) return;
    droplastemptyrow();
    if (auswerten) auswerten->start(false, true);
}

void TDI_dpAuswerten::b_fertigClick(ui::Component *)
{
    if (!confirmed(rsquestionfinish1.str() + "\n\r" + rsquestionfinish2.str())) return;
    forcedir(startpfad_write + "/Backup");
    // One time stamp for both files, so their backups can be matched later.
    const time_t now = time(nullptr);
    for (const std::string &name : {dpworkdatei, dpautowahldatei}) {
        std::string path = startpfad_write + "/" + name;
        if (!present(path)) continue;
        // An existing backup is never replaced. A file another program put at the name
        // meanwhile stays there, and the box says so.
        std::string note;
        // A failed move without a note gets the generic error box; a note, whether the move
        // succeeded or not, is shown on its own.
        if (!vx::move_reported(path, dpbackupname(startpfad_write, name, now), true, note) &&
            note.empty())
            warning(rserrormovingfile.str() + "\r" + name + " !");
        else if (!note.empty()) warning(note);
    }
    // The page closes before module memory is released.
    close();
    ReleaseModuleMemory(false, "Auswertung abschließen");
}

void RegisterDuplicateEvaluation()
{
    RegisterCWClass(CWClassOf<TDI_dpAuswerten>());
    // Installs AutoSelectDuplicates as the automatic choice of the evaluation window.
    Tauswerten::autoselect = AutoSelectDuplicates;
}
