// The descriptor helpers: short writes through a pipe, reads and waits interrupted by a signal
// handler installed without SA_RESTART, positioned reads and writes in a file (end of file,
// offsets, a file-size limit), and closed or bad descriptors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "platform/fdio.h"
#include "tests/support/testutil.h"

namespace {

std::atomic<int> g_hits{0};
void onsignal(int) { ++g_hits; }

// Installs a SIGUSR1 handler without SA_RESTART, so blocking calls fail with EINTR.
struct InterruptingHandler {
    struct sigaction old {};
    InterruptingHandler()
    {
        struct sigaction sa {};
        sa.sa_handler = onsignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(SIGUSR1, &sa, &old);
    }
    ~InterruptingHandler() { sigaction(SIGUSR1, &old, nullptr); }
};

// Sends SIGUSR1 to thread t until done is set, then lets stop() join.
struct Poker {
    std::atomic<bool> done{false};
    std::thread th;
    explicit Poker(pthread_t t)
        : th([this, t] {
              while (!done) {
                  pthread_kill(t, SIGUSR1);
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    void stop()
    {
        done = true;
        th.join();
    }
};

// Waits until thread `tid` is blocked in system call `nr` and a signal has reached it after
// that. The call can end only through the signal while its partner is held back, so from then on
// the call under test has been interrupted at least once. Fails the test when that never comes.
void await_interrupted(pid_t tid, long nr)
{
    ASSERT_TRUE(vxtest::wait_in_syscall(tid, nr)) << "never blocked in system call " << nr;
    const int seen = g_hits.load();
    ASSERT_TRUE(
        vxtest::wait_until([&] { return g_hits.load() != seen; }, std::chrono::milliseconds(1)))
        << "no signal reached the blocked thread";
}

std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

}  // namespace

TEST(FdIo, WriteFullAndReadFullMoveEveryByteThroughAPipe)
{
    // Sizes around and far above the pipe buffer force short writes on the writer side and short
    // reads on the reader side.
    const size_t sizes[] = {0, 1, 4095, 4096, 65536, 65537, 3 * 1024 * 1024 + 7};
    for (size_t size : sizes) {
        int p[2];
        ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
        vx::UniqueFd r(p[0]), w(p[1]);
        const std::string data = pattern(size);
        std::string got(size + 10, '\0');
        size_t n = 0;
        int readerr = -1;
        std::thread reader([&] {
            n = vx::read_full(r.get(), got.data(), got.size());
            readerr = errno;
        });
        EXPECT_TRUE(vx::write_full(w.get(), data.data(), data.size())) << size;
        w.reset();
        reader.join();
        EXPECT_EQ(n, size);
        EXPECT_EQ(readerr, 0) << "end of file reports errno 0, size " << size;
        EXPECT_EQ(got.substr(0, n), data) << size;
    }
}

TEST(FdIo, InterruptedCallsAreRetried)
{
    InterruptingHandler handler;
    struct Case {
        const char *what;
        void (*run)();
    } const cases[] = {
        {"read_full",
         [] {
             int p[2];
             ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
             vx::UniqueFd r(p[0]), w(p[1]);
             const std::string data = pattern(2 * 1024 * 1024);
             const pid_t self = gettid();
             Poker poker(pthread_self());
             std::thread writer([&] {
                 await_interrupted(self, SYS_read);
                 EXPECT_TRUE(vx::write_full(w.get(), data.data(), data.size()));
                 w.reset();
             });
             std::string got(data.size(), '\0');
             size_t n = vx::read_full(r.get(), got.data(), got.size());
             writer.join();
             poker.stop();
             EXPECT_EQ(n, data.size());
             EXPECT_EQ(got, data);
         }},
        {"read_retry",
         [] {
             int p[2];
             ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
             vx::UniqueFd r(p[0]), w(p[1]);
             const pid_t self = gettid();
             Poker poker(pthread_self());
             std::thread writer([&] {
                 await_interrupted(self, SYS_read);
                 EXPECT_EQ(write(w.get(), "xyz", 3), 3);
             });
             char buf[8];
             ssize_t n = vx::read_retry(r.get(), buf, sizeof buf);
             writer.join();
             poker.stop();
             ASSERT_EQ(n, 3);
             EXPECT_EQ(std::string(buf, 3), "xyz");
         }},
        {"write_full",
         [] {
             int p[2];
             ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
             vx::UniqueFd r(p[0]), w(p[1]);
             const std::string data = pattern(2 * 1024 * 1024);
             std::string got(data.size(), '\0');
             size_t n = 0;
             const pid_t self = gettid();
             Poker poker(pthread_self());
             std::thread reader([&] {
                 // The writer fills the pipe and blocks in write() until this reader starts.
                 await_interrupted(self, SYS_write);
                 n = vx::read_full(r.get(), got.data(), got.size());
             });
             EXPECT_TRUE(vx::write_full(w.get(), data.data(), data.size()));
             w.reset();
             reader.join();
             poker.stop();
             EXPECT_EQ(n, data.size());
             EXPECT_EQ(got, data);
         }},
        {"waitpid_retry",
         [] {
             // The child ends only when its pipe is closed, which happens once the wait was
             // interrupted.
             int p[2];
             ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
             pid_t pid = fork();
             ASSERT_GE(pid, 0);
             if (pid == 0) {
                 close(p[1]);
                 char c;
                 while (read(p[0], &c, 1) < 0 && errno == EINTR) {
                 }
                 _exit(7);
             }
             close(p[0]);
             const pid_t self = gettid();
             Poker poker(pthread_self());
             std::thread release([&] {
                 await_interrupted(self, SYS_wait4);
                 close(p[1]);
             });
             int status = 0;
             pid_t r = vx::waitpid_retry(pid, &status, 0);
             release.join();
             poker.stop();
             ASSERT_EQ(r, pid);
             ASSERT_TRUE(WIFEXITED(status));
             EXPECT_EQ(WEXITSTATUS(status), 7);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        g_hits = 0;
        c.run();
        EXPECT_GT(g_hits.load(), 0) << "the signal reached the thread";
    }
}

TEST(FdIo, ClosedAndBadDescriptorsFailWithTheirError)
{
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    const int closed = p[0];
    close(p[0]);
    close(p[1]);
    char buf[4] = {'a', 'b', 'c', 'd'};
    struct Case {
        const char *what;
        int fd;
    } const cases[] = {{"closed", closed}, {"negative", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        errno = 0;
        EXPECT_EQ(vx::read_retry(c.fd, buf, sizeof buf), -1);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(vx::read_full(c.fd, buf, sizeof buf), 0u);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_FALSE(vx::write_full(c.fd, buf, sizeof buf));
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(vx::pread_full(c.fd, buf, sizeof buf, 0), 0u);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_FALSE(vx::pwrite_full(c.fd, buf, sizeof buf, 0));
        EXPECT_EQ(errno, EBADF);
    }
    // Positioned calls on a pipe and a folder fail with their error, not as end of file.
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    {
        vx::UniqueFd r(p[0]), w(p[1]);
        EXPECT_EQ(vx::pread_full(r.get(), buf, sizeof buf, 0), 0u);
        EXPECT_EQ(errno, ESPIPE);
        EXPECT_FALSE(vx::pwrite_full(w.get(), buf, sizeof buf, 0));
        EXPECT_EQ(errno, ESPIPE);
    }
    {
        vx::UniqueFd dir(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(dir.valid());
        EXPECT_EQ(vx::pread_full(dir.get(), buf, sizeof buf, 0), 0u);
        EXPECT_EQ(errno, EISDIR);
    }
    // A reader whose writer is gone sees end of file; a writer whose reader is gone gets EPIPE.
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    {
        vx::UniqueFd r(p[0]);
        close(p[1]);
        EXPECT_EQ(vx::read_full(r.get(), buf, sizeof buf), 0u);
        EXPECT_EQ(errno, 0);
    }
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    {
        vx::UniqueFd w(p[1]);
        close(p[0]);
        struct sigaction ign = {}, old = {};
        ign.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ign, &old);
        EXPECT_FALSE(vx::write_full(w.get(), buf, sizeof buf));
        EXPECT_EQ(errno, EPIPE);
        sigaction(SIGPIPE, &old, nullptr);
    }
    // waitpid on a process that is not a child.
    EXPECT_EQ(vx::waitpid_retry(getpid(), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(FdIo, PositionedReadsAndWritesInAFile)
{
    vxtest::TempDir dir;
    const std::string path = dir.file("data");
    vx::UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.valid());
    const std::string data = pattern(3 * 1024 * 1024 + 5);
    ASSERT_TRUE(vx::pwrite_full(fd.get(), data.data(), data.size(), 0));
    // Beyond 4 GiB: an offset cut to 32 bits would land at the start of the file.
    const off_t far = (off_t(5) << 30) + 3;
    ASSERT_TRUE(vx::pwrite_full(fd.get(), "XYZ", 3, far));
    EXPECT_EQ(lseek(fd.get(), 0, SEEK_CUR), 0) << "the descriptor's own position stays";

    struct Case {
        const char *what;
        off_t off;
        size_t want;
        std::string expect;  // the bytes read; fewer than want means end of file
    } const cases[] = {
        {"start", 0, 10, data.substr(0, 10)},
        {"middle", 1000, 4096, data.substr(1000, 4096)},
        {"all of the written part", 0, data.size(), data},
        {"hole after it reads zeros", off_t(data.size()), 4, std::string(4, '\0')},
        {"far offset", far, 3, "XYZ"},
        {"across the end", far + 1, 10, "YZ"},
        {"at the end", far + 3, 10, ""},
        {"past the end", far + 1000, 10, ""},
        {"nothing wanted", 5, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string got(c.want, '#');
        errno = EINVAL;
        const size_t n = vx::pread_full(fd.get(), got.data(), c.want, c.off);
        EXPECT_EQ(got.substr(0, n), c.expect);
        if (n < c.want) {
            EXPECT_EQ(errno, 0) << "end of file reports errno 0";
        }
        EXPECT_EQ(lseek(fd.get(), 0, SEEK_CUR), 0);
    }
}

TEST(FdIo, PwriteFullGoesOnAfterAShortWriteAndReportsTheError)
{
    // Under a file-size limit the first pwrite stops at the limit (a short write); the next one
    // fails with EFBIG. The limit is set in a child, so the test process keeps its own.
    vxtest::TempDir dir;
    const std::string path = dir.file("limited");
    const std::string data = pattern(10000);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {
            4196, 4196
        };
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(10);
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) _exit(11);
        if (!vx::pwrite_full(fd, data.data(), 96, 4100)) _exit(12);  // fits exactly
        errno = 0;
        if (vx::pwrite_full(fd, data.data(), data.size(), 0)) _exit(13);
        if (errno != EFBIG) _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(vx::waitpid_retry(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string written = vxtest::read_file(path);
    ASSERT_EQ(written.size(), 4196u);
    EXPECT_EQ(written, data.substr(0, 4196)) << "the bytes up to the limit were written";
}

TEST(FdIo, UniqueFdClosesOnceAndMovesOwnership)
{
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    close(p[1]);
    const int fd = p[0];
    {
        vx::UniqueFd a(fd);
        vx::UniqueFd b(std::move(a));
        EXPECT_FALSE(a.valid());
        EXPECT_EQ(b.get(), fd);
        vx::UniqueFd c;
        c = std::move(b);
        EXPECT_EQ(c.get(), fd);
        c.reset(fd);  // taking the same descriptor again must not close it
        EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC);
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "closed when the owner went away";
    EXPECT_EQ(errno, EBADF);

    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    close(p[1]);
    {
        vx::UniqueFd a(p[0]);
        EXPECT_EQ(a.release(), p[0]);
    }
    EXPECT_EQ(fcntl(p[0], F_GETFD), FD_CLOEXEC) << "released, so not closed";
    close(p[0]);
}

TEST(FdIo, OpenRegularRefusesEveryOtherKindOfFile)
{
    vxtest::TempDir dir;
    const std::string file = dir.path() + "/a.txt";
    vxtest::write_file(file, "abc");
    const std::string fifo = dir.path() + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.path() + "/link";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);

    struct Case {
        std::string path;
        int err;  // 0: opened
    };
    const Case cases[] = {
        {file, 0},
        {link, 0},  // a link to a file is that file
        {dir.path(), EISDIR},
        {fifo, EINVAL},  // without a writer: refused, not waited for
        {"/dev/null", EINVAL},
        {dir.path() + "/missing", ENOENT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        struct stat st {};
        errno = 0;
        vx::UniqueFd fd = vx::open_regular(c.path, &st);
        if (c.err != 0) {
            EXPECT_FALSE(fd.valid());
            EXPECT_EQ(errno, c.err);
            continue;
        }
        ASSERT_TRUE(fd.valid());
        EXPECT_EQ(st.st_size, 3);
        EXPECT_EQ(fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0) << "reads block again";
        EXPECT_EQ(fcntl(fd.get(), F_GETFD), FD_CLOEXEC);
        char buf[8];
        EXPECT_EQ(vx::read_full(fd.get(), buf, sizeof buf), 3u);
    }
}
