#include "tests/support/mounts.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char **environ;

namespace vxtest {

namespace {

dev_t device_of(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

bool make_dir(const std::string &path, std::string &why)
{
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    why = "cannot make " + path + ": " + std::strerror(errno);
    return false;
}

}  // namespace

std::vector<FsKind> all_fs()
{
    return {FsKind::tmp, FsKind::tmpfs, FsKind::overlay, FsKind::bindfs};
}

std::string fs_name(FsKind kind)
{
    switch (kind) {
    case FsKind::tmp: return "Tmp";
    case FsKind::tmpfs: return "Tmpfs";
    case FsKind::overlay: return "Overlay";
    case FsKind::bindfs: return "Bindfs";
    }
    return "";
}

std::vector<FsCase> fs_cases()
{
    return {{FsKind::tmp},
            {FsKind::tmpfs},
            {FsKind::overlay},
            {FsKind::overlay, true},
            {FsKind::bindfs}};
}

std::string fs_case_name(const FsCase &c)
{
    return fs_name(c.kind) + (c.linked ? "HardLinked" : "");
}

void settle_attributes(const std::string &path)
{
    struct statx stx {};
    ::statx(AT_FDCWD, path.c_str(), AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &stx);
}

TestMount::TestMount(FsKind kind, const std::function<void(const std::string &dir)> &fill)
    : kind_(kind)
{
    const std::string at = base_.file("fs");
    if (!make_dir(at, why_)) return;
    switch (kind) {
    case FsKind::tmp: source_ = at; break;
    case FsKind::tmpfs:
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=256m,mode=0755") != 0) {
            why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
            return;
        }
        mounted_ = at;
        source_ = at;
        break;
    case FsKind::overlay: {
        for (const char *sub : {"lower", "upper", "work"})
            if (!make_dir(base_.file(sub), why_)) return;
        source_ = base_.file("lower");
        // The lower layer is filled before the overlay exists: changing it while mounted is
        // not allowed.
        if (fill) fill(source_);
        const std::string opts = "lowerdir=" + source_ + ",upperdir=" + base_.file("upper") +
                                 ",workdir=" + base_.file("work");
        if (::mount("overlay", at.c_str(), "overlay", 0, opts.c_str()) != 0) {
            why_ = std::string("cannot mount an overlay here: ") + std::strerror(errno);
            return;
        }
        mounted_ = at;
        path_ = at;
        return;
    }
    case FsKind::bindfs: {
        if (!have_program("bindfs")) {
            why_ = "bindfs is not installed";
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = std::string("/dev/fuse cannot be used: ") + std::strerror(errno);
            return;
        }
        source_ = base_.file("src");
        if (!make_dir(source_, why_)) return;
        if (fill) fill(source_);
        // In the foreground, as a child of this process: it is ended and reaped at the end.
        const std::string log = base_.file("bindfs.log");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        std::vector<std::string> args{"bindfs", "-f", source_, at};
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, "bindfs", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            why_ = std::string("cannot start bindfs: ") + std::strerror(rc);
            return;
        }
        fuse_ = pid;
        const dev_t own = device_of(base_.path());
        int status = 0;
        bool ended = false;
        const bool up = wait_until([&] {
            if (::waitpid(fuse_, &status, WNOHANG) == fuse_) ended = true;
            return ended || device_of(at) != own;
        });
        if (ended) fuse_ = -1;
        if (!up || ended || device_of(at) == own) {
            why_ = "no FUSE mount here (bindfs " +
                   (ended ? "ended with status " + std::to_string(status) : "never mounted") +
                   ": " + read_file(log) + ")";
            if (fuse_ > 0) ::kill(fuse_, SIGTERM);
            unmount();
            return;
        }
        mounted_ = at;
        path_ = at;
        return;
    }
    }
    if (fill) fill(source_);
    path_ = at;
}

void TestMount::unmount()
{
    if (!mounted_.empty()) {
        if (kind_ != FsKind::bindfs || run({"fusermount", "-u", mounted_}).exit_code != 0)
            ::umount2(mounted_.c_str(), MNT_DETACH);
        mounted_.clear();
    }
    if (fuse_ > 0) {
        // bindfs ends once its mount is gone.
        bool reaped = wait_until([&] { return ::waitpid(fuse_, nullptr, WNOHANG) == fuse_; });
        if (!reaped) {
            ::kill(fuse_, SIGKILL);
            ::waitpid(fuse_, nullptr, 0);
        }
        fuse_ = -1;
    }
}

TestMount::~TestMount() { unmount(); }

}  // namespace vxtest
