#include "platform/atomicwrite.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/fdio.h"

namespace vx {

namespace {

bool set_error(std::string *error, const std::string &what, int err)
{
    if (error) *error = what + ": " + std::strerror(err);
    errno = err;
    return false;
}

std::string folder_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void sync_folder(const std::string &dir)
{
    // A rename survives a crash only once its folder is synced.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

bool same_time(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Why a file of the same inode in this state is not the one of `id` any more; empty when it is.
std::string state_change(off_t size, const struct timespec &mtime, const struct timespec &ctime,
                         const FileIdentity &id)
{
    if (size != id.size)
        return "another program wrote it (" + std::to_string(size) + " bytes, read with " +
               std::to_string(id.size) + ")";
    if (!same_time(mtime, id.mtime))
        return "another program wrote it (its modification time changed)";
    // Whatever moved it (a write that put the modification time back, a new mode, another
    // link), the file is no longer as it was read: a new mode may come with new content, as
    // from a copy that keeps mode and times.
    if (!same_time(ctime, id.ctime))
        return "another program changed it (its status-change time changed)";
    return "";
}

std::string state_change(const struct stat &st, const FileIdentity &id)
{
    return state_change(st.st_size, st.st_mtim, st.st_ctim, id);
}

bool same_state(const struct stat &st, const FileIdentity &id)
{
    return state_change(st, id).empty();
}

// overlayfs, whose first open for writing copies a lower layer's file up to a new inode.
constexpr long kOverlayfsMagic = 0x794c7630;

// `after`, the file open at `fd`, is the copy that opening `before` for writing made: an
// overlayfs copy-up, which keeps the kind, size, modification time and mode.
bool copied_up(int fd, const struct stat &before, const struct stat &after)
{
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == kOverlayfsMagic &&
           S_ISREG(after.st_mode) && after.st_size == before.st_size &&
           same_time(after.st_mtim, before.st_mtim) &&
           (after.st_mode & 07777) == (before.st_mode & 07777);
}

bool changed_since_read(std::string *error, const std::string &path, const std::string &how)
{
    if (error) *error = path + " changed since it was read: " + how;
    errno = ESTALE;
    return false;
}

}  // namespace

bool capture_identity(const std::string &path, int fd, FileIdentity &id, std::string *error)
{
    id = FileIdentity{};
    struct stat lst {
    }, st{};
    if (::lstat(path.c_str(), &lst) != 0 ||
        (fd >= 0 ? ::fstat(fd, &st) : ::stat(path.c_str(), &st)) != 0)
        return set_error(error, "cannot read " + path, errno);
    id.known = true;
    id.link = S_ISLNK(lst.st_mode);
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.ctime = st.st_ctim;
    id.mode = st.st_mode & 07777;
    return true;
}

bool check_identity(const std::string &path, const FileIdentity &id, std::string *error)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return changed_since_read(error, path, "it is gone");
        return set_error(error, "cannot read " + path, errno);
    }
    if (S_ISLNK(st.st_mode)) {
        if (!id.link) return changed_since_read(error, path, "it is a symbolic link now");
        if (::stat(path.c_str(), &st) != 0)
            return changed_since_read(error, path, "the link leads nowhere now");
    }
    if (st.st_dev != id.dev || st.st_ino != id.ino)
        return changed_since_read(error, path, "it is another file now");
    const std::string how = state_change(st, id);
    if (!how.empty()) return changed_since_read(error, path, how);
    return true;
}

bool same_identity(const std::string &path, const FileIdentity &read, const FileIdentity &now,
                   std::string *error)
{
    if (!read.known || !now.known) return changed_since_read(error, path, "it could not be read");
    if (now.link && !read.link) return changed_since_read(error, path, "it is a symbolic link now");
    if (now.dev != read.dev || now.ino != read.ino)
        return changed_since_read(error, path, "it is another file now");
    const std::string how = state_change(now.size, now.mtime, now.ctime, read);
    if (!how.empty()) return changed_since_read(error, path, how);
    return true;
}

bool refresh_identity(const std::string &path, FileIdentity &id, std::string *error)
{
    FileIdentity now;
    if (!capture_identity(path, -1, now, error)) return false;
    // On overlayfs the program's own rename copies a lower layer's file up to a new inode.
    struct statfs fs {};
    const bool moved = now.dev != id.dev || now.ino != id.ino;
    const bool copiedup = moved && ::statfs(path.c_str(), &fs) == 0 &&
                          static_cast<long>(fs.f_type) == kOverlayfsMagic && now.mode == id.mode;
    if (!id.known || (moved && !copiedup) || now.size != id.size || !same_time(now.mtime, id.mtime))
        return changed_since_read(error, path, "it is another file now");
    id = now;
    return true;
}

bool resolve_replaceable(const std::string &path, bool mustexist, std::string &resolved,
                         struct stat &st, bool &exists, std::string *error)
{
    resolved = path;
    exists = false;
    if (path.empty()) return set_error(error, "cannot write a file without name", ENOENT);
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT && !mustexist) return true;
        return set_error(error, "cannot read " + path, errno);
    }
    if (S_ISLNK(st.st_mode)) {
        char *real = ::realpath(path.c_str(), nullptr);
        if (!real) return set_error(error, "cannot follow the link " + path, errno);
        resolved = real;
        std::free(real);
        if (::stat(resolved.c_str(), &st) != 0)
            return set_error(error, "cannot read " + resolved, errno);
    }
    if (!S_ISREG(st.st_mode)) return set_error(error, resolved + " is not a regular file", EINVAL);
    // Read-only: no right to write it, or no write permission bit at all (which the
    // superuser's access check would overlook).
    if (::access(resolved.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)
        return set_error(error, "cannot write " + resolved, EACCES);
    exists = true;
    return true;
}

