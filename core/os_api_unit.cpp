#include "core/os_api_unit.h"

#include "platform/atomicwrite.h"
#include "platform/fdio.h"
#include "platform/termination.h"

#include <gio/gio.h>
#include <glib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

extern char **environ;

namespace os_api_internal {
int (*exchangenames)(const char *from, const char *to) = nullptr;
void (*whiletargetfree)(const char *target) = nullptr;
void (*betweenlinkandunlink)(const char *source, const char *target) = nullptr;
void (*whileaside)(const char *oldname, const char *aside) = nullptr;
void (*readingbytes)(const char *aside) = nullptr;
}  // namespace os_api_internal

// ---------------------------------------------------------------------------------------------
// Command lines

std::vector<std::string> splitcommandline(std::string_view cmdline)
{
    std::vector<std::string> args;
    std::string cur;
    bool inarg = false, inquote = false;
    for (char c : cmdline) {
        if (c == '"') {
            inquote = !inquote;
            inarg = true;
        } else if (!inquote && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (inarg) args.push_back(std::move(cur));
            cur.clear();
            inarg = false;
        } else {
            cur += c;
            inarg = true;
        }
    }
    if (inarg) args.push_back(std::move(cur));
    return args;
}

std::string replaceplaceholders(std::string_view arg, std::string_view input,
                                std::string_view output)
{
    std::string res;
    res.reserve(arg.size());
    for (size_t i = 0; i < arg.size(); ++i) {
        if (arg[i] == '%' && i + 1 < arg.size()) {
            char n = arg[i + 1];
            if (n == 'i' || n == 'I') {
                res += input;
                ++i;
                continue;
            }
            if (n == 'o' || n == 'O') {
                res += output;
                ++i;
                continue;
            }
        }
        res += arg[i];
    }
    return res;
}

std::vector<std::string> buildcommand(std::string_view cmdline, std::string_view input,
                                      std::string_view output)
{
    std::vector<std::string> args = splitcommandline(cmdline);
    for (auto &a : args) a = replaceplaceholders(a, input, output);
    return args;
}

// ---------------------------------------------------------------------------------------------
// Child processes

namespace {

using Clock = std::chrono::steady_clock;

using Fd = vx::UniqueFd;

enum class Outcome { StartFailed, Exited, Signaled, TimedOut, Stopped };

struct ChildEnd {
    Outcome outcome = Outcome::StartFailed;
    int code = 0;  // errno, exit code or signal number
};

std::string timeouttext(int32_t timeout_ms)
{
    return "processtimeout after " + std::to_string(timeout_ms) + " ms";
}

std::string endtext(const ChildEnd &end, int32_t timeout_ms)
{
    switch (end.outcome) {
    case Outcome::StartFailed: return oserrortext(end.code);
    case Outcome::Exited:
        return end.code == 0 ? std::string() : "process exit code " + std::to_string(end.code);
    case Outcome::Signaled: return "process killed by signal " + std::to_string(end.code);
    case Outcome::TimedOut: return timeouttext(timeout_ms);
    case Outcome::Stopped: return "process stopped";
    }
    return "";
}

// Starts argv with standard input from /dev/null and, when given, standard output and error
// on the two descriptors. The child leads a process group of its own, so that a time-out can
// end everything it started; a terminal's Ctrl+C does not reach it, so it is registered with
// `pending` until its caller has reaped it: the program's ending by a signal ends it and its
// group. Returns 0 or an errno value.
int spawnchild(const std::vector<std::string> &argv, int outfd, int errfd, pid_t &pid,
               vx::PendingChild &pending)
{
    if (argv.empty() || argv[0].empty()) return ENOENT;
    posix_spawn_file_actions_t fa;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&fa);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (outfd >= 0) posix_spawn_file_actions_adddup2(&fa, outfd, 1);
    if (errfd >= 0) posix_spawn_file_actions_adddup2(&fa, errfd, 2);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    int rc;
    {
        // Started and registered in one step: the ending cannot come in between (once it has
        // begun, no child is started any more).
        vx::WholeStep step;
        rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
        if (rc == 0) pending.set(pid);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    return rc;
}

// Whether the child has ended, and how, without reaping it: while it waits to be reaped its
// number cannot be given to another process, so its process group can still be ended safely.
bool childended(pid_t pid, ChildEnd &end)
{
    siginfo_t si{};
    while (waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOHANG | WNOWAIT) != 0)
        if (errno != EINTR) return false;
    if (si.si_pid != pid) return false;
    if (si.si_code == CLD_EXITED) end = {Outcome::Exited, si.si_status};
    else end = {Outcome::Signaled, si.si_status};
    return true;
}

// How long a wait for a child goes on at most before it looks again: whether `stop` (when given)
// answers true, and whether a termination signal was recorded. On the main thread (outside a
// whole step) the program's ending then runs from within the wait: it ends the child with its
// group, so that a log-out is not held up until the child ends or its time-out passes. On another
// thread the wait goes on: the ending ends the child, which the thread then reaps.
constexpr auto kpollslice = std::chrono::milliseconds(50);

// A descriptor that becomes readable when the child ends; none where the kernel has no such
// descriptors.
Fd childenddescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    return Fd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return Fd();
#endif
}

