#include "tests/support/mounts.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

// Passed to posix_spawnp so that sshd, bindfs and sshfs inherit this process's environment.
extern char **environ;

namespace vxtest {

namespace {

// The plain user an sshfs server logs in as where the test says so.
constexpr uid_t kplainuid = 65534;
constexpr gid_t kplaingid = 65534;

// Gives 0 when stat fails. A mount is detected when a folder's device stops matching its parent's.
dev_t device_of(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

// Fails on an existing folder too (EEXIST), so each path made here is a new one.
bool make_dir(const std::string &path, std::string &why)
{
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    why = "cannot make " + path + ": " + std::strerror(errno);
    return false;
}

// Starts argv as a child with no input and its output into `log`; its pid, or -1 (why set).
pid_t spawn_logged(const std::vector<std::string> &args, const std::string &log, std::string &why)
{
    // fd 0 reads /dev/null and fd 1 opens the log truncated; fd 2 is then duplicated from fd 1, so
    // both streams land in one log. The dup must come after the open of fd 1.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // argv needs non-const char pointers; the copy keeps the strings alive until posix_spawnp
    // returns.
    std::vector<std::string> copy = args;
    std::vector<char *> argv;
    for (std::string &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns its error number instead of setting errno, hence strerror(rc) below.
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        why = "cannot start " + args[0] + ": " + std::strerror(rc);
        return -1;
    }
    return pid;
}

// Ends a child of this process (SIGTERM, then SIGKILL when it does not go) and reaps it.
void end_child(pid_t &pid)
{
    // A pid of -1 means nothing to end, and the pid is set to -1 afterwards, so a second call does
    // nothing.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // waitpid with WNOHANG returns the pid only once the child has exited and been reaped.
    if (!wait_until([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; })) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

// A port on 127.0.0.1 that nothing listens on at this moment.
int free_port()
{
    // sin_port stays 0 from the zeroed address, so bind lets the kernel pick a port, which
    // getsockname reads back. Closing the socket frees the port again, so it can be taken before
    // sshd binds it. Gives -1 on any failure.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

std::vector<FsKind> all_fs()
{
    return {FsKind::tmp, FsKind::tmpfs, FsKind::overlay, FsKind::bindfs, FsKind::sshfs};
}

std::string fs_name(FsKind kind)
{
    switch (kind) {
    case FsKind::tmp: return "Tmp";
    case FsKind::tmpfs: return "Tmpfs";
    case FsKind::overlay: return "Overlay";
    case FsKind::bindfs: return "Bindfs";
    case FsKind::sshfs: return "Sshfs";
    }
    return "";
}

// Overlay appears twice; the second entry sets linked to true.
std::vector<FsCase> fs_cases()
{
    return {{FsKind::tmp},
            {FsKind::tmpfs},
            {FsKind::overlay},
            {FsKind::overlay, true},
            {FsKind::bindfs}};
}

std::vector<FsCase> fs_cases_and_sshfs()
{
    std::vector<FsCase> all = fs_cases();
    all.push_back({FsKind::sshfs});
    // The second sshfs case carries "workaround=rename" as its options, which the constructor
    // appends to the "-o" list.
    all.push_back({FsKind::sshfs, false, "workaround=rename"});
    return all;
}

std::string ssh_server_name(SshServer server)
{
    switch (server) {
    case SshServer::own: return "";
    case SshServer::shared: return "Shared";
    case SshServer::fat: return "Fat";
    }
    return "";
}

// Example: {sshfs, own, "workaround=rename"} gives "Sshfs" + "" + "" + "WorkaroundRename". A
// non-alphanumeric character is dropped and capitalises the next one; up starts true, so the first
// letter is capitalised.
std::string fs_case_name(const FsCase &c)
{
    std::string name = fs_name(c.kind) + ssh_server_name(c.server) + (c.linked ? "HardLinked" : "");
    // "workaround=rename" -> "WorkaroundRename"
    bool up = true;
    for (const char ch : c.options) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            up = true;
            continue;
        }
        name += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
        up = false;
    }
    return name;
}

// Only the side effect matters; the statx result is ignored.
void settle_attributes(const std::string &path)
{
    struct statx stx {};
    ::statx(AT_FDCWD, path.c_str(), AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &stx);
}

TestMount::TestMount(FsKind kind, const std::function<void(const std::string &dir)> &fill,
                     const std::string &options, SshServer server)
    : kind_(kind)
{
    // Every kind uses base_/fs: as the folder itself for tmp, otherwise as the mount point.
    const std::string at = base_.file("fs");
    if (!make_dir(at, why_)) return;
    switch (kind) {
    // tmp mounts nothing; it falls through to the fill and path_ at the end.
    case FsKind::tmp: source_ = at; break;
    case FsKind::tmpfs:
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=256m,mode=0755") != 0) {
            why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
            return;
        }
        // Recorded only after the mount succeeded, so unmount() undoes only what exists.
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
        // Returns here so the fill at the end does not run a second time on the lower layer.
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
        std::vector<std::string> argv = {"bindfs", "-f"};
        // The options go in before the source and the mount point, as "-o options".
        if (!options.empty()) argv.insert(argv.end(), {"-o", options});
        argv.insert(argv.end(), {source_, at});
        // On success start_fuse sets path_ and mounted_; on failure it has already undone its
        // work.
        if (!start_fuse(argv, at, base_.file("bindfs.log"))) return;
        return;
    }
    case FsKind::sshfs: {
        for (const char *prog : {"sshfs", "ssh", "ssh-keygen"})
            if (!have_program(prog)) {
                why_ = std::string(prog) + " is not installed";
                return;
            }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = std::string("/dev/fuse cannot be used: ") + std::strerror(errno);
            return;
        }
        source_ = base_.file("src");
        // make_server_folder works on source_, so source_ must be made first.
        if (!make_dir(source_, why_) || !make_server_folder(server)) return;
        if (fill) fill(source_);
        std::string user;
        // With the own server, user stays empty and start_sshd fills in this process's user.
        if (server != SshServer::own) {
            const struct passwd *pw = ::getpwuid(kplainuid);
            if (!pw) {
                why_ = "no account for the plain user " + std::to_string(kplainuid);
                return;
            }
            user = pw->pw_name;
        }
        int port = -1;
        if (!start_sshd(user, port)) return;
        // Key authentication only, no configuration or known hosts of the user's own; the
        // server's folder by its absolute path.
        std::string opts = "port=" + std::to_string(port) +
                           ",IdentityFile=" + base_.file("userkey") +
                           ",IdentitiesOnly=yes,BatchMode=yes,PasswordAuthentication=no,"
                           "StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
                           "GlobalKnownHostsFile=/dev/null,LogLevel=ERROR";
        if (!options.empty()) opts += "," + options;
        // "-F /dev/null" keeps ssh from reading any configuration file. The remote path is
        // source_, which is absolute.
        if (!start_fuse(
                {"sshfs", "-f", "-F", "/dev/null", "-o", opts, user + "@127.0.0.1:" + source_, at},
                at, base_.file("sshfs.log"))) {
            // start_fuse's failure path already ran unmount(), which ends the sshd and sets sshd_
            // to -1; end_child then returns at once.
            end_child(sshd_);
            return;
        }
        return;
    }
    }
    // Reached only for tmp and tmpfs; the other kinds return inside the switch.
    if (fill) fill(source_);
    path_ = at;
}

