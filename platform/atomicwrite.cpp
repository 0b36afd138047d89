#include "platform/atomicwrite.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx
{

namespace
{

bool fail(std::string *error, const std::string &what, int err)
{
    if (error) *error = what + ": " + std::strerror(err);
    return false;
}

bool write_all(int fd, std::string_view bytes, int *err)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            *err = errno;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool write_file_atomic(const std::string &path, std::string_view bytes, std::string *error,
                       mode_t newmode)
{
    std::string target = path;
    struct stat st {
    };
    bool exists = false;
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            char buf[PATH_MAX];
            if (!::realpath(path.c_str(), buf)) return fail(error, "cannot resolve " + path, errno);
            target = buf;
            if (::stat(target.c_str(), &st) != 0)
                return fail(error, "cannot read " + target, errno);
        }
        if (!S_ISREG(st.st_mode)) return fail(error, target + " is not a regular file", EINVAL);
        exists = true;
    } else if (errno != ENOENT) {
        return fail(error, "cannot read " + path, errno);
    }

    const size_t slash = target.rfind('/');
    const std::string dir =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string tmp = (dir == "/" ? "" : dir) + "/." + base + ".tmp-XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC); // O_CREAT | O_EXCL: never follows a link
    if (fd < 0) return fail(error, "cannot create a temporary file in " + dir, errno);

    int err = 0;
    bool ok = write_all(fd, bytes, &err);
    if (ok && ::fchmod(fd, exists ? (st.st_mode & 07777) : newmode) != 0) ok = false, err = errno;
    if (ok && ::fsync(fd) != 0) ok = false, err = errno;
    if (::close(fd) != 0 && ok) ok = false, err = errno;
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        ::unlink(tmp.c_str());
        return fail(error, "cannot write " + target, err);
    }
    // The rename itself survives a crash only once the folder is synced.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

} // namespace vx
