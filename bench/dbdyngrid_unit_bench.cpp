// The file-backed table: opening a 100,000-record fingerprint-sized store against reading the
// file raw, and findincol on the key column through the hash index against the plain scan
// (checked to give the same first match for every look-up first).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "table/dbdyngrid_unit.h"
#include "table/tablecommon.h"

namespace {

constexpr int kRecords = 100000;

// Removed with its contents at the end of the program.
const std::string &folder()
{
    static vxbench::TempDir d("dbdyngrid");
    return d.path();
}

std::string keyof(int i)
{
    return "/home/user/Musik/Interpret " + std::to_string(i % 997) + "/Titel " + std::to_string(i) +
           ".mp3";
}

// A store of the fingerprint store's shape: key, kind, two value planes of about 1,300 characters.
const std::string &storepath()
{
    static std::string p = [] {
        const std::string path = folder() + "/vafp_memory.db";
        TDbDynGrid g("bench");
        std::vector<std::string> params{"AFPREV=6"};
        if (!g.db_createfile(path, 4, {true, false, false, false}, "#AFPINF", &params))
            std::exit(1);
        if (!g.db_init(folder(), Rdnamen{"vafp_memory"}, 5)) std::exit(1);
        std::mt19937 rng(5);
        std::string v1(1300, '0'), v2(1300, '0');
        for (int i = 0; i < kRecords; ++i) {
            for (auto &c : v1) c = static_cast<char>(48 + rng() % 64);
            for (auto &c : v2) c = static_cast<char>(48 + rng() % 64);
            dbrowdata row{keyof(i), "A", v1, v2};
            if (g.addrow(row) != i) std::exit(1);
        }
        g.close();
        return path;
    }();
    return p;
}

void BM_dbdyngrid_open(benchmark::State &state)
{
    storepath();
    for (auto _ : state) {
        TDbDynGrid g("open");
        if (!g.db_init(folder(), Rdnamen{"vafp_memory"}, 5) || g.getrowcount() != kRecords)
            std::exit(1);
        if (g.getcell(0, kRecords - 1) != keyof(kRecords - 1)) std::exit(1);
    }
}

void BM_raw_read_store(benchmark::State &state)
{
    std::vector<char> buf(1048577);
    for (auto _ : state) {
        int fd = ::open(storepath().c_str(), O_RDONLY);
        size_t total = 0;
        ssize_t n;
        while ((n = ::read(fd, buf.data(), buf.size())) > 0) total += size_t(n);
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
}

// The specified look-up: rows from the start row on, ASCII case ignored.
int64_t findincol_scan(TDbDynGrid &g, const std::string &text, int64_t col, int64_t start)
{
    const std::string t = tbl::asciilower(text);
    const int64_t rc = g.getrowcount();
    for (int64_t r = start; r < rc; ++r) {
        const std::string c = g.getcell(col, r);
        if (c.size() == t.size() && tbl::asciilower(c) == t) return r;
    }
    return -1;
}

TDbDynGrid &opened()
{
    static TDbDynGrid *g = [] {
        storepath();
        auto *t = new TDbDynGrid("lookup");
        if (!t->db_init(folder(), Rdnamen{"vafp_memory"}, 5)) std::exit(1);
        // Same first match for hits, misses, other letter case and start rows past a hit.
        std::mt19937 rng(9);
        for (int k = 0; k < 300; ++k) {
            const int i = static_cast<int>(rng() % (kRecords + 2000));
            std::string key = keyof(i);
            if (k % 3 == 0) key = tbl::asciiupper(key);
            const int64_t start = k % 5 == 0 ? std::min(i, kRecords - 1) : 0;
            if (t->findincol(key, 0, start) != findincol_scan(*t, key, 0, start)) {
                std::fprintf(stderr, "findincol differs from the plain scan for %s\n", key.c_str());
                std::exit(1);
            }
        }
        return t;
    }();
    return *g;
}

void BM_findincol_indexed(benchmark::State &state)
{
    TDbDynGrid &g = opened();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(g.findincol(keyof((i++ * 7919) % kRecords), 0, 0));
}

void BM_findincol_plainscan(benchmark::State &state)
{
    TDbDynGrid &g = opened();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(findincol_scan(g, keyof((i++ * 7919) % kRecords), 0, 0));
}

}  // namespace

BENCHMARK(BM_dbdyngrid_open)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_raw_read_store)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_findincol_indexed);
BENCHMARK(BM_findincol_plainscan)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