bool TestMount::start_fuse(const std::vector<std::string> &argv, const std::string &at,
                           const std::string &log)
{
    // In the foreground, as a child of this process: it is ended and reaped at the end.
    const pid_t pid = spawn_logged(argv, log, why_);
    if (pid < 0) return false;
    fuse_ = pid;
    // The mount is up once `at` reports a device other than the test folder's own.
    const dev_t own = device_of(base_.path());
    int status = 0;
    bool ended = false;
    const bool up = wait_until([&] {
        // A FUSE program that exits before mounting is reaped here, which ends the wait early.
        if (::waitpid(fuse_, &status, WNOHANG) == fuse_) ended = true;
        return ended || device_of(at) != own;
    });
    // Already reaped, so unmount() must not wait for it again.
    if (ended) fuse_ = -1;
    if (!up || ended || device_of(at) == own) {
        why_ = "no FUSE mount here (" + argv[0] + " " +
               (ended ? "ended with status " + std::to_string(status) : "never mounted") + ": " +
               read_file(log) + ")";
        // unmount() below waits for this child to go and sends SIGKILL if it does not.
        if (fuse_ > 0) ::kill(fuse_, SIGTERM);
        unmount();
        return false;
    }
    mounted_ = at;
    path_ = at;
    return true;
}

