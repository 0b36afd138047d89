#include "platform/termination.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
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

// Removes what `name` names in the folder `dirfd`, a folder with everything in it; links are
// removed, never followed, and nothing on another file system is entered.
void remove_at(int dirfd, const char *name, dev_t dev, int depthleft)
{
    if (::unlinkat(dirfd, name, 0) == 0 || errno == ENOENT) return;
    if (errno != EISDIR && errno != EPERM) return;
    if (depthleft <= 0) return;
    const int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != dev) {
        ::close(fd);
        return;
    }
    DIR *d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (struct dirent *e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    for (const std::string &n : names) remove_at(::dirfd(d), n.c_str(), dev, depthleft - 1);
    ::closedir(d);
    ::unlinkat(dirfd, name, AT_REMOVEDIR);
}

void remove_pending(const Pending &p)
{
    if (!p.folder) {
        ::unlink(p.path.c_str());
        return;
    }
    struct stat st {};
    if (::lstat(p.path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(p.path.c_str());
        return;
    }
    remove_at(AT_FDCWD, p.path.c_str(), st.st_dev, 64);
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

// How long the ending gives its children to end after SIGTERM, and then after SIGKILL. A killed
// process ends at once unless it is stuck in the kernel (reading from a network file system that
// stopped answering): the ending then leaves it to the kernel, which ends it once its file system
// answers, and to its new parent, which reaps it.
constexpr gint64 kTermGrace = 2 * G_USEC_PER_SEC;
constexpr gint64 kKillGrace = 3 * G_USEC_PER_SEC;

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
    }
    // The children first: an encoder may still write into a pending folder.
    end_children(kids);
    // Files first, then the folders that may hold them.
    for (const Pending &p : gone)
        if (!p.folder) remove_pending(p);
    for (const Pending &p : gone)
        if (p.folder) remove_pending(p);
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
    if (ending && depth == 0) {
        // Too late for the ending's list: this thread removes it itself. (Inside a whole step
        // the ending has not taken its list yet: it waits for the step.)
        remove_pending(Pending{path, folder});
        wait_out_ending(lock);
    }
    id_ = ++lastid;
    paths[id_] = Pending{path, folder};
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