// Reaps the child, which has ended or was sent SIGKILL. A killed child stuck in the kernel (a dead
// network file system) is waited for until it ends, as nothing else would reap it; a termination
// signal recorded meanwhile still ends the program within a slice (see kpollslice).
void reap(pid_t pid)
{
    Fd ended;
    bool usepoll = true;
    auto pause = std::chrono::microseconds(100);
    for (;;) {
        int status = 0;
        // Reaped now, or not this process's to reap any more.
        if (vx::waitpid_retry(pid, &status, WNOHANG) != 0) return;
        vx::end_if_terminated();
        if (usepoll && !ended.valid()) ended = childenddescriptor(pid);
        if (usepoll && ended.valid()) {
            pollfd p{ended.get(), POLLIN, 0};
            const int n = poll(&p, 1, static_cast<int>(kpollslice.count()));
            // Readable but not yet reapable, or a failing poll: the pauses below from now on.
            if (n > 0 && vx::waitpid_retry(pid, &status, WNOHANG) == 0) usepoll = false;
            if (n < 0 && errno != EINTR) usepoll = false;
            continue;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
}

// How long the end of a child waits for the rest of its process group to stop running, once it
// has been sent SIGKILL. A killed process ends at once unless it is stuck in the kernel (a dead
// network file system), and the caller must not hang on such a one for ever.
constexpr auto kgroupgone = std::chrono::seconds(10);

// The first line of a /proc "stat" file; empty when it cannot be read (the process is gone).
std::string readprocstat(const std::string &path)
{
    const Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return "";
    char buf[1024];
    const size_t n = vx::read_full(fd.get(), buf, sizeof buf);
    return std::string(buf, n);
}

// Whether a process that /proc shows in the folder `dir` ("/proc/N") is still running: any of
// its threads in a state other than zombie or dead. A process that has ended but waits to be
// reaped is not running: its reaping is its parent's business (a parent that reaps late, a
// subreaper that never does, or this program started as process 1 in a container).
bool processrunning(const std::string &dir)
{
    auto running = [](const std::string &stat) {
        const std::string line = readprocstat(stat);
        const size_t paren = line.rfind(')');
        if (paren == std::string::npos || paren + 2 >= line.size()) return false;
        const char state = line[paren + 2];
        return state != 'Z' && state != 'X' && state != 'x';
    };
    if (running(dir + "/stat")) return true;
    // A group leader that ended while other threads of it still run shows as a zombie.
    GDir *tasks = g_dir_open((dir + "/task").c_str(), 0, nullptr);
    if (!tasks) return false;
    bool any = false;
    while (const gchar *n = g_dir_read_name(tasks))
        if (running(dir + "/task/" + n + "/stat")) {
            any = true;
            break;
        }
    g_dir_close(tasks);
    return any;
}

// Whether a member of process group pgid is still running (see processrunning). Where /proc
// cannot be read, a member that is there at all counts, as signal 0 tells it.
bool grouprunning(pid_t pgid)
{
    if (kill(-pgid, 0) != 0) return false;
    GDir *proc = g_dir_open("/proc", 0, nullptr);
    if (!proc || access("/proc/self/stat", R_OK) != 0) {
        if (proc) g_dir_close(proc);
        return true;
    }
    bool any = false;
    while (const gchar *n = g_dir_read_name(proc)) {
        if (*n < '1' || *n > '9') continue;
        const std::string dir = std::string("/proc/") + n;
        const std::string line = readprocstat(dir + "/stat");
        // "pid (name) state ppid pgrp ...": the name may hold anything, the last ")" ends it.
        const size_t paren = line.rfind(')');
        if (paren == std::string::npos) continue;
        long ppid = 0, pgrp = 0;
        char state = 0;
        if (std::sscanf(line.c_str() + paren + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3 ||
            pgrp != pgid)
            continue;
        if (processrunning(dir)) {
            any = true;
            break;
        }
    }
    g_dir_close(proc);
    return any;
}

// Ends whatever is left of the process group that the child leads and reaps the child: nothing
// it started in its group runs on once this returns. This process adopts nothing: the rest of
// the group are not its children and are reaped by their parent or the system. They are sent
// SIGKILL while the child is still unreaped, so the group's number cannot belong to anyone else
// yet; afterwards the wait for them to stop running only looks (/proc, or signal 0 where /proc is
// missing), which harms no one should the number be taken by a new group meanwhile. A helper that
// left the group (setsid) is not ours to end and runs on as before.
void endgroup(pid_t pid)
{
    kill(-pid, SIGKILL);
    reap(pid);
    if (kill(-pid, 0) != 0) return;
    const auto until = Clock::now() + kgroupgone;
    auto pause = std::chrono::microseconds(100);
    while (grouprunning(pid) && Clock::now() < until) {
        vx::end_if_terminated();
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
}

void killandreap(pid_t pid)
{
    kill(pid, SIGKILL);
    endgroup(pid);
}

int64_t msleft(Clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

// Waits for the child until the deadline; kills and reaps it when the deadline passes, or when
// `stop` (when given) answers true. With a descriptor of the child's end the wait wakes up the
// moment the child ends; without one it looks again in growing pauses of up to 10 ms. A recorded
// termination signal is looked for in every slice (see kpollslice).
ChildEnd waitchild(pid_t pid, Clock::time_point deadline, const std::function<bool()> &stop = {})
{
    const Fd ended = childenddescriptor(pid);
    bool usepoll = ended.valid();
    auto pause = std::chrono::microseconds(100);
    ChildEnd end;
    for (;;) {
        if (childended(pid, end)) {
            endgroup(pid);
            return end;
        }
        vx::end_if_terminated();
        if (stop && stop()) {
            killandreap(pid);
            return {Outcome::Stopped, 0};
        }
        Clock::duration left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            killandreap(pid);
            return {Outcome::TimedOut, 0};
        }
        left = std::min<Clock::duration>(left, kpollslice);
        if (usepoll) {
            // Rounded up, so that it does not wake up just before the deadline to look again.
            const int64_t ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            pollfd p{ended.get(), POLLIN, 0};
            const int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(ms, 1 << 30)));
            if (n > 0 && childended(pid, end)) {
                endgroup(pid);
                return end;
            }
            // A failing poll, or an end that cannot be reaped (someone else took the child):
            // the pauses below, never a busy loop on a descriptor that stays readable.
            if ((n < 0 && errno != EINTR) || n > 0) usepoll = false;
            continue;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, left));
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
}

Clock::time_point deadlinefor(int32_t timeout_ms)
{
    // The time-out is counted in passes of 10 ms.
    int64_t passes = std::max<int64_t>(1, timeout_ms / 10);
    return Clock::now() + std::chrono::milliseconds(passes * 10);
}

// Where the bytes read from a child's pipe go.
using Sink = std::function<void(const char *, size_t)>;

// Reads whatever fd holds now into dst. False at end of file or on an error.
bool drain(int fd, const Sink &dst, std::vector<char> &buf)
{
    for (;;) {
        ssize_t n = vx::read_retry(fd, buf.data(), buf.size());
        if (n > 0) {
            dst(buf.data(), static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

ChildEnd runcaptured(const std::vector<std::string> &argv, const Sink &out, std::string &err,
                     int32_t timeout_ms)
{
    int op[2], ep[2];
    if (pipe2(op, O_CLOEXEC) != 0) return {Outcome::StartFailed, errno};
    Fd outr(op[0]), outw(op[1]);
    if (pipe2(ep, O_CLOEXEC) != 0) return {Outcome::StartFailed, errno};
    Fd errr(ep[0]), errw(ep[1]);
    // A larger pipe means fewer wake-ups for big outputs (a decoded WAV). 256 KB keeps 128
    // workers' pipes within the per-user pipe budget of the kernel (64 MB by default).
    fcntl(outr.get(), F_SETPIPE_SZ, 256 * 1024);
    pid_t pid = -1;
    auto deadline = deadlinefor(timeout_ms);
    // Until the child is reaped (every way out below reaps it).
    vx::PendingChild pending;
    int rc = spawnchild(argv, outw.get(), errw.get(), pid, pending);
    if (rc != 0) return {Outcome::StartFailed, rc};
    outw.reset();
    errw.reset();
    fcntl(outr.get(), F_SETFL, fcntl(outr.get(), F_GETFL) | O_NONBLOCK);
    fcntl(errr.get(), F_SETFL, fcntl(errr.get(), F_GETFL) | O_NONBLOCK);

    std::vector<char> buf(256 * 1024);
    pollfd fds[2] = {{outr.get(), POLLIN, 0}, {errr.get(), POLLIN, 0}};
    const Sink toerr = [&err](const char *p, size_t n) { err.append(p, n); };
    const Sink *dst[2] = {&out, &toerr};
    int open = 2;
    bool exited = false;
    ChildEnd end;
    while (open > 0) {
        vx::end_if_terminated();
        int64_t left = msleft(deadline);
        if (left <= 0) {
            if (exited) break;  // something the child started still holds the pipes: ended below
            killandreap(pid);
            return {Outcome::TimedOut, 0};
        }
        // Wake up now and then to notice a child that ended while something it started keeps
        // the pipes open, and a termination signal.
        int slice = static_cast<int>(std::min<int64_t>(left, exited ? kpollslice.count() : 20));
        int n = poll(fds, 2, slice);
        if (n < 0 && errno != EINTR) break;
        if (n > 0) {
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                if (!drain(fds[i].fd, *dst[i], buf)) {
                    fds[i].fd = -1;
                    --open;
                }
            }
        } else if (n == 0 && !exited) {
            exited = childended(pid, end);
        }
    }
    if (!exited) return waitchild(pid, deadline);
    endgroup(pid);
    return end;
}

}  // namespace

bool runprocesstostreams(const std::vector<std::string> &argv, std::string &out, std::string &err,
                         int32_t timeout_ms)
{
    return runprocesstostreams(
        argv, [&out](const char *p, size_t n) { out.append(p, n); }, err, timeout_ms);
}

bool runprocesstostreams(const std::vector<std::string> &argv,
                         const std::function<void(const char *, size_t)> &onoutput,
                         std::string &err, int32_t timeout_ms)
{
    ChildEnd end = runcaptured(argv, onoutput, err, timeout_ms);
    if (end.outcome == Outcome::Exited && end.code == 0) return true;
    err += endtext(end, timeout_ms);
    err += '\n';
    if (end.outcome == Outcome::StartFailed) errno = end.code;
    return false;
}

bool runprocesstostreams(std::string_view cmdline, std::string &out, std::string &err,
                         int32_t timeout_ms)
{
    return runprocesstostreams(splitcommandline(cmdline), out, err, timeout_ms);
}

bool runprocesswait(const std::vector<std::string> &argv, std::string &errtext, int32_t timeout_ms,
                    const std::function<bool()> &stop)
{
    errtext.clear();
    pid_t pid = -1;
    auto deadline = deadlinefor(timeout_ms);
    ChildEnd end;
    // Until the child is reaped (waitchild reaps it).
    vx::PendingChild pending;
    int rc = spawnchild(argv, -1, -1, pid, pending);
    if (rc != 0) end = {Outcome::StartFailed, rc};
    else end = waitchild(pid, deadline, stop);
    if (end.outcome == Outcome::Exited && end.code == 0) return true;
    errtext = endtext(end, timeout_ms);
    if (end.outcome == Outcome::StartFailed) errno = end.code;
    return false;
}

bool runprocesswait(std::string_view cmdline, std::string &errtext, int32_t timeout_ms)
{
    return runprocesswait(splitcommandline(cmdline), errtext, timeout_ms);
}

// ---------------------------------------------------------------------------------------------
// Desktop

bool isurl(std::string_view target)
{
    static const char *const prefixes[] = {"http://", "https://", "ftp://", "ftps://", "mailto:"};
    for (const char *p : prefixes) {
        const size_t len = std::strlen(p);
        if (target.size() >= len && g_ascii_strncasecmp(target.data(), p, len) == 0) return true;
    }
    return false;
}

namespace {

// Starts argv detached (the child is not waited for and leaves no zombie).
bool spawndetached(const std::vector<std::string> &argv, std::string *errortext = nullptr)
{
    if (argv.empty()) return false;
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    GError *error = nullptr;
    gboolean ok = g_spawn_async(
        nullptr, args.data(), nullptr,
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL), nullptr,
        nullptr, nullptr, &error);
    if (error) {
        if (errortext) *errortext = error->message;
        g_error_free(error);
    }
    return ok;
}

bool openwithhandler(const std::string &target, std::string *error = nullptr)
{
    std::string uri;
    if (isurl(target)) {
        uri = target;
    } else {
        gchar *abs = g_canonicalize_filename(target.c_str(), nullptr);
        gchar *u = g_filename_to_uri(abs, nullptr, nullptr);
        g_free(abs);
        if (!u) {
            if (error) *error = "no file address for " + target;
            return false;
        }
        uri = u;
        g_free(u);
    }
    return spawndetached({"xdg-open", uri}, error);
}

}  // namespace

bool shellopen(const std::string &, const std::string &target, const std::string &,
               const std::string &, int, std::string *error)
{
    if (target.empty()) return false;
    return openwithhandler(target, error);
}

void opendocument(const std::string &path)
{
    if (path.empty()) return;
    openwithhandler(path);
}

bool startprogram(const std::string &program, const std::string &parameters)
{
    std::vector<std::string> argv{program};
    for (auto &a : splitcommandline(parameters)) argv.push_back(std::move(a));
    return spawndetached(argv);
}

// ---------------------------------------------------------------------------------------------
// Files

int64_t getfilesize(const std::string &path)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        throw EFOpenError("Unable to open file \"" + path + "\": " + oserrortext(e));
    }
    struct stat st;
    int rc = fstat(fd, &st);
    int e = errno;
    close(fd);
    if (rc != 0) throw EFOpenError("Unable to open file \"" + path + "\": " + oserrortext(e));
    if (S_ISDIR(st.st_mode))
        throw EFOpenError("Unable to open file \"" + path + "\": " + oserrortext(EISDIR));
    return static_cast<int64_t>(st.st_size);
}

mode_t copiedmode(mode_t source)
{
    // The process's file-creation mask, read without changing it (umask() would set it, and
    // other threads create files meanwhile).
    mode_t mask = 022;
    if (FILE *f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned m = 0;
            if (std::sscanf(line, "Umask: %o", &m) == 1) {
                mask = static_cast<mode_t>(m & 0777);
                break;
            }
        }
        std::fclose(f);
    }
    return source & 0777 & ~mask;
}

