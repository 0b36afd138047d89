/*
 * Drives the start and end of a duplicate search run launched from a page. dpsearch_start runs the
 * checks, sets the running mark, releases working memory and calls the page's work; only when work
 * returns false or throws does it undo that mark itself. Otherwise dpsearch_lastjobstatus ends the
 * run once the last job reports done or error, and hands over to dpsearch_finish. dpsearch_finish
 * saves ar_doppelt under startpfad_write and, after a complete run, opens the TDI_dpAuswerten
 * window. Jobs pass text through s[7], s[8] and s[9] of Rthreadrundata, which
 * dpsearch_workerstatus empties into the status frame.
 */
#include "duplicates/windows/dpsearch_shared.h"

#include <unistd.h>

#include <chrono>
#include <exception>
#include <thread>

#include "core/debug_unit.h"
#include "core/stringutil_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "platform/resstring.h"
#include "platform/ui/dialogs.h"
#include "table/ar_dateien_unit.h"
#include "table/ar_doppelt_unit.h"
#include "windowkit/cw_unit.h"
#include "windowkit/verarbeitungsstatus_unit.h"

std::vector<std::string> dpsearch_filelist()
{
    std::vector<std::string> v;
    const int n = ar_Dateien->getrowcount();
    // A negative row count would turn into a huge size_t, so it is clamped to 0 before reserving.
    v.reserve(size_t(n > 0 ? n : 0));
    for (int r = 0; r < n; ++r) v.push_back(ar_Dateien->getcell(0, r));
    return v;
}

bool dpsearch_startallowed(const std::string &optionerror)
{
    // A first path shorter than two characters also counts as no list, so an empty first cell
    // fails this check.
    if (ar_Dateien->getrowcount() < 1 || ar_Dateien->getcell(0, 0).size() < 2) {
        ui::message_dlg(rsdpsearch_nodirselected.str(), ui::MsgDlgType::Information, ui::mbOK);
        return false;
    }
    if (!optionerror.empty()) {
        ui::message_dlg(optionerror, ui::MsgDlgType::Information, ui::mbOK);
        return false;
    }
    // Only the Yes button yields true; any other result refuses the start.
    return ui::message_dlg(rsdpsearch_startconfirmation.str(), ui::MsgDlgType::Confirmation,
                           ui::mbYesNo) == ui::button_result(ui::mbYes);
}

void dpsearch_start(const std::string &optionerror, const std::function<bool()> &work)
{
    if (!dpsearch_startallowed(optionerror)) return;
    BeginFunctionCW();
    statusframe().beginrun();
    ReleaseModuleMemory(false, "Funktionsstart");
    bool started = false;
    try {
        started = work();
    } catch (const std::exception &e) {
        ui::message_dlg(std::string("Exception: \n\r") + e.what(), ui::MsgDlgType::Warning,
                        ui::mbOK);
        started = false;
    }
    // When started is true, the run stays marked; dpsearch_lastjobstatus and dpsearch_finish end
    // it later.
    if (!started) {
        ReleaseModuleMemory(false, "Funktionsende");
        EndFunctionCW();
    }
}

bool dpsearch_removeoldresults()
{
    for (const char *name : {"dp_work.tmp", "dp_autowahl_log.txt"}) {
        const std::string path = startpfad_write + "/" + name;
        // A file that does not exist is skipped; failing to remove one stops at once, so the
        // second file is not tried.
        if (access(path.c_str(), F_OK) != 0) continue;
        if (unlink(path.c_str()) != 0) {
            ui::message_dlg(fmt(rsdpsearch_errordeletingfile, {name}), ui::MsgDlgType::Warning,
                            ui::mbOK);
            return false;
        }
    }
    return true;
}

void dpsearch_logleftout(const std::vector<std::string> &paths)
{
    for (const std::string &p : paths) statusframe().addlog(p, rsdpsearch_pathleftout.str());
}

bool dpsearch_workerstatus(int32_t, Rthreadrundata &data)
{
    // A log line needs both the path and its text. All three strings are cleared afterwards so the
    // next sync does not repeat them.
    if (!data.s[7].empty() && !data.s[8].empty()) statusframe().addlog(data.s[7], data.s[8]);
    if (!data.s[9].empty()) statusframe().setaktion(data.s[9]);
    data.s[7].clear();
    data.s[8].clear();
    data.s[9].clear();
    return true;
}

bool dpsearch_stopnow()
{
    // The stop flag is checked again in each pause step, so a stop during a pause takes effect
    // within about 50 ms.
    if (Tstatusframe::checkabbruch()) return true;
    while (Tstatusframe::checkpaused()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (Tstatusframe::checkabbruch()) return true;
    }
    return false;
}

bool dpsearch_lastjobstatus(int32_t progress, int32_t last, bool done, bool error,
                            TDpPairSink &sink)
{
    statusframe().pos(progress, last, "-", true, false);
    // While the job still runs, only the progress is updated and false is returned.
    if (!done && !error) return false;
    EndFunctionCW();
    if (done) {
        statusframe().setaktion(rsdpsearch_statactfinished.str());
        statusframe().closeframe();
    } else {
        statusframe().setaktion(rsdpsearch_statactabort.str());
    }
    sink.flush();
    dpsearch_finish(done);
    return true;
}

void dpsearch_finish(bool done)
{
    Debug_Log("doppelte suchen (fertig) ");
    {
        std::lock_guard lk(cs_doppelt);
        const int rows = ar_doppelt->getrowcount();
        // Only one trailing row with an empty first cell is dropped. For example, 5 rows with row
        // 4 empty leave 4 rows.
        if (rows > 0 && ar_doppelt->getcell(0, rows - 1).empty()) ar_doppelt->setrowcount(rows - 1);
        if (ar_doppelt->getrowcount() > 0 &&
            !ar_doppelt->savetofile(startpfad_write + "/" + "dp_work.tmp", "#DOPPELT"))
            ui::message_dlg(rsdpsearch_errorsavingprocess.str(), ui::MsgDlgType::Warning, ui::mbOK);
    }
    ReleaseModuleMemory(false, "Funktionsende");
    EndFunctionCW();
    // After an abort, the page stays open.
    if (!done) return;
    CloseMainCW();
    // Step 5, when the program holds it.
    if (TCWClass cls = FindCWClass("TDI_dpAuswerten")) CreateMainCW(cls);
}
