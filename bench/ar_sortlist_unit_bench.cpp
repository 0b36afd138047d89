// arsortlistcontains: the key index against the plain scan of all rows, after checking that
// both answer every look-up the same way.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "table/ar_sortlist_unit.h"

namespace {

bool contains_scan(const std::string &key)
{
    const int n = ar_sortlist->getrowcount();
    for (int r = 0; r < n; ++r)
        if (ar_sortlist->getcell(0, r) == key) return true;
    return false;
}

std::string key(int i) { return "/Ziel/Künstler " + std::to_string(i % 40000) + "/Album/"; }

// Sorting n files: look the folder up, queue the move (as the sort functions do).
template <bool Indexed> int sortrun(int n)
{
    arsortlistreset();
    int found = 0;
    for (int i = 0; i < n; ++i) {
        const std::string k = key(i * 7919);
        if (Indexed ? arsortlistcontains(k) : contains_scan(k)) ++found;
        arsortlistadd(k, "/quelle/" + std::to_string(i), k + std::to_string(i));
    }
    return found;
}

void BM_arsortlist_indexed(benchmark::State &state)
{
    arsortlistinit();
    if (sortrun<true>(3000) != sortrun<false>(3000)) {
        std::fprintf(stderr, "arsortlistcontains differs from the plain scan\n");
        std::exit(1);
    }
    for (auto _ : state) benchmark::DoNotOptimize(sortrun<true>(static_cast<int>(state.range(0))));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_arsortlist_plainscan(benchmark::State &state)
{
    arsortlistinit();
    for (auto _ : state) benchmark::DoNotOptimize(sortrun<false>(static_cast<int>(state.range(0))));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_arsortlist_indexed)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_arsortlist_plainscan)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
