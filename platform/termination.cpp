#include "platform/termination.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx {

namespace termination_internal {
void (*atpoint)(const char *name) = nullptr;
}

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];

std::atomic<int> recorded{0};
int pipefd[2] = {-1, -1};

// The process that installed the handling, its main thread, and the dispositions found then
// (given back in a process forked from it).
pid_t installedin = 0;
std::thread::id mainthread;
struct sigaction found[kCount];
struct sigaction foundxfsz;

struct Pending {
    std::string path;
    bool folder = false;
};

struct Child {
    pid_t pid = 0;
    int pidfd = -1;
    bool group = false;  // leads a process group of its own
};

// Everything below is guarded by `mu`.
std::mutex mu;
std::condition_variable cv;
bool ending = false;
bool taken = false;  // the ending has taken the list of pending paths
int active = 0;  // whole steps under way, on any thread
uint64_t lastid = 0;
std::map<uint64_t, Pending> paths;
std::map<uint64_t, Child> children;

// Whole steps under way on this thread: the ending must not run inside one.
thread_local int depth = 0;

void on_signal(int sig)
{
    const int saved = errno;
    int none = 0;
    recorded.compare_exchange_strong(none, sig);
    if (pipefd[1] >= 0) {
        const char b = 1;
        (void)!::write(pipefd[1], &b, 1);
    }
    errno = saved;
}

// SIGXFSZ: the write that went past the limit fails with EFBIG.
void on_filesize(int) {}

void wake()
{
    if (pipefd[1] >= 0) {
        const char b = 1;
        (void)!::write(pipefd[1], &b, 1);
    }
}

bool on_main_thread() { return installedin != 0 && std::this_thread::get_id() == mainthread; }

// How long the ending gives its children to end after SIGTERM, and then after SIGKILL. A killed
// process ends at once unless it is stuck in the kernel (reading from a network file system that
// stopped answering): the ending then leaves it to the kernel, which ends it once its file system
// answers, and to its new parent, which reaps it.
constexpr gint64 kTermGrace = 2 * G_USEC_PER_SEC;
constexpr gint64 kKillGrace = 3 * G_USEC_PER_SEC;
// How long the ending waits for the first pass of the removal of the pending paths (in processes
// of their own, see Remover) before it ends the program and leaves what is left of the removal to
// finish once the children have ended and the file systems answer.
constexpr gint64 kRemoveGrace = 3 * G_USEC_PER_SEC;

// ---- The program's arguments, as /proc/PID/cmdline shows them ----
//
// The kernel lays the arguments out as one area of zero-ended strings, which /proc/PID/cmdline,
// ps, pidof and pgrep read, and the environment's strings right after it. The remover, a copy of
// the program, writes its own name over the arguments, so that it is not taken for the program.
// A name longer than the arguments' area runs on into the environment's area: when the last byte
// of the arguments' area is not a zero byte and the environment's area follows it directly, the
// kernel shows what the two hold up to the first zero byte (as for a title a program wrote over
// its arguments). The areas are noted before main (an initializer, which the C library calls with
// main's own argc, argv and environment), in every program and test runner alike, and before
// anything (GTK's option parsing, a change of the environment) could have changed the arrays;
// only the areas are kept, never a pointer of those arrays.
char *argarea = nullptr;
size_t argsize = 0;
size_t envsize = 0;  // the environment's strings that follow the arguments' area directly

// Called by the C library before main, with main's arguments and environment.
__attribute__((constructor)) void note_arguments(int argc, char **argv, char **envp)
{
    if (argc <= 0 || !argv || !argv[0]) return;
    // One area or none: each string begins right after the zero byte of the one before.
    const char *end = argv[0];
    for (int i = 0; i < argc; ++i) {
        if (argv[i] != end) return;
        end += std::strlen(argv[i]) + 1;
    }
    argarea = argv[0];
    argsize = static_cast<size_t>(end - argv[0]);
    const char *envend = end;
    for (char **e = envp; e && *e == envend; ++e) envend += std::strlen(*e) + 1;
    envsize = static_cast<size_t>(envend - end);
}

// Writes `name` over the arguments' area, and zero bytes over the rest of it (so that the kernel
// shows the area as it is, not as a title running on into the environment). A name that the area
// cannot hold with its zero byte runs on into the environment's area when that holds the rest
// (the environment's first strings are lost then: the remover reads none); without that room,
// as much of the name as the area holds. Memory is only written: it runs in the remover.
void name_the_arguments(const char *name)
{
    if (!argarea || argsize == 0) return;
    size_t len = 0;
    while (name[len]) ++len;
    if (len >= argsize && len < argsize + envsize) {
        // The area's last byte is one of the name's: the kernel reads on to the name's zero byte.
        for (size_t i = 0; i <= len; ++i) argarea[i] = name[i];
        return;
    }
    size_t i = 0;
    for (; i < len && i + 1 < argsize; ++i) argarea[i] = name[i];
    for (; i < argsize; ++i) argarea[i] = 0;
}

