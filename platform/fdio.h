// Plain descriptor I/O: an owning descriptor and read/write/pread/pwrite/waitpid calls that are
// retried when a signal interrupts them (EINTR).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace vx {

// Owns a file descriptor and closes it on destruction. Move-only; -1 means none.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives up ownership without closing.
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the held descriptor (if any) and takes fd.
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// One read(2), repeated while it is interrupted by a signal. Returns what read returns.
ssize_t read_retry(int fd, void *buf, size_t n);

// Reads until n bytes, end of file or an error. Returns the bytes read; when that is less than
// n, errno is 0 at end of file and the error otherwise.
size_t read_full(int fd, void *buf, size_t n);

// Writes all n bytes, going on after short writes and interruptions. False on an error (errno
// tells it; EIO if write made no progress).
bool write_full(int fd, const void *buf, size_t n);

// read_full and write_full at a file offset (pread(2), pwrite(2)): the descriptor's own position
// is neither used nor moved. Same results as above.
size_t pread_full(int fd, void *buf, size_t n, off_t off);
bool pwrite_full(int fd, const void *buf, size_t n, off_t off);

// Opens path for reading when it is a regular file; the open does not wait for the writer of a
// FIFO. *st (when given) receives the file's status. Otherwise no descriptor, with errno set:
// the error of open(2) or fstat(2), EISDIR for a folder, EINVAL for any other kind of file.
UniqueFd open_regular(const std::string &path, struct stat *st = nullptr);

// waitpid(2), repeated while it is interrupted by a signal.
pid_t waitpid_retry(pid_t pid, int *status, int options);

}  // namespace vx
