// Folders on the file systems a user's files live on, made by a test: the temporary folder's own
// file system, a tmpfs, an overlay whose files are in its lower layer (not yet copied up), a
// FUSE mount (bindfs, with its default attribute cache) and sshfs (with its own attribute cache,
// numbering entries by name) through an sshd the test starts itself on 127.0.0.1. Each is taken
// down at the end; where this machine does not let the test mount one, ok() is false and
// skipped() says why.
#pragma once

#include <sys/types.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/testutil.h"

namespace vxtest {

enum class FsKind { tmp, tmpfs, overlay, bindfs, sshfs };

// Whom sshfs logs in as on its server, and what the server's folder is. Other than `own`, the
// login is a plain user (nobody), which needs the test to run as root.
enum class SshServer {
    own,  // the test's own user and folder
    // A folder shared with the login's group (root:nogroup, 2775), whose files `fill` makes as
    // another owner's (root, 0644 unless it says otherwise): the login may read them and rename
    // them, but a server that protects hard links (fs.protected_hardlinks=1, Debian's default)
    // refuses a hard link of them (EACCES).
    shared,
    // A folder on a FAT image (fusefat, the login owning every file): no hard links at all; the
    // server's EPERM arrives through sshfs as EACCES.
    fat,
};
std::string ssh_server_name(SshServer server);

// Every kind, in the order above.
std::vector<FsKind> all_fs();
// A name usable in a test's name: "Tmp", "Tmpfs", "Overlay", "Bindfs", "Sshfs".
std::string fs_name(FsKind kind);

// One file system of a table of cases; on an overlay, whether its files get a second name (a hard
// link) in the lower layer, so that their copy-up makes a new inode; for bindfs and sshfs,
// options ("-o") beyond their defaults; for sshfs, its server.
struct FsCase {
    FsKind kind;
    bool linked = false;
    std::string options = {};
    SshServer server = SshServer::own;
};
// Tmp, Tmpfs, Overlay, OverlayHardLinked, Bindfs.
std::vector<FsCase> fs_cases();
// fs_cases() and sshfs: with its default options, and with -o workaround=rename.
std::vector<FsCase> fs_cases_and_sshfs();
std::string fs_case_name(const FsCase &c);
inline void PrintTo(const FsCase &c, std::ostream *os) { *os << fs_case_name(c); }

// Has the file system answer anew for the file at `path` (statx with AT_STATX_FORCE_SYNC), so
// that the attributes the kernel keeps for it are the file's present ones: on a FUSE or network
// mount, what every look at the file shows once the attribute cache has run out, as it has by
// the time a user clicks again. Nothing changes on a local file system.
void settle_attributes(const std::string &path);

class TestMount {
public:
    // Files a test needs from the start are made by `fill` in the folder given to it: on an
    // overlay that is the lower layer, before the overlay is mounted, so that the files are
    // seen through the overlay without having been copied up; for bindfs it is the folder the
    // mount shows (for sshfs the server's folder); otherwise the folder itself (the tmpfs
    // mounted already). `options`: further bindfs or sshfs options ("-o" list); `server`: the
    // sshfs server's login and folder.
    explicit TestMount(FsKind kind, const std::function<void(const std::string &dir)> &fill = {},
                       const std::string &options = "", SshServer server = SshServer::own);
    // The mount of a case of a table.
    explicit TestMount(const FsCase &c, const std::function<void(const std::string &dir)> &fill = {})
        : TestMount(c.kind, fill, c.options, c.server)
    {
    }
    ~TestMount();  // unmounts (FUSE: fusermount -u, else a lazy unmount), removes everything
    TestMount(const TestMount &) = delete;
    TestMount &operator=(const TestMount &) = delete;

    bool ok() const { return !path_.empty(); }
    // Why the folder could not be made (empty when ok()).
    const std::string &skipped() const { return why_; }
    FsKind kind() const { return kind_; }
    // The folder on that file system.
    const std::string &path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // The folder `fill` wrote into (an overlay's lower layer, the folder bindfs shows, the
    // folder on the sshfs server's side, where another program on the server changes files).
    const std::string &source() const { return source_; }
    // source() + "/" + name
    std::string server_file(const std::string &name) const { return source_ + "/" + name; }
    // sshfs: the sshd it talks to (a child of this process; its sessions are its children), or
    // -1.
    pid_t server() const { return sshd_; }

private:
    void unmount();
    // Starts the FUSE program `argv` in the foreground as a child; true once `at` is mounted.
    bool start_fuse(const std::vector<std::string> &argv, const std::string &at,
                    const std::string &log);
    bool start_sshd(std::string &user, int &port);
    // Makes the sshfs server's folder for `server` at source_ (a FAT image mounted there).
    bool make_server_folder(SshServer server);

    FsKind kind_;
    TempDir base_;
    std::string path_, source_, why_, mounted_;
    std::string fatmounted_;  // the FAT image's mount on the server's side
    pid_t fuse_ = -1;  // bindfs or sshfs, run in the foreground as this process's child
    pid_t sshd_ = -1;  // the sshd that sshfs talks to, run in the foreground (-D) as a child
};

}  // namespace vxtest