// ---- The removal of the pending paths ----
//
// It runs in processes of their own, so that a file system that stopped answering holds up
// neither the program nor the removal of a path on another file system: the remover, and below
// it the processes that remove (one, unless a path takes long: see kSlowMs), which it hands the
// paths to one at a time. The remover itself makes no call on a file system (unless no process
// can be made); it is adopted by init or a subreaper once the program has ended, and reaps the
// processes it started. It removes at once what it can (the first pass), and tells the program
// when that is over: the ending waits for that a few seconds at most, and then ends anyway. What
// is left after a path's first pass (a folder not yet empty, a busy entry, a path whose file
// system did not answer) may still be held open by a child of the program: it waits until every
// child has ended (without a bound: a child stuck in a file system that stopped answering ends
// once it answers), and is then looked at again. The remover and its processes are copies of the
// program made by a bare clone system call: no fork handlers run (none can wait for a lock
// another thread holds, perhaps a thread stuck in that file system), and in the copies, where
// other threads' locks stay held for good, only system calls are made and only memory made before
// is written: everything they need (the paths, the descriptors to keep, room for the remover's
// bookkeeping) is made before.

// What the remover works from, made before it is started.
struct RemovalPlan {
    // One pending path, and where its removal stands (written in the remover only).
    struct Path {
        enum State : char {
            first,  // its first pass is to come, or under way
            left,   // something of it is left: it waits until the children have ended
            again,  // the look once the children have ended is to come, or under way
            done,
        };
        size_t at = 0;  // the path's offset in `names`
        bool folder = false;
        State state = first;
        int worker = -1;  // the process at work on it (its index in `workers`), or -1
    };
    // One of the remover's processes that remove (written in the remover only).
    struct Worker {
        pid_t pid = -1;  // -1: none in this place
        int pidfd = -1;  // its pidfd, or -1 (it is looked at by its number)
        int fd = -1;     // the remover's end of its socket, or -1 once the remover let it go
        int path = -1;   // the path it is at work on, or -1
        long since = 0;  // when it was given that path (ms)
    };
    std::string names;            // the paths, each with its zero byte
    std::vector<Path> paths;      // the files first, then the folders that may hold them
    std::vector<Worker> workers;  // room for one process per path
    // The program's children: what is left after the first pass waits until each has ended (and
    // the remover ends them when the program was killed before it had ended them itself). Their
    // numbers, their pidfds (-1 for a child none could be made for: it is known by its number
    // only), and whether the remover has seen it end.
    std::vector<pid_t> pids;
    std::vector<int> pidfds;
    std::vector<char> ended;
    // Room for what the remover waits for at once (the socket and the pidfd of each process, the
    // pidfd of each child), and what each entry stands for (see run_remover).
    std::vector<pollfd> polls;
    std::vector<int> polled;
    // The descriptors the remover keeps open, in ascending order (the go socket and the pidfds).
    std::vector<int> keep;
    int go = -1;  // the remover's end of the go socket, or -1: the program has ended its children
};

bool dot_or_dotdot(const char *n) { return n[0] == '.' && (!n[1] || (n[1] == '.' && !n[2])); }

// A folder that is still not empty once every entry it held was removed is read again: at once,
// up to kAtOnce passes in all (a file system that skipped an entry past a removal), then, in the
// look once the children have ended, after a pause of kAgainMs each time, while that look has
// pauses left (kPauses, however many folders of the path wait). A file system may keep a removed
// file that is still open under another name until the file's last close has reached it, a moment
// after the process that held it open has ended: FUSE (sshfs) as ".fuse_hidden...", whose removal
// renames it again while it is open, NFS as ".nfs...", whose removal fails with EBUSY. Only while
// nothing stays for good: an entry that cannot be removed (a mount of another file system, a file
// this user may not remove) keeps the folder, and nothing is waited for then.
constexpr int kAtOnce = 4;
constexpr int kAgainMs = 100;
constexpr int kPauses = 40;

// What became of an entry.
enum class Removal { gone, stays, busy /* may still go by itself */ };

// Removes what `name` names in the folder `dirfd`, a folder with everything in it; links are
// removed, never followed, and nothing on another file system is entered. `pauses`: those left
// to the look (see kPauses). System calls only.
Removal remove_at(int dirfd, const char *name, dev_t dev, int depthleft, int &pauses)
{
    if (::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT) return Removal::gone;
    if (errno == EBUSY) return Removal::busy;
    if (errno != EISDIR && errno != EPERM) return Removal::stays;
    if (depthleft <= 0) return Removal::stays;
    const int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Removal::gone : Removal::stays;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != dev) {
        ::close(fd);
        return Removal::stays;
    }
    // Entries are removed while the folder is read; a folder not empty then is read again from
    // its start.
    alignas(8) char buf[2048];
    Removal result = Removal::stays;
    for (int pass = 1;; ++pass) {
        if (pass > 1 && ::lseek(fd, 0, SEEK_SET) != 0) break;
        bool kept = false;  // an entry stays for good, or the folder could not be read through
        long n;
        while ((n = ::syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0) {
            for (long at = 0; at < n;) {
                const auto *e = reinterpret_cast<const struct dirent64 *>(buf + at);
                at += e->d_reclen;
                if (!dot_or_dotdot(e->d_name) &&
                    remove_at(fd, e->d_name, dev, depthleft - 1, pauses) == Removal::stays)
                    kept = true;
            }
        }
        if (n < 0) kept = true;
        if (::unlinkat(dirfd, name, AT_REMOVEDIR) == 0 || errno == ENOENT) {
            result = Removal::gone;
            break;
        }
        if (errno != ENOTEMPTY || kept) break;
        if (pass >= kAtOnce) {
            // What is left may still go by itself, but not within the look's pauses.
            result = Removal::busy;
            if (pauses <= 0) break;
            --pauses;
            ::poll(nullptr, 0, kAgainMs);
        }
    }
    ::close(fd);
    return result;
}

