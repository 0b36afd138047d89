/*
 * Gives the tests temporary folders that are removed with everything in them, whole-file reads and
 * writes, a child-process runner that captures both output streams, views of processes and process
 * groups read from /proc, and a guard that takes the file-permission capabilities out of the
 * calling thread. The /proc views all go through process_state, which parses one stat line.
 * processes_where scans /proc and filters by it, and group_left and group_running build on that to
 * find, and kill, what a test's script left behind. install_handler_standin writes a script into a
 * TempDir that lives until the runner ends and puts that folder first on PATH, so run and every
 * later child find it.
 */
#include "tests/support/testutil.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace vxtest {

// Set by the test main from gtk_init_check; window tests read it and skip when it is false.
bool g_have_display = false;

TempDir::TempDir()
{
    GError *err = nullptr;
    // g_dir_make_tmp replaces XXXXXX with a unique name and creates the folder. On failure the
    // GError's message, if there is one, becomes the exception text, and the error is freed before
    // the throw.
    gchar *p = g_dir_make_tmp("vxtest-XXXXXX", &err);
    if (!p) {
        std::string msg = err ? err->message : "g_dir_make_tmp failed";
        if (err) g_error_free(err);
        throw std::runtime_error(msg);
    }
    // The GLib string is copied and freed at once, so the object owns only path_.
    path_ = p;
    g_free(p);
}

// Removes depth first: a real folder has its entries removed before itself, while a symlink to a
// folder is unlinked like a file, so the walk never follows a link out of the tree. Failures are
// ignored, and whatever cannot be removed stays.
static void remove_tree(const std::string &path)
{
    if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) &&
        !g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK)) {
        if (GDir *d = g_dir_open(path.c_str(), 0, nullptr)) {
            while (const gchar *name = g_dir_read_name(d)) remove_tree(path + "/" + name);
            g_dir_close(d);
        }
        g_chmod(path.c_str(), 0700);
        g_rmdir(path.c_str());
    } else {
        g_unlink(path.c_str());
    }
}

// Failures are silent here, so the destructor never throws.
TempDir::~TempDir() { remove_tree(path_); }

std::string TempDir::file(const std::string &name) const { return path_ + "/" + name; }

void install_handler_standin()
{
    // Lives as long as the runner: children started at any time find it.
    static TempDir bin;
    const std::string script = bin.file("xdg-open");
    // The script appends all its arguments as one line to the file VXTEST_OPENED names. When that
    // variable is unset or empty, the shell's :- form uses opened.log in the same folder instead.
    write_file(script,
               "#!/bin/sh\n"
               "printf '%s\\n' \"$*\" >> \"${VXTEST_OPENED:-" +
                   bin.file("opened.log") + "}\"\n");
    // Without the execute bit a PATH lookup would pass over the script.
    g_chmod(script.c_str(), 0755);
    const char *path = g_getenv("PATH");
    const std::string newpath = bin.path() + (path && *path ? ":" + std::string(path) : "");
    g_setenv("PATH", newpath.c_str(), TRUE);
}

bool wait_in_syscall(pid_t tid, long nr)
{
    // The file begins with the number of the call the thread is blocked in. For a running thread
    // it begins with the word "running", which fails the numeric read and so counts as not there
    // yet. Polled every millisecond, up to kPatience.
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
    return wait_until(
        [&] {
            std::ifstream f(path);
            long got = -1;
            return static_cast<bool>(f >> got) && got == nr;
        },
        std::chrono::milliseconds(1));
}

ProcessState process_state(long pid)
{
    ProcessState ps;
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // An unreadable stat file, as for a reaped or unknown pid, gives the default ProcessState with
    // state 0.
    if (!std::getline(f, line)) return ps;
    // "pid (name) state ppid pgrp ...": the name may hold anything, the last ")" ends it.
    const size_t paren = line.rfind(')');
    if (paren == std::string::npos) return ps;
    std::istringstream rest(line.substr(paren + 1));
    std::string state;
    // Example: for "42 (a) b) S 1 42 ..." rfind finds the ")" after b, so state is 'S', ppid 1 and
    // pgrp 42. A failed parse leaves state 0.
    if (rest >> state >> ps.ppid >> ps.pgrp && !state.empty()) ps.state = state[0];
    // Then session, terminal and its foreground group, and the flags.
    long skip = 0;
    // flags is the ninth field of the stat line; a failed read leaves it 0.
    rest >> skip >> skip >> skip >> ps.flags;
    return ps;
}

namespace {

// The processes /proc shows now for which pred holds.
std::vector<long> processes_where(const std::function<bool(const ProcessState &)> &pred)
{
    std::vector<long> found;
    GDir *d = g_dir_open("/proc", 0, nullptr);
    if (!d) return found;
    while (const gchar *n = g_dir_read_name(d)) {
        char *end = nullptr;
        const long pid = std::strtol(n, &end, 10);
        // Only names that are entirely a positive decimal number are pids; the other entries of
        // /proc fail the end check.
        if (!end || *end || pid <= 0) continue;
        const ProcessState ps = process_state(pid);
        // A process that ends between the listing and the read shows state 0 and is skipped.
        if (ps.state && pred(ps)) found.push_back(pid);
    }
    g_dir_close(d);
    return found;
}

}  // namespace

std::vector<long> own_children()
{
    const long self = getpid();
    // Matching is by parent id, so children this process has not reaped yet (zombies) count too.
    return processes_where([self](const ProcessState &ps) { return ps.ppid == self; });
}