FileReplacement::~FileReplacement() { discard(); }

bool FileReplacement::fail(std::string *error, const std::string &what, int err)
{
    errno_ = err;
    return set_error(error, what, err);
}

bool FileReplacement::still_expected(std::string *error)
{
    if (!expected_.known) return true;
    // The path, and the file a link of it led to when the replacement began (the one that
    // would be replaced): both must still be the file that was read.
    struct stat st {};
    bool ok = check_identity(path_, expected_, error);
    if (ok && (::lstat(target_.c_str(), &st) != 0 || S_ISLNK(st.st_mode) ||
               st.st_dev != expected_.dev || st.st_ino != expected_.ino))
        ok = changed_since_read(error, path_, "it is another file now");
    if (!ok) {
        errno_ = errno;
        changed_ = errno_ == ESTALE;
    }
    return ok;
}

bool FileReplacement::begin(const std::string &path, std::string *error, bool mustexist,
                            mode_t newmode, const TempNamer &namer, const FileIdentity *expected)
{
    discard();
    errno_ = 0;
    changed_ = false;
    written_ = FileIdentity{};
    newmode_ = newmode;
    path_ = path;
    expected_ = expected ? *expected : FileIdentity{};
    if (expected_.known && !check_identity(path, expected_, error)) {
        errno_ = errno;
        changed_ = errno_ == ESTALE;
        return false;
    }
    if (!resolve_replaceable(path, mustexist, target_, st_, exists_, error)) {
        errno_ = errno;
        return false;
    }
    if (!still_expected(error)) return false;
    const std::string dir = folder_of(target_);
    const size_t slash = target_.rfind('/');
    const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    std::string temp = namer ? namer(target_)
                             : (dir == "/" ? "" : dir) + "/." + name + ".tmp-XXXXXX";
    int fd = namer ? ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                   : ::mkostemp(temp.data(), O_CLOEXEC);  // O_CREAT | O_EXCL: never follows a link
    if (fd < 0) return fail(error, "cannot create the temporary file " + temp, errno);
    fd_ = fd;
    temp_ = temp;
    if (exists_) {
        // Owner first: a change of owner clears the set-id bits that the mode then restores.
        if (::fchown(fd_, st_.st_uid, st_.st_gid) != 0) {
        }
    }
    if (::fchmod(fd_, exists_ ? (st_.st_mode & 07777) : newmode_) != 0) {
        int e = errno;
        discard();
        return fail(error, "cannot set the permissions of " + temp, e);
    }
    return true;
}

bool FileReplacement::write(const void *data, size_t n, std::string *error)
{
    if (fd_ < 0) return fail(error, "cannot write " + target_, EBADF);
    if (!write_full(fd_, data, n)) return fail(error, "cannot write " + temp_, errno);
    return true;
}

