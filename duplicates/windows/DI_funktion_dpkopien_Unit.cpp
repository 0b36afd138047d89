/*
 * Searches for copies from a wizard page, by equal size, equal content, or equal content without
 * tags, chosen in the options dialog. findcopies builds a CopyRun and stores it in g_run; each job
 * callback also captures its own shared_ptr to it, so the run lives until its last callback. Sizes
 * and content modes read every file size on the main thread, then start one multicore comparison
 * over all rows. The tagless mode first runs a multicore job that writes checksums into the file
 * table, and that job's last callback indexes them and starts the comparison. Workers put their
 * pairs into the sink by item number, and dpsearch_lastjobstatus hands the sink on when the job
 * ends.
 */
#include "duplicates/windows/DI_funktion_dpkopien_Unit.h"

#include <exception>
#include <memory>

#include "core/debug_unit.h"
#include "core/multicoreadapter_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "duplicates/engine/dpkopien_core.h"
#include "duplicates/windows/dpsearch_shared.h"
#include "duplicates/windows/zusatzoptionen_kopienfinden_unit.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_dateien_unit.h"
#include "table/ar_doppelt_unit.h"
#include "windowkit/verarbeitungsstatus_unit.h"

namespace {

// The run in progress: made at the start, held by the job callbacks until the end.
struct CopyRun {
    std::unique_ptr<TDpCopySearch> search;
    std::unique_ptr<TDpPairSink> sink;
    // Paths of the rows the search excluded, written to the log when the comparison starts.
    std::vector<std::string> leftout;
};
// Cleared only while it still points to the run that ends, so a newer run is never dropped by an
// older one's callback.
std::shared_ptr<CopyRun> g_run;

// Lets a long pair comparison poll the status window for a stop or a pause.
TDpRunControl runcontrol()
{
    TDpRunControl c;
    c.aborted = [] { return Tstatusframe::checkabbruch(); };
    c.paused = [] { return Tstatusframe::checkpaused(); };
    return c;
}

Tzusatzoptionen_kopienfinden &options()
{
    // Created on demand with the application's root as owner, so the mode and thread count can be
    // read even if the dialog was never opened.
    if (!zusatzoptionen_kopienfinden)
        zusatzoptionen_kopienfinden = new Tzusatzoptionen_kopienfinden(ui::app().root());
    return *zusatzoptionen_kopienfinden;
}

void showstage(const std::string &caption, const std::string &action)
{
    statusframe().set_caption(caption);
    statusframe().show();
    statusframe().setaktion(action);
    statusframe().pos(0, 2147483647, "-", false, false);
    statusframe().setaktion(action);
}

// Comparing job (every mode): item i pairs row i - 1 with the later rows.
bool compareworker(const std::shared_ptr<CopyRun> &run, int32_t index, Rthreadrundata &data,
                   bool &sync)
{
    // Returning false ends this worker before it reads anything.
    if (dpsearch_stopnow()) return false;
    // MulticoreStart counts items 1..n and the file list counts rows from 0: item 1 is row 0, item
    // n is row n - 1.
    const size_t row = size_t(index - 1);
    TDpPairList pairs;
    // Stays nopartner when the exception comes before a partner was chosen; the caption then names
    // only this row's file.
    size_t comparing = TDpCopySearch::nopartner;
    try {
        // The tagless mode pairs by the checksums indexed earlier. The other modes compare file
        // data with this thread's TCRC32 and can be stopped midway.
        if (run->search->mode() == TDpCopyMode::withouttags) {
            run->search->checksumpairsof(row, pairs, &comparing);
        } else {
            TCRC32 &crc = data.objlist->get<TCRC32>();
            // A stopped comparison leaves the item incomplete in the sink.
            if (!run->search->pairsof(row, crc, runcontrol(), pairs, &comparing)) return false;
        }
    } catch (const std::exception &e) {
        // The failing pair's caption and the error text go into slots 7 and 8 of the thread's
        // data, with sync set.
        data.s[7] = dppaircaption(run->search->path(row), comparing == TDpCopySearch::nopartner
                                                              ? std::string()
                                                              : run->search->path(comparing));
        data.s[8] = e.what();
        sync = true;
    }
    // Completed even after an exception, with the pairs found until then, so that no item in the
    // sink stays open.
    run->sink->complete(index, std::move(pairs));
    return true;
}

bool startcompare(const std::shared_ptr<CopyRun> &run, int threads)
{
    const int32_t n = int32_t(run->search->count());
    // The sink expects items 1..n, the same range the job runs over.
    run->sink = std::make_unique<TDpPairSink>(1, n);
    dpsearch_logleftout(run->leftout);
    return MulticoreStart(
        threads, 1, n,
        [run](int32_t index, TMcaCriticalSection &, Rthreadrundata &data, bool &sync) {
            return compareworker(run, index, data, sync);
        },
        dpsearch_workerstatus,
        [run](int32_t progress, int32_t last, const std::string &, bool done, bool error,
              const std::string &) {
            // When the last status report ends the job, the run is dropped, but only if g_run is
            // still this one.
            if (dpsearch_lastjobstatus(progress, last, done, error, *run->sink) && g_run == run)
                g_run.reset();
        },
        Rthreadinitdata{}, "");
}

}  // namespace

