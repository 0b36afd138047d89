// Faults of a write into a file's own inode, for the tests that make them: a small tmpfs of the
// test's own that can be filled up at a named step of the replacement, a reservation call that
// answers EOPNOTSUPP (as on bindfs and many FUSE file systems), an I/O error after the first
// bytes of the file were written, another program's write at a named step, and a time change
// that is refused or ignored. Seams restores every seam it may have set.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/atomicwrite.h"
#include "platform/termination.h"
#include "tests/support/testutil.h"

namespace vxtest {

// A tmpfs of its own, small enough to fill (the superuser only: ok() is false otherwise).
class SmallTmpfs {
public:
    explicit SmallTmpfs(const char *size = "4m")
    {
        dir_ = top_.file("fs");
        ::mkdir(dir_.c_str(), 0755);
        mounted_ = geteuid() == 0 && ::mount("vxtest", dir_.c_str(), "tmpfs", 0,
                                             (std::string("size=") + size).c_str()) == 0;
    }
    ~SmallTmpfs()
    {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;
    bool ok() const { return mounted_; }
    std::string file(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &path() const { return dir_; }
    // The path of the entry of `entries` (names in this file system) that is neither `name` nor
    // `link`: the file a write cut short kept the whole new content in. Empty when there is none.
    std::string kept_file(const std::vector<std::string> &entries, const std::string &name,
                          const std::string &link) const
    {
        std::string kept;
        for (const std::string &n : entries)
            if (n != name && n != link) kept = file(n);
        return kept;
    }

private:
    TempDir top_;
    std::string dir_;
    bool mounted_ = false;
};

namespace inplace {

// The file that fill_up() makes (and the test removes afterwards).
inline std::string filler;
// The old file's size, for io_error_after_first_byte.
inline off_t old_size = 0;

// Takes all the room that is left on the file system of `filler`.
inline void fill_up()
{
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    std::vector<char> block(4096, 'x');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0) ::close(fd);
}

// For termination_internal::atpoint: fills the file system up once the temporary file is
// complete.
inline void fill_up_when_temp_written(const char *name)
{
    if (std::strcmp(name, "replace-temp-written") == 0) fill_up();
}

inline int no_fallocate(int, int, off_t, off_t)
{
    errno = EOPNOTSUPP;
    return -1;
}

// For atomicwrite_internal::pwritecall: the write at offset 0 gets half its bytes through, the
// next one into the old content (below old_size) fails with EIO.
inline ssize_t io_error_after_first_byte(int fd, const void *buf, size_t n, off_t at)
{
    if (at == 0) return ::pwrite(fd, buf, std::max<size_t>(n / 2, 1), at);
    if (at < old_size) {
        errno = EIO;
        return -1;
    }
    return ::pwrite(fd, buf, n, at);
}

// Another program's write of 16 bytes at `other_at` of the file `other_path`, with its
// modification time put back when `other_keeps_time` (as a tagger that keeps the file's time
// does), once, at the first step the seams below are set to.
inline std::string other_path;
inline off_t other_at = 0;
inline bool other_keeps_time = false;
inline bool other_done = false;
inline const char other_bytes[] = "OTHERPROGRAM....";

inline void other_program_writes()
{
    if (other_done) return;
    other_done = true;
    struct stat st {};
    ::stat(other_path.c_str(), &st);
    const int fd = ::open(other_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)!::pwrite(fd, other_bytes, 16, other_at);
    if (other_keeps_time) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(fd, times);
    }
    ::close(fd);
}

// For atomicwrite_internal::beforeroom: the other program writes once the file is open for the
// write and found as read.
inline void other_program_before_room(const std::string &) { other_program_writes(); }

// For atomicwrite_internal::fallocatecall: the other program writes while room is reserved.
inline int other_program_while_reserving(int fd, int mode, off_t offset, off_t len)
{
    other_program_writes();
    return ::fallocate(fd, mode, offset, len);
}

// For atomicwrite_internal::pwritecall: the other program writes right before the first write
// past the old end (the tail that makes room).
inline ssize_t other_program_while_tail_written(int fd, const void *buf, size_t n, off_t at)
{
    if (at >= old_size) other_program_writes();
    return ::pwrite(fd, buf, n, at);
}

// Another program acting in the room a growing write made, right when the write of the tail
// past the old end returns: it appends 16 bytes (a download or a recorder going on), writes the
// file's old content back over it (O_TRUNC, `other_old`, its modification time `other_mtime`
// put back: a restore or sync tool writing the version it has), or writes 16 bytes over the
// start of the tail just written. It is a child process of its own, waited for.
enum class InRoom { append, rewrite, overwrite };
inline InRoom in_room = InRoom::append;
inline std::string other_old;
inline struct timespec other_mtime {};

inline void other_program_in_room(off_t tailat)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only system calls here: the child of a program with threads.
        const int flags = in_room == InRoom::append    ? O_WRONLY | O_APPEND
                          : in_room == InRoom::rewrite ? O_WRONLY | O_TRUNC
                                                       : O_WRONLY;
        const int fd = ::open(other_path.c_str(), flags | O_CLOEXEC);
        if (fd < 0) ::_exit(1);
        bool ok = true;
        if (in_room == InRoom::append) ok = ::write(fd, other_bytes, 16) == 16;
        if (in_room == InRoom::overwrite) ok = ::pwrite(fd, other_bytes, 16, tailat) == 16;
        if (in_room == InRoom::rewrite) {
            ok = ::pwrite(fd, other_old.data(), other_old.size(), 0) ==
                 static_cast<ssize_t>(other_old.size());
            const struct timespec times[2] = {{0, UTIME_OMIT}, other_mtime};
            ok = ok && ::futimens(fd, times) == 0;
        }
        ::_exit(ok && ::close(fd) == 0 ? 0 : 1);
    }
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    other_done = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// For atomicwrite_internal::pwritecall: the other program acts (other_program_in_room) once the
// first write past the old end (old_size) has returned.
inline ssize_t other_program_when_tail_written(int fd, const void *buf, size_t n, off_t at)
{
    const ssize_t w = ::pwrite(fd, buf, n, at);
    if (w >= 16 && at >= old_size && !other_done) other_program_in_room(at);
    return w;
}

// For atomicwrite_internal::pwritecall: the other program acts (other_program_in_room) once the
// first write of the new content's start (offset 0) has returned, past the last look.
inline ssize_t other_program_when_first_block_written(int fd, const void *buf, size_t n, off_t at)
{
    const ssize_t w = ::pwrite(fd, buf, n, at);
    if (w > 0 && at == 0 && !other_done) other_program_in_room(0);
    return w;
}

// For atomicwrite_internal::futimenscall: a time change that is answered with success and
// changes nothing (bindfs for the superuser), or refused (a user who is not the owner).
inline int futimens_ignored(int, const struct timespec[2]) { return 0; }
inline int futimens_refused(int, const struct timespec[2])
{
    errno = EPERM;
    return -1;
}

}  // namespace inplace

struct Seams {
    Seams() = default;
    Seams(const Seams &) = delete;
    Seams &operator=(const Seams &) = delete;
    ~Seams()
    {
        vx::atomicwrite_internal::fallocatecall = ::fallocate;
        vx::atomicwrite_internal::pwritecall = ::pwrite;
        vx::atomicwrite_internal::beforelastlook = nullptr;
        vx::atomicwrite_internal::beforeroom = nullptr;
        vx::atomicwrite_internal::aftertaillook = nullptr;
        vx::atomicwrite_internal::aftertailwrite = nullptr;
        vx::atomicwrite_internal::futimenscall = ::futimens;
        vx::termination_internal::atpoint = nullptr;
    }
};

}  // namespace vxtest
