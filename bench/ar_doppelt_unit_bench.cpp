// ardoppeltaddpair: the hash index against the plain scan over the duplicate table, after
// checking that both build identical tables from the same pairs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/stringutil_unit.h"
#include "platform/strutil.h"
#include "table/ar_doppelt_unit.h"

namespace {

// One match from a search: the two paths and the percentage text; an empty p2 stands for a file
// that matched nothing else.
struct Pair {
    std::string p1, p2, info;
};

// Pairs as a content search makes them: files meet a few partners each, some one-file groups.
std::vector<Pair> makepairs(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<Pair> v;
    // Paths are drawn from n*3/2 files, so with n = 5000 there are 7500 possible paths and the
    // same file recurs in several pairs, chaining pairs into larger groups.
    const size_t files = n * 3 / 2;
    for (size_t i = 0; i < n; ++i) {
        const size_t a = rng() % files, b = rng() % files;
        v.push_back(
            {"/music/Band " + std::to_string(a % 97) + "/track" + std::to_string(a) + ".mp3",
             i % 10 == 0
                 ? std::string()
                 : "/music/Band " + std::to_string(b % 97) + "/track" + std::to_string(b) + ".mp3",
             std::to_string(i % 100) + "%"});
    }
    return v;
}

// The specified routine: one scan of all rows per call.
void addpair_scan(TdynGrid &t, const std::string &p1, const std::string &v1a,
                  const std::string &v1b, const std::string &p2, const std::string &v2a,
                  const std::string &v2b, const std::string &i1, const std::string &i2)
{
    // g1 and g2 take the first non-zero group number in column 3 of a row whose path equals p1 or
    // p2; maxg is the highest group number in any row, so a new group gets maxg+1.
    int64_t g1 = 0, g2 = 0, maxg = 0;
    const int rows = t.getrowcount();
    for (int r = 0; r < rows; ++r) {
        const std::string c0 = t.getcell(0, r), c3 = t.getcell(3, r);
        int64_t g;
        if (g1 == 0 && !p1.empty() && c0 == p1 && vx::parse_int64(c3, g) && g != 0) g1 = g;
        if (g2 == 0 && !p2.empty() && c0 == p2 && vx::parse_int64(c3, g) && g != 0) g2 = g;
        const std::string tr = trimctl(c3);
        if (!tr.empty() && vx::parse_int64(tr, g) && g > maxg) maxg = g;
    }
    auto append = [&](const std::string &p, const std::string &a, const std::string &b, int64_t g,
                      const std::string &info) {
        // Paths that are empty after trimming add no row, so a one-file pair (p2 empty) appends p1
        // only.
        if (trimctl(p).empty()) return;
        // Writes into the current last row, then raises the row count by one, so each append
        // leaves a fresh unwritten row at the end.
        const int last = t.getrowcount() - 1;
        const std::string cells[6] = {p, a, b, std::to_string(g), "9999", info};
        for (int c = 0; c < 6; ++c) t.setcell(c, last, cells[c]);
        t.setrowcount(last + 2);
    };
    // Neither path known: both get a new group, e.g. maxg 12 gives 13. Only one known: the other
    // joins that group. Both known: nothing is appended, even when their groups differ.
    if (g1 == 0 && g2 == 0) {
        append(p1, v1a, v1b, maxg + 1, i1);
        append(p2, v2a, v2b, maxg + 1, i2);
    } else if (g1 != 0 && g2 == 0) {
        append(p2, v2a, v2b, g1, i2);
    } else if (g1 == 0 && g2 != 0) {
        append(p1, v1a, v1b, g2, i1);
    }
}

void checkidentical()
{
    const auto pairs = makepairs(5000, 7);
    ardoppeltinit();
    TdynGrid plain("plain");
    plain.setcolcount(6);
    plain.clearrows();
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto &p = pairs[i];
        ardoppeltaddpair(p.p1, "1", "2", p.p2, "3", "4", p.info, p.info);
        addpair_scan(plain, p.p1, "1", "2", p.p2, "3", "4", p.info, p.info);
        // A group set to "0" no longer matches in g1/g2, so the indexed version must see a change
        // written straight into the grid rather than through ardoppeltaddpair.
        if (i == 2500) {
            // A change made elsewhere half-way: both must follow it.
            ar_doppelt->setcell(3, 10, "0");
            plain.setcell(3, 10, "0");
        }
    }
    // Row count first, then all six columns of every row; any mismatch ends the program before
    // timing.
    bool same = plain.getrowcount() == ar_doppelt->getrowcount();
    for (int r = 0; same && r < plain.getrowcount(); ++r)
        for (int c = 0; c < 6; ++c) same = same && plain.getcell(c, r) == ar_doppelt->getcell(c, r);
    if (!same) {
        std::fprintf(stderr, "ardoppeltaddpair differs from the plain scan\n");
        std::exit(1);
    }
}

void BM_ardoppeltaddpair_indexed(benchmark::State &state)
{
    const auto pairs = makepairs(static_cast<size_t>(state.range(0)), 11);
    for (auto _ : state) {
        // Each iteration starts from an empty table, so every run adds the same pairs to the same
        // start.
        ardoppeltinit();
        for (const auto &p : pairs) ardoppeltaddpair(p.p1, "1", "2", p.p2, "3", "4", p.info, "");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ardoppeltaddpair_plainscan(benchmark::State &state)
{
    const auto pairs = makepairs(static_cast<size_t>(state.range(0)), 11);
    for (auto _ : state) {
        TdynGrid t("plain");
        t.setcolcount(6);
        t.clearrows();
        for (const auto &p : pairs) addpair_scan(t, p.p1, "1", "2", p.p2, "3", "4", p.info, "");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_ardoppeltaddpair_indexed)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// The scan grows with the square of the pairs: 100,000 would take many minutes.
BENCHMARK(BM_ardoppeltaddpair_plainscan)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(1);
int main(int argc, char **argv)
{
    // Runs before the benchmarks so a differing table stops the program before any timing.
    checkidentical();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
