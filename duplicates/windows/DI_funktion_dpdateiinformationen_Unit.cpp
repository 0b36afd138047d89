/*
 * Runs the search by file information as three chained jobs on the multicore executor, all sharing
 * one InfoRun. Stage 1 computes each file's key and size and writes them into ar_Dateien. Stage 2
 * collects pairs with smallpairs. Stage 3 sets the exclusion words, prepares the comparison and
 * compares keys with comparepairs. Each stage's status callback starts the next stage only after
 * stageended accepts the end of the previous one, and stageended also switches function mode
 * between stages. Every lambda holds a shared_ptr to the run, which keeps the search alive across
 * the asynchronous stages.
 */
#include "duplicates/windows/DI_funktion_dpdateiinformationen_Unit.h"

#include <exception>
#include <memory>

#include "core/debug_unit.h"
#include "core/multicoreadapter_unit.h"
#include "core/stringutil_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "duplicates/engine/dpinfo_core.h"
#include "duplicates/windows/dpsearch_shared.h"
#include "duplicates/windows/zusatzoptionen_dateienignorieren_unit.h"
#include "duplicates/windows/zusatzoptionen_doppeltesuchenaehnliche_unit.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_dateien_unit.h"
#include "table/ar_doppelt_unit.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_simple_unit.h"
#include "windowkit/verarbeitungsstatus_unit.h"

namespace {

// Shared by all stages and all workers. sink is replaced for each stage, and leftout keeps the
// paths of excluded rows until stage 3 logs them.
struct InfoRun {
    std::unique_ptr<TDpInfoSearch> search;
    std::unique_ptr<TDpPairSink> sink;
    std::vector<std::string> leftout;
    int threads = 1;
};

// Created on first use with the application root as owner, so the settings can be read even if
// their window was never opened.
TZusatzoptionen_doppeltesuchenaehnliche &settings()
{
    if (!Zusatzoptionen_doppeltesuchenaehnliche)
        Zusatzoptionen_doppeltesuchenaehnliche = new TZusatzoptionen_doppeltesuchenaehnliche(
            ui::app().root());
    return *Zusatzoptionen_doppeltesuchenaehnliche;
}

Tzusatzoptionen_dateienignorieren &exclusions()
{
    if (!zusatzoptionen_dateienignorieren)
        zusatzoptionen_dateienignorieren = new Tzusatzoptionen_dateienignorieren(ui::app().root());
    return *zusatzoptionen_dateienignorieren;
}

void showstage(const std::string &caption, const std::string &action, const std::string &log)
{
    statusframe().set_caption(caption);
    statusframe().show();
    statusframe().setaktion(action);
    Debug_Log(log);
    statusframe().pos(0, 2147483647, "-", false, false);
    statusframe().setaktion(action);
}

// Runs the stage's work for one item; an exception goes to the log with the path, and with the
// path of the later file when the work was comparing (work sets comparing).
template <class F>
bool item(const std::shared_ptr<InfoRun> &run, int32_t index, Rthreadrundata &data, bool &sync,
          F &&work)
{
    // A stop request returns false before any work is done.
    if (dpsearch_stopnow()) return false;
    // The executor counts from 1 (startjob passes 1 as the first index), so index 1 is row 0.
    const size_t row = size_t(index - 1);
    TDpPairList pairs;
    size_t comparing = TDpInfoSearch::nopartner;
    // work sets comparing before it compares. On an exception, s[7] gets the path or pair caption,
    // s[8] gets the message, and sync is set.
    try {
        work(row, pairs, comparing);
    } catch (const std::exception &e) {
        data.s[7] = comparing == TDpInfoSearch::nopartner
                        ? run->search->path(row)
                        : dppaircaption(run->search->path(row), run->search->path(comparing));
        data.s[8] = e.what();
        sync = true;
    }
    // Each item that was not stopped completes its index in the sink, even after an exception,
    // with whatever pairs it collected; stage 1 has no sink.
    if (run->sink) run->sink->complete(index, std::move(pairs));
    return true;
}

bool startjob(const std::shared_ptr<InfoRun> &run, TMcaWorkFunc work, TMcaStatusFunc status)
{
    // Indices run from 1 to count, which matches row = index - 1 in item.
    return MulticoreStart(run->threads, 1, int32_t(run->search->count()), std::move(work),
                          dpsearch_workerstatus, std::move(status), Rthreadinitdata{}, "");
}

// End of a stage that is followed by another: False when the stage did not run to its end.
bool stageended(int32_t progress, int32_t last, bool done, bool error)
{
    // When neither done nor error is set, only the bar is updated. An error without done ends
    // function mode, shows the abort text and frees memory. A done stage ends function mode and
    // begins it again for the next stage.
    statusframe().pos(progress, last, "-", false, false);
    if (!done && !error) return false;
    EndFunctionCW();
    if (!done) {
        statusframe().setaktion(rsdpsearch_statactabort.str());
        ReleaseModuleMemory(false, "Funktionsende");
        return false;
    }
    BeginFunctionCW();
    return true;
}

// Used when a stage's job fails to start: frees memory and leaves the function mode that
// stageended reopened.
void undo()
{
    ReleaseModuleMemory(false, "Funktionsende");
    EndFunctionCW();
}

void dpinfostage3(const std::shared_ptr<InfoRun> &run, int32_t progress, int32_t last, bool done,
                  bool error)
{
    if (!stageended(progress, last, done, error)) return;
    statusframe().setaktion(rsstatactfinishedonemomentplease.str());
    // The words are upper-cased before the search takes them, because the comparison is byte-wise
    // and case-sensitive.
    exclusions().uppercasewords();
    run->search->setwords(exclusions().words());
    // Must follow setwords and come before the stage 3 job, whose comparepairs relies on the
    // prepared data.
    run->search->preparecompare();
    statusframe().setaktion(rsdpsearch_statactfinished.str());
    statusframe().closeframe();
    showstage(rsstatcapduplicatestate3.str(), rsstatactduplicatestate3.str(),
              "Duplikatsuche Dateiinformationen (3/3)");
    dpsearch_logleftout(run->leftout);
    // The sink covers indices 1 to count, the same range startjob hands out.
    run->sink = std::make_unique<TDpPairSink>(1, int32_t(run->search->count()));
    if (!startjob(
            run,
            [run](int32_t index, TMcaCriticalSection &, Rthreadrundata &data, bool &sync) {
                return item(run, index, data, sync,
                            [&](size_t row, TDpPairList &pairs, size_t &comparing) {
                                run->search->comparepairs(row, pairs, &comparing);
                            });
            },
            [run](int32_t p, int32_t l, const std::string &, bool d, bool e, const std::string &) {
                dpsearch_lastjobstatus(p, l, d, e, *run->sink);
            }))
        undo();
}

void dpinfostage2(const std::shared_ptr<InfoRun> &run, int32_t progress, int32_t last, bool done,
                  bool error)
{
    if (!stageended(progress, last, done, error)) return;
    statusframe().setaktion(rsdpsearch_statactfinished.str());
    statusframe().closeframe();
    showstage(rsstatcapduplicatestate2.str(), rsstatactduplicatestate2.str(),
              "Duplikatsuche Dateiinformationen (2/3)");
    run->sink = std::make_unique<TDpPairSink>(1, int32_t(run->search->count()));
    if (!startjob(
            run,
            [run](int32_t index, TMcaCriticalSection &, Rthreadrundata &data, bool &sync) {
                return item(run, index, data, sync, [&](size_t row, TDpPairList &pairs, size_t &) {
                    run->search->smallpairs(row, pairs);
                });
            },
            [run](int32_t p, int32_t l, const std::string &, bool d, bool e, const std::string &) {
                // Stage 2's pairs are flushed only on success, before stage 3 replaces the sink.
                if (d) run->sink->flush();
                dpinfostage3(run, p, l, d, e);
            }))
        undo();
}

}  // namespace