TDI_funktion_dpkopien::TDI_funktion_dpkopien(ui::Component *owner) : TCWPage(owner)
{
    ui::Binding b;
    bindpage(b);
    b.field("dateigroessenvergleichen_start", dateigroessenvergleichen_start)
        .field("kopien_optionen", kopien_optionen)
        .on("dateigroessenvergleichen_startClick", this,
            &TDI_funktion_dpkopien::dateigroessenvergleichen_startClick)
        .on("kopien_optionenClick", this, &TDI_funktion_dpkopien::kopien_optionenClick);
    load("/vx/forms/DI_funktion_dpkopien_Unit.json", b);
}

void TDI_funktion_dpkopien::kopien_optionenClick(ui::Component *)
{
    showzusatzoptionenkopienfinden();
}

void TDI_funktion_dpkopien::dateigroessenvergleichen_startClick(ui::Component *)
{
    dpsearch_start("", [this] {
        const bool started = findcopies();
        // A failed start drops the run at once, because no job callback will do it.
        if (!started) g_run.reset();
        return started;
    });
}

bool TDI_funktion_dpkopien::readfilesizes()
{
    statusframe().set_caption(rsstatcapreadingfilesize.str());
    statusframe().show();
    statusframe().setaktion(rsstatactreadingfilesize.str());
    // Needs g_run, which findcopies sets before it calls this.
    TDpCopySearch &s = *g_run->search;
    const int32_t n = int32_t(s.count());
    for (int32_t i = 0; i < n; ++i) {
        // The progress counts from 1: with 4 files it shows 1/4 to 4/4. A closed status window
        // makes pos false and stops the reading.
        if (!statusframe().pos(i + 1, n, s.path(size_t(i)), false, true)) return false;
        while (Tstatusframe::checkpaused()) waitprocessmessages(50, true);
        Debug_Log("Dateigrößen einlesen " + s.path(size_t(i)));
        // Each file's size goes into column 2 of the file table as decimal text.
        ar_Dateien->setcell(2, i, std::to_string(s.readsize(size_t(i))));
    }
    // Indexed only after every size is known, since the comparison pairs by it.
    s.indexsizes();
    return true;
}

