#include "platform/termination.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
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

std::atomic<int> recorded{0};
int pipefd[2] = {-1, -1};

struct Pending {
    std::string path;
    bool folder = false;
};

struct Child {
    pid_t pid = 0;
    int pidfd = -1;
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

void wake()
{
    if (pipefd[1] >= 0) {
        const char b = 1;
        (void)!::write(pipefd[1], &b, 1);
    }
}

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

int send_signal(const Child &c, int sig)
{
    if (c.pidfd >= 0) return static_cast<int>(::syscall(SYS_pidfd_send_signal, c.pidfd, sig, nullptr, 0));
    return ::kill(c.pid, sig);
}

// Ends the registered children: SIGTERM, up to two seconds to go, then SIGKILL; each reaped (a
// child its owner reaps in the meantime is gone as well).
void end_children(std::vector<Child> list)
{
    for (const Child &c : list) send_signal(c, SIGTERM);
    const gint64 until = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
    for (;;) {
        std::vector<Child> left;
        for (const Child &c : list) {
            int status = 0;
            const pid_t r = ::waitpid(c.pid, &status, WNOHANG);
            if (r == 0) left.push_back(c);
        }
        list.swap(left);
        if (list.empty() || g_get_monotonic_time() >= until) break;
        g_usleep(10000);
    }
    for (const Child &c : list) {
        send_signal(c, SIGKILL);
        int status = 0;
        while (::waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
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
    end_children(kids);
    // Files first, then the folders that may hold them.
    for (const Pending &p : gone)
        if (!p.folder) remove_pending(p);
    for (const Pending &p : gone)
        if (p.folder) remove_pending(p);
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

gboolean on_pipe(gint fd, GIOCondition, gpointer)
{
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    const int sig = recorded.load();
    // Inside a whole step of this thread (a loop iterated within it) the ending waits for its
    // end: ~WholeStep wakes the source again.
    if (sig != 0 && depth == 0) end_now(sig);
    return G_SOURCE_CONTINUE;
}

// Blocks the calling thread once the ending has begun: the process is about to end.
void wait_out_ending(std::unique_lock<std::mutex> &lock)
{
    cv.wait(lock, [] { return !ending; });
}

}  // namespace

void install_termination_handling()
{
    static bool done = false;
    if (done) return;
    done = true;
    std::signal(SIGXFSZ, SIG_IGN);
    GError *err = nullptr;
    if (!g_unix_open_pipe(pipefd, FD_CLOEXEC, &err)) {
        g_clear_error(&err);
        pipefd[0] = pipefd[1] = -1;
        return;
    }
    g_unix_set_fd_nonblocking(pipefd[0], TRUE, nullptr);
    g_unix_set_fd_nonblocking(pipefd[1], TRUE, nullptr);
    g_unix_fd_add(pipefd[0], G_IO_IN, on_pipe, nullptr);
    for (const int sig : kSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(sig, &sa, nullptr);
    }
}

int termination_signal() { return recorded.load(); }

WholeStep::WholeStep()
{
    std::unique_lock<std::mutex> lock(mu);
    wait_out_ending(lock);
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
    if (ending) {
        // Too late for the ending's list: this thread removes it itself.
        remove_pending(Pending{path, folder});
        cv.wait(lock, [] { return false; });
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
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    std::lock_guard<std::mutex> lock(mu);
    id_ = ++lastid;
    children[id_] = Child{pid, pidfd};
}

void PendingChild::forget()
{
    if (id_ == 0) return;
    std::lock_guard<std::mutex> lock(mu);
    auto it = children.find(id_);
    if (it != children.end()) {
        if (it->second.pidfd >= 0) ::close(it->second.pidfd);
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