namespace {

std::string dirpart(const std::string &path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The path with its folder resolved (the last part itself is not followed).
std::string canonicalentry(const std::string &path)
{
    std::string dir = dirpart(path);
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    char *real = realpath(dir.c_str(), nullptr);
    if (!real) return path;
    std::string res = real;
    std::free(real);
    if (res.back() != '/') res += '/';
    return res + name;
}

// Writes all of the data of src into dst (copy_file_range where the kernel can, else read and
// write). False with errno set on failure.
// Copies the rest of src to dst. With progress, in pieces of 1 MiB, each followed by a call
// with the bytes copied so far; when it answers false the copy stops with ECANCELED.
bool copydata(int src, int dst, const CopyProgress &progress = {})
{
    const size_t piece = progress ? size_t(1) << 20 : size_t(1) << 30;
    int64_t done = 0;
    auto advanced = [&](ssize_t n) {
        done += n;
        if (!progress || progress(done)) return true;
        errno = ECANCELED;
        return false;
    };
    bool kernelcopy = true;
    std::vector<char> buf;
    for (;;) {
        if (kernelcopy) {
            ssize_t n = copy_file_range(src, nullptr, dst, nullptr, piece, 0);
            if (n > 0) {
                if (!advanced(n)) return false;
                continue;
            }
            if (n == 0) return true;
            if (errno == EINTR) continue;
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                errno == EPERM) {
                kernelcopy = false;
                continue;
            }
            return false;
        }
        if (buf.empty()) buf.resize(1 << 20);
        ssize_t n = vx::read_retry(src, buf.data(), buf.size());
        if (n == 0) return true;
        if (n < 0) return false;
        if (!vx::write_full(dst, buf.data(), static_cast<size_t>(n))) return false;
        if (!advanced(n)) return false;
    }
}

// A look at a name that the file system answers anew (see vx::fresh_stat).
bool freshstat(int dirfd, const char *path, int flags, struct stat &st, bool *forced = nullptr)
{
    return vx::fresh_stat(dirfd, path, flags, st, forced);
}

bool freshlstat(const std::string &path, struct stat &st, bool *forced = nullptr)
{
    return freshstat(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, st, forced);
}

// Copies the regular file source to a new temporary file in the folder of target, with the
// source's times and, for a move (keepmode), its permissions as they are; a copy gets them as
// copiedmode gives them. Returns the temporary path, or empty with errno set. The temporary file
// is held in `pending` from its creation (the program's ending removes it); the caller forgets
// it once it is in place or removed. *copied (when given): the source as the copy found it, looked
// at through the descriptor the copy reads, before the copy; *held (when given) then keeps that
// descriptor open. *made: the temporary file as it was made, looked at once complete, for the
// removal of a copy that could not be put in place (dropunplaced).
std::string copytotemp(const std::string &source, const std::string &target, bool sync,
                       bool keepmode, vx::PendingPath &pending, struct stat &made,
                       const CopyProgress &progress = {}, struct stat *copied = nullptr,
                       Fd *held = nullptr)
{
    struct stat st;
    Fd in = vx::open_regular(source, &st);
    if (!in.valid()) return "";
    // The file that was opened, as its file system has it now (not what it cached for the name).
    if (copied && !freshstat(in.get(), "", AT_EMPTY_PATH, *copied)) return "";
    std::string tmp = dirpart(target) + "/.vxtmp-XXXXXX";
    Fd out(g_mkstemp_full(tmp.data(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) return "";
    pending.set(tmp);
    bool ok = copydata(in.get(), out.get(), progress);
    if (ok) {
        fchmod(out.get(), keepmode ? (st.st_mode & 07777) : copiedmode(st.st_mode));
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(out.get(), times);
        if (sync) ok = fsync(out.get()) == 0;
    }
    int e = errno;
    if (ok) {
        ok = close(out.release()) == 0;
        e = errno;
    }
    if (ok && !freshlstat(tmp, made)) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        out.reset();
        unlink(tmp.c_str());
        pending.forget();
        errno = e;
        return "";
    }
    if (held) *held = std::move(in);
    return tmp;
}

// Whether the file system of the device `dev` numbers its entries by name, not by file: two
// names of one file then show two inode numbers. sshfs does so (unless mounted with use_ino,
// when its numbers are the server's and equal ones mean one file again).
bool numbersbyname(dev_t dev)
{
    const std::string want = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    std::FILE *f = std::fopen("/proc/self/mountinfo", "re");
    if (!f) return false;
    bool found = false;
    char *line = nullptr;
    size_t cap = 0;
    while (!found && getline(&line, &cap, f) > 0) {
        // id parent major:minor root point options [optional fields] - type source options
        const std::string l = line;
        std::vector<std::string> w;
        for (size_t at = 0; at < l.size();) {
            const size_t end = std::min(l.find_first_of(" \n", at), l.size());
            if (end > at) w.push_back(l.substr(at, end - at));
            at = end + 1;
        }
        if (w.size() < 3 || w[2] != want) continue;
        const auto dash = std::find(w.begin(), w.end(), "-");
        found = dash != w.end() && dash + 1 != w.end() && *(dash + 1) == "fuse.sshfs";
    }
    std::free(line);
    std::fclose(f);
    return found;
}

// Whether the regular file open at `a` (from its start) and the one at b hold the same bytes, as
// their file system has them: the pages the kernel keeps of either are dropped first. Empty when
// either cannot be read (or b is no regular file).
std::optional<bool> samebytes(const Fd &fa, const std::string &b)
{
    Fd fb = vx::open_regular(b);
    if (!fa.valid() || !fb.valid()) return std::nullopt;
    posix_fadvise(fa.get(), 0, 0, POSIX_FADV_DONTNEED);
    posix_fadvise(fb.get(), 0, 0, POSIX_FADV_DONTNEED);
    std::vector<char> ba(size_t(1) << 20), bb(ba.size());
    for (;;) {
        const size_t na = vx::read_full(fa.get(), ba.data(), ba.size());
        if (na < ba.size() && errno != 0) return std::nullopt;
        const size_t nb = vx::read_full(fb.get(), bb.data(), bb.size());
        if (nb < bb.size() && errno != 0) return std::nullopt;
        if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) return false;
        if (na < ba.size()) return true;
    }
}

// Renames path to a free private name in its own folder without replacing anything there. The
// name, or empty with errno set. Where the file system has no RENAME_NOREPLACE the private name
// is taken only while nothing has it: the name is fresh and random, and nothing else uses it.
// It ends with the name's extension (a short one), so that a file that has to keep it is still
// taken for what it is, by the user and by the program's own tag layer.
std::string renameaside(const std::string &path)
{
    const std::string dir = dirpart(path);
    const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0
                                                                              : path.rfind('/') + 1);
    const size_t dot = name.rfind('.');
    const std::string ext =
        dot == std::string::npos || dot == 0 || name.size() - dot > 16 ? "" : name.substr(dot);
    for (int i = 0; i < 100; ++i) {
        const std::string aside = dir + "/.vxtmp-" + std::to_string(g_random_int()) + ext;
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return "";
        struct stat st;
        if (lstat(aside.c_str(), &st) == 0) continue;
        if (errno != ENOENT) return "";
        return rename(path.c_str(), aside.c_str()) == 0 ? aside : "";
    }
    errno = EEXIST;
    return "";
}

