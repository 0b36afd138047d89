/*
 * Wraps POSIX descriptor calls so callers get whole transfers and retries after signals.
 * read_full, write_full, pread_full and pwrite_full each pass a one-call lambda to transfer_all,
 * which loops until the count is met, end of file or an error; write_all turns a stalled write
 * into EIO. open_regular hands back a UniqueFd only for a regular file.
 */
#include "platform/fdio.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vx {

namespace {

// Calls io(pointer, count, bytes done so far) until n bytes are moved, end of file (a reader's
// io returns 0: errno 0) or an error other than EINTR. Returns the bytes moved.
template <class Ptr, class Io> size_t transfer_all(Ptr buf, size_t n, Io io)
{
    size_t done = 0;
    while (done < n) {
        ssize_t r = io(buf + done, n - done, done);
        if (r < 0) {
            if (errno == EINTR) continue;
            return done;
        }
        if (r == 0) {
            // Clearing errno lets read_full callers tell end of file (errno 0) from an error when
            // fewer than n bytes come back.
            errno = 0;
            return done;
        }
        done += static_cast<size_t>(r);
    }
    return done;
}

// transfer_all for a writer: a write that makes no progress is an error (EIO).
template <class Io> bool write_all(const void *buf, size_t n, Io io)
{
    if (transfer_all(static_cast<const char *>(buf), n, io) == n) return true;
    // A write returning 0 leaves errno 0 after transfer_all, so without this the caller would get
    // false with no error set.
    if (errno == 0) errno = EIO;
    return false;
}

}  // namespace

void UniqueFd::reset(int fd)
{
    // Skipping close when fd is the held one keeps reset(get()) from owning a closed descriptor.
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

ssize_t read_retry(int fd, void *buf, size_t n)
{
    for (;;) {
        ssize_t r = ::read(fd, buf, n);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

size_t read_full(int fd, void *buf, size_t n)
{
    return transfer_all(static_cast<char *>(buf), n,
                        [fd](char *p, size_t k, size_t) { return ::read(fd, p, k); });
}

bool write_full(int fd, const void *buf, size_t n)
{
    return write_all(buf, n, [fd](const char *p, size_t k, size_t) { return ::write(fd, p, k); });
}

size_t pread_full(int fd, void *buf, size_t n, off_t off)
{
    return transfer_all(static_cast<char *>(buf), n, [fd, off](char *p, size_t k, size_t done) {
        // pread leaves the position alone, so each call adds done: a 10-byte read at 100 that
        // returns 4 resumes at 104 for 6.
        return ::pread(fd, p, k, off + static_cast<off_t>(done));
    });
}

bool pwrite_full(int fd, const void *buf, size_t n, off_t off)
{
    return write_all(buf, n, [fd, off](const char *p, size_t k, size_t done) {
        return ::pwrite(fd, p, k, off + static_cast<off_t>(done));
    });
}

UniqueFd open_regular(const std::string &path, struct stat *st)
{
    // O_NONBLOCK keeps open from waiting on a FIFO; it is cleared below once the file proves
    // regular.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return fd;
    struct stat own {};
    struct stat &s = st ? *st : own;
    if (::fstat(fd.get(), &s) != 0) return UniqueFd();
    if (!S_ISREG(s.st_mode)) {
        errno = S_ISDIR(s.st_mode) ? EISDIR : EINVAL;
        return UniqueFd();
    }
    int fl = ::fcntl(fd.get(), F_GETFL);
    // Restores blocking reads; if F_GETFL fails the flag stays set.
    if (fl >= 0) ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

pid_t waitpid_retry(pid_t pid, int *status, int options)
{
    for (;;) {
        pid_t r = ::waitpid(pid, status, options);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

}  // namespace vx