std::vector<long> group_members(long pgid)
{
    return processes_where([pgid](const ProcessState &ps) { return ps.pgrp == pgid; });
}

std::vector<long> group_left(const std::string &numbers)
{
    std::ifstream f(numbers);
    long leader = 0;
    // {-1} tells the test that the file was missing or held no positive number, which no list of
    // pids can equal.
    if (!(f >> leader) || leader <= 0) return {-1};
    std::vector<long> left = group_members(leader);
    // The signal goes to the whole group (negative pid), and only when members were found. The
    // list returned is the one from before the kill.
    if (!left.empty()) kill(-static_cast<pid_t>(leader), SIGKILL);
    return left;
}

std::vector<long> group_running(const std::string &numbers)
{
    std::ifstream f(numbers);
    long leader = 0;
    if (!(f >> leader) || leader <= 0) return {-1};
    std::vector<long> running;
    for (const long pid : group_members(leader))
        if (process_state(pid).state != 'Z') running.push_back(pid);
    if (!running.empty()) kill(-static_cast<pid_t>(leader), SIGKILL);
    return running;
}

namespace {

// The first word of the calling thread's capability sets (capabilities 0 to 31).
bool threadcaps(__user_cap_data_struct (&data)[2])
{
    // Version 3 with pid 0 reads the calling thread's three sets, as two 32-bit words each; the
    // callers use only word 0.
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &head, data) == 0;
}

bool setthreadcaps(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &head, data) == 0;
}

}  // namespace

NoPermissionOverride::NoPermissionOverride()
{
    __user_cap_data_struct data[2]{};
    if (!threadcaps(data)) return;
    // Both capabilities are numbered below 32, so they sit in word 0.
    const unsigned over = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    effective_ = data[0].effective & over;
    if (!effective_) return;
    data[0].effective &= ~effective_;
    // When the kernel refuses, effective_ is cleared, so the destructor does not hand back bits
    // that were never taken.
    if (!setthreadcaps(data)) effective_ = 0;
}

NoPermissionOverride::~NoPermissionOverride()
{
    __user_cap_data_struct data[2]{};
    // The sets are read fresh, so that only the bits taken out are set again and any other change
    // made meanwhile stays.
    if (!effective_ || !threadcaps(data)) return;
    data[0].effective |= effective_;
    setthreadcaps(data);
}

std::vector<std::string> handler_calls(const std::string &record)
{
    if (!file_exists(record)) return {};
    return split_lines(read_file(record));
}

void write_file(const std::string &path, const std::string &bytes)
{
    // Binary mode with truncation: the file ends up holding exactly the given bytes.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void rename_onto(const std::string &path, const std::string &bytes)
{
    // The temporary name lies in the folder of path, so rename replaces the target in one step.
    const std::string mine = path.substr(0, path.rfind('/')) + "/racer.part";
    write_file(mine, bytes);
    if (::rename(mine.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot rename " + mine + " onto " + path + ": " +
                                 std::strerror(errno));
}

std::string read_file(const std::string &path)
{
    // Binary mode, so the bytes come back unchanged; a file that cannot be opened throws.
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool file_exists(const std::string &path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

RunResult run(const std::vector<std::string> &argv)
{
    RunResult r;
    int outp[2], errp[2];
    // On a pipe failure r comes back with exit code -1 and both streams empty.
    if (pipe2(outp, O_CLOEXEC) != 0) return r;
    if (pipe2(errp, O_CLOEXEC) != 0) {
        close(outp[0]);
        close(outp[1]);
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard input comes from /dev/null, so a program that reads input sees end of file instead
    // of waiting.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The pipes are O_CLOEXEC, and the dup2 copies on 1 and 2 lose that flag. The child therefore
    // keeps only these two ends, and every other pipe end closes at exec.
    posix_spawn_file_actions_adddup2(&fa, outp[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errp[1], 2);
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes its write ends at once; otherwise the reads below would never see end of
    // file after the child exits.
    close(outp[1]);
    close(errp[1]);
    if (rc != 0) {
        close(outp[0]);
        close(errp[0]);
        // posix_spawnp returns the error number rather than setting errno, hence g_strerror(rc).
        r.err = std::string("cannot start ") + argv[0] + ": " + g_strerror(rc);
        return r;
    }
    // Both pipes are read as data arrives. Reading one to its end first could block forever while
    // the child waits on the full buffer of the other.
    pollfd fds[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
    std::string *dst[2] = {&r.out, &r.err};
    int open_fds = 2;
    char buf[65536];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR count as readable too: once the child closes its end, read
            // returns 0 and the pipe is retired. An entry set to -1 is ignored by poll.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                dst[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    int status = 0;
    // Reaps the child so that no zombie is left behind, retrying on EINTR.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Only a normal exit sets the code; a child ended by a signal leaves -1.
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    return r;
}

bool have_program(const std::string &name)
{
    gchar *p = g_find_program_in_path(name.c_str());
    bool found = p != nullptr;
    g_free(p);
    return found;
}

std::string built_program(const std::string &name)
{
    // VX_BUILD_DIR is fixed at compile time; the path is formed whether or not the program exists.
    return std::string(VX_BUILD_DIR) + "/" + name;
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::string line;
    // Example: "a\n\nb" gives {"a", "", "b"}, "a\n" gives {"a"}, and "" gives an empty list.
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace vxtest
