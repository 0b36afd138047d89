// Search by content, comparison stage: every fingerprint of the run-wide comparer with every
// later one (reduced copies first, full ones for the pairs that pass), on the multicore executor;
// matches go to ar_doppelt in the order of the single-thread loop.
//
// Threads: items run on the executor's workers; the comparer is only read (every fingerprint
// is stored before the stage starts); pairs are added through TDpPairSink.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "duplicates/engine/di_funktion_dpinhaltsvergleich_decode_unit.h"
#include "duplicates/engine/dppairorder_unit.h"

struct RAfpCompareOptions {
    int32_t thaudio = 85;  // e_proz_audio
    int32_t thimage = 95;  // e_proz_image
};
// The executor parameters of the stage: integers 0 (audio threshold) and 1 (image threshold).
Rthreadinitdata afpcompareparams(const RAfpCompareOptions &o);

// Test switch: every comparison through TAFPComp::ComparePlain, the step-by-step reference.
inline bool afpcompareplain = false;

// The matches of item i (1-based: entry i - 1) with every later entry, in j order. False when
// an abort was noticed on the way (pairs then incomplete). comparing, when given, holds the
// item (1-based) being compared with i, 0 before the first, for the caption of a failure.
bool afpcompareitem(int32_t i, int32_t thaudio, int32_t thimage, TDpPairList &pairs,
                    const RAfpStageHooks &hooks, int32_t *comparing = nullptr);

// Starts the stage over every row of ar_Dateien. False when there is nothing to compare (no
// comparer or no entries) or the executor refused. The finished hook runs after the pairs of
// the finished items are in ar_doppelt (after an abort: those before the first unfinished item).
bool afpcomparestart(int32_t threads, const RAfpCompareOptions &options, RAfpStageHooks hooks);
