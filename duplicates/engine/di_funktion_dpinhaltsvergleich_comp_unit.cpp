/*
 * Runs the comparison stage: item i compares fingerprint i - 1 of the run-wide comparer with every
 * later entry and collects the matching pairs along with their table cells. afpcomparestart
 * creates a fresh TDpPairSink sized to the row count and starts the executor over rows 1 .. rows.
 * Each finished item hands its pairs to the sink under its own index, so the pairs land in
 * single-thread order. The stage hooks are shared by the worker, sync and status callbacks through
 * one shared pointer. Before the finished hook runs, the status callback flushes the sink.
 */
#include "duplicates/engine/di_funktion_dpinhaltsvergleich_comp_unit.h"

#include <exception>
#include <memory>
#include <utility>

#include "core/multicoreadapter_unit.h"
#include "table/ar_dateien_unit.h"

namespace {

// Replaced on every start; used by the workers and the status callback.
std::unique_ptr<TDpPairSink> g_sink;

// How often the inner loop looks at the abort flag.
constexpr int32_t kabortstride = 512;

}  // namespace

Rthreadinitdata afpcompareparams(const RAfpCompareOptions &o)
{
    Rthreadinitdata d;
    d.i[0] = o.thaudio;
    d.i[1] = o.thimage;
    return d;
}

bool afpcompareitem(int32_t i, int32_t thaudio, int32_t thimage, TDpPairList &pairs,
                    const RAfpStageHooks &hooks, int32_t *comparing)
{
    // Lets the loop write its position unconditionally when the caller passes no pointer.
    int32_t unused;
    int32_t &at = comparing ? *comparing : unused;
    at = 0;
    TAFPComp *comp = afpcomp();
    if (!comp) return true;
    const int32_t a = i - 1;
    const int32_t n = comp->count();
    if (a < 0 || a >= n || !comp->IsReady(a)) return true;
    std::string texti, textj;
    int32_t offset = 0, score = 0;
    for (int32_t b = a + 1; b < n; ++b) {
        // The abort flag is checked only every 512 later entries, first at b = a + 512, which
        // keeps the hook call out of most iterations.
        if ((b - a) % kabortstride == 0 && hooks.aborted && hooks.aborted()) return false;
        if (!comp->IsReady(b)) continue;
        at = b + 1;
        bool match;
        if (afpcompareplain) {
            match = comp->ComparePlain(a, b, true, true, thaudio, thimage, texti, textj, offset,
                                       score) &&
                    comp->ComparePlain(a, b, false, true, thaudio, thimage, texti, textj, offset,
                                       score);
        } else {
            // Because && short-circuits, the full comparison with false runs only for pairs whose
            // reduced comparison passed.
            match = comp->Matches(a, b, true, true, thaudio, thimage) &&
                    comp->Compare(a, b, false, true, thaudio, thimage, texti, textj, offset, score);
        }
        // Two paths to the same device and inode are never paired.
        if (!match || afpsamefile(a, b)) continue;
        TDpPair p;
        p.path1 = ar_Dateien->getcell(0, a);
        p.value1a = ar_Dateien->getcell(1, a);
        p.value1b = ar_Dateien->getcell(2, a);
        p.path2 = ar_Dateien->getcell(0, b);
        p.value2a = ar_Dateien->getcell(1, b);
        p.value2b = ar_Dateien->getcell(2, b);
        // texti and textj come from the last comparison call of this pair.
        p.info1 = texti;
        p.info2 = textj;
        pairs.push_back(std::move(p));
    }
    return true;
}

bool afpcomparestart(int32_t threads, const RAfpCompareOptions &options, RAfpStageHooks hooks)
{
    TAFPComp *comp = afpcomp();
    if (!comp || comp->count() == 0) return false;
    const int32_t rows = ar_Dateien ? ar_Dateien->getrowcount() : 0;
    g_sink = std::make_unique<TDpPairSink>(1, rows);
    auto h = std::make_shared<const RAfpStageHooks>(std::move(hooks));
    return MulticoreStart(
        threads, 1, rows,
        [h](int32_t i, TMcaCriticalSection &, Rthreadrundata &data, bool &sync) {
            if (!afpcheckpause(*h)) return false;
            TDpPairList pairs;
            int32_t comparing = 0;
            try {
                // data.i[0] and data.i[1] are the audio and image thresholds set by
                // afpcompareparams. When this returns false on an abort, the item is not
                // completed, so the sink holds only the items before it.
                if (!afpcompareitem(i, data.i[0], data.i[1], pairs, *h, &comparing)) return false;
            } catch (const std::exception &e) {
                // comparing is 1-based, so comparing - 1 is the row of the partner; with 0 the
                // caption names only item i.
                data.s[7] = dppaircaption(
                    ar_Dateien->getcell(0, i - 1),
                    comparing > 0 ? ar_Dateien->getcell(0, comparing - 1) : std::string());
                data.s[8] = e.what();
                sync = true;
            }
            // Also runs after an exception, with the pairs found before it, so the sink's order
            // does not stall at this item.
            g_sink->complete(i, std::move(pairs));
            return true;
        },
        afpstagesync(h), afpstagestatus(h, [] { g_sink->flush(); }), afpcompareparams(options), "");
}
