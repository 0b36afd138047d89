// Saving and loading a 1,000,000-row, 6-column text table against writing and reading the same
// bytes raw (into a reused buffer, and into fresh memory that holds them all); the loaded table is checked cell by cell against the saved one first.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "table/dyngrid_unit.h"

namespace {

// One million rows of six columns; every benchmark reports its throughput from the size of the
// file those rows make, not from this count.
constexpr int kRows = 1000000;

// Removed with its contents at the end of the program.
const std::string &folder()
{
    // Created on the first call and destroyed at program exit, which removes the folder and every
    // file the benchmarks wrote into it.
    static vxbench::TempDir d("dyngrid");
    return d.path();
}

TdynGrid &table()
{
    // Built once, on the first call, and kept for the whole run, so each benchmark that calls
    // table() shares the same million rows.
    static TdynGrid *t = [] {
        auto *g = new TdynGrid("bench");
        g->setcolcount(6);
        g->setrowcount(kRows);
        for (int r = 0; r < kRows; ++r) {
            const std::string n = std::to_string(r);
            // Paths repeat their folders: r = 1000 gives "Interpret 3/Album 96/Titel 1000.mp3",
            // since 1000 % 997 = 3 and 1000 % 113 = 96.
            g->setcell(0, r,
                       "/home/user/Musik/Interpret " + std::to_string(r % 997) + "/Album " +
                           std::to_string(r % 113) + "/Titel " + n + ".mp3");
            g->setcell(1, r, "interpret titel " + n);
            g->setcell(2, r, std::to_string(3000000 + r * 7));
            // Three rows share each value: rows 0, 1 and 2 hold "1", and rows 3 to 5 hold "2".
            g->setcell(3, r, std::to_string(r / 3 + 1));
            g->setcell(4, r, "9999");
            // Only rows divisible by three get a value, so two cells in three are empty and the
            // round trip must keep them empty.
            g->setcell(5, r, r % 3 ? "" : "87%");
        }
        return g;
    }();
    return *t;
}

const std::string &savedbytes()
{
    // Runs once: it saves the table, loads the file into a second grid, compares every cell and
    // exits on any difference or wrong row count. It then returns the file's bytes, which size
    // every benchmark's throughput and are what the raw write sends.
    static std::string bytes = [] {
        const std::string p = folder() + "/check.txt";
        if (!table().savetofile(p, "#DOPPELT")) std::exit(1);
        TdynGrid back("back");
        back.setcolcount(6);
        if (!back.loadfromfile(p, "#DOPPELT") || back.getrowcount() != kRows) std::exit(1);
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < 6; ++c)
                if (back.getcell(c, r) != table().getcell(c, r)) {
                    std::fprintf(stderr, "loaded table differs at %d/%d\n", c, r);
                    std::exit(1);
                }
        std::string b;
        FILE *f = std::fopen(p.c_str(), "rb");
        char buf[1 << 16];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.append(buf, n);
        std::fclose(f);
        return b;
    }();
    return bytes;
}

void BM_dyngrid_save(benchmark::State &state)
{
    // Called before the loop so that the one-time check and check.txt, which the read benchmarks
    // open, exist before any timing starts.
    savedbytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(table().savetofile(folder() + "/t.txt", "#DOPPELT"));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(savedbytes().size()));
}

void BM_raw_write_synced(benchmark::State &state)
{
    const std::string &b = savedbytes();
    for (auto _ : state) {
        int fd = ::open((folder() + "/raw.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // write may accept fewer bytes than asked, so the loop advances by what it got, in chunks
        // of at most 64 KB.
        for (size_t at = 0; at < b.size();) {
            ssize_t n = ::write(fd, b.data() + at, std::min<size_t>(65536, b.size() - at));
            if (n <= 0) std::exit(1);
            at += size_t(n);
        }
        // Forces the bytes to disk, so each timed write includes the flush, not just the copy into
        // the page cache.
        fsync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.size()));
}

void BM_dyngrid_load(benchmark::State &state)
{
    savedbytes();
    TdynGrid t("load");
    t.setcolcount(6);
    // The same grid is loaded again in each iteration, from the file savedbytes() wrote and
    // checked.
    for (auto _ : state)
        benchmark::DoNotOptimize(t.loadfromfile(folder() + "/check.txt", "#DOPPELT"));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(savedbytes().size()));
}

void BM_raw_read(benchmark::State &state)
{
    savedbytes();
    // One 64 KB buffer is reused, so this measures the reading alone, with no growing memory.
    std::vector<char> buf(65536);
    for (auto _ : state) {
        int fd = ::open((folder() + "/check.txt").c_str(), O_RDONLY);
        size_t total = 0;
        ssize_t n;
        while ((n = ::read(fd, buf.data(), buf.size())) > 0) total += size_t(n);
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(savedbytes().size()));
}

// The same bytes read into fresh memory that holds them all: what any load has to pay at least
// (on machines where first touching memory is slow, this and not the reading dominates).
void BM_raw_read_into_memory(benchmark::State &state)
{
    savedbytes();
    for (auto _ : state) {
        int fd = ::open((folder() + "/check.txt").c_str(), O_RDONLY);
        // Fresh and zero-filled in each iteration, so its pages are touched anew every time.
        std::string all(savedbytes().size(), '\0');
        size_t at = 0;
        ssize_t n;
        // Stops at the expected size, or earlier when read returns 0 at end of file or -1 on
        // error.
        while (at < all.size() && (n = ::read(fd, all.data() + at, all.size() - at)) > 0)
            at += size_t(n);
        ::close(fd);
        benchmark::DoNotOptimize(all.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(savedbytes().size()));
}

}  // namespace

// Three fixed iterations each, since one pass over a million rows takes long enough to time on its
// own.
BENCHMARK(BM_dyngrid_save)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_raw_write_synced)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_dyngrid_load)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_raw_read)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_raw_read_into_memory)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