// The program's own file, whose old name is to go: the file (device and inode) as it was looked
// at, with its type, size, mode, owner and modification time (and for a file copied, its
// status-change time); `samename` a name that must still name that very file for the old one to
// go (empty: none); `samecontent` a name whose content must be the file's (where the file system
// numbers its entries by name, the bytes decide), and for a symbolic link the text it holds.
// `copied`: for a file copied to another file system, the descriptor the copy read, open since
// before the copy, through which its status is looked at right before its old name goes (-1: a
// name of the program's own file, not a copy).
struct OwnFile {
    struct stat st {};
    std::string samename, samecontent, linktext;
    int copied = -1;
};

enum class Verdict { own, other, unknown };

bool sametime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameshape(const struct stat &a, const struct stat &b, bool withtime = true)
{
    return a.st_mode == b.st_mode && a.st_uid == b.st_uid && a.st_gid == b.st_gid &&
           a.st_size == b.st_size && (!withtime || sametime(a.st_mtim, b.st_mtim));
}

std::optional<std::string> linktext(const std::string &path)
{
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = readlink(path.c_str(), text.data(), text.size());
        if (n < 0) return std::nullopt;
        if (static_cast<size_t>(n) < text.size()) return text.substr(0, static_cast<size_t>(n));
        text.resize(text.size() * 2);
    }
}

// The file that `name` names now, as the one another name of it must name to go.
bool ownfileof(const std::string &name, OwnFile &own)
{
    if (!freshlstat(name, own.st)) return false;
    own.samename = own.samecontent = name;
    if (S_ISLNK(own.st.st_mode)) {
        const std::optional<std::string> text = linktext(name);
        if (!text) return false;
        own.linktext = *text;
    }
    return true;
}

// The file-system type a FUSE mount reports (statfs).
constexpr decltype(statfs::f_type) kfusemagic = 0x65735546;

// Whether the file copied, looked at anew through the descriptor held since before the copy
// (`now`), has lost its old name `path` to another program: it has no name left, or `path` names
// another file or none; or, on a FUSE file system, the look itself shows another file (one that
// answers a look at an open file by its name, as bindfs does, shows what has the name now).
// Elsewhere a look that shows another number is no proof: overlayfs gives a hard-linked file
// that another program opens for writing a new inode under the same name.
bool lostoldname(const OwnFile &own, const struct stat &now, const std::string &path)
{
    if (now.st_dev != own.st.st_dev) return false;
    if (now.st_ino != own.st.st_ino) {
        struct statfs fs;
        return fstatfs(own.copied, &fs) == 0 && fs.f_type == kfusemagic;
    }
    if (!sameshape(now, own.st)) return false;
    if (now.st_nlink == 0) return true;
    struct stat at;
    if (!freshlstat(path, at)) return errno == ENOENT;
    return at.st_dev != own.st.st_dev || at.st_ino != own.st.st_ino;
}

// Whether a file copied is still as the copy found it, looked at anew through the descriptor held
// since before the copy (nothing of the program's own has touched the file since): the same
// type, size, mode, owner and modification time, and where its file system keeps a status-change
// time, that time too (a writer that puts the modification time back cannot put it back).
// *statusproved: the status-change time was compared; where it was not (none kept, no fresh
// look, or sshfs, which shows the modification time in its place), the bytes must decide.
// The status-change time also moves when the file loses a name: where it moved because the file
// lost its old name `path` (lostoldname), the file is as copied (the copy holds it), and
// *lostname tells that what has `path` now is not the program's to take away.
Verdict copiedunchanged(const OwnFile &own, const std::string &path, bool &statusproved,
                        bool &lostname)
{
    statusproved = lostname = false;
    struct stat now;
    bool forced = true;
    if (!freshstat(own.copied, "", AT_EMPTY_PATH, now, &forced)) return Verdict::unknown;
    const bool kept = forced && (own.st.st_ctim.tv_sec != 0 || own.st.st_ctim.tv_nsec != 0) &&
                      !numbersbyname(now.st_dev);
    if (kept && !sametime(now.st_ctim, own.st.st_ctim) && lostoldname(own, now, path)) {
        lostname = true;
        return Verdict::own;
    }
    if (!sameshape(now, own.st)) return Verdict::other;
    if (!kept) return Verdict::own;
    if (!sametime(now.st_ctim, own.st.st_ctim)) return Verdict::other;
    statusproved = true;
    return Verdict::own;
}

