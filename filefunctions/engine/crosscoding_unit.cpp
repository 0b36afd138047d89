#include "filefunctions/engine/crosscoding_unit.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/os_api_unit.h"
#include "core/syspfadutil_unit.h"
#include "filefunctions/engine/ffpathparts.h"
#include "platform/fdio.h"
#include "platform/strutil.h"
#include "platform/termination.h"

std::vector<std::string> encoderlistitems(const std::string &list)
{
    std::vector<std::string> items;
    std::string text = vx::trim(list);
    if (text.empty()) return items;
    if (text.back() != ';') text += ';';
    size_t start = 0;
    for (size_t p = text.find(';'); p != std::string::npos; p = text.find(';', start)) {
        items.push_back(text.substr(start, p - start));
        start = p + 1;
    }
    return items;
}

int encoderlistdefault(const std::vector<std::string> &items, const std::string &def)
{
    if (items.empty()) return -1;
    int found = 0;
    const std::string key = vx::ascii_lower(def);
    for (size_t i = 0; i < items.size(); ++i)
        if (vx::ascii_lower(items[i]) == key) found = int(i);
    return found;
}

std::string crosscodingtemplate(const std::string &cmd, const std::string &frei,
                                const std::string &in,
                                const std::vector<RCrosscodingOption> &options,
                                const std::string &out)
{
    std::string t = cmd + " " + frei + " " + in + " ";
    for (const RCrosscodingOption &o : options) {
        if (!o.sw.empty()) t += o.sw + " ";
        t += o.value + " ";
    }
    return t + out;
}

std::string crosscodingoutput(const std::string &source, const std::string &format,
                              const std::string &destdir)
{
    const size_t slash = source.rfind('/');
    const size_t namestart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = source.rfind('.');
    const size_t stem = dot == std::string::npos || dot < namestart ? source.size() : dot;
    std::string ext(1, '.');
    ext += vx::trim(format);
    if (destdir.empty()) return source.substr(0, stem) + ext;
    std::string dir = destdir;
    if (dir.back() != '/') dir += '/';
    return dir + source.substr(namestart, stem - namestart) + ext;
}

bool TCrosscodingNames::take(const std::string &name)
{
    std::lock_guard lk(lock_);
    return names_.insert(name).second;
}

namespace {

// Levels of folders inside a private folder that are entered at once (one descriptor open per
// level); a folder deeper down is moved up to the private folder's top and removed from there.
constexpr int kmaxprivatedepth = 64;

// The system's call that changes a mode by name without following a link (fchmodat2, kernels
// since 6.6); older headers do not name it.
#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452
#endif

// A folder as statx tells it: the file system and the mount through which it was reached
// (mount 0 where the kernel does not tell it), its inode and mode.
struct Folder {
    dev_t dev = 0;
    uint64_t mount = 0;
    uint64_t ino = 0;
    mode_t mode = 0;