// Removes a path of the list: a file, or a folder with everything in it (a path registered as a
// folder that is none is removed as a file); `pauses`: see kPauses. System calls only.
Removal remove_listed(const char *path, bool folder, int pauses)
{
    if (folder) {
        struct stat st {};
        if (::fstatat(AT_FDCWD, path, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? Removal::gone : Removal::stays;
        if (S_ISDIR(st.st_mode)) return remove_at(AT_FDCWD, path, st.st_dev, 64, pauses);
    }
    if (::unlink(path) == 0 || errno == ENOENT) return Removal::gone;
    return errno == EBUSY ? Removal::busy : Removal::stays;
}

// Closes every descriptor but the `n` of `keep` (ascending).
void close_all_but(const int *keep, size_t n)
{
    unsigned from = 0;
    for (size_t i = 0; i <= n; ++i) {
        const unsigned to = i < n ? static_cast<unsigned>(keep[i]) : ~0U;
        if (to > from) {
            const unsigned last = i < n ? to - 1 : ~0U;
            if (::syscall(SYS_close_range, from, last, 0) != 0) {
                // A kernel without close_range: one by one, up to the highest number in use.
                const unsigned top = last < 65536 ? last : 65535;
                for (unsigned fd = from; fd <= top; ++fd) ::close(static_cast<int>(fd));
            }
        }
        if (i < n) from = to + 1;
    }
}

// Ends the children the program could not end (it was killed during its ending): SIGKILL to each
// by its pidfd (a child known by its number only is not signalled: the number may name another
// process by now).
void kill_children_left(const std::vector<int> &pidfds)
{
    const int *p = pidfds.data();
    const size_t n = pidfds.size();
    for (size_t i = 0; i < n; ++i)
        if (p[i] >= 0) ::syscall(SYS_pidfd_send_signal, p[i], SIGKILL, nullptr, 0);
}

// Whether the process `pid` (the program's child, not the remover's) has ended: its number names
// no process, or a zombie (which holds no file open any more), which its new parent reaps. For a
// child the program has no pidfd of.
bool number_ended(pid_t pid)
{
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    // "/proc/<pid>/stat", without a call that could allocate.
    char path[40] = "/proc/";
    char digits[16];
    int nd = 0;
    for (unsigned long v = static_cast<unsigned long>(pid); v != 0 || nd == 0; v /= 10)
        digits[nd++] = static_cast<char>('0' + v % 10);
    size_t at = 6;
    while (nd > 0) path[at++] = digits[--nd];
    for (const char *t = "/stat"; *t;) path[at++] = *t++;
    path[at] = 0;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ESRCH;
    char line[1024];
    const long n = ::read(fd, line, sizeof line);
    ::close(fd);
    if (n <= 0) return n < 0 && errno == ESRCH;
    // "pid (name) state ...": the name may hold anything, the last ")" ends it.
    long paren = n - 1;
    while (paren >= 0 && line[paren] != ')') --paren;
    if (paren < 0 || paren + 2 >= n) return false;
    return line[paren + 2] == 'Z' || line[paren + 2] == 'X';
}

using PlanPath = RemovalPlan::Path;
using PlanWorker = RemovalPlan::Worker;

// A path is handed to a process of its own when every process is at work on another one for
// kSlowMs or longer: a path on a file system that does not answer (or answers slowly) holds up
// only the process at work on it.
constexpr long kSlowMs = 100;

long now_ms()
{
    struct timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The work of one of the remover's processes: for each path it is given (its index and the pauses
// it may take) it removes the path and says whether it is gone; it ends when the remover lets it
// go (or has ended). System calls only.
[[noreturn]] void run_worker(const RemovalPlan &plan, int fd)
{
    // It holds none of the remover's descriptors but its socket.
    close_all_but(&fd, 1);
    const PlanPath *paths = plan.paths.data();
    const size_t npaths = plan.paths.size();
    for (;;) {
        int task[2];
        long n;
        while ((n = ::recv(fd, task, sizeof task, 0)) < 0 && errno == EINTR) {
        }
        if (n != sizeof task || task[0] < 0 || static_cast<size_t>(task[0]) >= npaths) break;
        const PlanPath &p = paths[task[0]];
        const int done[2] = {task[0], remove_listed(plan.names.data() + p.at, p.folder,
                                                    task[1]) == Removal::gone};
        if (::send(fd, done, sizeof done, MSG_NOSIGNAL) != sizeof done) break;
    }
    ::syscall(SYS_exit_group, 0);
    for (;;) {
    }
}

// A path's pass is over: after the first pass, anything but "gone" is left; after the last look,
// the path is done.
void pass_over(PlanPath &p, bool gone)
{
    p.state = p.state == PlanPath::first && !gone ? PlanPath::left : PlanPath::done;
    p.worker = -1;
}

// Starts a process that removes in the free place `w`; false when none could be made.
bool start_worker(const RemovalPlan &plan, PlanWorker &w)
{
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return false;
    const long pid = ::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (pid == 0) run_worker(plan, sv[1]);
    ::close(sv[1]);
    if (pid < 0) {
        ::close(sv[0]);
        return false;
    }
    w.pid = static_cast<pid_t>(pid);
    w.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    w.fd = sv[0];
    w.path = -1;
    return true;
}

// Hands the path `i` to a process of the remover that is free, or to a new one when each is at
// work for kSlowMs or longer; false when the path is to wait. Without a process (none can be
// made), the path is removed here.
bool hand_out(RemovalPlan &plan, size_t i, long now)
{
    PlanWorker *workers = plan.workers.data();
    const size_t nworkers = plan.workers.size();
    int free = -1, room = -1;
    bool busy = false;  // a process is at work for less than kSlowMs
    for (size_t k = 0; k < nworkers && free < 0; ++k) {
        const PlanWorker &w = workers[k];
        if (w.pid < 0 && room < 0) room = static_cast<int>(k);
        if (w.pid < 0 || w.fd < 0) continue;
        if (w.path < 0) free = static_cast<int>(k);
        else if (now - w.since < kSlowMs) busy = true;
    }
    PlanPath &p = plan.paths[i];
    if (free < 0) {
        if (busy || room < 0) return false;
        if (!start_worker(plan, workers[room])) {
            pass_over(p, remove_listed(plan.names.data() + p.at, p.folder,
                                       p.state == PlanPath::again ? kPauses : 0) == Removal::gone);
            return true;
        }
        free = room;
    }
    PlanWorker &w = workers[free];
    const int task[2] = {static_cast<int>(i), p.state == PlanPath::again ? kPauses : 0};
    if (::send(w.fd, task, sizeof task, MSG_NOSIGNAL) != sizeof task) {
        // It has ended (and is reaped once its end shows): another one takes the path.
        ::close(w.fd);
        w.fd = -1;
        return false;
    }
    w.path = static_cast<int>(i);
    w.since = now;
    p.worker = free;
    return true;
}

// Reaps the process `w` once it has ended; a path it was at work on counts as not gone.
void reap_worker(RemovalPlan &plan, PlanWorker &w)
{
    siginfo_t si{};
    if (::waitid(P_PID, static_cast<id_t>(w.pid), &si, WEXITED | WNOHANG) == 0 && si.si_pid == 0)
        return;  // it runs
    if (w.path >= 0) pass_over(plan.paths[w.path], false);
    if (w.pidfd >= 0) ::close(w.pidfd);
    if (w.fd >= 0) ::close(w.fd);
    w = PlanWorker{};
}

// Takes the answer of the process `w`: the path it was given is gone or not; the end of its
// socket: it is ending.
void take_answer(RemovalPlan &plan, PlanWorker &w)
{
    int done[2];
    const long n = ::recv(w.fd, done, sizeof done, MSG_DONTWAIT);
    if (n == sizeof done && w.path >= 0 && done[0] == w.path) {
        pass_over(plan.paths[w.path], done[1] != 0);
        w.path = -1;
    } else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        ::close(w.fd);
        w.fd = -1;
    }
}

// Whether every child of the plan has ended (a child known by its number only is looked at by
// it).
bool children_ended(RemovalPlan &plan)
{
    bool all = true;
    for (size_t k = 0, n = plan.pids.size(); k < n; ++k) {
        if (plan.ended[k]) continue;
        if (plan.pidfds[k] >= 0) {
            pollfd one{plan.pidfds[k], POLLIN, 0};
            if (::poll(&one, 1, 0) > 0) {
                if (one.revents & POLLNVAL) plan.pidfds[k] = -1;
                else plan.ended[k] = 1;
            }
        }
        if (plan.pidfds[k] < 0 && number_ended(plan.pids[k])) plan.ended[k] = 1;
        if (!plan.ended[k]) all = false;
    }
    return all;
}

// The remover's own work, in the copy made by the clone: system calls only, on what the plan holds.
[[noreturn]] void run_remover(RemovalPlan &plan)
{
    // It is not the program: the signals take their default action (no handler of the program's
    // runs when its own processes end), and it holds none of the program's descriptors (a reader
    // of the program's output sees its end when the program ends, not when the remover does).
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (const int sig : kSignals) ::sigaction(sig, &dfl, nullptr);
    for (const int sig : {SIGXFSZ, SIGPIPE, SIGCHLD}) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Its own name, as ps, pidof and pgrep show it (its processes that remove have it too): the
    // short name (by the bare system call: a checking tool's wrapper of prctl may take a lock of
    // its own) and the command line, so that what waits for the program's end, or ends the
    // program by its name, is not held up by the remover and does not end it.
    ::syscall(SYS_prctl, PR_SET_NAME, "vx-remover", 0, 0, 0);
    name_the_arguments("vx-remover");
    // Neither a closed terminal nor a Ctrl+C to the program's group cuts the removal short.
    ::setsid();
    close_all_but(plan.keep.data(), plan.keep.size());
    if (plan.go >= 0) {
        // A byte: the program has ended its children (or given up on those stuck in the kernel).
        // The end of the socket without one: the program was killed before that; the children
        // are ended here.
        char b = 0;
        long r;
        while ((r = ::read(plan.go, &b, 1)) < 0 && errno == EINTR) {
        }
        if (r != 1) kill_children_left(plan.pidfds);
    }
    PlanPath *paths = plan.paths.data();
    const size_t npaths = plan.paths.size();
    PlanWorker *workers = plan.workers.data();
    const size_t nworkers = plan.workers.size();
    for (;;) {
        const long now = now_ms();
        bool firstpass = false, left = false, pending = false, live = false;
        for (size_t i = 0; i < npaths; ++i) {
            firstpass |= paths[i].state == PlanPath::first;
            left |= paths[i].state == PlanPath::left;
            pending |= paths[i].state != PlanPath::done;
        }
        for (size_t k = 0; k < nworkers; ++k) live |= workers[k].pid >= 0;
        // All done, and every process reaped: the program (when it still waits) sees the end.
        if (!pending && !live) break;
        if (!firstpass && pending && plan.go >= 0) {
            // The first pass is over and something is left: the program waits no longer.
            const char b = 1;
            (void)!::send(plan.go, &b, 1, MSG_NOSIGNAL);
            ::close(plan.go);
            plan.go = -1;
        }
        if (left && children_ended(plan)) {
            for (size_t i = 0; i < npaths; ++i)
                if (paths[i].state == PlanPath::left) paths[i].state = PlanPath::again;
            left = false;
        }
        // Each path that waits for a process gets one, as far as they go.
        bool waiting = false;
        for (size_t i = 0; i < npaths && !waiting; ++i)
            if ((paths[i].state == PlanPath::first || paths[i].state == PlanPath::again) &&
                paths[i].worker < 0)
                waiting = !hand_out(plan, i, now);
        // A path that waits does so until a process has been at work for kSlowMs (or answers, or
        // ends); with no path waiting, the free processes are let go.
        long wake = -1;
        for (size_t k = 0; k < nworkers; ++k) {
            PlanWorker &w = workers[k];
            if (w.pid < 0 || w.fd < 0) continue;
            if (waiting && w.path >= 0 && now - w.since < kSlowMs) {
                const long at = w.since + kSlowMs - now;
                if (wake < 0 || at < wake) wake = at;
            } else if (!waiting && w.path < 0) {
                ::close(w.fd);
                w.fd = -1;
            }
        }
        // Waits for an answer, the end of a process or (with a path left) of a child; what has no
        // pidfd is looked at again after a short pause. Entries: 2k the socket of process k,
        // 2k + 1 its pidfd, -1 - c the pidfd of child c.
        size_t n = 0;
        bool blind = false;
        for (size_t k = 0; k < nworkers; ++k) {
            const PlanWorker &w = workers[k];
            if (w.pid < 0) continue;
            if (w.fd >= 0) {
                plan.polls[n] = pollfd{w.fd, POLLIN, 0};
                plan.polled[n++] = static_cast<int>(2 * k);
            }
            if (w.pidfd >= 0) {
                plan.polls[n] = pollfd{w.pidfd, POLLIN, 0};
                plan.polled[n++] = static_cast<int>(2 * k + 1);
            } else {
                blind = true;
            }
        }
        for (size_t c = 0, nc = plan.pids.size(); left && c < nc; ++c) {
            if (plan.ended[c]) continue;
            if (plan.pidfds[c] < 0) {
                blind = true;
                continue;
            }
            plan.polls[n] = pollfd{plan.pidfds[c], POLLIN, 0};
            plan.polled[n++] = -1 - static_cast<int>(c);
        }
        int timeout = static_cast<int>(wake);
        if (blind && (timeout < 0 || timeout > kAgainMs)) timeout = kAgainMs;
        if (::poll(plan.polls.data(), n, timeout) < 0 && errno != EINTR)
            ::poll(nullptr, 0, kAgainMs);  // an error other than a signal's (no memory)
        // Answers first, then ends (a process that answered and ended counts with its answer).
        for (size_t j = 0; j < n; ++j)
            if (plan.polls[j].revents != 0 && plan.polled[j] >= 0 && plan.polled[j] % 2 == 0)
                take_answer(plan, workers[plan.polled[j] / 2]);
        for (size_t j = 0; j < n; ++j) {
            if (plan.polls[j].revents == 0 || plan.polled[j] < 0 || plan.polled[j] % 2 == 0)
                continue;
            PlanWorker &w = workers[plan.polled[j] / 2];
            if (plan.polls[j].revents & POLLNVAL) w.pidfd = -1;
            else reap_worker(plan, w);
        }
        for (size_t k = 0; blind && k < nworkers; ++k)
            if (workers[k].pid >= 0 && workers[k].pidfd < 0) reap_worker(plan, workers[k]);
    }
    ::syscall(SYS_exit_group, 0);
    for (;;) {
    }
}

// Whether the child is still unreaped (running, or ended and waiting to be reaped): only then
// does its number still name it and its process group.
bool unreaped(const Child &c)
{
    siginfo_t si{};
    int r;
    if (c.pidfd >= 0)
        r = ::waitid(P_PIDFD, static_cast<id_t>(c.pidfd), &si, WEXITED | WNOHANG | WNOWAIT);
    else r = ::waitid(P_PID, static_cast<id_t>(c.pid), &si, WEXITED | WNOHANG | WNOWAIT);
    return r == 0;
}

// Whether the child has ended (or was reaped by its owner meanwhile).
bool ended(const Child &c)
{
    if (c.pidfd >= 0) {
        pollfd p{c.pidfd, POLLIN, 0};
        return ::poll(&p, 1, 0) != 0;
    }
    siginfo_t si{};
    if (::waitid(P_PID, static_cast<id_t>(c.pid), &si, WEXITED | WNOHANG | WNOWAIT) != 0)
        return true;
    return si.si_pid == c.pid;
}

void send_signal(const Child &c, int sig)
{
    // The group while its leader is unreaped (its number cannot belong to another group yet);
    // the child itself by its pidfd, which never names another process.
    if (c.group && unreaped(c)) ::kill(-c.pid, sig);
    if (c.pidfd >= 0) ::syscall(SYS_pidfd_send_signal, c.pidfd, sig, nullptr, 0);
    else if (unreaped(c)) ::kill(c.pid, sig);
}

// Waits until every child of the list has ended, for `usec` at most.
void wait_ended(const std::vector<Child> &list, gint64 usec)
{
    const gint64 until = g_get_monotonic_time() + usec;
    for (;;) {
        std::vector<pollfd> wait;
        bool blind = false;  // a child without a pidfd: looked at again in short pauses
        for (const Child &c : list) {
            if (ended(c)) continue;
            if (c.pidfd >= 0) wait.push_back(pollfd{c.pidfd, POLLIN, 0});
            else blind = true;
        }
        const gint64 left = until - g_get_monotonic_time();
        if ((wait.empty() && !blind) || left <= 0) return;
        int ms = static_cast<int>((left + 999) / 1000);
        if (blind) ms = std::min(ms, 10);
        ::poll(wait.data(), wait.size(), ms);
    }
}

// Ends the children: SIGTERM to each (with its group), up to two seconds to go, then SIGKILL to
// what is left of them and their groups, up to three seconds more; each that ended is reaped (a
// child its owner reaps in the meantime is gone as well). One that is still there is left behind.
void end_children(const std::vector<Child> &list)
{
    if (list.empty()) return;
    for (const Child &c : list) send_signal(c, SIGTERM);
    wait_ended(list, kTermGrace);
    // What a child that ended left running in its group goes too.
    for (const Child &c : list)
        if (!ended(c) || c.group) send_signal(c, SIGKILL);
    wait_ended(list, kKillGrace);
    for (const Child &c : list) {
        if (!ended(c)) continue;
        siginfo_t si{};
        const idtype_t type = c.pidfd >= 0 ? P_PIDFD : P_PID;
        const id_t id = static_cast<id_t>(c.pidfd >= 0 ? c.pidfd : c.pid);
        while (::waitid(type, id, &si, WEXITED | WNOHANG) != 0 && errno == EINTR) {
        }
    }
}

// The remover of a list of pending paths, started at once.
class Remover {
public:
    // `kids`: the program's children that may still write into the paths; with them, the
    // remover waits for finish() (or for the program's end, when it is killed before: it then
    // ends them itself) before it removes anything, and what is left after its first pass waits
    // until each of them has ended. No paths, no remover.
    Remover(const std::vector<Pending> &gone, const std::vector<Child> &kids)
    {
        if (gone.empty()) return;
        for (const bool folders : {false, true})
            for (const Pending &p : gone)
                if (p.folder == folders) {
                    PlanPath path;
                    path.at = plan_.names.size();
                    path.folder = folders;
                    plan_.paths.push_back(path);
                    plan_.names += p.path;
                    plan_.names += '\0';
                }
        for (const Child &c : kids) {
            plan_.pids.push_back(c.pid);
            plan_.pidfds.push_back(c.pidfd);
            if (c.pidfd >= 0) plan_.keep.push_back(c.pidfd);
        }
        plan_.ended.assign(kids.size(), 0);
        plan_.workers.resize(plan_.paths.size());
        plan_.polls.resize(2 * plan_.workers.size() + kids.size());
        plan_.polled.resize(plan_.polls.size());
        std::sort(plan_.keep.begin(), plan_.keep.end());
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
            // Without a way to hold it, it is started once the children are ended.
            deferred_ = true;
            return;
        }
        plan_.go = sv[1];
        go_ = sv[0];
        plan_.keep.insert(std::upper_bound(plan_.keep.begin(), plan_.keep.end(), plan_.go),
                          plan_.go);
        start(false);
    }
    Remover(const Remover &) = delete;
    Remover &operator=(const Remover &) = delete;

    // Lets it remove, and waits until its first pass is over, `usec` at most: it says so when
    // something is left, which it goes on with (it is left to finish once the children have ended
    // and the file systems answer), or it ends and is reaped. A remover started without a go
    // socket is waited for until its end, `usec` at most.
    void finish(gint64 usec)
    {
        if (deferred_) {
            deferred_ = false;
            start(true);
        }
        if (go_ >= 0) {
            const char b = 1;
            (void)!::send(go_, &b, 1, MSG_NOSIGNAL);
        }
        if (pid_ > 0) wait_first_pass(usec);
        if (go_ >= 0) ::close(go_);
        go_ = -1;
    }

private:
    // `childrenended`: the program has ended the children as far as it could (else the remover
    // waits for the go).
    void start(bool childrenended)
    {
        const long pid = ::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr);
        if (pid == 0) run_remover(plan_);
        pid_ = static_cast<pid_t>(pid);
        if (plan_.go >= 0) ::close(plan_.go);
        plan_.go = -1;
        if (pid > 0) return;
        // No process could be made (the limit of processes reached): the paths are removed here,
        // as they were before there was a remover, once the children are ended, without waiting
        // for a child stuck in the kernel or for a file system to release a file.
        if (go_ >= 0) ::close(go_);
        go_ = -1;
        plan_.keep.clear();
        if (!childrenended) {
            deferred_ = true;
            return;
        }
        for (const PlanPath &p : plan_.paths) remove_listed(plan_.names.data() + p.at, p.folder, 0);
    }

    void wait_first_pass(gint64 usec)
    {
        Child c;
        c.pid = pid_;
        c.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        const gint64 until = g_get_monotonic_time() + usec;
        while (!ended(c)) {
            const gint64 left = until - g_get_monotonic_time();
            if (left <= 0) break;
            int ms = static_cast<int>((left + 999) / 1000);
            if (c.pidfd < 0) ms = std::min(ms, 10);
            // (A negative descriptor is not polled.)
            pollfd p[2] = {{go_, POLLIN, 0}, {c.pidfd, POLLIN, 0}};
            if (::poll(p, 2, ms) <= 0 || p[0].revents == 0) continue;
            char b = 0;
            const long n = ::recv(go_, &b, 1, MSG_DONTWAIT);
            // Its first pass is over and it goes on.
            if (n == 1) break;
            // The socket's end: the remover is ending; its end is waited for.
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                ::close(go_);
                go_ = -1;
            }
        }
        siginfo_t si{};
        if (ended(c))
            while (::waitid(P_PID, static_cast<id_t>(pid_), &si, WEXITED | WNOHANG) != 0 &&
                   errno == EINTR) {
            }
        if (c.pidfd >= 0) ::close(c.pidfd);
    }

    RemovalPlan plan_;
    pid_t pid_ = -1;
    int go_ = -1;
    bool deferred_ = false;
};

