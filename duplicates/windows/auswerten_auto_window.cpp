/*
 * Runs the engine's automatic choice over the duplicate groups and shows its progress in the
 * processing-status window. AutoSelectDuplicates deletes the old list file, takes the preferred,
 * avoided and excluded folders from the options dialog when it exists, and calls
 * autoselect::autoselectgroups with a StatusHost. StatusHost turns the engine's stage and step
 * callbacks into status-window captions, progress and log lines, and its list lines into
 * WriteAutoSelectLog. A stopped stage releases the working memory with a reason naming that stage;
 * a finished run releases it, reports completion and opens the list.
 */
#include "duplicates/windows/auswerten_auto_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/debug_unit.h"
#include "core/os_api_unit.h"
#include "core/stringutil_unit.h"
#include "core/textfile_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "duplicates/engine/auswerten_auto_unit.h"
#include "duplicates/windows/zusatzoptionen_autowahl_unit.h"
#include "platform/ui/dialogs.h"
#include "table/ar_doppelt_unit.h"
#include "windowkit/cw_unit.h"
#include "windowkit/verarbeitungsstatus_unit.h"

using namespace auswerten_auto_unit;

namespace {

// The status window shows each stage; a pause is waited out, a closed window stops.
class StatusHost : public autoselect::IAutoSelectHost {
public:
    void stagestart(int stage) override
    {
        Tstatusframe &s = statusframe();
        s.set_caption(rsexecuteselect);
        s.show();
        (void)stage;
    }
    bool step(int stage, int32_t done, int32_t total, const std::string &text) override
    {
        Tstatusframe &s = statusframe();
        // Stages 2 to 4 set their own action text; for any other stage the previous text stays.
        if (stage == 2) s.setaktion(rspreset2);
        else if (stage == 3) s.setaktion(rspreset3);
        else if (stage == 4) s.setaktion(rsexecuteselect);
        // A closed status window makes pos false, which tells the engine to stop; a pause is
        // waited out before the next step.
        if (!s.pos(done, total, text, false, true)) return false;
        while (Tstatusframe::checkpaused()) waitprocessmessages(50, true);
        return true;
    }
    void stageend(int) override { statusframe().closeframe(); }
    void writeline(int kind, const std::string &text) override { WriteAutoSelectLog(kind, text); }
    void log(const std::string &text) override { Debug_Log(text); }
    void unlistable(const std::string &path) override
    {
        Debug_Log(rspathwithlinebreak.str() + " " + path);
        statusframe().addlog(dpautowahldatei, rspathwithlinebreak.str() + " " + path);
    }
};

}  // namespace

void WriteAutoSelectLog(int kind, const std::string &text)
{
    std::string error;
    // A line that cannot be written is only logged with the error text; the choice goes on.
    if (!autoselect::appendlistline(autoselect::listpath(startpfad_write), kind, text, error))
        statusframe().addlog(dpautowahldatei, rserrorwritinglog.str() + "\n\r" + error);
}

int32_t countloglines()
{
    try {
        return autoselect::countlistlines(autoselect::listpath(startpfad_write));
    } catch (const EInOutError &) {
        return 0;
    }
}

void AutoSelectDuplicates(int32_t maxgroup)
{
    const std::string list = autoselect::listpath(startpfad_write);
    struct stat st;
    // An existing list, even a symbolic link, must be removed before the run; a missing list is no
    // error. A failed unlink shows errno and does not start.
    if (lstat(list.c_str(), &st) == 0 && unlink(list.c_str()) != 0) {
        int e = errno;
        ui::message_dlg(
            fmt(rscantdeletefile, {list}) + "\r" + std::to_string(e) + "\r" + rscantstart.str(),
            ui::MsgDlgType::Warning, ui::mbOK);
        return;
    }
    autoselect::RAutoSelectDirs dirs;
    // Without the options dialog, all three folder lists stay empty.
    if (zusatzoptionen_autowahl) {
        dirs.bevorzugt = zusatzoptionen_autowahl->bevorzugt();
        dirs.moeglichstnicht = zusatzoptionen_autowahl->moeglichstnicht();
        dirs.nicht = zusatzoptionen_autowahl->nicht();
    }
    StatusHost host;
    // Without the duplicate table, the function returns before the status window starts a run.
    if (!ar_doppelt) return;
    statusframe().beginrun();
    autoselect::RAutoSelectResult r = autoselect::autoselectgroups(*ar_doppelt, maxgroup, dirs,
                                                                   host);
    // A nonzero stoppedstage picks the reason for the release: 2 gives "autowahl abgebrochen
    // (vorbereiten 2)".
    if (r.stoppedstage != 0) {
        static const char *const reasons[] = {
            "", "autowahl abgebrochen (vorbereiten 1)", "autowahl abgebrochen (vorbereiten 2)",
            "autowahl abgebrochen (vorbereiten 3)", "doppelte finden abgebrochen (3)"};
        ReleaseModuleMemory(false, reasons[r.stoppedstage]);
        return;
    }
    ReleaseModuleMemory(false, "autom.dpAuswahl angeschlossen");
    ui::message_dlg(rsfinished, ui::MsgDlgType::Information, ui::mbOK);
    // A handler set in openautoselectlist takes precedence over the shell's open action.
    if (openautoselectlist) openautoselectlist(list);
    else shellopen("Open", list, "", "", 5);
}
