// The multicore executor: one parallel job at a time. A work callback runs once for every index
// of a range, spread over up to 128 worker threads with interleaved indices; sync and status
// callbacks run on the main thread (the status callback every 100 ms while the job runs, and
// once more at its end with done or error set).
#pragma once

#include <cstdint>
#include <string>

#include "core/multicoreadapter_threaddef_unit.h"

// Starts a job over first..last on threads workers (0: the processor count; at most 128; one
// when the range holds fewer items than threads). False, changing nothing, while a job is
// still running or stopping.
bool MulticoreStart(int32_t threads, int32_t first, int32_t last, TMcaWorkFunc work,
                    TMcaSyncFunc sync, TMcaStatusFunc status, Rthreadinitdata init,
                    const std::string &starttext);
// Tells the status poll and every worker to stop, without waiting.
void MulticoreStopAll();
// Number of configured processors.
int32_t mcacpucount();