[[noreturn]] void die(int sig)
{
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

[[noreturn]] void end_now(int sig)
{
    std::vector<Child> kids;
    std::vector<Pending> gone;
    {
        std::unique_lock<std::mutex> lock(mu);
        ending = true;
        cv.wait(lock, [] { return active == 0; });
        for (auto &[id, c] : children) kids.push_back(c);
        for (auto &[id, p] : paths) gone.push_back(p);
        paths.clear();
        taken = true;
    }
    // The remover is there before the children are ended, so that the paths still go when the
    // program is killed meanwhile (a log-out's SIGKILL); it removes nothing before they are
    // ended as far as the program could (an encoder may still write into a pending folder), and
    // what is left then waits until each has ended.
    Remover remover(gone, kids);
    end_children(kids);
    // From here on the program itself makes no call that could wait for a file system: it waits
    // for the remover's first pass only.
    remover.finish(kRemoveGrace);
    die(sig);
}

gboolean on_pipe(gint fd, GIOCondition, gpointer)
{
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    // Inside a whole step of this thread (a loop iterated within it) the ending waits for its
    // end: ~WholeStep wakes the source again.
    end_if_terminated();
    return G_SOURCE_CONTINUE;
}

// Blocks the calling thread for good once the ending has begun: the process is about to end.
[[noreturn]] void wait_out_ending(std::unique_lock<std::mutex> &lock)
{
    for (;;) cv.wait(lock);
}

// Signal dispositions as they were before the installation.
void give_back_dispositions()
{
    for (size_t i = 0; i < kCount; ++i) ::sigaction(kSignals[i], &found[i], nullptr);
    ::sigaction(SIGXFSZ, &foundxfsz, nullptr);
}

// Around a fork: the state is copied whole, and the child is not the program. It gets the
// dispositions of before (the ending is the program's, not its) and no whole step under way; its
// own install_termination_handling starts afresh.
void before_fork() { mu.lock(); }
void after_fork_parent() { mu.unlock(); }
void after_fork_child()
{
    mu.unlock();
    give_back_dispositions();
    recorded.store(0);
    ending = false;
    taken = false;
    active = 0;
    depth = 0;
}

void at_exit() { end_if_terminated(); }

}  // namespace