// For a file copied to another file system whose old name turned out to name something else
// than the file as copied (at the private name `aside` now): the same file changed
// (report.changed), where the inode numbers are the files' own; another file, where its number
// differs; and where the file system numbers its entries by name or gives no fresh look, it
// cannot tell the two apart (report.changedorreplaced).
void classifycopied(const std::string &aside, const OwnFile &own, RenameReport &report)
{
    struct stat a;
    bool forced = false;
    if (!freshlstat(aside, a, &forced) || (a.st_mode & S_IFMT) != (own.st.st_mode & S_IFMT) ||
        a.st_dev != own.st.st_dev)
        return;
    if (!forced || numbersbyname(a.st_dev)) report.changedorreplaced = true;
    else if (a.st_ino == own.st.st_ino) report.changed = true;
}

// Whether the entry at the program's private name `aside` is the program's own file. Every look
// is answered by the file system anew; the entry came to `aside` by a rename, which the file
// system made by the names, whatever it had cached for them. Where the inode numbers are the
// files' own, the same device and inode (and nothing changed since it was looked at) decide; for
// a file copied, that is only where its status-change time was compared before the rename
// (statusproved). Where the file system numbers its entries by name (sshfs), the same type, size,
// mode, owner and modification time, and the bytes (or link text) decide, as also where no look
// could be had anew; a file copied is compared by its bytes with the copy. Where the bytes of a
// regular file decide, its modification time does not: a server may stamp a file anew as the
// program's own rename moves it aside (a FAT folder served through fusefat does). Unknown where
// a look fails. Where its bytes were read, `opened` holds it open: its name is to be removed
// while it is open, since a FUSE file system hides a name removed while the file is open
// (".fuse_hidden...") and removes it at the file's last close, but keeps one that is removed
// while the close of a reader is still on its way.
Verdict ownfileat(const std::string &aside, const OwnFile &own, bool statusproved, Fd &opened)
{
    struct stat a, s;
    bool forced = true;
    if (!freshlstat(aside, a, &forced)) return Verdict::unknown;
    if ((a.st_mode & S_IFMT) != (own.st.st_mode & S_IFMT) || a.st_dev != own.st.st_dev)
        return Verdict::other;
    const bool byname = !forced || numbersbyname(a.st_dev);
    if (!byname && a.st_ino != own.st.st_ino) return Verdict::other;
    const bool bytesdecide = byname && S_ISREG(a.st_mode) && !own.samecontent.empty();
    if (!sameshape(a, own.st, !bytesdecide)) return Verdict::other;
    if (!own.samename.empty()) {
        if (!freshlstat(own.samename, s)) return Verdict::unknown;
        if (s.st_dev != a.st_dev || (!byname && s.st_ino != a.st_ino) || !sameshape(s, a))
            return Verdict::other;
    }
    if (!byname && (own.copied < 0 || statusproved)) return Verdict::own;
    std::optional<bool> same;
    if (S_ISLNK(a.st_mode)) {
        const std::optional<std::string> text = linktext(aside);
        if (text) same = *text == own.linktext;
    } else if (S_ISREG(a.st_mode) && !own.samecontent.empty()) {
        opened = vx::open_regular(aside);
        if (opened.valid() && os_api_internal::readingbytes)
            os_api_internal::readingbytes(aside.c_str());
        same = samebytes(opened, own.samecontent);
    }
    if (!same) return Verdict::unknown;
    return *same ? Verdict::own : Verdict::other;
}

// Removes the private name `aside` once another name was made as a hard link of it (`made`: that
// name looked at right after the link), or a temporary file of the program's own (`made`: the
// file looked at once complete), only while `aside` still names that file, so that a file
// another program renamed onto the name meanwhile stays. Where the inode numbers are the
// files' own, the same device and inode decide. Where the file system numbers its entries by name
// (sshfs), the same device, type, owner, size and modification time: not the permissions, which
// another program may change meanwhile while one of the two looks still comes from the file
// system's own cache. A file of that very shape cannot be told apart by a look there. A server
// may stamp a file anew when the program's own rename moves it (a FAT folder served through
// fusefat does): there, a regular file whose look differs from `made` in its modification time
// alone is removed only while it holds the bytes of `samecontent` (when given: the file the
// temporary copy was made from), read while the name is removed (see ownfileat). False when the
// name stays.
bool dropaside(const std::string &aside, const struct stat &made,
               const std::string &samecontent = {})
{
    struct stat a;
    bool forced = true;
    if (!freshlstat(aside, a, &forced)) return false;
    if (a.st_dev != made.st_dev || (a.st_mode & S_IFMT) != (made.st_mode & S_IFMT)) return false;
    if (forced && !numbersbyname(a.st_dev)) {
        if (a.st_ino != made.st_ino) return false;
    } else if (a.st_uid != made.st_uid || a.st_gid != made.st_gid || a.st_size != made.st_size) {
        return false;
    } else if (!sametime(a.st_mtim, made.st_mtim)) {
        if (samecontent.empty() || !S_ISREG(a.st_mode)) return false;
        struct stat o;
        Fd opened = vx::open_regular(aside, &o);
        if (!opened.valid() || o.st_dev != a.st_dev || o.st_size != a.st_size) return false;
        const std::optional<bool> same = samebytes(opened, samecontent);
        return same && *same && unlink(aside.c_str()) == 0;
    }
    return unlink(aside.c_str()) == 0;
}