bool TestMount::make_server_folder(SshServer server)
{
    if (server == SshServer::own) return true;
    if (::geteuid() != 0) {
        why_ = "a login as another user needs root";
        return false;
    }
    // The login reaches its folder and its keys through the test's folder, and reads nothing
    // else there.
    if (::chmod(base_.path().c_str(), 0711) != 0) {
        why_ = std::string("cannot open the test's folder to the login: ") + std::strerror(errno);
        return false;
    }
    if (server == SshServer::shared) {
        // The setgid bit (02775) makes new files inherit group kplaingid, so the login's group
        // keeps access to them.
        if (::chown(source_.c_str(), 0, kplaingid) != 0 || ::chmod(source_.c_str(), 02775) != 0) {
            why_ = std::string("cannot share the server's folder: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    for (const char *prog : {"fusefat", "mkfs.vfat"})
        if (!have_program(prog)) {
            why_ = std::string(prog) + " is not installed";
            return false;
        }
    const std::string img = base_.file("fat.img");
    write_file(img, "");
    // An empty file extended to 64 << 20 = 67108864 bytes, then formatted. A failed truncate
    // becomes a RunResult whose error text is "truncate".
    const RunResult made = ::truncate(img.c_str(), 64 << 20) == 0 ? run({"mkfs.vfat", img})
                                                                   : RunResult{1, "", "truncate"};
    if (made.exit_code != 0) {
        why_ = "cannot make a FAT image: " + made.err;
        return false;
    }
    const dev_t own = device_of(source_);
    const RunResult mounted =
        run({"fusefat", "-o",
             "rw+,allow_other,uid=" + std::to_string(kplainuid) + ",gid=" + std::to_string(kplaingid),
             img, source_});
    // An exit code of 0 is not enough: the folder's device must also have changed.
    if (mounted.exit_code != 0 || device_of(source_) == own) {
        why_ = "cannot mount the FAT image: " + mounted.err;
        return false;
    }
    fatmounted_ = source_;
    return true;
}

bool TestMount::start_sshd(std::string &user, int &port)
{
    const std::string sshd = "/usr/sbin/sshd";
    if (::access(sshd.c_str(), X_OK) != 0) {
        why_ = "sshd is not installed (openssh-server)";
        return false;
    }
    if (user.empty()) {
        const struct passwd *pw = ::getpwuid(::geteuid());
        if (!pw) {
            why_ = "this user has no account entry for sshd to log in";
            return false;
        }
        user = pw->pw_name;
    }
    // As root, sshd wants its privilege separation folder (made at the service's start).
    if (::geteuid() == 0 && ::access("/run/sshd", F_OK) != 0 && ::mkdir("/run/sshd", 0755) != 0 &&
        errno != EEXIST) {
        why_ = std::string("cannot make /run/sshd for sshd: ") + std::strerror(errno);
        return false;
    }
    // Two ed25519 key pairs with no passphrase: one for the server's host key and one the client
    // logs in with.
    for (const char *key : {"hostkey", "userkey"}) {
        const RunResult r = run(
            {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "vxtest", "-f", base_.file(key)});
        if (r.exit_code != 0) {
            why_ = "ssh-keygen failed: " + r.err;
            return false;
        }
    }
    // The only authorised key is the user key made just above.
    write_file(base_.file("authorized_keys"), read_file(base_.file("userkey.pub")));
    // sshd reads them with the login's rights.
    ::chmod(base_.file("authorized_keys").c_str(), 0644);
    // A port that may be taken between the look and sshd's bind: a few tries.
    for (int attempt = 0; attempt < 5; ++attempt) {
        port = free_port();
        if (port <= 0) {
            why_ = "no free port on 127.0.0.1";
            return false;
        }
        const std::string config = base_.file("sshd_config");
        // Public-key login only, and only for `user`. StrictModes is off because the test folder's
        // permissions differ from a home folder's. PidFile none leaves no file behind.
        write_file(config, "ListenAddress 127.0.0.1:" + std::to_string(port) + "\nHostKey " +
                               base_.file("hostkey") + "\nAuthorizedKeysFile " +
                               base_.file("authorized_keys") +
                               "\nAuthenticationMethods publickey\nPubkeyAuthentication yes\n"
                               "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                               "PermitRootLogin prohibit-password\nAllowUsers " +
                               user +
                               "\nStrictModes no\nUsePAM no\nPidFile none\nPrintMotd no\n"
                               "Subsystem sftp internal-sftp\n");
        const std::string log = base_.file("sshd.log");
        // -D keeps sshd in the foreground as a child to reap; -e sends its log to stderr, which
        // goes into sshd.log.
        sshd_ = spawn_logged({sshd, "-D", "-e", "-f", config}, log, why_);
        if (sshd_ < 0) return false;
        int status = 0;
        bool ended = false;
        const bool up = wait_until([&] {
            if (::waitpid(sshd_, &status, WNOHANG) == sshd_) ended = true;
            return ended || accepts(port);
        });
        if (up && !ended) return true;
        // An sshd that exited was already reaped by the waitpid above; one still running but not
        // accepting connections is ended.
        if (ended) sshd_ = -1;
        else end_child(sshd_);
        why_ = "sshd did not start (" + read_file(log) + ")";
    }
    return false;
}

void TestMount::unmount()
{
    if (!mounted_.empty()) {
        const bool fuse = kind_ == FsKind::bindfs || kind_ == FsKind::sshfs;
        // FUSE mounts are undone with fusermount -u first. Other kinds, or a failed fusermount,
        // fall back to a lazy detach.
        if (!fuse || run({"fusermount", "-u", mounted_}).exit_code != 0)
            ::umount2(mounted_.c_str(), MNT_DETACH);
        mounted_.clear();
    }
    if (fuse_ > 0) {
        // bindfs and sshfs end once their mount is gone.
        bool reaped = wait_until([&] { return ::waitpid(fuse_, nullptr, WNOHANG) == fuse_; });
        if (!reaped) {
            ::kill(fuse_, SIGKILL);
            ::waitpid(fuse_, nullptr, 0);
        }
        fuse_ = -1;
    }
    // Once sshfs is gone, its session on the server ends and the sshd reaps it; then the sshd.
    if (sshd_ > 0) {
        // This /proc file lists the child pids of sshd's main thread. An empty file means every
        // session has been reaped.
        const std::string children = "/proc/" + std::to_string(sshd_) + "/task/" +
                                     std::to_string(sshd_) + "/children";
        // The result is ignored: the sshd is ended below whether or not its sessions are gone.
        wait_until([&] {
            try {
                return read_file(children).empty();
            } catch (const std::exception &) {
                return true;  // the sshd is gone already
            }
        });
    }
    end_child(sshd_);
    // The FAT image is unmounted last because it is the server's folder that sshd's sessions were
    // using.
    if (!fatmounted_.empty()) {
        if (run({"fusermount", "-u", fatmounted_}).exit_code != 0)
            ::umount2(fatmounted_.c_str(), MNT_DETACH);
        fatmounted_.clear();
    }
}

// unmount() clears mounted_ and fatmounted_ and sets the pids to -1, so running it after
// start_fuse's own call does nothing twice.
TestMount::~TestMount() { unmount(); }

}  // namespace vxtest