bool TDI_funktion_dpkopien::findcopies()
{
    if (!dpsearch_removeoldresults()) return false;
    dpabfragepos = 1;
    ardoppeltclear();
    const Tkopienmodus modus = options().modus();
    const int threads = options().threads();
    auto run = std::make_shared<CopyRun>();
    // Any mode other than sizes or content is taken as content without tags.
    const TDpCopyMode mode = modus == Tkopienmodus::groessen ? TDpCopyMode::sizes
                             : modus == Tkopienmodus::inhalt ? TDpCopyMode::content
                                                             : TDpCopyMode::withouttags;
    run->search = std::make_unique<TDpCopySearch>(mode, dpsearch_filelist());
    run->search->setlog(Debug_Log);
    for (size_t r : run->search->excludedrows()) run->leftout.push_back(run->search->path(r));
    // Set before readfilesizes, which reads the search through g_run.
    g_run = run;
    try {
        switch (mode) {
        case TDpCopyMode::content:
            if (!readfilesizes()) return false;
            BeginFunctionCW();
            Debug_Log("Dateikopien suchen: (Inhalt vergleichen)");
            showstage(rsstatcapsearchingforfilecopys.str(), rsstatactsearchingforfilecopys.str());
            return startcompare(run, threads);
        case TDpCopyMode::sizes:
            BeginFunctionCW();
            if (!readfilesizes()) return false;
            Debug_Log("Dateikopien suchen: (gleiche Größen)");
            showstage(rsstatcapsearchduplicatefilesize.str(),
                      rsstatactsearchduplicatefilesize.str());
            return startcompare(run, threads);
        // The tagless mode leaves the switch for its two-stage path below.
        case TDpCopyMode::withouttags: break;
        }
        BeginFunctionCW();
        Debug_Log("Inhalt ohne Tags vergelichen: 1/2 Datenerfassung");
        showstage(rsstatcapstate1.str(), rsstatcapstate2.str());
        const int32_t n = int32_t(run->search->count());
        return MulticoreStart(
            threads, 1, n,
            [run](int32_t index, TMcaCriticalSection &, Rthreadrundata &data, bool &sync) {
                if (dpsearch_stopnow()) return false;
                const size_t row = size_t(index - 1);
                try {
                    // The checksum uses this thread's TCRC32; its text goes into column 3 of the
                    // file table.
                    run->search->taglesschecksum(row, data.objlist->get<TCRC32>());
                    ar_Dateien->setcell(3, int(row), run->search->checksumtext(row));
                } catch (const std::exception &e) {
                    data.s[7] = run->search->path(row);
                    data.s[8] = e.what();
                    sync = true;
                }
                return true;
            },
            dpsearch_workerstatus,
            [run, threads](int32_t progress, int32_t last, const std::string &, bool done,
                           bool error, const std::string &) {
                statusframe().pos(progress, last, "-", false, false);
                // Every report moves the progress; only the final one, done or failed, goes on.
                if (!done && !error) return;
                EndFunctionCW();
                // A failed or stopped first stage ends the run here: EndFunctionCW has already
                // closed its bracket.
                if (!done) {
                    statusframe().setaktion(rsdpsearch_statactabort.str());
                    if (g_run == run) g_run.reset();
                    ReleaseModuleMemory(false, "Funktionsende");
                    return;
                }
                // A new bracket for the second stage. The checksums must be indexed before the
                // comparison, which pairs rows by them.
                BeginFunctionCW();
                run->search->indexchecksums();
                showstage(rsstatcapstate2.str(), rsstatactstate2.str());
                if (!startcompare(run, threads)) {
                    if (g_run == run) g_run.reset();
                    ReleaseModuleMemory(false, "Funktionsende");
                    EndFunctionCW();
                }
            },
            Rthreadinitdata{}, "");
    } catch (const std::exception &e) {
        // An exception while starting is logged and counts as not started, so the start click's
        // callback drops g_run.
        statusframe().addlog("-", e.what());
        return false;
    }
}

void RegisterDpKopienPage() { RegisterCWClass(CWClassOf<TDI_funktion_dpkopien>()); }

VX_REGISTER_FORM(TDI_funktion_dpkopien);
