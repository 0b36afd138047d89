// Executor overhead per work item: 8 workers on empty items, from MulticoreStart to the final
// status report (the 100 ms poll included). A second run marks every index and checks against
// a plain loop that each index was handled exactly once.
#include <benchmark/benchmark.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "core/multicoreadapter_unit.h"

namespace {

bool runjob(int32_t threads, int32_t last, TMcaWorkFunc work)
{
    bool final = false, done = false;
    TMcaStatusFunc status = [&](int32_t, int32_t, const std::string &, bool d, bool e,
                                const std::string &) {
        if (d || e) final = true, done = d;
    };
    if (!MulticoreStart(threads, 1, last, std::move(work), nullptr, status, {}, "")) return false;
    while (!final) g_main_context_iteration(nullptr, TRUE);
    return done;
}

void BM_ExecutorEmptyItems(benchmark::State &state)
{
    const auto items = static_cast<int32_t>(state.range(0));
    TMcaWorkFunc empty = [](int32_t, TMcaCriticalSection &, Rthreadrundata &, bool &) {
        return true;
    };
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!runjob(8, items, empty)) state.SkipWithError("job failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["ns_per_item"] = seconds * 1e9 /
                                    (static_cast<double>(items) *
                                     static_cast<double>(state.iterations()));
}

void BM_ExecutorMatchesPlainLoop(benchmark::State &state)
{
    const auto items = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        std::vector<uint8_t> hits(static_cast<size_t>(items) + 1, 0);
        TMcaWorkFunc mark = [&](int32_t i, TMcaCriticalSection &, Rthreadrundata &, bool &) {
            ++hits[static_cast<size_t>(i)];  // each index belongs to exactly one worker
            return true;
        };
        bool ok = runjob(8, items, mark);
        std::vector<uint8_t> plain(static_cast<size_t>(items) + 1, 0);
        for (int32_t i = 1; i <= items; ++i) ++plain[static_cast<size_t>(i)];
        if (!ok || hits != plain) state.SkipWithError("indices differ from the plain loop");
    }
}

}  // namespace

BENCHMARK(BM_ExecutorEmptyItems)
    ->Arg(1 << 20)
    ->Arg(1 << 26)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_ExecutorMatchesPlainLoop)
    ->Arg(1 << 22)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK_MAIN();
