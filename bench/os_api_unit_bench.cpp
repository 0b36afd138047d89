// Pipe throughput of runprocesstostreams: a child writes 250 MB to standard output. Measured
// against the same child writing the same bytes to /dev/null in the same run; the captured
// output must equal the file byte for byte.
//
// A rename that must not replace on sshfs (on localhost, through an sshd of its own), which has no
// RENAME_NOREPLACE: the file goes to a private name, the new name is made as a hard link of it and
// the private name removed. Measured against a plain rename (which would replace) on the same
// mount, for a 1 MB and a 40 MB file, in alternating rounds; its cost must not grow with the
// file's size, and every round checks that the file is whole at its new name in its own mode.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "core/os_api_unit.h"
#include "tests/support/mounts.h"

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

constexpr int kRenameRounds = 7;

// Renames the file `name` (on the server: `bytes`, mode 0644) to name + ".moved" and back, timing
// the first rename (movefile's, or a plain rename); false when either did not end with the file
// whole at its new name, in its own mode, and the old name gone.
bool timedrename(const vxtest::TestMount &m, const std::string &name, const std::string &bytes,
                 bool plain, double &seconds)
{
    const std::string from = m.file(name), to = m.file(name + ".moved");
    bool ok = false;
    seconds = vxbench::timed([&] {
        ok = plain ? ::rename(from.c_str(), to.c_str()) == 0 : movefile(from, to, true);
    });
    const std::string moved = m.server_file(name + ".moved");
    struct stat st {};
    ok = ok && ::stat(moved.c_str(), &st) == 0 && (st.st_mode & 07777) == 0644 &&
         ::access(m.server_file(name).c_str(), F_OK) != 0 && vxbench::slurp(moved) == bytes;
    ok = movefile(to, from, true) && ok;
    return ok;
}

void BM_SshfsFallbackRename(benchmark::State &state)
{
    const std::map<std::string, size_t> sizes = {{"1MB", size_t(1) << 20},
                                                 {"40MB", size_t(40) << 20}};
    std::map<std::string, std::string> content;
    for (const auto &[name, size] : sizes) {
        std::string &b = content[name];
        b.resize(size);
        uint32_t x = 777;
        for (char &c : b) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
    }
    // Arg 1: logged in as a plain user into a shared folder whose files are another owner's, where
    // the server refuses a hard link and the rename is made by name.
    const vxtest::SshServer server =
        state.range(0) == 1 ? vxtest::SshServer::shared : vxtest::SshServer::own;
    vxtest::TestMount m(
        vxtest::FsKind::sshfs,
        [&](const std::string &dir) {
            for (const auto &[name, bytes] : content) {
                vxbench::spit(dir + "/" + name, bytes);
                ::chmod((dir + "/" + name).c_str(), 0644);
            }
        },
        "", server);
    if (!m.ok()) {
        state.SkipWithError(("no sshfs mount: " + m.skipped()).c_str());
        return;
    }
    for (auto _ : state) {
        const std::string load = vxbench::quietmoment();
        std::map<std::string, std::vector<double>> times;
        bool same = true;
        for (int round = 0; round < kRenameRounds; ++round)
            for (int k = 0; k < 2; ++k) {
                // The order of the two ways alternates from round to round.
                const bool plain = (round + k) % 2 == 0;
                for (const auto &[name, bytes] : content) {
                    double s = 0;
                    same = timedrename(m, name, bytes, plain, s) && same;
                    times[name + (plain ? " plain" : " noreplace")].push_back(s);
                }
            }
        if (!same) {
            state.SkipWithError("a rename did not end with the file whole at its new name");
            return;
        }
        const double n1 = vxbench::median(times["1MB noreplace"]),
                     n40 = vxbench::median(times["40MB noreplace"]),
                     p1 = vxbench::median(times["1MB plain"]),
                     p40 = vxbench::median(times["40MB plain"]);
        state.counters["noreplace_1MB_s"] = n1;
        state.counters["noreplace_40MB_s"] = n40;
        state.counters["plain_1MB_s"] = p1;
        state.counters["plain_40MB_s"] = p40;
        std::printf(
            "sshfs fallback rename%s, median of %d alternating rounds: no-replace 1 MB %.4f s, "
            "40 MB %.4f s (%.2f x); plain rename 1 MB %.4f s, 40 MB %.4f s (%.2f x); "
            "40 MB no-replace %.2f x the plain rename (%s at start, %s at end)\n",
            server == vxtest::SshServer::shared ? " (server refuses the hard link)" : "",
            kRenameRounds, n1, n40, n40 / n1, p1, p40, p40 / p1, n40 / p40, load.c_str(),
            vxbench::loadtext().c_str());
    }
}

}  // namespace

BENCHMARK(BM_SshfsFallbackRename)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FirstTouchOfMemory)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatToDevNull)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunProcessToStreams)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
