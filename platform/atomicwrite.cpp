#include "platform/atomicwrite.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include "platform/fdio.h"
#include "platform/fileattrs.h"
#include "platform/termination.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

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

}  // namespace

// A file's attributes as the file system has them now. statx with AT_STATX_FORCE_SYNC makes
// FUSE and NFS ask anew instead of handing out what they cached; elsewhere it costs nothing.

bool fresh_stat(int dirfd, const char *path, int flags, struct stat &st, bool *forced)
{
    struct statx sx {};
    if (forced) *forced = true;
    if (atomicwrite_internal::statxcall(dirfd, path, flags | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS,
                                        &sx) == 0) {
        st = {};
        st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        st.st_ino = sx.stx_ino;
        st.st_mode = sx.stx_mode;
        st.st_nlink = sx.stx_nlink;
        st.st_uid = sx.stx_uid;
        st.st_gid = sx.stx_gid;
        st.st_size = static_cast<off_t>(sx.stx_size);
        st.st_blksize = static_cast<blksize_t>(sx.stx_blksize);
        st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
        // A time the file system does not keep compares equal, as a plain stat's zero would.
        auto time = [&](unsigned int bit, const struct statx_timestamp &t) {
            return (sx.stx_mask & bit) ? timespec{t.tv_sec, static_cast<long>(t.tv_nsec)}
                                       : timespec{0, 0};
        };
        st.st_atim = time(STATX_ATIME, sx.stx_atime);
        st.st_mtim = time(STATX_MTIME, sx.stx_mtime);
        st.st_ctim = time(STATX_CTIME, sx.stx_ctime);
        return true;
    }
    if (errno != ENOSYS && errno != EINVAL && errno != EPERM && errno != EOPNOTSUPP) return false;
    if (forced) *forced = false;
    return ::fstatat(dirfd, path, &st, flags) == 0;
}

namespace {

bool fresh_lstat(const std::string &path, struct stat &st)
{
    return vx::fresh_stat(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, st);
}

bool fresh_stat(const std::string &path, struct stat &st)
{
    return vx::fresh_stat(AT_FDCWD, path.c_str(), 0, st);
}

bool fresh_fstat(int fd, struct stat &st) { return vx::fresh_stat(fd, "", AT_EMPTY_PATH, st); }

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
    if (!id.ctimeopen && !same_time(ctime, id.ctime))
        return "another program changed it (its status-change time changed)";
    return "";
}

// A new mode is a change as well, also where no status-change time shows it (sshfs).
std::string state_change(const struct stat &st, const FileIdentity &id)
{
    std::string how = state_change(st.st_size, st.st_mtim, st.st_ctim, id);
    if (how.empty() && (st.st_mode & 07777) != id.mode) how = "another program changed its mode";
    return how;
}

bool same_state(const struct stat &st, const FileIdentity &id)
{
    return state_change(st, id).empty();
}

// overlayfs, whose first open for writing copies a lower layer's file up.
constexpr long kOverlayfsMagic = 0x794c7630;

bool on_overlay(int fd)
{
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == kOverlayfsMagic;
}

// File systems that hand out cached attributes for a while after a change: FUSE, NFS, SMB.
bool caches_attributes(const std::string &path)
{
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x65735546UL:  // FUSE
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
        return true;
    default: return false;
    }
}

// Two looks at one file that agree: the same inode, size and times.
bool same_look(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           same_time(a.st_mtim, b.st_mtim) && same_time(a.st_ctim, b.st_ctim);
}

FileIdentity identity_of(const struct stat &st, bool link)
{
    FileIdentity id;
    id.known = true;
    id.link = link;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.ctime = st.st_ctim;
    id.mode = st.st_mode & 07777;
    return id;
}

bool changed_since_read(std::string *error, const std::string &path, const std::string &how)
{
    if (error) *error = path + " changed since it was read: " + how;
    errno = ESTALE;
    return false;
}

}  // namespace

namespace atomicwrite_internal {
int (*statxcall)(int, const char *, int, unsigned int, struct statx *) = ::statx;
int (*fallocatecall)(int, int, off_t, off_t) = ::fallocate;
ssize_t (*pwritecall)(int, const void *, size_t, off_t) = ::pwrite;
void (*beforelastlook)(const std::string &) = nullptr;
void (*beforeroom)(const std::string &) = nullptr;
void (*aftertaillook)(const std::string &) = nullptr;
void (*aftertailwrite)(const std::string &) = nullptr;
int (*futimenscall)(int, const struct timespec[2]) = ::futimens;
}  // namespace atomicwrite_internal

