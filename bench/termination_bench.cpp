// The ending after SIGTERM of a program whose encoder is stuck in a share that stopped answering.
//
// A stand-in of the program (this benchmark started again by itself, which handles termination as
// the programs do) has one pending work folder in a local output folder, with an output file in
// it that its encoder holds open, and the encoder (a shell loop that opens its source again and
// again and writes into its output). The source lies on sshfs (through an sshd of the benchmark's
// own on localhost), whose server is stopped once the encoder works, so that the encoder hangs in
// the share and a kill cannot end it. Then SIGTERM: the time until the stand-in has ended is
// measured, and whether the local work folder was already gone by then.
//
// The peer, in alternating rounds of the same run: the same with the source on the local disk,
// where the encoder ends at the signal. A stuck encoder is given up after the children's bound
// (SIGTERM, 2 s, SIGKILL, 3 s: 5 s in all); the program then waits for the first pass of its
// remover only, which removes the local folder at once, so that the stuck round ends close to that
// bound, not a remover's wait (3 s) later, and with the local folder gone.
//
// VX_BENCH_ROUNDS sets the alternating rounds (default 7). To compare builds, run the same
// benchmark of each in alternation, one round each (VX_BENCH_ROUNDS=1), and compare the medians.
#include <benchmark/benchmark.h>

#include <glib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchutil.h"
#include "platform/termination.h"
#include "tests/support/mounts.h"
#include "tests/support/processes.h"
#include "tests/support/testutil.h"

extern char **environ;

namespace {

constexpr const char *kChildVar = "VXB_ENDING_CHILD";

// The encoder: opens its source ($1) again and again (a shell's own open, no process between)
// and writes into its output in the work folder ($2), which it holds open.
constexpr const char *kEncoder =
    "exec 3>\"$2/out.mp3\"\n"
    "while :; do\n"
    "  read -r x < \"$1\" || :\n"
    "  printf x >&3\n"
    "  sleep 0.05\n"
    "done\n";

// The stand-in of the program, in the folder `top`: the work folder in top/out, registered as
// pending; the encoder, registered as a child of its own process group; the encoder's number in
// top/ready; then the main loop, until the ending ends it.
int standin(const std::string &top)
{
    vx::install_termination_handling();
    const std::string source = vxbench::slurp(top + "/source");
    if (source.empty()) return 3;
    std::string work = top + "/out/.vxconv-XXXXXX";
    vx::PendingPath pending;
    vx::PendingChild child;
    pid_t pid = -1;
    {
        vx::WholeStep step;
        if (!::mkdtemp(work.data())) return 4;
        pending.set(work, true);
    }
    {
        vx::WholeStep step;
        pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            ::execl("/bin/sh", "sh", "-c", kEncoder, "sh", source.c_str(), work.c_str(), nullptr);
            ::_exit(127);
        }
        if (pid < 0) return 5;
        ::setpgid(pid, pid);
        child.set(pid);
    }
    vxbench::spit(top + "/ready.tmp", std::to_string(pid));
    ::rename((top + "/ready.tmp").c_str(), (top + "/ready").c_str());
    GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 6;
}

// The system call process `pid` waits in now, as /proc shows it (-1 while it runs or is gone).
long waits_in(long pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
    long nr = -1;
    return f >> nr ? nr : -1;
}

struct Ending {
    double seconds = -1;      // from SIGTERM to the stand-in's end; -1: the round did not run
    bool localgone = false;   // the local work folder was gone when the stand-in had ended
    bool stuck = false;       // the encoder hung in the share when the signal came
    bool cleanafter = false;  // nothing left anywhere once everything had ended
};

