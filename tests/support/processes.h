// Looking at processes from a test, as ps, pidof and pgrep see them: by their own name, their
// command line, the descriptors they hold, and waiting for their end (the ending's remover, which
// outlives the program).
#pragma once

#include <glib.h>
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

}  // namespace vxtest