bool dpinfostage1()
{
    // The search does not start when the old results could not be removed.
    if (!dpsearch_removeoldresults()) return false;
    dpabfragepos = 1;
    ardoppeltclear();
    auto run = std::make_shared<InfoRun>();
    TDpInfoOptions opt;
    opt.percent = settings().proz();
    opt.smallbytes = settings().mingrbytes();
    opt.usetags = settings().tagsverwenden();
    run->threads = settings().threads();
    run->search = std::make_unique<TDpInfoSearch>(dpsearch_filelist(), opt);
    // The paths of excluded rows are recorded now and logged when stage 3 starts.
    for (size_t r : run->search->excludedrows()) run->leftout.push_back(run->search->path(r));
    showstage(rsstatcapduplicatestate1.str(), rsstatactduplicatestate1.str(),
              "Duplikatsuche Dateiinformationen (1/3)");
    return startjob(
        run,
        [run](int32_t index, TMcaCriticalSection &, Rthreadrundata &data, bool &sync) {
            return item(run, index, data, sync, [&](size_t row, TDpPairList &, size_t &) {
                // Each worker passes its own tag objects from its objlist. Columns 1 and 2 of the
                // file table receive the key and the size text of this row only.
                run->search->keyof(row, data.objlist->get<TSimpleTag>(),
                                   data.objlist->get<TAdvancedTag>());
                ar_Dateien->setcell(1, int(row), run->search->key(row));
                ar_Dateien->setcell(2, int(row), run->search->sizetext(row));
            });
        },
        [run](int32_t p, int32_t l, const std::string &, bool d, bool e, const std::string &) {
            dpinfostage2(run, p, l, d, e);
        });
}

TDI_funktion_dpdateiinformationen::TDI_funktion_dpdateiinformationen(ui::Component *owner)
    : TCWPage(owner)
{
    ui::Binding b;
    bindpage(b);
    b.field("doppeltefinden_start", doppeltefinden_start)
        .field("doppelte_optionen", doppelte_optionen)
        .field("doppelte_einschraenkungen", doppelte_einschraenkungen)
        .on("doppeltefinden_startClick", this,
            &TDI_funktion_dpdateiinformationen::doppeltefinden_startClick)
        .on("doppelte_optionenClick", this,
            &TDI_funktion_dpdateiinformationen::doppelte_optionenClick)
        .on("doppelte_einschraenkungenClick", this,
            &TDI_funktion_dpdateiinformationen::doppelte_einschraenkungenClick);
    load("/vx/forms/DI_funktion_dpdateiinformationen_Unit.json", b);
}

void TDI_funktion_dpdateiinformationen::doppelte_optionenClick(ui::Component *)
{
    showzusatzoptionenaehnliche();
}

void TDI_funktion_dpdateiinformationen::doppelte_einschraenkungenClick(ui::Component *)
{
    showzusatzoptionendateienignorieren();
}

void TDI_funktion_dpdateiinformationen::doppeltefinden_startClick(ui::Component *)
{
    // Percent and minimum size must both be positive; otherwise the missing-parameter text is
    // passed in place of the empty string.
    const bool optionsok = settings().proz() > 0 && settings().mingr() > 0;
    dpsearch_start(optionsok ? "" : rsmissingparameter.str(), dpinfostage1);
}

void RegisterDpDateiinformationenPage()
{
    RegisterCWClass(CWClassOf<TDI_funktion_dpdateiinformationen>());
}

VX_REGISTER_FORM(TDI_funktion_dpdateiinformationen);