// One round: the source on `share` (its server stopped before the signal), or on the local disk.
Ending endround(const std::string &self, const vxtest::TestMount *share)
{
    Ending r;
    const std::vector<long> before = vxtest::own_children();  // the share's server and client
    vxtest::TempDir top;
    const std::string out = top.file("out");
    ::mkdir(out.c_str(), 0755);
    std::string source = top.file("a.flac");
    if (share) source = share->file("a.flac");
    else vxbench::spit(source, "x\n");
    vxbench::spit(top.file("source"), source);
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildVar) + "=" + top.path());
    std::vector<char *> envp, argv = {const_cast<char *>(self.c_str()), nullptr};
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execve(self.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0) return r;
    long encoder = -1;
    const bool running = vxtest::wait_until([&] {
        const std::string n = vxbench::slurp(top.file("ready"));
        if (n.empty()) return false;
        encoder = std::atol(n.c_str());
        GDir *d = g_dir_open(out.c_str(), 0, nullptr);
        const char *name = d ? g_dir_read_name(d) : nullptr;
        const std::string work = name ? out + "/" + name : "";
        if (d) g_dir_close(d);
        struct stat st {};
        return !work.empty() && ::stat((work + "/out.mp3").c_str(), &st) == 0 && st.st_size > 0;
    });
    {
        std::optional<vxtest::StoppedServer> server;
        if (running && share) {
            server.emplace();
            // Hung in its open of the source (not in its pause, where the signal would end it).
            r.stuck = vxtest::wait_until([&] { return waits_in(encoder) == SYS_openat; },
                                         std::chrono::milliseconds(2));
        }
        const auto sent = std::chrono::steady_clock::now();
        ::kill(pid, SIGTERM);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        const double seconds = vxbench::seconds_since(sent);
        if (running && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) r.seconds = seconds;
        GDir *d = g_dir_open(out.c_str(), 0, nullptr);
        r.localgone = d && !g_dir_read_name(d);
        if (d) g_dir_close(d);
    }
    // Once the share answers, what is left of the ending (the encoder, a remover) ends; this
    // process adopts and reaps them.
    vxtest::wait_until([&] {
        bool left = false;
        for (long p : vxtest::own_children()) {
            if (std::find(before.begin(), before.end(), p) != before.end()) continue;
            if (::waitpid(static_cast<pid_t>(p), nullptr, WNOHANG) == 0) left = true;
        }
        return !left;
    });
    GDir *d = g_dir_open(out.c_str(), 0, nullptr);
    r.cleanafter = d && !g_dir_read_name(d);
    if (d) g_dir_close(d);
    return r;
}

void BM_EndingWithTheEncoderStuckInAShare(benchmark::State &state)
{
    vxtest::TestMount share(vxtest::FsKind::sshfs,
                            [](const std::string &dir) { vxbench::spit(dir + "/a.flac", "x\n"); });
    if (!share.ok()) {
        state.SkipWithError(("no sshfs mount: " + share.skipped()).c_str());
        return;
    }
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        state.SkipWithError("cannot find this program");
        return;
    }
    const std::string self(exe, static_cast<size_t>(n));
    // Orphans of the ending (the stuck encoder, a remover that outlives the stand-in) come here.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    for (auto _ : state) {
        const std::string load = vxbench::quietmoment();
        std::vector<double> stuck, plain;
        int localgone = 0, clean = 0, rounds = 0, notstuck = 0;
        const int alternating = vxbench::env_int("VX_BENCH_ROUNDS", 7);
        for (int round = 0; round < alternating; ++round)
            for (int k = 0; k < 2; ++k) {
                // The order of the two cases alternates from round to round.
                const bool onshare = (round + k) % 2 == 0;
                const Ending e = endround(self, onshare ? &share : nullptr);
                ++rounds;
                clean += e.cleanafter;
                if (e.seconds < 0) continue;
                if (!onshare) {
                    plain.push_back(e.seconds);
                } else if (!e.stuck) {
                    ++notstuck;
                } else {
                    stuck.push_back(e.seconds);
                    localgone += e.localgone;
                }
            }
        if (stuck.empty() || plain.empty() || clean != rounds) {
            state.SkipWithError("a round did not end as it should (see the counters)");
            state.counters["left_behind_rounds"] = rounds - clean;
            return;
        }
        const double s = vxbench::median(stuck), p = vxbench::median(plain);
        state.counters["stuck_s"] = s;
        state.counters["plain_s"] = p;
        state.counters["stuck_local_gone"] = localgone;
        std::printf(
            "ending after SIGTERM, median of %d alternating rounds: encoder stuck in a "
            "stopped share %.3f s (%zu rounds, the children's bound is 5 s; local work "
            "folder gone at the end in %d), source local %.3f s (%zu rounds); %d rounds "
            "where the encoder was not stuck left out; nothing left behind in any round "
            "(%s at start, %s at end)\n",
            alternating, s, stuck.size(), localgone, p, plain.size(), notstuck, load.c_str(),
            vxbench::loadtext().c_str());
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace

BENCHMARK(BM_EndingWithTheEncoderStuckInAShare)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    if (const char *top = std::getenv(kChildVar)) return standin(top);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