namespace {

// XXH3-128 of the first `size` bytes of the file open at `fd`. False with errno on a read
// error, or with errno 0 when the file ended before.
bool hash_content(int fd, off_t size, uint64_t &low, uint64_t &high)
{
    std::vector<char> buf(static_cast<size_t>(std::clamp<off_t>(size, 1, off_t(1) << 20)));
    XXH3_state_t state;
    XXH3_128bits_reset(&state);
    for (off_t at = 0; at < size;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(off_t(buf.size()), size - at));
        errno = 0;
        const size_t n = pread_full(fd, buf.data(), want, at);
        if (n < want) return false;
        XXH3_128bits_update(&state, buf.data(), n);
        at += static_cast<off_t>(n);
    }
    const XXH128_hash_t h = XXH3_128bits_digest(&state);
    low = h.low64;
    high = h.high64;
    return true;
}

// Waits until the clock that file times are taken from has passed `t` (a few milliseconds at
// most): a change of the file from then on shows a later status-change time than `t`, also one
// within the clock tick of the write that gave the file that time. A time further ahead (another
// machine's clock) is not waited for.
void wait_past(const struct timespec &t)
{
    for (int i = 0; i < 40; ++i) {
        struct timespec now {};
        if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return;
        if (now.tv_sec > t.tv_sec || (now.tv_sec == t.tv_sec && now.tv_nsec > t.tv_nsec)) return;
        const struct timespec pause {
            0, 1000000
        };
        ::nanosleep(&pause, nullptr);
    }
}

// Whether the bytes [from, to) of the file open at `look` are those of the file open at `own` at
// the same offsets, as the file system has them: the pages the kernel keeps of `look` from there
// on are dropped first (a FUSE or network mount may otherwise answer from pages another
// program's write on the server never reached). 1: the same; 0: not (also when `look` ends
// before `to`); -1: a read error, errno set.
int same_range(int look, int own, off_t from, off_t to)
{
    const long page = ::sysconf(_SC_PAGESIZE);
    ::posix_fadvise(look, page > 0 ? from - from % page : 0, 0, POSIX_FADV_DONTNEED);
    std::vector<char> a(static_cast<size_t>(std::clamp<off_t>(to - from, 1, off_t(1) << 20))),
        b(a.size());
    for (off_t at = from; at < to;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(off_t(a.size()), to - at));
        errno = 0;
        if (pread_full(own, b.data(), want, at) < want) {
            if (errno == 0) errno = EIO;
            return -1;
        }
        errno = 0;
        if (pread_full(look, a.data(), want, at) < want) return errno != 0 ? -1 : 0;
        if (std::memcmp(a.data(), b.data(), want) != 0) return 0;
        at += static_cast<off_t>(want);
    }
    return 1;
}

// What became of the room a write made past a file's old end, given back after a refusal or a
// failure (cut_back): the file has its old size again (back); it is left as it is, with nothing
// known to be another program's (kept); or something past the old end is not the write's own,
// and the file is left as it is, that included (foreign).
enum class Room { back, kept, foreign };

// The file open at `out` back at its own size `oldsize` after a refusal or a failure to make
// room for `newsize` bytes, which also gives back what was reserved past its end: only while
// every byte past the old end is still this write's own: a size this write may have given it
// (another program that made it larger owns what lies past the new end), and, where the file can
// be read (`look`, else -1), the bytes there as the temporary file `own` holds them (another
// program's write into the room stays). Only when this write left something there (a cut moves
// the file's times): more than the size, or more blocks than `blocks` (-1: not known) it had
// before.
Room cut_back(int out, int look, int own, off_t oldsize, off_t newsize, blkcnt_t blocks)
{
    struct stat st {};
    if (newsize <= oldsize || !fresh_fstat(out, st) || st.st_size < oldsize) return Room::kept;
    if (st.st_size > newsize) return Room::foreign;
    if (st.st_size > oldsize && look >= 0) {
        const int same = same_range(look, own, oldsize, st.st_size);
        if (same < 0) return Room::kept;
        if (same == 0) return Room::foreign;
    }
    const bool cut = st.st_size != oldsize || blocks < 0 || st.st_blocks > blocks;
    return !cut || ::ftruncate(out, oldsize) == 0 ? Room::back : Room::kept;
}

// The modification time `mtime` (the one read) put back after this write's own cut or room step
// (a write or a reservation moves it even when it fails with nothing written), so that the file
// looks to every program as before: only the status-change time moves, which nothing can set.
// Where it cannot be set (EPERM for a user who is not the owner; bindfs may answer success and
// change nothing), it stays as it is.
void time_back(int out, const struct timespec &mtime)
{
    struct stat st {};
    if (fresh_fstat(out, st) && same_time(st.st_mtim, mtime)) return;
    const struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
    if (atomicwrite_internal::futimenscall(out, times) == 0) ::fsync(out);
}

}  // namespace