void install_termination_handling()
{
    if (installedin == ::getpid()) return;
    const bool forked = installedin != 0;
    if (!forked) {
        // A fork without exec (a test's child, a library's helper) must not run the program's
        // ending, and an exit past the main loop still ends with a recorded signal.
        ::pthread_atfork(before_fork, after_fork_parent, after_fork_child);
        std::atexit(at_exit);
    }
    installedin = ::getpid();
    mainthread = std::this_thread::get_id();
    {
        // What was registered belongs to the process forked from.
        std::lock_guard<std::mutex> lock(mu);
        paths.clear();
        for (auto &[id, c] : children)
            if (c.pidfd >= 0) ::close(c.pidfd);
        children.clear();
    }
    int fds[2];
    GError *err = nullptr;
    if (!g_unix_open_pipe(fds, FD_CLOEXEC, &err)) {
        g_clear_error(&err);
        fds[0] = fds[1] = -1;
    } else {
        g_unix_set_fd_nonblocking(fds[0], TRUE, nullptr);
        g_unix_set_fd_nonblocking(fds[1], TRUE, nullptr);
    }
    if (forked && pipefd[0] >= 0 && fds[0] >= 0) {
        // A pipe of its own under the numbers of the one shared with the parent, which the
        // source (copied with the main context) watches.
        ::dup3(fds[0], pipefd[0], O_CLOEXEC);
        ::dup3(fds[1], pipefd[1], O_CLOEXEC);
        ::close(fds[0]);
        ::close(fds[1]);
    } else if (fds[0] >= 0) {
        pipefd[0] = fds[0];
        pipefd[1] = fds[1];
        // Before other sources of the same turn: a click waiting in the queue starts no new work.
        g_unix_fd_add_full(G_PRIORITY_HIGH, pipefd[0], G_IO_IN, on_pipe, nullptr, nullptr);
    }
    for (size_t i = 0; i < kCount; ++i) {
        const int sig = kSignals[i];
        if (!forked) ::sigaction(sig, nullptr, &found[i]);
        if (found[i].sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(sig, &sa, nullptr);
    }
    if (!forked) ::sigaction(SIGXFSZ, nullptr, &foundxfsz);
    if (foundxfsz.sa_handler != SIG_IGN) {
        struct sigaction sa {};
        sa.sa_handler = on_filesize;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGXFSZ, &sa, nullptr);
    }
}