bool FileReplacement::commit(std::string *error)
{
    if (fd_ < 0) return fail(error, "cannot write " + target_, EBADF);
    if (::fsync(fd_) != 0) {
        int e = errno;
        discard();
        return fail(error, "cannot write " + temp_, e);
    }
    // The link count as it is now: a link made since begin() must see the content too.
    struct stat now {};
    if (exists_ && ::stat(target_.c_str(), &now) == 0 && now.st_dev == st_.st_dev &&
        now.st_ino == st_.st_ino && now.st_nlink > 1) {
        if (!still_expected(error)) return refuse_changed();
        return copy_into_original(error, now);
    }
    struct stat mine {};
    if (::fstat(fd_, &mine) != 0) {
        int e = errno;
        discard();
        return fail(error, "cannot write " + temp_, e);
    }
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        int e = errno;
        discard();
        return fail(error, "cannot write " + temp_, e);
    }
    // As late as possible: what is left until the rename is the system call itself.
    if (!still_expected(error)) return refuse_changed();
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        int e = errno;
        discard();
        return fail(error, "cannot replace " + target_, e);
    }
    temp_.clear();
    sync_folder(folder_of(target_));
    take_written(mine);
    return true;
}

void FileReplacement::take_written(const struct stat &mine)
{
    // The path as it is now must show the very content written (the rename may have moved
    // the status-change time, nothing else).
    FileIdentity now;
    if (capture_identity(path_, -1, now, nullptr) && now.dev == mine.st_dev &&
        now.ino == mine.st_ino && now.size == mine.st_size && same_time(now.mtime, mine.st_mtim))
        written_ = now;
}

bool FileReplacement::copy_into_original(std::string *error, const struct stat &before)
{
    int out = ::open(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (out < 0) {
        int e = errno;
        discard();
        return fail(error, "cannot write " + target_, e);
    }
    struct stat ost {
    }, tst{};
    const bool stated = ::fstat(out, &ost) == 0 && ::fstat(fd_, &tst) == 0;
    // Opened for writing, a file of an overlay's lower layer is copied up to a new inode.
    const bool copy = stated && (ost.st_dev != st_.st_dev || ost.st_ino != st_.st_ino);
    if (!stated || (copy && !copied_up(out, before, ost))) {
        ::close(out);
        discard();
        return fail(error, target_ + " changed while it was written", EAGAIN);
    }
    // The file as it is open now, right before its content is replaced (a copy-up has a new
    // status-change time of its own; its size and modification time are compared above with
    // the state checked last).
    if (expected_.known && !copy && !same_state(ost, expected_)) {
        ::close(out);
        changed_since_read(error, path_, "another program wrote it");
        changed_ = true;
        errno_ = ESTALE;
        return refuse_changed();
    }
    const off_t newsize = tst.st_size;
    struct stat mine {};
    // Room for a larger content first, while the original is still untouched.
    if (newsize > ost.st_size) {
        int r = ::fallocate(out, FALLOC_FL_KEEP_SIZE, 0, newsize);
        if (r != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
            int e = errno;
            ::close(out);
            discard();
            return fail(error, "cannot write " + target_, e);
        }
    }
    // The last step: from here on a failure keeps the new content in the temporary file.
    std::vector<char> buf(1 << 20);
    bool ok = true;
    int e = 0;
    for (off_t at = 0; ok && at < newsize;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(off_t(buf.size()), newsize - at));
        const size_t n = pread_full(fd_, buf.data(), want, at);
        if (n < want) {
            // The temporary file ended early (errno 0) or could not be read.
            ok = false;
            e = errno != 0 ? errno : EIO;
            break;
        }
        if (!pwrite_full(out, buf.data(), n, at)) {
            ok = false;
            e = errno;
            break;
        }
        at += static_cast<off_t>(n);
    }
    if (ok && ::ftruncate(out, newsize) != 0) ok = false, e = errno;
    if (ok && ::fsync(out) != 0) ok = false, e = errno;
    const bool mineknown = ok && ::fstat(out, &mine) == 0;
    if (::close(out) != 0 && ok) ok = false, e = errno;
    if (!ok) {
        ::close(fd_);
        fd_ = -1;
        std::string kept = temp_;
        temp_.clear();
        return fail(error, "cannot write " + target_ + " (the new content is in " + kept + ")", e);
    }
    discard();
    if (mineknown) take_written(mine);
    return true;
}

bool FileReplacement::refuse_changed()
{
    // The reason is already given; the temporary file goes, the file stays as it is.
    const int e = errno_;
    discard();
    errno = e;
    return false;
}

void FileReplacement::discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

bool write_file_atomic(const std::string &path, std::string_view bytes, std::string *error,
                       mode_t newmode)
{
    FileReplacement r;
    return r.begin(path, error, false, newmode) && r.write(bytes.data(), bytes.size(), error) &&
           r.commit(error);
}

}  // namespace vx
