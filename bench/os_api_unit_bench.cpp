// Pipe throughput of runprocesstostreams: a child writes 250 MB to standard output. Measured
// against the same child writing the same bytes to /dev/null in the same run; the captured
// output must equal the file byte for byte.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "core/os_api_unit.h"

extern char **environ;

namespace {

constexpr size_t kbytes = 250u * 1024 * 1024;

struct Fixture {
    vxbench::TempDir dir{"pipe"};
    std::string file = dir.file("data.bin"), content;
    Fixture()
    {
        content.resize(kbytes);
        uint32_t x = 12345;
        for (size_t i = 0; i < kbytes; ++i) {
            x = x * 1103515245u + 12345u;
            content[i] = static_cast<char>(x >> 24);
        }
        std::ofstream(file, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// cat file > /dev/null
double catdevnull_seconds(const std::string &file)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    const char *argv[] = {"cat", file.c_str(), nullptr};
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "cat", &fa, nullptr, const_cast<char **>(argv), environ) != 0) return -1;
    int status;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&fa);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_CatToDevNull(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        double s = catdevnull_seconds(f.file);
        state.SetIterationTime(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kbytes));
}

// state.range(0) == 1: the output goes into a buffer that already holds 250 MB of touched
// memory (as a worker that decodes file after file reuses its buffer); 0: into a fresh string,
// so the time includes the first touch of 250 MB of memory, which is slow in a virtual machine
// (see BM_FirstTouchOfMemory).
void BM_RunProcessToStreams(benchmark::State &state)
{
    Fixture &f = fixture();
    bool same = true;
    std::string reused(kbytes, '\0');
    for (auto _ : state) {
        std::string out, err;
        if (state.range(0) == 1) {
            out.swap(reused);
            out.clear();
        }
        auto t0 = std::chrono::steady_clock::now();
        bool ok = runprocesstostreams(std::vector<std::string>{"cat", f.file}, out, err, 600000);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        same = same && ok && out == f.content && err.empty();
        if (state.range(0) == 1) reused.swap(out);
    }
    if (!same) state.SkipWithError("captured output differs from the file");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kbytes));
}

void BM_FirstTouchOfMemory(benchmark::State &state)
{
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::string s(kbytes, '\1');
        benchmark::DoNotOptimize(s.data());
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kbytes));
}

}  // namespace

BENCHMARK(BM_FirstTouchOfMemory)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatToDevNull)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunProcessToStreams)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