int termination_signal() { return recorded.load(); }

void end_if_terminated()
{
    const int sig = recorded.load();
    if (sig != 0 && depth == 0 && on_main_thread()) end_now(sig);
}

void halt_if_ending()
{
    if (depth != 0) return;
    end_if_terminated();
    std::unique_lock<std::mutex> lock(mu);
    if (ending) wait_out_ending(lock);
}

WholeStep::WholeStep()
{
    // The main thread begins no whole step once a signal is recorded: it ends the program.
    if (depth == 0) end_if_terminated();
    std::unique_lock<std::mutex> lock(mu);
    // A step inside a step of this thread is part of it: the ending waits for both.
    if (ending && depth == 0) wait_out_ending(lock);
    ++active;
    ++depth;
}

WholeStep::~WholeStep()
{
    {
        std::lock_guard<std::mutex> lock(mu);
        --active;
        --depth;
    }
    cv.notify_all();
    if (depth == 0 && recorded.load() != 0) wake();
}

PendingPath &PendingPath::operator=(PendingPath &&other) noexcept
{
    if (this != &other) {
        forget();
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void PendingPath::set(const std::string &path, bool folder)
{
    forget();
    std::unique_lock<std::mutex> lock(mu);
    id_ = ++lastid;
    paths[id_] = Pending{path, folder};
    if (ending && depth == 0) {
        // Too late for a whole step: the ending removes the path with its list, or, when it has
        // taken that already, a remover of its own does (never this thread, which could then
        // wait for a file system that stopped answering and so hold up the program's end). (Inside
        // a whole step the ending has not taken its list yet: it waits for the step.)
        if (taken) {
            paths.erase(id_);
            id_ = 0;
            lock.unlock();
            Remover remover({Pending{path, folder}}, {});
            remover.finish(kRemoveGrace);
            lock.lock();
        }
        wait_out_ending(lock);
    }
}

void PendingPath::forget()
{
    if (id_ == 0) return;
    std::lock_guard<std::mutex> lock(mu);
    paths.erase(id_);
    id_ = 0;
}

void PendingChild::set(pid_t pid)
{
    forget();
    if (pid <= 0) return;
    Child c;
    c.pid = pid;
    c.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (c.pidfd >= 0) ::fcntl(c.pidfd, F_SETFD, FD_CLOEXEC);
    c.group = ::getpgid(pid) == pid;
    std::unique_lock<std::mutex> lock(mu);
    if (ending && depth == 0) {
        lock.unlock();
        end_children({c});
        lock.lock();
        wait_out_ending(lock);
    }
    id_ = ++lastid;
    children[id_] = c;
}

void PendingChild::forget()
{
    if (id_ == 0) return;
    std::lock_guard<std::mutex> lock(mu);
    auto it = children.find(id_);
    if (it != children.end()) {
        // Once the ending has begun, it may be using the pidfd: the process ends with it open.
        if (it->second.pidfd >= 0 && !ending) ::close(it->second.pidfd);
        children.erase(it);
    }
    id_ = 0;
}

namespace termination_internal {
size_t pending_paths()
{
    std::lock_guard<std::mutex> lock(mu);
    return paths.size();
}
}  // namespace termination_internal

}  // namespace vx
