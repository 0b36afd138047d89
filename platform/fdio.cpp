#include "platform/fdio.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace vx {

void UniqueFd::reset(int fd)
{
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
    char *p = static_cast<char *>(buf);
    size_t got = 0;
    while (got < n) {
        ssize_t r = read_retry(fd, p + got, n - got);
        if (r < 0) return got;
        if (r == 0) {
            errno = 0;
            return got;
        }
        got += static_cast<size_t>(r);
    }
    return got;
}

bool write_full(int fd, const void *buf, size_t n)
{
    const char *p = static_cast<const char *>(buf);
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, p + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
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
