// Ending a program by a termination signal at a named step of a write.
//
// The test runner runs one of its own tests again as a child process (a fresh process with its
// own display connection and its own GLib main context), which sets up the work, calls
// vx::install_termination_handling() as the programs do, and raises the signal at the named
// point through vx::termination_internal::atpoint. The parent then looks at what the ending left
// behind: the wait status, the processes still there, the files. The child is started, waited
// for and its leftovers listed by the harness of childscenario.h.
//
// The child's test skips itself unless the parent started it (row() is empty then).
#pragma once

#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/termination.h"
#include "tests/support/childscenario.h"
#include "tests/support/processes.h"
#include "tests/support/testutil.h"

namespace vxtest::signalchild {

inline constexpr const char *kRowVar = "VXTEST_SIGNAL_ROW";
inline constexpr const char *kDirVar = "VXTEST_SIGNAL_DIR";

// In the child: the row it is to run; empty in the parent.
inline std::string row()
{
    const char *v = std::getenv(kRowVar);
    return v ? v : "";
}

// In the child: the row of `rows` named `row()` by `name`, or null.
template <class Row, size_t N, class Name> const Row *find_row(const Row (&rows)[N], Name name)
{
    const std::string wanted = row();
    const Row *found = nullptr;
    for (const Row &r : rows)
        if (name(r) == wanted) found = &r;
    return found;
}

// In the child: the folder the parent made for the row.
inline std::string dir()
{
    const char *v = std::getenv(kDirVar);
    return v ? v : "";
}

namespace detail {
inline std::string point;
inline int sig = SIGTERM;
inline std::atomic<bool> fired{false};
inline std::thread::id mainthread;

inline void atpoint(const char *name)
{
    if (point != name || fired.exchange(true)) return;
    ::raise(sig);
    // The ending gets its chance right here, as it would when a loop iterates at this moment
    // (a progress window or a box), or when the main thread's loop runs while this step goes on
    // on a worker: it runs at once unless a whole step of this thread is under way.
    if (std::this_thread::get_id() == mainthread)
        for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
}
}  // namespace detail

// In the child: installs the program's termination handling and raises `sig` at the first pass
// through the point named `point`.
inline void raise_at(const std::string &point, int sig = SIGTERM)
{
    vx::install_termination_handling();
    detail::point = point;
    detail::sig = sig;
    detail::fired = false;
    detail::mainthread = std::this_thread::get_id();
    vx::termination_internal::atpoint = &detail::atpoint;
}

// In the child, after the work: gives a pending ending its chance; when there was none, the child
// exits with status 3 (the signal was raised, but the program went on) or 4 (the point was never
// passed).
[[noreturn]] inline void no_ending()
{
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(detail::fired ? 3 : 4);
}

struct ChildEnd {
    int status = 0;
    // Processes the child left behind (they are ended after being listed).
    std::vector<long> left;
    // Their command lines, as /proc showed them before they were ended.
    std::string leftnames;
    // When the child's end was seen (within the harness's look-again pause).
    std::chrono::steady_clock::time_point endedat{};
    bool ended_by(int sig) const { return vxtest::ended_by(status, sig); }
    std::string describe() const
    {
        if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
        if (WIFEXITED(status)) {
            const int code = WEXITSTATUS(status);
            return "exited with " + std::to_string(code) +
                   (code == 3   ? " (the signal was raised, but the program went on)"
                    : code == 4 ? " (the point was never passed)"
                                : "");
        }
        return "status " + std::to_string(status);
    }
};

// Runs the test `test` of this runner as a child (start_runner) with the row and folder set
// (its temporary folders below folder/tmp; no display unless `display`), calls `meanwhile` (when
// given) with its pid, which may signal it from outside as a log-out does, and waits for its end.
// While it runs, this runner is the child subreaper, so that whatever the child started and left
// running or unreaped becomes this runner's child and is listed.
inline ChildEnd run_child(const std::string &test, const std::string &rowname,
                          const std::string &folder, bool display,
                          const std::function<void(pid_t child)> &meanwhile = {})
{
    const std::string tmp = folder + "/tmp";
    ::mkdir(tmp.c_str(), 0700);
    Subreaper adopt;
    ChildEnd end;
    const pid_t pid = start_runner({"--gtest_filter=" + test},
                                   {"TMPDIR=" + tmp, std::string(kRowVar) + "=" + rowname,
                                    std::string(kDirVar) + "=" + folder},
                                   display);
    if (pid < 0) {
        end.status = -1;
        return end;
    }
    if (meanwhile) meanwhile(pid);
    end.status = wait_child(pid);
    end.endedat = std::chrono::steady_clock::now();
    end.left = adopt.end_left(&end.leftnames);
    return end;
}

// The files below `folder` (relative paths, sorted), links not followed; the test runner's own
// stand-in for the desktop's handler ("xdg-open", see install_handler_standin) is not counted.
inline std::vector<std::string> files_below(const std::string &folder,
                                            const std::string &prefix = "")
{
    std::vector<std::string> out;
    GDir *d = g_dir_open(folder.c_str(), 0, nullptr);
    if (!d) return out;
    while (const char *n = g_dir_read_name(d)) {
        const std::string path = folder + "/" + n;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            for (std::string &f : files_below(path, prefix + n + "/")) out.push_back(std::move(f));
        } else if (std::string(n) != "xdg-open") {
            out.push_back(prefix + n);
        }
    }
    g_dir_close(d);
    std::sort(out.begin(), out.end());
    return out;
}

// In the parent, from run_child's `meanwhile`: once `ready` exists and the process whose number it
// holds runs `sleep` (a child of the program made by sleeper_script: then the helper that wrote the
// file has ended and been reaped, and nothing but that child runs for it), sends `sig` to the
// program and returns the moment it was sent; false when that did not come (the program is then
// killed by the harness's wait).
inline bool signal_when(pid_t program, const std::string &ready, int sig,
                        std::chrono::steady_clock::time_point &sent)
{
    const auto sleeping = [&] {
        if (::access(ready.c_str(), F_OK) != 0) return false;
        std::string pid = read_file(ready);
        while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        return std::getline(comm, name) && name == "sleep";
    };
    if (!wait_until(sleeping)) return false;
    sent = std::chrono::steady_clock::now();
    return ::kill(program, sig) == 0;
}

// Seconds from `from` to the child's end.
inline double seconds_to_end(std::chrono::steady_clock::time_point from, const ChildEnd &end)
{
    return std::chrono::duration<double>(end.endedat - from).count();
}

// In the parent: waits until the child `pid` has ended (it is not reaped), far beyond the
// ending's own bounds at most: the seconds from `from` to its end, or -1 when it hangs.
inline double seconds_until_ended(pid_t pid, std::chrono::steady_clock::time_point from)
{
    const auto gone = [pid] {
        siginfo_t si{};
        return ::waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOHANG | WNOWAIT) != 0 ||
               si.si_pid == pid;
    };
    const auto bound = from + std::chrono::seconds(15);
    while (!gone() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!gone()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// A script for a program's child (a decoder or an encoder that takes long): it writes its number
// to `ready` (whole, by a rename) and then becomes `sleep`, far beyond any time-out of the
// program's.
inline std::string sleeper_script(const std::string &ready)
{
    return "echo $$ > '" + ready + ".tmp'; mv '" + ready + ".tmp' '" + ready +
           "'; exec sleep 1000\n";
}

// The scenarios name these here as well (processes.h has them).
using vxtest::descendants;
using vxtest::StoppedServer;

}  // namespace vxtest::signalchild