bool capture_identity(const std::string &path, int fd, FileIdentity &id, std::string *error)
{
    id = FileIdentity{};
    struct stat lst {
    }, st{};
    if (!fresh_lstat(path, lst) || !(fd >= 0 ? fresh_fstat(fd, st) : fresh_stat(path, st)))
        return set_error(error, "cannot read " + path, errno);
    id = identity_of(st, S_ISLNK(lst.st_mode));
    return true;
}

bool check_identity(const std::string &path, const FileIdentity &id, std::string *error)
{
    struct stat st {};
    if (!fresh_lstat(path, st)) {
        if (errno == ENOENT) return changed_since_read(error, path, "it is gone");
        return set_error(error, "cannot read " + path, errno);
    }
    if (S_ISLNK(st.st_mode)) {
        if (!id.link) return changed_since_read(error, path, "it is a symbolic link now");
        if (!fresh_stat(path, st))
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
    std::string how = state_change(now.size, now.mtime, now.ctime, read);
    if (how.empty() && now.mode != read.mode) how = "another program changed its mode";
    if (!how.empty()) return changed_since_read(error, path, how);
    return true;
}

HeldFile::~HeldFile()
{
    if (fd_ >= 0) ::close(fd_);
}

bool HeldFile::hold(const std::string &path, const FileIdentity &id, std::string *error)
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!id.known) return changed_since_read(error, path, "it could not be read");
    if (!check_identity(path, id, error)) return false;
    // O_PATH: no open of the file itself (no copy-up, no FUSE open, no read right needed).
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return set_error(error, "cannot read " + path, errno);
    struct stat st {};
    if (!fresh_fstat(fd, st) || st.st_dev != id.dev || st.st_ino != id.ino || !same_state(st, id)) {
        ::close(fd);
        return changed_since_read(error, path, "it is another file now");
    }
    fd_ = fd;
    return true;
}

bool refresh_identity(const std::string &path, const HeldFile &held, FileIdentity &id,
                      std::string *error, const struct stat *ownlink)
{
    if (!id.known) return changed_since_read(error, path, "it could not be read");
    FileIdentity now;
    struct stat lst {
    }, st{};
    bool forced = true;
    if (!fresh_lstat(path, lst) || !fresh_stat(AT_FDCWD, path.c_str(), 0, st, &forced))
        return set_error(error, "cannot read " + path, errno);
    now = identity_of(st, S_ISLNK(lst.st_mode));
    // A rename changes none of these.
    if (now.size != id.size || !same_time(now.mtime, id.mtime))
        return changed_since_read(error, path, state_change(now.size, now.mtime, id.ctime, id));
    if (now.mode != id.mode)
        return changed_since_read(error, path, "another program changed its mode");
    // A new inode only as the overlayfs copy-up of the held file, which the held open then
    // shows, or as the entry the program's own link made (which had the size, time and mode
    // read); a file another program put at the path is another one, whatever its size and
    // times. (The held open is asked only for the copy-up: on FUSE, the file system may no
    // longer find a file by a name the rename took away.)
    if (now.dev != id.dev || now.ino != id.ino) {
        const bool ownentry = ownlink && !S_ISLNK(lst.st_mode) && now.dev == ownlink->st_dev &&
                              now.ino == ownlink->st_ino && ownlink->st_size == id.size &&
                              same_time(ownlink->st_mtim, id.mtime) &&
                              (ownlink->st_mode & 07777) == id.mode;
        struct stat h {};
        if (!ownentry && (!held.held() || !on_overlay(held.fd()) || !fresh_fstat(held.fd(), h) ||
                          now.dev != h.st_dev || now.ino != h.st_ino || now.size != h.st_size ||
                          !same_time(now.mtime, h.st_mtim) || !same_time(now.ctime, h.st_ctim)))
            return changed_since_read(error, path, "it is another file now");
    }
    // Without a fresh answer, a caching file system shows a status-change time of its own
    // making after the rename (FUSE: the time of the link, before the removal).
    now.ctimeopen = !forced && caches_attributes(path);
    id = now;
    return true;
}

