// CRC-32: the fast kernel against the byte-table loop on data in memory (same values checked
// before timing), the content hash alone, and a whole file read through TCRC32 (page cache).
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "bench/benchutil.h"
#include "duplicates/engine/checksum_unit.h"

namespace {

// The 64 MiB of pseudo-random bytes that every benchmark reads. It is built once, on the first
// call, from the fixed seed 7, so each run and each benchmark sees the same data.
const std::vector<uint8_t> &data()
{
    static std::vector<uint8_t> d = [] {
        std::vector<uint8_t> v(64u << 20);
        std::mt19937_64 rng(7);
        for (auto &b : v) b = static_cast<uint8_t>(rng());
        return v;
    }();
    return d;
}

void check_same()
{
    const auto &d = data();
    // The lengths test the edges: empty, one byte, a short odd length, a middle size, one TCRC32
    // piece and the whole buffer. Any length where the two loops disagree ends the program with
    // exit code 1.
    for (size_t len :
         {size_t{0}, size_t{1}, size_t{7}, size_t{1000}, TCRC32::piecesize, d.size()}) {
        uint32_t a = crc32_bytewise(0xFFFFFFFFu, d.data(), len);
        uint32_t b = crc32_fast(0xFFFFFFFFu, d.data(), len);
        if (a != b) {
            std::fprintf(stderr, "fast CRC-32 differs from the byte table at %zu bytes\n", len);
            std::exit(1);
        }
    }
}

void BM_crc32_bytetable(benchmark::State &state)
{
    const auto &d = data();
    // DoNotOptimize keeps each CRC value alive, so the compiler cannot drop the call.
    for (auto _ : state) benchmark::DoNotOptimize(crc32_bytewise(0xFFFFFFFFu, d.data(), d.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * d.size());
}

void BM_crc32_fast(benchmark::State &state)
{
    const auto &d = data();
    for (auto _ : state) benchmark::DoNotOptimize(crc32_fast(0xFFFFFFFFu, d.data(), d.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * d.size());
}

void BM_crc32_fast_plus_hash128(benchmark::State &state)
{
    const auto &d = data();
    for (auto _ : state) {
        uint32_t reg = 0xFFFFFFFFu;
        XXH3_state_t st;
        XXH3_128bits_reset(&st);
        // The buffer goes in TCRC32::piecesize pieces through both the CRC and XXH3-128. The min
        // makes the last piece shorter when the size is not a whole number of pieces.
        for (size_t off = 0; off < d.size(); off += TCRC32::piecesize) {
            size_t n = std::min(TCRC32::piecesize, d.size() - off);
            reg = crc32_fast(reg, d.data() + off, n);
            XXH3_128bits_update(&st, d.data() + off, n);
        }
        benchmark::DoNotOptimize(reg);
        benchmark::DoNotOptimize(XXH3_128bits_digest(&st));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * d.size());
}

void BM_TCRC32_FileCRC_cached(benchmark::State &state)
{
    vxbench::TempDir dir("crc");
    const std::string path = dir.file("data.bin");
    const auto &d = data();
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char *>(d.data()), static_cast<std::streamsize>(d.size()));
        if (!f) {
            state.SkipWithError("cannot write the test file");
            return;
        }
    }
    auto crc = std::make_unique<TCRC32>();
    uint32_t v = 0;
    crc->FileCRC(path, v);
    // FileCRC gives the final CRC, which is the register after the loop XORed with 0xFFFFFFFF. The
    // untimed first call also loads the file into the page cache for the timed calls.
    if (v != (crc32_bytewise(0xFFFFFFFFu, d.data(), d.size()) ^ 0xFFFFFFFFu)) {
        state.SkipWithError("FileCRC differs from the byte table");
    }
    for (auto _ : state) {
        crc->FileCRC(path, v);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * d.size());
}

}  // namespace

BENCHMARK(BM_crc32_bytetable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_crc32_fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_crc32_fast_plus_hash128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TCRC32_FileCRC_cached)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The check runs before the benchmarks start, so a mismatch stops the program before any
    // timing is printed.
    check_same();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
