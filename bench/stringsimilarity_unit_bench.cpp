// CharMatchPercent on name pairs: the byte loop against the prepared per-name counts, after
// checking that both give identical results on every pair used.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "duplicates/engine/stringsimilarity_unit.h"

namespace {

// Each index refers to the same name in both vectors: prepared[i] is PrepareCharCounts(names[i]).
struct Names {
    std::vector<std::string> names;
    std::vector<TNameCharCounts> prepared;
};

const Names &names()
{
    // The table is built once, on the first call, so the check below runs before either benchmark
    // times anything. The fixed seed 3 gives the same 1000 names on every run.
    static Names n = [] {
        Names r;
        std::mt19937 rng(3);
        const char *words[] = {"THE", "LOVE", "NIGHT", "SONG", "LIVE",      "REMIX", "PART",
                               "II",  "2001", "FEAT",  "BAND", "ORCHESTRA", "DREAM", "-"};
        for (int i = 0; i < 1000; ++i) {
            std::string s;
            // Each name has 3 to 8 words (3 plus rng() % 6, which is 0 to 5). Every word is
            // followed by a space, so every name ends in one. rng() % 14 matches the 14 entries of
            // words.
            int w = 3 + static_cast<int>(rng() % 6);
            for (int k = 0; k < w; ++k) s += std::string(words[rng() % 14]) + " ";
            r.names.push_back(s);
        }
        for (const auto &s : r.names) r.prepared.push_back(PrepareCharCounts(s));
        // All 1000 × 1000 ordered pairs are compared, each name with itself included. Any pair
        // where the two forms differ ends the process with status 1, so no timing is reported for
        // forms that disagree.
        for (size_t i = 0; i < r.names.size(); ++i)
            for (size_t j = 0; j < r.names.size(); ++j)
                if (CharMatchPercent(r.prepared[i], r.prepared[j]) !=
                    CharMatchPercent(r.names[i], r.names[j], false)) {
                    std::fprintf(stderr, "prepared CharMatchPercent differs: %zu %zu\n", i, j);
                    std::exit(1);
                }
        return r;
    }();
    return n;
}

void BM_CharMatchPercent_plain(benchmark::State &state)
{
    const auto &n = names();
    size_t i = 0;
    for (auto _ : state) {
        // The pair is i % 1000 and (i * 7 + 1) % 1000; for example, i = 3 gives names 3 and 22.
        // The prepared benchmark walks the same sequence of pairs, so the two times compare like
        // with like.
        benchmark::DoNotOptimize(
            CharMatchPercent(n.names[i % 1000], n.names[(i * 7 + 1) % 1000], false));
        ++i;
    }
}

void BM_CharMatchPercent_prepared(benchmark::State &state)
{
    const auto &n = names();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            CharMatchPercent(n.prepared[i % 1000], n.prepared[(i * 7 + 1) % 1000]));
        ++i;
    }
}

}  // namespace

BENCHMARK(BM_CharMatchPercent_plain);
BENCHMARK(BM_CharMatchPercent_prepared);
BENCHMARK_MAIN();