bool opened_as_read(int held, int fd, const std::string &path, const FileIdentity &id,
                    std::string *error, struct stat *seen)
{
    if (!id.known) return changed_since_read(error, path, "it could not be read");
    struct stat h {
    }, w{};
    if (!fresh_fstat(held, h) || !fresh_fstat(fd, w))
        return set_error(error, "cannot read " + path, errno);
    if (!same_look(h, w)) return changed_since_read(error, path, "it is another file now");
    if (w.st_size != id.size || !same_time(w.st_mtim, id.mtime))
        return changed_since_read(error, path, state_change(w.st_size, w.st_mtim, id.ctime, id));
    if ((w.st_mode & 07777) != id.mode)
        return changed_since_read(error, path, "another program changed its mode");
    // What the open itself may have changed: on overlayfs, the copy-up of the held file gives
    // it a new status-change time and perhaps a new inode. Anywhere else that is a change.
    const bool moved = w.st_dev != id.dev || w.st_ino != id.ino;
    if (seen) *seen = w;
    if (!moved && (id.ctimeopen || same_time(w.st_ctim, id.ctime))) return true;
    if (on_overlay(fd)) return true;
    return changed_since_read(error, path, moved ? "it is another file now" : state_change(w, id));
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
    if (ok && (!fresh_lstat(target_, st) || S_ISLNK(st.st_mode) || st.st_dev != expected_.dev ||
               st.st_ino != expected_.ino))
        ok = changed_since_read(error, path_, "it is another file now");
    if (!ok) {
        errno_ = errno;
        changed_ = errno_ == ESTALE;
    }
    return ok;
}

bool FileReplacement::hold_target(std::string *error)
{
    // The file to be replaced, as resolved: held open from here on, so that an open for writing
    // later can tell its own overlayfs copy-up from a file another program put in its place.
    held_ = ::open(target_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (held_ >= 0 && fresh_fstat(held_, st) && st.st_dev == st_.st_dev && st.st_ino == st_.st_ino)
        return true;
    const int e = held_ < 0 ? errno : ESTALE;
    discard();
    if (expected_.known && e == ESTALE) {
        changed_since_read(error, path_, "it is another file now");
        changed_ = true;
        errno_ = ESTALE;
        return false;
    }
    return fail(error,
                e == ESTALE ? target_ + " changed while it was written" : "cannot read " + target_,
                e == ESTALE ? EAGAIN : e);
}

bool FileReplacement::begin(const std::string &path, std::string *error, bool mustexist,
                            mode_t newmode, const TempNamer &namer, const FileIdentity *expected)
{
    discard();
    errno_ = 0;
    changed_ = false;
    left_ = false;
    torn_ = false;
    kept_.clear();
    written_ = FileIdentity{};
    restored_ = FileIdentity{};
    newmode_ = newmode;
    attrs_ = FileAttributes{};
    attrs_given_ = false;
    attrs_why_.clear();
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
    if (exists_ && !hold_target(error)) return false;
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
    pending_.set(temp_);
    if (exists_) {
        give_attributes_of_original();
        return true;
    }
    if (fileattrs_internal::fchmodcall(fd_, newmode_) != 0) {
        // A file system without modes (a FUSE FAT mount: ENOSYS) is fine when the new file is
        // readable and writable by no one the mode asked for would not let.
        int e = errno;
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && (st.st_mode & 0666 & ~newmode_) == 0) return true;
        discard();
        return fail(error, "cannot set the permissions of " + temp, e);
    }
    return true;
}

void FileReplacement::give_attributes_of_original()
{
    // What the original carries beside its bytes, read from the held open (which opens nothing:
    // an overlay's lower file is not copied up by it).
    attrs_ = FileAttributes{};
    attrs_given_ = false;
    attrs_why_.clear();
    // What cannot be read cannot be given: the content then goes into the original's inode,
    // which keeps whatever it carries.
    std::string why;
    if (!read_attributes(held_, attrs_, &why)) why = "cannot read its attributes (" + why + ")";
    else attrs_given_ = give_attributes(fd_, attrs_, &why);
    if (!attrs_given_) {
        // The content will go into the original's own inode; meanwhile the temporary file is
        // readable by its owner alone (a mode of 0600 also empties an ACL's mask).
        attrs_why_ = why;
        (void)::fchmod(fd_, 0600);
    }
}

