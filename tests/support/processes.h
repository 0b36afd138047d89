// Looking at processes from a test, as ps, pidof and pgrep see them: by their own name, their
// command line, the descriptors they hold, the processes below one, and waiting for their end
// (the ending's remover, which outlives the program); and a share's server that stands still.
#pragma once

#include <glib.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/testutil.h"

namespace vxtest {

// The processes of `pids` named `name` (their own name, as ps shows it).
inline std::vector<long> named(const std::vector<long> &pids, const std::string &name)
{
    std::vector<long> out;
    for (long p : pids) {
        std::ifstream comm("/proc/" + std::to_string(p) + "/comm");
        std::string n;
        if (std::getline(comm, n) && n == name) out.push_back(p);
    }
    return out;
}

// The processes of this one's children named `name`.
inline std::vector<long> children_named(const std::string &name)
{
    return named(own_children(), name);
}

// What /proc shows as the command line of process `pid`, its arguments' closing zero bytes taken
// off the end (the others stay).
inline std::string command_line(long pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string line{std::istreambuf_iterator<char>(f), {}};
    while (!line.empty() && line.back() == '\0') line.pop_back();
    return line;
}

// Whether process `pid` has begun to end (the kernel's PF_EXITING among its flags): from then on
// it may show no command line, before it is a zombie. False when it is gone.
inline bool exiting(long pid) { return (process_state(pid).flags & 0x4) != 0; }

// What the descriptors of process `pid` name, as /proc shows them.
inline std::vector<std::string> descriptors_of(long pid)
{
    std::vector<std::string> out;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    GDir *d = g_dir_open(fds.c_str(), 0, nullptr);
    if (!d) return out;
    while (const char *n = g_dir_read_name(d)) {
        char target[4096];
        const ssize_t len = ::readlink((fds + "/" + n).c_str(), target, sizeof target - 1);
        if (len > 0) out.emplace_back(target, static_cast<size_t>(len));
    }
    g_dir_close(d);
    return out;
}

// Waits until each of the processes `pids` has ended (a zombie that was not reaped has); false
// when one never does.
template <class Pids> bool wait_all_ended(const Pids &pids)
{
    return wait_until([&] {
        for (long p : pids) {
            const char st = process_state(p).state;
            if (st != 0 && st != 'Z') return false;
        }
        return true;
    });
}

// The processes below `pid` (its children, theirs, ...), as /proc shows them now.
inline std::vector<long> descendants(long pid)
{
    std::vector<long> out;
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    for (long child; children >> child;) {
        out.push_back(child);
        for (long d : descendants(child)) out.push_back(d);
    }
    return out;
}

// The sshd of the test's sshfs mount (a child of this process) and its sessions, stopped
// (SIGSTOP) while this object lives: a server that takes requests and no longer answers them
// (sshfs keeps taking the kernel's requests, so a call into the mount waits where even SIGKILL
// does not end it).
class StoppedServer {
public:
    StoppedServer()
    {
        for (long p : vxtest::own_children()) {
            std::ifstream comm("/proc/" + std::to_string(p) + "/comm");
            std::string name;
            if (!(comm >> name) || name != "sshd") continue;
            stopped_.push_back(p);
            for (long d : descendants(p)) stopped_.push_back(d);
        }
        for (long p : stopped_) ::kill(static_cast<pid_t>(p), SIGSTOP);
    }
    // Only the sshd `sshd` (one mount's, TestMount::server()) and its sessions: the other
    // mounts' servers go on answering.
    explicit StoppedServer(pid_t sshd)
    {
        if (sshd <= 0) return;
        stopped_.push_back(sshd);
        for (long d : descendants(sshd)) stopped_.push_back(d);
        for (long p : stopped_) ::kill(static_cast<pid_t>(p), SIGSTOP);
    }
    ~StoppedServer()
    {
        for (long p : stopped_) ::kill(static_cast<pid_t>(p), SIGCONT);
    }
    StoppedServer(const StoppedServer &) = delete;
    StoppedServer &operator=(const StoppedServer &) = delete;

private:
    std::vector<long> stopped_;
};

}  // namespace vxtest