    bool samemount(const Folder &o) const
    {
        return dev == o.dev && (mount == o.mount || !mount || !o.mount);
    }
};

// The folder `name` in the folder at fd, never through a link ("" the folder at fd itself,
// which may be an O_PATH descriptor); false with errno set when it cannot be looked at or is not
// a folder.
bool folderat(int fd, const char *name, Folder &f)
{
    struct statx sx {};
    if (statx(fd, name, (*name ? 0 : AT_EMPTY_PATH) | AT_SYMLINK_NOFOLLOW,
              STATX_TYPE | STATX_MODE | STATX_INO | STATX_MNT_ID, &sx) != 0)
        return false;
    if (!S_ISDIR(sx.stx_mode)) {
        errno = ENOTDIR;
        return false;
    }
    f.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    f.mount = (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
    f.ino = sx.stx_ino;
    f.mode = sx.stx_mode;
    return true;
}

bool folderat(int fd, Folder &f) { return folderat(fd, "", f); }

// Removes a private folder. Whoever else works in it meanwhile (a helper the encoder left that
// is still running) may swap any entry for a link or mount something there: every folder is
// taken hold of by a descriptor that did not follow a link, is checked to lie on the private
// folder's own mount, and is then changed and read only through that descriptor; entries are
// removed (or moved up, when deep) relative to the folder that holds them. What cannot be removed
// stays and is counted once, where it is now.
class PrivateFolderRemoval {
public:
    explicit PrivateFolderRemoval(const TPrivateFolderHook &hook) : hook_(hook) {}

    std::string run(const std::string &dir)
    {
        const size_t slash = dir.rfind('/');
        const std::string name = slash == std::string::npos ? dir : dir.substr(slash + 1);
        const vx::UniqueFd parent(open(fffolderof(dir).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parent.valid() || !folderat(parent.get(), top_)) {
            if (errno != ENOENT) stays(dir, oserrortext(errno));
        } else if (vx::UniqueFd fd = hold(parent.get(), name, dir); fd.valid()) {
            top_fd_ = vx::UniqueFd(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
            if (!top_fd_.valid()) {
                stays(dir, oserrortext(errno));
            } else {
                empty(std::move(fd), dir, 0);
                // Folders that were too deep to enter, moved up meanwhile (and so on for theirs).
                while (!movedup_.empty()) {
                    const std::string up = movedup_.back();
                    movedup_.pop_back();
                    entry(top_fd_.get(), up, dir + "/" + up, 0);
                }
                top_fd_.reset();
                if (left_ == 0 && unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0 &&
                    errno != ENOENT)
                    stays(dir, oserrortext(errno));
            }
        }
        if (left_ == 0) return "";
        return left_ == 1 ? first_ : first_ + " (+" + std::to_string(left_ - 1) + ")";
    }

private:
    void stays(const std::string &path, const std::string &why)
    {
        if (left_++ == 0) first_ = path + ": " + why;
    }

    // Gives the folder held at `at` (the entry `name` of the folder at parent) read, write and
    // search permission for its owner. The mode is changed through the descriptor itself; where
    // /proc is missing, by name without following a link once the name is seen to still be that
    // folder. False with errno set: EACCES when the folder keeps its mode.
    static bool giveownerpermission(int parent, const std::string &name, int at, const Folder &held)
    {
        const std::string self = "/proc/self/fd/" + std::to_string(at);
        if (chmod(self.c_str(), S_IRWXU) == 0) return true;
        const int e = errno;
        if (e != ENOENT || access("/proc/self/fd", F_OK) == 0) return false;
        Folder now;
        if (!folderat(parent, name.c_str(), now) || now.ino != held.ino || !now.samemount(held)) {
            errno = EACCES;
            return false;
        }
        if (syscall(SYS_fchmodat2, parent, name.c_str(), S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0)
            return true;
        errno = EACCES;
        return false;
    }

    // A readable descriptor of the folder `name` in the folder at parent, with read, write and
    // search permission for its owner; invalid (the reason noted) when name is no longer a
    // folder there, lies on another mount or cannot be opened.
    vx::UniqueFd hold(int parent, const std::string &name, const std::string &path)
    {
        const vx::UniqueFd at(
            openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
        Folder held;
        if (!at.valid() || !folderat(at.get(), held)) {
            if (errno != ENOENT) stays(path, oserrortext(errno));
            return {};
        }
        if (!held.samemount(top_)) {
            stays(path, oserrortext(EXDEV));
            return {};
        }
        if (hook_) hook_(path);
        // The mode of the very folder held, whatever name it has by now.
        if ((held.mode & S_IRWXU) != S_IRWXU &&
            !giveownerpermission(parent, name, at.get(), held)) {
            stays(path, oserrortext(errno));
            return {};
        }
        vx::UniqueFd fd(openat(at.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        Folder opened;
        if (!fd.valid() || !folderat(fd.get(), opened)) {
            stays(path, oserrortext(errno));
            return {};
        }
        // Still that folder (nothing was mounted on it meanwhile).
        if (opened.ino != held.ino || !opened.samemount(held)) {
            stays(path, oserrortext(EXDEV));
            return {};
        }
        return fd;
    }

    // Moves the folder `name` of the folder at dfd up to the private folder's top under a new
    // name, to be removed from there; never over anything, never across a mount. The new name,
    // or empty with errno set.
    std::string moveup(int dfd, const std::string &name)
    {
        Folder f;
        if (!folderat(dfd, name.c_str(), f)) return "";
        if (!f.samemount(top_)) {
            errno = EXDEV;
            return "";
        }
        for (int tries = 0; tries < 1000; ++tries) {
            const std::string up = ".vxdeep-" + std::to_string(++moves_);
            if (renameat2(dfd, name.c_str(), top_fd_.get(), up.c_str(), RENAME_NOREPLACE) == 0)
                return up;
            if (errno == EEXIST) continue;
            if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return "";
            // No RENAME_NOREPLACE on this file system: the name only while nothing has it.
            struct stat st;
            if (fstatat(top_fd_.get(), up.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
            if (errno != ENOENT) return "";
            return renameat(dfd, name.c_str(), top_fd_.get(), up.c_str()) == 0 ? up : "";
        }
        errno = EEXIST;
        return "";
    }

    // Removes the entry `name` of the folder at dfd (a folder with everything in it); true
    // when it went.
    bool entry(int dfd, const std::string &name, const std::string &sub, int depth)
    {
        const size_t before = left_;
        struct stat st;
        if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) stays(sub, oserrortext(errno));
            return left_ == before;
        }
        // A link or file is removed as the entry it is; a mount on it refuses that.
        if (!S_ISDIR(st.st_mode)) {
            if (unlinkat(dfd, name.c_str(), 0) != 0 && errno != ENOENT)
                stays(sub, oserrortext(errno));
            return left_ == before;
        }
        if (depth >= kmaxprivatedepth) {
            const std::string up = moveup(dfd, name);
            if (up.empty()) {
                if (errno != ENOENT) stays(sub, oserrortext(errno));
            } else {
                movedup_.push_back(up);
            }
            return left_ == before;
        }
        vx::UniqueFd subfd = hold(dfd, name, sub);
        if (subfd.valid() && empty(std::move(subfd), sub, depth + 1) &&
            unlinkat(dfd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            stays(sub, oserrortext(errno));
        return left_ == before;
    }

    // Removes everything in the folder open at fd; true when all of it went.
    bool empty(vx::UniqueFd fd, const std::string &path, int depth)
    {
        DIR *dp = fdopendir(fd.get());
        if (!dp) {
            stays(path, oserrortext(errno));
            return false;
        }
        fd.release();
        // All names first: removing entries while the folder is read may skip some.
        std::vector<std::string> names;
        while (const struct dirent *e = readdir(dp)) {
            const char *n = e->d_name;
            if (!(n[0] == '.' && (!n[1] || (n[1] == '.' && !n[2])))) names.emplace_back(n);
        }
        const int dfd = dirfd(dp);
        const size_t before = left_;
        for (const std::string &name : names) entry(dfd, name, path + "/" + name, depth);
        closedir(dp);
        return left_ == before;
    }

    const TPrivateFolderHook &hook_;
    Folder top_;
    vx::UniqueFd top_fd_;
    std::vector<std::string> movedup_;
    unsigned moves_ = 0;
    std::string first_;
    size_t left_ = 0;
};

// A new folder only this user may enter, inside parent; empty on failure (errno tells why).
std::string makeprivatefolder(const std::string &parent, const char *prefix)
{
    std::string tmpl = parent + (parent.back() == '/' ? "" : "/") + prefix + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return "";
    return std::string(buf.data());
}

}  // namespace

std::string removeprivatefolder(const std::string &dir, const TPrivateFolderHook &hook)
{
    return PrivateFolderRemoval(hook).run(dir);
}

RCrosscodingFile crosscodefile(const std::string &source, const std::string &format,
                               const std::string &destdir, const std::string &cmdtemplate,
                               TCrosscodingNames &names, int32_t timeout_ms,
                               const std::function<bool()> &stop)
{
    RCrosscodingFile r;
    r.output = crosscodingoutput(source, format, destdir);
    struct stat src {
    }, dst{};
    if (r.output == source ||
        (stat(source.c_str(), &src) == 0 && stat(r.output.c_str(), &dst) == 0 &&
         src.st_dev == dst.st_dev && src.st_ino == dst.st_ino)) {
        r.result = TCrosscodingResult::sameasinput;
        return r;
    }
    if (!names.take(r.output)) {
        r.result = TCrosscodingResult::nametaken;
        return r;
    }
    if (lstat(r.output.c_str(), &dst) == 0) {
        r.result = TCrosscodingResult::outputexists;
        return r;
    }
    r.result = TCrosscodingResult::failed;
    // The working folder and the unfinished output in it go with a termination of the program
    // (its encoder is ended by the process layer); the finished output leaves it when placed.
    // Made and registered in one step, so that no ending comes in between.
    vx::PendingPath pending;
    std::string tmpdir;
    int madeerr = 0;
    {
        vx::WholeStep step;
        tmpdir = makeprivatefolder(fffolderof(r.output), ".vxconv-");
        madeerr = errno;
        if (!tmpdir.empty()) pending.set(tmpdir, true);
    }
    if (tmpdir.empty()) {
        r.errtext = oserrortext(madeerr);
        return r;
    }
    const size_t slash = r.output.rfind('/');
    const std::string tmpout = tmpdir + "/" +
                               (slash == std::string::npos ? r.output : r.output.substr(slash + 1));
    const std::vector<std::string> argv = buildcommand(cmdtemplate, source, tmpout);
    if (argv.empty()) {
        r.errtext = oserrortext(ENOENT);
    } else if (runprocesswait(argv, r.errtext, timeout_ms, [&stop] {
                   vx::termination_internal::point("conversion-encoder-running");
                   return stop && stop();
               })) {
        // The ending may have come during the encoder's run: the output folder may lie on a
        // file system that stopped answering, and this thread must not wait for it then.
        vx::halt_if_ending();
        if (lstat(tmpout.c_str(), &dst) != 0 || !S_ISREG(dst.st_mode)) {
            r.errtext = oserrortext(ENOENT);
        } else if (movefile(tmpout, r.output, true)) {
            r.result = TCrosscodingResult::ok;
        } else {
            const int e = getlastoserror();
            if (e == EEXIST) r.result = TCrosscodingResult::outputexists;
            r.errtext = oserrortext(e);
        }
    } else if (stop && stop()) {
        r.result = TCrosscodingResult::aborted;
    }
    // An encoder ended by the program's ending: the ending removes the folder.
    vx::halt_if_ending();
    r.leftover = removeprivatefolder(tmpdir);
    return r;
}

TEncoderHelpFolder::~TEncoderHelpFolder()
{
    // No window is left to tell it at the program's end.
    const std::string left = remove();
    if (!left.empty()) g_printerr("%s\n", left.c_str());
}

std::string TEncoderHelpFolder::remove()
{
    std::lock_guard lk(lock_);
    if (dir_.empty()) return "";
    const std::string left = removeprivatefolder(dir_);
    // What stays is tried again by the next removal (at the latest at the program's end).
    if (left.empty()) {
        dir_.clear();
        pending_.forget();
    }
    return left;
}

std::string TEncoderHelpFolder::path()
{
    std::lock_guard lk(lock_);
    struct stat st {};
    // Only the folder this object made, still a folder of this user that no one else may enter.
    if (!dir_.empty() && !(lstat(dir_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                           st.st_uid == geteuid() && (st.st_mode & 0077) == 0)) {
        dir_.clear();
        pending_.forget();
    }
    if (dir_.empty()) {
        vx::WholeStep step;
        dir_ = makeprivatefolder(gettempdir(), "vxhelp-");
        if (!dir_.empty()) pending_.set(dir_, true);
    }
    return dir_;
}

TEncoderHelpFolder &encoderhelpfolder()
{
    static TEncoderHelpFolder folder;
    return folder;
}

std::string encoderhelpfile(const std::string &cmd, const std::string &helpswitches,
                            int32_t timeout_ms, TEncoderHelpFolder &folder)
{
    std::string out, err;
    if (!runprocesstostreams(cmd + " " + helpswitches, out, err, timeout_ms)) return "";
    const std::string dir = folder.path();
    if (dir.empty()) return "";
    const std::string path = dir + "/helpfile.txt";
    // The file is made anew: whatever has the name now is removed first.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return "";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return "";
    const bool written = vx::write_full(fd, out.data(), out.size());
    const bool ok = close(fd) == 0 && written;
    if (!ok) {
        unlink(path.c_str());
        return "";
    }
    return path;
}