bool FileReplacement::attributes_still_given()
{
    // The original's attributes may have changed since begin() (a file manager setting a
    // rating): the temporary file must carry them as they are now.
    FileAttributes now;
    std::string why;
    if (!read_attributes(held_, now, &why)) {
        attrs_why_ = "cannot read its attributes anew (" + why + ")";
        return false;
    }
    if (same_attributes(attrs_, now)) return true;
    attrs_ = now;
    if (give_attributes(fd_, attrs_, &why)) return true;
    attrs_why_ = why;
    (void)::fchmod(fd_, 0600);
    return false;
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
    termination_internal::point("replace-temp-written");
    // The link count as it is now: a link made since begin() must see the content too.
    struct stat now {};
    if (exists_ && fresh_stat(target_, now) && now.st_dev == st_.st_dev &&
        now.st_ino == st_.st_ino && now.st_nlink > 1) {
        if (!still_expected(error)) return refuse_changed();
        return copy_into_original(error, now);
    }
    // A new file that cannot carry what the original carries (owner, group, mode, ACL,
    // extended attributes) does not take its place: the content goes into the original's inode.
    if (exists_ && (!attrs_given_ || !attributes_still_given())) {
        if (!still_expected(error)) return refuse_changed();
        struct stat orig {};
        if (!fresh_fstat(held_, orig)) {
            int e = errno;
            discard();
            return fail(error, "cannot read " + target_, e);
        }
        return copy_into_original(error, orig);
    }
    struct stat mine {};
    if (!fresh_fstat(fd_, mine)) {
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
    // The times as the file system has them after the close (a network file system may set
    // them when the data arrives).
    struct stat closed {};
    if (fresh_lstat(temp_, closed) && closed.st_dev == mine.st_dev && closed.st_ino == mine.st_ino)
        mine = closed;
    // As late as possible: what is left until the rename is the system call itself.
    if (!still_expected(error) || !verified(error)) return refuse_changed();
    {
        // Once begun, the rename and the end of the temporary name's bookkeeping go together.
        WholeStep step;
        termination_internal::point("replace-before-rename");
        if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            int e = errno;
            discard();
            return fail(error, "cannot replace " + target_, e);
        }
        temp_.clear();
        pending_.forget();
    }
    discard();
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

void FileReplacement::take_restored(int out, int look, const FileIdentity &was)
{
    // After this write's own cut (and the time put back where it could be): the file as it is
    // now, once its content shows that it is the one read (nothing another program wrote while
    // room was made), and nothing changed since that look (the times, where the file system
    // shows them fresh; a change within the clock tick of this write's own last step too).
    struct stat st {};
    if (!fresh_fstat(out, st) || st.st_size != was.size || (st.st_mode & 07777) != was.mode) return;
    const bool times = !caches_attributes(target_);
    if (times) wait_past(st.st_ctim);
    if (!content_as_read(look, was.size, nullptr) ||
        (verify_ && !verify_(look, was.size, nullptr))) {
        // Another program's change: its bytes stay, and the time this write put back does not
        // dress them as the old file.
        if (errno == ESTALE) {
            const struct timespec touched[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
            atomicwrite_internal::futimenscall(out, touched);
        }
        return;
    }
    FileIdentity now;
    struct stat mine {};
    bool forced = true;
    if (!fresh_stat(out, "", AT_EMPTY_PATH, mine, &forced) || mine.st_dev != st.st_dev ||
        mine.st_ino != st.st_ino || mine.st_size != st.st_size ||
        (mine.st_mode & 07777) != (st.st_mode & 07777) || (times && !same_look(mine, st)))
        return;
    // The file the path names now must be the one given back, in that state.
    if (!capture_identity(path_, -1, now, nullptr) || now.dev != mine.st_dev ||
        now.ino != mine.st_ino || now.size != was.size || !same_time(now.mtime, mine.st_mtim) ||
        now.mode != was.mode || !same_time(now.ctime, mine.st_ctim) || now.link != was.link)
        return;
    // Without a fresh answer, a caching file system may show a status-change time of its own
    // making: it is then not compared, as after the program's own rename.
    now.ctimeopen = !forced && caches_attributes(target_);
    restored_ = now;
}

namespace {

// pwrite until all `n` bytes are written, through the seam; false with errno on an error.
bool pwrite_all(int fd, const char *buf, size_t n, off_t at)
{
    while (n > 0) {
        const ssize_t w = atomicwrite_internal::pwritecall(fd, buf, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            return false;
        }
        buf += w;
        n -= static_cast<size_t>(w);
        at += w;
    }
    return true;
}

// Copies [from, to) of the file `in` to the same offsets of `out` through `buf`; false with
// errno (EIO when `in` ended early).
bool copy_range(int in, int out, std::vector<char> &buf, off_t from, off_t to)
{
    for (off_t at = from; at < to;) {
        const size_t want = static_cast<size_t>(std::min<off_t>(off_t(buf.size()), to - at));
        errno = 0;
        if (pread_full(in, buf.data(), want, at) < want) {
            if (errno == 0) errno = EIO;
            return false;
        }
        if (!pwrite_all(out, buf.data(), want, at)) return false;
        at += static_cast<off_t>(want);
    }
    return true;
}

}  // namespace

bool FileReplacement::copy_into_original(std::string *error, const struct stat &before)
{
    // One open for the last look and the write where the file may be read (the look then reads
    // the very file that is written); for a file the writer may only write, a second open for
    // the look, taken right after it and checked to be the same file.
    bool readable = true;
    int out = ::open(target_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (out < 0 && errno == EACCES) {
        readable = false;
        out = ::open(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (out < 0) {
        int e = errno;
        discard();
        if (!attrs_why_.empty())
            return fail(error,
                        "a new file cannot take the place of " + target_ + " (" + attrs_why_ +
                            "), and it cannot be written in place",
                        e);
        return fail(error, "cannot write " + target_, e);
    }
    UniqueFd outfd(out), lookfd;
    struct stat tst {
    }, opened{};
    // Opened for writing, a file of an overlay's lower layer is copied up (a new status-change
    // time, perhaps a new inode): the open must have found the file held since begin(), in the
    // state it was read in (or, without such a state, the one checked last); nothing else.
    const FileIdentity was = expected_.known ? expected_ : identity_of(before, false);
    std::string why;
    if (::fstat(fd_, &tst) != 0 || !opened_as_read(held_, out, path_, was, &why, &opened)) {
        const int e = errno;
        outfd.reset();
        if (expected_.known && e == ESTALE) {
            if (error) *error = why;
            changed_ = true;
            errno_ = ESTALE;
            return refuse_changed();
        }
        discard();
        return fail(error, target_ + " changed while it was written", EAGAIN);
    }
    const off_t oldsize = was.size;
    const off_t newsize = tst.st_size;
    // A larger content first makes room, and this write's own steps then move the file's times:
    // for a file the caller read, only its content can show that nothing changed since (see
    // content_as_read).
    const bool grows = newsize > oldsize;
    const bool proven = grows && expected_.known;
    int look = out;
    if ((verify_ || proven) && !readable) {
        // After the open for writing, which on overlayfs copied the file up.
        lookfd.reset(::open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat a {
        }, b{};
        const int e = lookfd.valid() ? ESTALE : errno;
        if (!lookfd.valid() || !fresh_fstat(lookfd.get(), a) || !fresh_fstat(out, b) ||
            a.st_dev != b.st_dev || a.st_ino != b.st_ino) {
            outfd.reset();
            lookfd.reset();
            if (e == ESTALE) changed_since_read(error, path_, "it is another file now");
            else set_error(error, "cannot read " + target_, e);
            errno_ = e;
            changed_ = e == ESTALE;
            return refuse_changed();
        }
        look = lookfd.get();
    }
    // The open the file's bytes are read through, or -1 where it may only be written.
    const int reader = readable || lookfd.valid() ? look : -1;
    if (atomicwrite_internal::beforeroom) atomicwrite_internal::beforeroom(target_);
    std::vector<char> buf(static_cast<size_t>(std::clamp<off_t>(newsize, 1, off_t(1) << 20)));
    // Nothing of the original is written before the whole new content is known to fit, and
    // nothing but the last look stands between that and the first byte. A step begun here ends
    // with the file wholly new (or, refused, wholly old).
    WholeStep step;
    struct stat unreserved {};
    const blkcnt_t blocks = fresh_fstat(out, unreserved) ? unreserved.st_blocks : -1;
    // The room this write made given back (cut_back). Where another program's bytes lie past
    // the old end, the file stays as it is, with them and this write's own, and the failure is
    // a refusal as that program's change, which says so.
    auto left_to_other = [&] {
        if (!changed_)
            changed_since_read(error, path_,
                               "another program wrote past its old end while it was written");
        if (error) *error += "; it is left as it is, with what another program wrote there";
        errno_ = ESTALE;
        changed_ = true;
        left_ = true;
    };
    auto give_back = [&] {
        const Room room = cut_back(out, reader, fd_, oldsize, newsize, blocks);
        if (room == Room::foreign) left_to_other();
        return room;
    };
    // Refused as another program's change, with the reason given; the room is given back (what
    // this write reserved or wrote past the old end goes while it is all its own), and the
    // file's times stay as the cut leaves them: the other program's change is not dressed as
    // the old file.
    auto refuse = [&](const std::string &how) {
        if (!how.empty()) {
            changed_since_read(error, path_, how);
            errno_ = ESTALE;
            changed_ = true;
        }
        give_back();
        outfd.reset();
        lookfd.reset();
        return refuse_changed();
    };
    // Without the caller's comparison of the content it built from, the content is hashed here,
    // before the room step: while nothing else changed since it was read (the times, before this
    // write moved any).
    ownhash_ = proven && !content_;
    if (ownhash_) {
        struct stat st {};
        errno = 0;
        if (!hash_content(look, oldsize, ownlow_, ownhigh_)) {
            const int e = errno;
            if (e != 0) {
                if (error) *error = "cannot read " + target_ + ": " + std::strerror(e);
                errno_ = e;
                return refuse("");
            }
            return refuse("another program changed it while it was written");
        }
        if (!fresh_fstat(out, st) || !same_look(st, opened) ||
            (st.st_mode & 07777) != (opened.st_mode & 07777))
            return refuse("another program changed it while it was written");
    }
    if (grows) {
        // Room first: reserved where the file system can (ENOSPC, EDQUOT then come here, with
        // nothing written), and in any case the new content's tail written past the old end and
        // synced, which touches no old byte (a file-size limit answers EFBIG here; a FUSE or
        // network file system may tell a full disk only at the sync).
        int e = 0;
        if (atomicwrite_internal::fallocatecall(out, FALLOC_FL_KEEP_SIZE, 0, newsize) != 0 &&
            errno != EOPNOTSUPP && errno != ENOSYS)
            e = errno;
        // The tail's first block (all of a tail of up to 1 MiB) is read from the temporary file
        // before the look below, so that nothing but its write follows that look (a read on a
        // FUSE mount is a round trip to the daemon).
        const size_t tailfirst =
            static_cast<size_t>(std::min<off_t>(off_t(buf.size()), newsize - oldsize));
        if (e == 0) {
            errno = 0;
            if (pread_full(fd_, buf.data(), tailfirst, oldsize) < tailfirst)
                e = errno != 0 ? errno : EIO;
        }
        // The tail goes to the old end only while the file still ends there: another program's
        // append lands at the old end and the tail would overwrite it, after which the last look
        // finds the tail as written. Nothing of this write lies past the old end yet, so what
        // lies there now is the other program's and stays. (An append between this look and the
        // end of the tail's write is still overwritten, and the look sees only what the file
        // system shows: see the header.)
        struct stat end {};
        if (e == 0 && fresh_fstat(out, end) && end.st_size != oldsize) {
            if (end.st_size < oldsize)
                return refuse("another program changed its size while it was written");
            left_to_other();
            outfd.reset();
            lookfd.reset();
            return refuse_changed();
        }
        if (e == 0 && atomicwrite_internal::aftertaillook)
            atomicwrite_internal::aftertaillook(target_);
        if (e == 0 && !pwrite_all(out, buf.data(), tailfirst, oldsize)) e = errno != 0 ? errno : EIO;
        if (e == 0 && atomicwrite_internal::aftertailwrite)
            atomicwrite_internal::aftertailwrite(target_);
        if (e == 0 &&
            (!copy_range(fd_, out, buf, oldsize + off_t(tailfirst), newsize) || ::fsync(out) != 0))
            e = errno != 0 ? errno : EIO;
        if (e != 0) {
            // Given back as it was read: the same content and size, and the modification time
            // where it can be put back. Once the content shows that nothing else changed it,
            // the file as it is now is the one the caller read, for a save once there is room.
            const Room room = give_back();
            if (room == Room::back) {
                time_back(out, was.mtime);
                if (proven) take_restored(out, look, was);
            }
            outfd.reset();
            lookfd.reset();
            if (room == Room::foreign) return refuse_changed();
            discard();
            return fail(
                error,
                "there is no room for the new content of " + target_ + "; it was left as it was",
                e);
        }
    }
    // What the last look compares the file's state with: the file as it was read, or, after the
    // room step, as that step left it; then a change from here on must show in the times, also
    // one within the clock tick of this write's own last step. Where the file system may answer
    // from an attribute cache of its own (sshfs), the times it shows can move after this write's
    // own write: there the size, inode and mode decide, with the content.
    struct stat base = opened;
    bool times = true;
    // A status-change time of a cache's own making (see FileIdentity::ctimeopen) is no proof.
    bool ctimes = !was.ctimeopen;
    if (grows) {
        const bool known = fresh_fstat(out, base);
        times = ctimes = !caches_attributes(target_);
        if (known && proven && times) wait_past(base.st_ctim);
        if (!known) {
            const int e = errno;
            const Room room = give_back();
            outfd.reset();
            lookfd.reset();
            if (room == Room::foreign) return refuse_changed();
            discard();
            return fail(error, "cannot write " + target_ + "; it was left as it was", e);
        }
    }
    // The first block of the new content, ready to be written.
    const off_t body = std::min(oldsize, newsize);
    const size_t first = static_cast<size_t>(std::min<off_t>(off_t(buf.size()), body));
    errno = 0;
    if (pread_full(fd_, buf.data(), first, 0) < first) {
        const int e = errno != 0 ? errno : EIO;
        const Room room = give_back();
        outfd.reset();
        lookfd.reset();
        if (room == Room::foreign) return refuse_changed();
        discard();
        return fail(error, "cannot write " + target_ + "; it was left as it was", e);
    }
    if (atomicwrite_internal::beforelastlook) atomicwrite_internal::beforelastlook(target_);
    // The last look, through the open that is written: across the room step, the whole content
    // as the new one was built from it; the room that step made, byte for byte as written there
    // (where the file can be read), and no larger; the caller's comparison (of the file's own
    // bytes, up to its old size); and no change of the file since the state compared with.
    // Together, every byte of the file.
    struct stat now {};
    if (proven && !content_as_read(look, oldsize, error)) {
        errno_ = errno;
        changed_ = errno_ == ESTALE;
        return refuse("");
    }
    if (grows && reader >= 0) {
        const int same = same_range(reader, fd_, oldsize, newsize);
        if (same < 0) {
            errno_ = errno;
            set_error(error, "cannot read " + target_, errno_);
            return refuse("");
        }
        if (same == 0)
            return refuse("another program changed what lies past its old end while it was "
                          "written");
    }
    if (verify_ && !verify_(look, oldsize, error)) {
        errno_ = errno;
        changed_ = errno_ == ESTALE;
        return refuse("");
    }
    const bool nowknown = fresh_fstat(out, now);
    if (nowknown && grows && now.st_size != newsize)
        return refuse("another program changed its size while it was written (" +
                      std::to_string(now.st_size) + " bytes, the new content " +
                      std::to_string(newsize) + ")");
    if (!nowknown || now.st_dev != base.st_dev || now.st_ino != base.st_ino ||
        now.st_size != base.st_size || (now.st_mode & 07777) != (base.st_mode & 07777) ||
        (times && !same_time(now.st_mtim, base.st_mtim)) ||
        (ctimes && !same_time(now.st_ctim, base.st_ctim)))
        return refuse("another program changed it while it was written");
    // From the first byte on, a failure keeps the new content in the temporary file.
    bool ok = pwrite_all(out, buf.data(), first, 0);
    int e = ok ? 0 : errno;
    if (ok) termination_internal::point("inplace-first-block");
    if (ok && !copy_range(fd_, out, buf, off_t(first), body)) ok = false, e = errno;
    // A smaller content is cut to its length. A larger one has it since the room step, and one
    // of the same length has it anyway (the last look found either so): a cut could only take
    // off what another program appended since.
    if (ok && newsize < oldsize && ::ftruncate(out, newsize) != 0) ok = false, e = errno;
    if (ok && ::fsync(out) != 0) ok = false, e = errno;
    lookfd.reset();
    if (::close(outfd.release()) != 0 && ok) ok = false, e = errno;
    if (!ok) {
        ::close(fd_);
        fd_ = -1;
        torn_ = true;
        kept_ = temp_;
        temp_.clear();
        // The kept copy is the user's now: the ending does not remove it.
        pending_.forget();
        return fail(
            error,
            "cannot write " + target_ + ": it is incomplete; the whole new content is in " + kept_,
            e != 0 ? e : EIO);
    }
    // After the close (a network file system may set the times when the data arrives), from
    // the held open, which is the file written.
    struct stat mine {};
    const bool mineknown = fresh_fstat(held_, mine);
    discard();
    if (mineknown) take_written(mine);
    return true;
}

bool FileReplacement::content_as_read(int fd, off_t size, std::string *error)
{
    if (content_) return content_(fd, size, error);
    if (!ownhash_) return true;
    uint64_t low = 0, high = 0;
    errno = 0;
    if (hash_content(fd, size, low, high) && low == ownlow_ && high == ownhigh_) return true;
    if (errno != 0) return set_error(error, "cannot read " + target_, errno);
    return changed_since_read(error, path_, "another program changed its content");
}

bool FileReplacement::verified(std::string *error)
{
    if (!verify_ || !exists_) return true;
    // A read-only open (no copy-up on overlayfs) that must be the held file.
    const int fd = ::open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat a {
    }, b{};
    const bool same = fd >= 0 && fresh_fstat(fd, a) && fresh_fstat(held_, b) &&
                      a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    int e = fd < 0 ? errno : ESTALE;
    const bool ok = same && verify_(fd, -1, error);
    if (same && !ok) e = errno;
    if (!same && e == ESTALE) changed_since_read(error, path_, "it is another file now");
    else if (!same) set_error(error, "cannot read " + target_, e);
    if (fd >= 0) ::close(fd);
    if (!ok) {
        errno_ = e;
        changed_ = e == ESTALE;
    }
    return ok;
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
    if (held_ >= 0) ::close(held_);
    held_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    pending_.forget();
}

bool write_file_atomic(const std::string &path, std::string_view bytes, std::string *error,
                       mode_t newmode)
{
    FileReplacement r;
    return r.begin(path, error, false, newmode) && r.write(bytes.data(), bytes.size(), error) &&
           r.commit(error);
}

}  // namespace vx