// Renames source to target by a plain rename, but only when nothing has the name target: where
// the file system has neither a no-replace rename nor hard links (or refuses this one), this is
// all there is (a name made between the look and the rename is replaced).
bool renameiffree(const std::string &source, const std::string &target)
{
    struct stat st;
    if (lstat(target.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT) return false;
    return rename(source.c_str(), target.c_str()) == 0;
}

// Puts the entry at the private name `aside` back at `path` unless something has that name: a
// no-replace rename; where the file system has none, a hard link (which never replaces) and the
// removal of the private name (dropaside, which may leave it); where it refuses the link for any
// reason but the name being taken, a plain rename while `path` is free. False (errno set) when
// the entry keeps its private name.
bool putback(const std::string &aside, const std::string &path)
{
    if (renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    if (link(aside.c_str(), path.c_str()) != 0)
        return errno != EEXIST && renameiffree(aside, path);
    struct stat made;
    if (freshlstat(path, made)) dropaside(aside, made);
    return true;
}

// Takes the old name `path` of the program's own file away, only while it names that file: the
// entry is renamed to a fresh private name in its folder (a step the file system makes by the
// names, which no cache answers), looked at there (ownfileat) and removed only when it is that
// file. Anything else goes back to `path` without replacing what may have taken the name
// meanwhile, or, where that is not possible, stays under its private name. A file copied to
// another file system keeps its name when it changed since the copy began (copiedunchanged,
// looked at before the rename, which moves its status-change time); where it lost the old name
// unchanged, what has that name now is left alone. True when the old name is gone (also when it
// was gone already). False with errno set when it could not be renamed (nothing changed); false
// with EEXIST and report->bothnames when the entry named another file or could not be checked
// (report->unchecked), report->changed when the file copied changed, report->changedorreplaced
// when the file system cannot tell that from another file, and report->aside when it kept its
// private name.
bool takeoldnameaway(const std::string &path, const std::string &newname, const OwnFile &own,
                     RenameReport *report)
{
    RenameReport none;
    RenameReport &r = report ? *report : none;
    if (os_api_internal::betweenlinkandunlink)
        os_api_internal::betweenlinkandunlink(path.c_str(), newname.c_str());
    bool statusproved = false;
    if (own.copied >= 0) {
        bool lostname = false;
        const Verdict v = copiedunchanged(own, path, statusproved, lostname);
        if (v != Verdict::own) {
            r.bothnames = true;
            r.unchecked = v == Verdict::unknown;
            r.changed = v == Verdict::other;
            errno = EEXIST;
            return false;
        }
        if (lostname) {
            // Another program took the name from the file copied: the file is whole at its new
            // name, and whatever has the old one now stays as it is.
            struct stat at;
            if (!freshlstat(path, at) && errno == ENOENT) return true;
            r.bothnames = true;
            errno = EEXIST;
            return false;
        }
    }
    const std::string aside = renameaside(path);
    // Not taken away, the name is as it was (errno tells why); gone already, it is as wanted.
    if (aside.empty()) return errno == ENOENT;
    if (os_api_internal::whileaside) os_api_internal::whileaside(path.c_str(), aside.c_str());
    // Where the entry's bytes were read, it is open until its name is removed (see ownfileat).
    Fd opened;
    const Verdict v = ownfileat(aside, own, statusproved, opened);
    if (v == Verdict::own && unlink(aside.c_str()) == 0) return true;
    r.bothnames = true;
    r.unchecked = v != Verdict::other;
    if (v == Verdict::other && own.copied >= 0) classifycopied(aside, own, r);
    if (!putback(aside, path)) r.aside = aside;
    errno = EEXIST;
    return false;
}

// A rename that never replaces, where the file system has no RENAME_NOREPLACE: it changes names
// and nothing else (no mode, time or content, not for a moment; nothing is read), at a cost
// independent of the file's size. A name at target, looked at first, leaves everything as it
// is. Otherwise the entry at source goes to a fresh private name in its folder (a rename takes
// whatever has the source name at that moment, as a plain rename would; another program's file
// put there afterwards stays), target is made as a hard link of the private name (a link never
// replaces), and the private name, which has named nothing but that entry, is removed while it
// still names the file the link made (dropaside; else it stays, report.aside). A link refused for
// any reason but a name at target (EACCES where the server protects hard links and the login
// may not write the file, EPERM on FAT, ENOSYS, EMLINK, ...) is a file system without hard
// links: the private name is renamed to target while that name is free. Where another name took
// target meanwhile, or that rename is refused too, the entry goes back to source without
// replacing anything (putback), or where that has been taken as well, keeps its private name
// (report.aside, errno EEXIST or the refusal's). A folder, and any entry where the file system
// makes no hard links, is renamed when target is free (renameiffree). A termination signal is
// held off by the caller's whole step; a SIGKILL after the rename aside leaves the entry under
// its private name in its folder, after the link under both names.
bool renamebylink(const std::string &source, const std::string &target, RenameReport &r)
{
    struct stat st;
    if (lstat(target.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    if (errno != ENOENT || lstat(source.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return renameiffree(source, target);
    const std::string aside = renameaside(source);
    if (aside.empty()) return false;
    if (os_api_internal::whileaside) os_api_internal::whileaside(source.c_str(), aside.c_str());
    if (link(aside.c_str(), target.c_str()) != 0) {
        int e = errno;
        if (e != EEXIST) {
            if (renameiffree(aside, target)) {
                r.ownentry = freshlstat(target, r.made);
                return true;
            }
            e = errno;
        }
        // The entry stays where the rename aside put it, which none of the steps since changed:
        // looked at there, as the one to follow. Where another program took it from there
        // meanwhile, there is nothing to name.
        if (!putback(aside, source) && freshlstat(aside, r.made)) {
            r.aside = aside;
            r.ownentry = true;
        }
        errno = e;
        return false;
    }
    r.ownentry = freshlstat(target, r.made);
    if (os_api_internal::betweenlinkandunlink)
        os_api_internal::betweenlinkandunlink(source.c_str(), target.c_str());
    if (!r.ownentry || !dropaside(aside, r.made)) r.aside = aside;
    return true;
}

// Renames source to target unless target exists (atomically where the file system allows;
// elsewhere renamebylink).
bool renamenoreplace(const std::string &source, const std::string &target,
                     RenameReport *report = nullptr)
{
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    RenameReport none;
    return renamebylink(source, target, report ? *report : none);
}

void syncdir(const std::string &dir)
{
    Fd d(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.get() >= 0) fsync(d.get());
}

// Removes the program's own temporary copy of `source` that could not be put in place: at its
// temporary name, or where the placing left it under a private name, there; only while that
// name still names the copy as it was made (`made`, see dropaside; or, where the server stamped
// it anew as the placing renamed it, while it holds the source's bytes), so that a file another
// program put at either name meanwhile stays.
void dropunplaced(const std::string &tmp, const struct stat &made, const RenameReport &placing,
                  const std::string &source)
{
    dropaside(placing.aside.empty() ? tmp : placing.aside, made, source);
}

// A move to another file system: the copy is made under a temporary name in the target's folder
// and synced; then, as one step that a termination signal waits for, it is put in place and the
// source name taken away, only while it names the file that was copied, unchanged since the copy
// began (takeoldnameaway: the same inode and status-change time, or where the source's file
// system keeps no status-change time or numbers its entries by name, the copy's bytes). Where it
// names another file by then (another program put its own there while the copy was made), or
// the file changed (report->changed; report->changedorreplaced where the file system cannot tell
// that from another file), both stay (report->bothnames): the copy holds the file as it was
// copied. A file that another program took the source name from, and that is unchanged
// otherwise, is placed all the same: it is moved, and what has the source name now stays.
bool movecrossfs(const std::string &source, const std::string &target, bool failifexists,
                 RenameReport *report)
{
    vx::PendingPath pending;
    OwnFile own;
    // The source stays open from before the copy until its name is gone: its status is compared
    // through it before the program's own rename moves the status-change time.
    Fd copied;
    struct stat made;
    const std::string tmp =
        copytotemp(source, target, true, true, pending, made, {}, &own.st, &copied);
    if (tmp.empty()) return false;
    own.copied = copied.get();
    vx::WholeStep step;
    vx::termination_internal::point("move-before-place");
    // A source that changed while it was copied is not moved: the copy, which holds it as it was
    // before, never takes the target name (a change after this look is caught before the source
    // name goes, see takeoldnameaway).
    bool statusproved = false, lostname = false;
    if (copiedunchanged(own, source, statusproved, lostname) == Verdict::other) {
        dropaside(tmp, made);
        pending.forget();
        if (report) report->changed = true;
        errno = ESTALE;
        return false;
    }
    RenameReport placing;
    const bool placed = failifexists ? renamenoreplace(tmp, target, &placing)
                                     : rename(tmp.c_str(), target.c_str()) == 0;
    if (!placed) {
        const int e = errno;
        dropunplaced(tmp, made, placing, source);
        pending.forget();
        errno = e;
        return false;
    }
    pending.forget();
    syncdir(dirpart(target));
    vx::termination_internal::point("move-before-unlink-source");
    own.samecontent = target;
    RenameReport taking;
    if (!takeoldnameaway(source, target, own, &taking)) {
        const int e = errno;
        // The source name still names the file copied: the state before is restored where the
        // target name was free. Where it may name another file, the copy is all that holds the
        // file as it was, and stays.
        if (!taking.bothnames && failifexists) unlink(target.c_str());
        if (report) {
            report->bothnames = taking.bothnames;
            report->unchecked = taking.unchecked;
            report->changed = taking.changed;
            report->changedorreplaced = taking.changedorreplaced;
            report->aside = taking.aside;
        }
        errno = e;
        return false;
    }
    return true;
}

bool samefile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string realfolderof(const std::string &path)
{
    char *real = realpath(dirpart(path).c_str(), nullptr);
    if (!real) return "";
    std::string res = real;
    std::free(real);
    return res;
}

std::vector<std::string> pathparts(const std::string &path)
{
    std::vector<std::string> parts;
    for (size_t at = 0; at < path.size();) {
        size_t next = path.find('/', at);
        if (next == std::string::npos) next = path.size();
        if (next > at) parts.push_back(path.substr(at, next - at));
        at = next + 1;
    }
    return parts;
}

// The text of a relative link that was read from the real folder olddir, written so that it
// reaches the same place from the real folder newdir: the way from newdir back to olddir (up
// to the common folder, then down its real folders), then the old text with each run of "/"
// made one (the text is relative, so it never begins with "/"). A down step followed by a ".."
// of the old text cancels out, since the steps are real folders, not links.
std::string relinkedtarget(const std::string &oldtext, const std::string &olddir,
                           const std::string &newdir)
{
    std::string text;
    for (const char ch : oldtext)
        if (ch != '/' || text.empty() || text.back() != '/') text += ch;
    const std::vector<std::string> from = pathparts(newdir), to = pathparts(olddir);
    size_t common = 0;
    while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
    std::vector<std::string> way(from.size() - common, "..");
    size_t down = to.size() - common;
    way.insert(way.end(), to.begin() + static_cast<long>(common), to.end());
    std::string rest = text;
    for (;;) {
        if (rest.starts_with("./")) {
            rest.erase(0, 2);
        } else if (down > 0 && (rest == ".." || rest.starts_with("../"))) {
            rest.erase(0, std::min<size_t>(3, rest.size()));
            way.pop_back();
            --down;
        } else {
            break;
        }
    }
    std::string res;
    for (const std::string &p : way) res += p + "/";
    res += rest;
    if (res.empty()) return ".";
    if (rest.empty() && res.size() > 1) res.pop_back();
    return res;
}

// Whether path, links followed, names the file `reached`. When not, errno tells why: the
// error of stat (ELOOP for a link that reaches itself), or EINVAL when it names another file.
bool reachessame(const std::string &path, const struct stat &reached)
{
    struct stat now;
    if (stat(path.c_str(), &now) != 0) return false;
    if (samefile(now, reached)) return true;
    errno = EINVAL;
    return false;
}

int exchangenames(const std::string &a, const std::string &b)
{
    if (os_api_internal::exchangenames) return os_api_internal::exchangenames(a.c_str(), b.c_str());
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

// replacewithlink where the file system cannot exchange two names (FUSE, NFS, SMB, older
// kernels): the entry at target is renamed aside under a private name in its folder, the link is
// renamed to target without replacing anything and checked from there. Then source (when it is
// not `made`) and the entry aside are removed; on failure the link is back at `made` and the entry
// at target. Meanwhile the target name is free: when another program makes something there, it is
// kept (EEXIST), and so is the entry put aside, which then cannot go back and keeps its private
// name; nothing is ever removed that the move did not mean to replace. The old name of the link
// goes only while it names the link (takeoldnameaway); where another file has it by then, the
// link stays in its new place and that file at the old name (EEXIST, report->bothnames).
bool replacewithlinkaside(const std::string &made, const std::string &target,
                          const struct stat *reached, const std::string &source,
                          const OwnFile &oldlink, RenameReport *report)
{
    struct stat ts, ms;
    if (lstat(target.c_str(), &ts) != 0 || lstat(made.c_str(), &ms) != 0) return false;
    if (S_ISDIR(ts.st_mode)) {
        errno = EISDIR;
        return false;
    }
    const std::string aside = renameaside(target);
    if (aside.empty()) return false;
    // The entry goes back to target unless something else has the name by now.
    auto putback = [&](int e) {
        renamenoreplace(aside, target);
        errno = e;
        return false;
    };
    // What was renamed aside is what had the name at that moment: it may have changed since it
    // was looked at, and a folder is never replaced by a link.
    struct stat as;
    if (lstat(aside.c_str(), &as) != 0) return putback(errno);
    if (S_ISDIR(as.st_mode)) return putback(EISDIR);
    if (os_api_internal::whiletargetfree) os_api_internal::whiletargetfree(target.c_str());
    // Renamed by a link and the removal of its old name, the link may be at target with another
    // program's file at its old name: the move then stands, and both names stay.
    RenameReport how;
    if (!renamenoreplace(made, target, &how) && !how.bothnames) return putback(errno);
    if (!how.bothnames && reached && !reachessame(target, *reached)) {
        const int e = errno;
        // The link back to `made`, as long as target still names it.
        struct stat now;
        if (lstat(target.c_str(), &now) == 0 && samefile(now, ms)) renamenoreplace(target, made);
        return putback(e);
    }
    if (!how.bothnames && source != made && !takeoldnameaway(source, target, oldlink, &how) &&
        !how.bothnames) {
        const int e = errno;
        struct stat now;
        if (lstat(target.c_str(), &now) == 0 && samefile(now, ms)) renamenoreplace(target, made);
        return putback(e);
    }
    unlink(aside.c_str());
    syncdir(dirpart(target));
    if (how.bothnames) {
        if (report) *report = how;
        errno = EEXIST;
        return false;
    }
    return true;
}

// Puts the link `made` (in the target's folder) at target in one atomic exchange with what is
// there, and keeps it only when from its final name it still reaches `reached` (nullptr: a
// link whose file is missing). The name replaced may be a link on the moved link's own way to
// its file, which the check at any other name cannot see. Then source (when it is not `made`)
// and the replaced entry are removed. On failure the replaced entry is back at target, `made`
// names the link again and errno tells why. Where the file system cannot exchange names, the
// replaced entry is renamed aside instead (replacewithlinkaside), with the same checks. A name
// that another program may use meanwhile (the link's old name, and where `made` is that name,
// the replaced entry's) goes only while it names what the move put there (takeoldnameaway);
// where another file has it by then, the link stays in its new place and that file where it is
// (EEXIST, report->bothnames).
bool replacewithlink(const std::string &made, const std::string &target, const struct stat *reached,
                     const std::string &source, const OwnFile &oldlink, RenameReport *report)
{
    if (exchangenames(made, target) != 0) {
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            return replacewithlinkaside(made, target, reached, source, oldlink, report);
        return false;
    }
    // From here `made` names the replaced entry; a folder is never replaced by a link.
    OwnFile replaced;
    const bool seen = ownfileof(made, replaced);
    replaced.samename.clear();
    replaced.samecontent.clear();
    const bool folder = seen && S_ISDIR(replaced.st.st_mode);
    if (folder) errno = EISDIR;
    RenameReport how;
    if (!seen || folder || (reached && !reachessame(target, *reached)) ||
        (source != made && !takeoldnameaway(source, target, oldlink, &how) && !how.bothnames)) {
        const int e = errno;
        exchangenames(made, target);
        errno = e;
        return false;
    }
    if (source != made) {
        unlink(made.c_str());
    } else {
        // The replaced entry is at the link's old name, where another program may put a file.
        takeoldnameaway(made, target, replaced, &how);
    }
    syncdir(dirpart(target));
    if (how.bothnames) {
        if (report) *report = how;
        errno = EEXIST;
        return false;
    }
    return true;
}

// A symbolic link moved into another folder: made anew there with a text that still reaches
// what the old one reached, then the old one is removed. Within its folder a rename keeps the
// link's meaning: nothing is done here unless it replaces an existing name. True or false as
// movefile answers.
std::optional<bool> movelink(const std::string &source, const struct stat &ss,
                             const std::string &target, bool replace, RenameReport *report)
{
    std::string text(static_cast<size_t>(std::max<off_t>(ss.st_size, 0)) + 1, '\0');
    for (;;) {
        const ssize_t n = readlink(source.c_str(), text.data(), text.size());
        if (n < 0) return false;
        if (static_cast<size_t>(n) < text.size()) {
            text.resize(static_cast<size_t>(n));
            break;
        }
        text.resize(text.size() * 2);
    }
    const std::string olddir = realfolderof(source), newdir = realfolderof(target);
    if (olddir.empty() || newdir.empty()) return false;
    // The old link, as the entry its old name must name to go.
    OwnFile oldlink;
    if (!freshlstat(source, oldlink.st)) return false;
    if (!S_ISLNK(oldlink.st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    oldlink.linktext = text;
    struct stat reached, ts;
    const bool reaches = stat(source.c_str(), &reached) == 0;
    // Put over the very file it reaches, the link would take that file's place.
    if (reaches && replace && lstat(target.c_str(), &ts) == 0 && samefile(ts, reached)) {
        errno = EINVAL;
        return false;
    }
    if (olddir == newdir) {
        if (!replace) return std::nullopt;
        return replacewithlink(source, target, reaches ? &reached : nullptr, source, oldlink,
                               report);
    }
    const std::string newtext = text.starts_with("/") ? text : relinkedtarget(text, olddir, newdir);
    const struct timespec times[2] = {ss.st_atim, ss.st_mtim};
    if (replace) {
        // Made beside the target under a free name, then exchanged with it.
        std::string made;
        int rc = -1;
        for (int i = 0; i < 100 && rc != 0; ++i) {
            made = dirpart(target) + "/.vxtmp-" + std::to_string(g_random_int());
            rc = symlink(newtext.c_str(), made.c_str());
            if (rc != 0 && errno != EEXIST) break;
        }
        if (rc != 0) return false;
        utimensat(AT_FDCWD, made.c_str(), times, AT_SYMLINK_NOFOLLOW);
        RenameReport how;
        if (replacewithlink(made, target, reaches ? &reached : nullptr, source, oldlink, &how))
            return true;
        const int e = errno;
        if (report) *report = how;
        if (how.bothnames) {
            errno = e;
            return false;
        }
        unlink(made.c_str());
        errno = e;
        return false;
    }
    if (symlink(newtext.c_str(), target.c_str()) != 0) return false;
    // The new link must reach the very file the old one reached; the old name goes only while
    // it names the old link. Where another program's file has it by then, that file stays and
    // the link keeps its new place.
    RenameReport how;
    if ((reaches && !reachessame(target, reached)) ||
        (!takeoldnameaway(source, target, oldlink, &how) && !how.bothnames)) {
        const int e = errno;
        unlink(target.c_str());
        errno = e;
        return false;
    }
    utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
    syncdir(dirpart(target));
    if (how.bothnames) {
        if (report) *report = how;
        errno = EEXIST;
        return false;
    }
    return true;
}

}  // namespace

bool movefile(const std::string &source, const std::string &target, bool failifexists,
              RenameReport *report)
{
    if (source.empty() || target.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat ss, ts;
    if (lstat(source.c_str(), &ss) != 0) return false;
    bool texists = lstat(target.c_str(), &ts) == 0;
    if (texists && samefile(ss, ts)) {
        if (canonicalentry(source) == canonicalentry(target)) return true;
        if (failifexists) {
            errno = EEXIST;
            return false;
        }
        // Two names of one file: dropping the source name is the move. On a file system that
        // ignores case the names differ only in case and rename changes it.
        if (ss.st_nlink > 1) {
            // The source name goes only while it names the file the target name names.
            OwnFile own;
            if (!ownfileof(target, own)) return false;
            vx::WholeStep step;
            return takeoldnameaway(source, target, own, report);
        }
        return rename(source.c_str(), target.c_str()) == 0;
    }
    if (S_ISLNK(ss.st_mode)) {
        // A link keeps reaching its file from its new folder.
        if (failifexists && texists) {
            errno = EEXIST;
            return false;
        }
        // Making the link anew, exchanging it with what is at the target and removing the old
        // name (each checked by way of a private name) are one step a termination waits for.
        vx::WholeStep step;
        if (const std::optional<bool> moved = movelink(source, ss, target, texists, report))
            return *moved;
    }
    if (failifexists) {
        if (texists) {
            errno = EEXIST;
            return false;
        }
        // The link and the removal of the source name, where the rename is made of them, are
        // one step that a termination signal waits for.
        vx::WholeStep step;
        vx::termination_internal::point("move-before-place");
        RenameReport own;
        RenameReport &how = report ? *report : own;
        if (renamenoreplace(source, target, &how)) return true;
        if (how.bothnames) return false;
    } else {
        if (rename(source.c_str(), target.c_str()) == 0) return true;
    }
    if (errno != EXDEV) return false;
    return movecrossfs(source, target, failifexists, report);
}

bool removeifsameentry(const std::string &path, const struct stat &own)
{
    return dropaside(path, own);
}

bool copyfilenoreplace(const std::string &source, const std::string &target,
                       const CopyProgress &progress)
{
    struct stat ts;
    if (lstat(target.c_str(), &ts) == 0) {
        errno = EEXIST;
        return false;
    }
    vx::PendingPath pending;
    struct stat made;
    const std::string tmp = copytotemp(source, target, true, false, pending, made, progress);
    if (tmp.empty()) return false;
    vx::WholeStep step;
    vx::termination_internal::point("move-before-place");
    RenameReport placing;
    const bool placed = renamenoreplace(tmp, target, &placing);
    const int e = errno;
    if (!placed) dropunplaced(tmp, made, placing, source);
    pending.forget();
    if (!placed) {
        errno = e;
        return false;
    }
    syncdir(dirpart(target));
    return true;
}

bool copyfile(const std::string &source, const std::string &target, bool failifexists)
{
    if (source.empty() || target.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat ss, ts;
    if (stat(source.c_str(), &ss) != 0) return false;
    std::string dest = target;
    const bool texists = lstat(target.c_str(), &ts) == 0;
    if (texists) {
        if (failifexists) {
            errno = EEXIST;
            return false;
        }
        if (S_ISLNK(ts.st_mode)) {
            // Replace the file the link points to and keep the link.
            if (char *real = realpath(target.c_str(), nullptr)) {
                dest = real;
                std::free(real);
            }
        }
        struct stat ds;
        if (stat(dest.c_str(), &ds) == 0 && samefile(ss, ds)) {
            errno = EINVAL;
            return false;
        }
    }
    if (texists) {
        // Replacing a file goes through the program's file replacement: hard links keep
        // seeing the content, a read-only file is refused, nothing is left on failure.
        struct stat is;
        Fd in = vx::open_regular(source, &is);
        if (!in.valid()) return false;
        vx::FileReplacement out;
        std::string err;
        bool ok = out.begin(target, &err, true) && copydata(in.get(), out.fd());
        if (ok) {
            // A copy carries the source's times and its permissions as copiedmode gives them.
            fchmod(out.fd(), copiedmode(is.st_mode));
            const struct timespec times[2] = {is.st_atim, is.st_mtim};
            futimens(out.fd(), times);
            ok = out.commit(&err);
        }
        if (!ok && out.lasterrno()) errno = out.lasterrno();
        return ok;
    }
    vx::PendingPath pending;
    struct stat made;
    const std::string tmp = copytotemp(source, dest, false, false, pending, made);
    if (tmp.empty()) return false;
    vx::WholeStep step;
    vx::termination_internal::point("move-before-place");
    RenameReport placing;
    const bool placed = failifexists ? renamenoreplace(tmp, dest, &placing)
                                     : rename(tmp.c_str(), dest.c_str()) == 0;
    const int e = errno;
    if (!placed) dropunplaced(tmp, made, placing, source);
    pending.forget();
    errno = e;
    return placed;
}

int getlastoserror() { return errno; }

std::string oserrortext(int code) { return g_strerror(code); }

// ---------------------------------------------------------------------------------------------
// System queries

int getcpucount()
{
    long n = sysconf(_SC_NPROCESSORS_CONF);
    return n > 0 ? static_cast<int>(n) : 1;
}

bool getosversion(int &major, int &minor, std::string &name)
{
    major = 0;
    minor = 0;
    name = "LINUX";
    return true;
}

namespace {
// File version of the programs: major, minor, release, build.
constexpr int kversion[4] = {7, 23, 0, 0};
}  // namespace

std::string formatprogramversion(int major, int minor, int release, int build, bool longform)
{
    char buf[64];
    if (longform) {
        std::snprintf(buf, sizeof buf, "%d.%.2d.%.2d.%.2d", major, minor, release, build);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%d.%.2d", major, minor);
    std::string s = buf;
    if (release > 0) s += static_cast<char>(96 + release);
    return s;
}

std::string getprogramversion(bool longform)
{
    return formatprogramversion(kversion[0], kversion[1], kversion[2], kversion[3], longform);
}

bool acmunavailable() { return true; }
bool windowsemulationdetected() { return false; }
void copyfiletoclipboard(const std::string &) {}
