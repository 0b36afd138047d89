// What a file carries beside its bytes survives its replacement: owner, group, mode, the POSIX
// ACL and the extended attributes, on every file system a user's files live on, with the writer
// root or a plain user; where a new file cannot carry them, the content goes into the file's own
// inode. getfattr, getfacl and stat are the oracles.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/atomicwrite.h"
#include "platform/fileattrs.h"
#include "tests/support/carried.h"
#include "tests/support/folders.h"
#include "tests/support/mounts.h"
#include "tests/support/testutil.h"

using vxtest::Carried;
using vxtest::carried;
using vxtest::folder_entries;
using vxtest::read_file;
using vxtest::run;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

// Numeric ids without passwd entries: the owner of others' files, its group, and the group
// the plain writers share with it.
constexpr uid_t kOther = 4000;
constexpr gid_t kOtherGroup = 4000;
constexpr gid_t kMusic = 5100;
constexpr uid_t kMember = 5001;    // in kMusic
constexpr uid_t kStranger = 5002;  // in its own group only
constexpr gid_t kStrangerGroup = 5200;

enum class Writer { Root, Member, Stranger };

void sh(const std::vector<std::string> &argv)
{
    const vxtest::RunResult r = run(argv);
    ASSERT_EQ(r.exit_code, 0) << argv[0] << " " << argv.back() << ": " << r.err;
}

ino_t inode_of(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct SaveResult {
    bool ok = false;
    std::string error;
};

// Replaces the content of `path` the way a tag save does (the identity taken first, the file
// replaced only while it is that file), in a child that becomes `writer`; `prepare` runs in the
// child first (a seam).
SaveResult save_as(Writer writer, const std::string &path, const std::string &bytes,
                   const std::function<void()> &prepare = {})
{
    int pipefd[2];
    if (pipe(pipefd) != 0) return {false, "no pipe"};
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        auto become = [](uid_t uid, gid_t gid, std::vector<gid_t> groups) {
            return setgroups(groups.size(), groups.data()) == 0 && setresgid(gid, gid, gid) == 0 &&
                   setresuid(uid, uid, uid) == 0;
        };
        bool ok = true;
        if (writer == Writer::Member) ok = become(kMember, kMusic, {kMusic});
        if (writer == Writer::Stranger) ok = become(kStranger, kStrangerGroup, {kStrangerGroup});
        std::string err = ok ? "" : "cannot become the writer";
        if (ok && prepare) prepare();
        vx::FileIdentity id;
        vx::FileReplacement r;
        ok = ok && vx::capture_identity(path, -1, id, &err) &&
             r.begin(path, &err, true, 0644, {}, &id) &&
             r.write(bytes.data(), bytes.size(), &err) && r.commit(&err);
        (void)!::write(pipefd[1], err.data(), err.size());
        _exit(ok ? 0 : 1);
    }
    ::close(pipefd[1]);
    SaveResult res;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) res.error.append(buf, n);
    ::close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    res.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return res;
}

int enosys_fchmod(int, mode_t)
{
    errno = ENOSYS;
    return -1;
}

int enosys_fchown(int, uid_t, gid_t)
{
    errno = ENOSYS;
    return -1;
}

struct Case {
    const char *name;
    // Makes the file `f` (and whatever else) in the folder `dir`, as root.
    std::function<void(const std::string &dir, const std::string &f)> setup;
    Writer writer;
    bool ok;
    // Whether the content goes into the file's own inode (on the temporary folder's own file
    // system, where inode numbers are the file's own).
    bool inplace;
    std::function<void()> seam = {};
    std::string name_in_folder = "f";  // the name saved through (a link to f, say)
    bool acl_grant = false;            // the writer may write through an ACL entry alone
};

std::vector<Case> cases()
{
    auto user_xattrs = [](const std::string &f) {
        sh({"setfattr", "-n", "user.baloo.rating", "-v", "8", f});
        sh({"setfattr", "-n", "user.xdg.tags", "-v", "Sommer,Auto", f});
        sh({"setfattr", "-n", "user.xdg.comment", "-v", "0x4c6965626c696e67", f});
    };
    auto acl_deny = [](const std::string &f) {
        sh({"chmod", "0640", f});
        sh({"setfacl", "-m", "u:65534:---,g::---,m::r--", f});
    };
    auto owned = [](const std::string &f, uid_t u, gid_t g, const char *mode) {
        sh({"chown", std::to_string(u) + ":" + std::to_string(g), f});
        sh({"chmod", mode, f});
    };
    return {
        {"user extended attributes",
         [=](const std::string &, const std::string &f) { user_xattrs(f); }, Writer::Root, true,
         false},
        {"an ACL that denies a named user and the group",
         [=](const std::string &, const std::string &f) { acl_deny(f); }, Writer::Root, true,
         false},
        {"trusted and user attributes, ACL, another owner",
         [=](const std::string &, const std::string &f) {
             owned(f, kOther, kMusic, "0660");
             sh({"setfattr", "-n", "trusted.vx.probe", "-v", "1", f});
             user_xattrs(f);
             acl_deny(f);
         },
         Writer::Root, true, false},
        {"group-writable file of another user, saved by a group member",
         [=](const std::string &, const std::string &f) {
             owned(f, kOther, kMusic, "0660");
             user_xattrs(f);
         },
         Writer::Member, true, true},
        {"another user's file open to everyone (0666)",
         [=](const std::string &, const std::string &f) { owned(f, kOther, kOtherGroup, "0666"); },
         Writer::Stranger, true, true},
        {"another user's file the writer may write through the ACL",
         [=](const std::string &, const std::string &f) {
             owned(f, kOther, kOtherGroup, "0640");
             sh({"setfacl", "-m", "u:" + std::to_string(kStranger) + ":rw-,u:65534:---", f});
         },
         Writer::Stranger,
         true,
         true,
         {},
         "f",
         true},
        {"the writer's own file in a group it is not in",
         [=](const std::string &, const std::string &f) { owned(f, kStranger, kMusic, "0640"); },
         Writer::Stranger, true, true},
        {"the writer's own file with user attributes: replaced by a new file",
         [=](const std::string &, const std::string &f) {
             owned(f, kStranger, kStrangerGroup, "0604");
             user_xattrs(f);
         },
         Writer::Stranger, true, false},
        {"a folder's default ACL does not reach the saved file",
         [=](const std::string &dir, const std::string &f) {
             sh({"chmod", "0640", f});
             sh({"setfacl", "-d", "-m", "u:65534:rwx,o::r--", dir});
         },
         Writer::Root, true, false},
        {"read-only file with attributes: refused",
         [=](const std::string &, const std::string &f) {
             user_xattrs(f);
             sh({"chmod", "0444", f});
         },
         Writer::Root, false, false},
        {"symbolic link: the file it names keeps its attributes",
         [=](const std::string &dir, const std::string &f) {
             user_xattrs(f);
             acl_deny(f);
             ASSERT_EQ(::symlink("f", (dir + "/link").c_str()), 0);
         },
         Writer::Root,
         true,
         false,
         {},
         "link"},
        {"hard-linked file with attributes",
         [=](const std::string &dir, const std::string &f) {
             user_xattrs(f);
             ASSERT_EQ(::link(f.c_str(), (dir + "/second").c_str()), 0);
         },
         Writer::Root, true, true},
        {"no chmod (ENOSYS): a new file as readable as the original takes its place",
         [=](const std::string &, const std::string &f) {
             sh({"chmod", "0600", f});
         },
         Writer::Root, true, false, [] { vx::fileattrs_internal::fchmodcall = enosys_fchmod; }},
        {"no chmod (ENOSYS): a new file of another mode does not",
         [=](const std::string &, const std::string &f) {
             sh({"chmod", "0644", f});
         },
         Writer::Root, true, true, [] { vx::fileattrs_internal::fchmodcall = enosys_fchmod; }},
        {"no chown (ENOSYS) for another user's file",
         [=](const std::string &, const std::string &f) { owned(f, kOther, kMusic, "0600"); },
         Writer::Root, true, true, [] { vx::fileattrs_internal::fchowncall = enosys_fchown; }},
    };
}

}  // namespace

class FileAttributesKept : public ::testing::TestWithParam<vxtest::FsKind> {};

TEST_P(FileAttributesKept, OnEverySaveWithRootAndPlainWriters)
{
    for (const char *tool : {"getfattr", "getfacl", "setfattr", "setfacl"})
        ASSERT_TRUE(vxtest::have_program(tool)) << tool;
    if (geteuid() != 0) GTEST_SKIP() << "the cases need other users' files";
    const std::string old = "old content\n", fresh = std::string(7000, 'n');
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        // sshfs reaches the server's files as the one user it logged in as, and its mount is the
        // mounting user's alone: a local user's owner, group and rights have no part in it.
        if (GetParam() == vxtest::FsKind::sshfs && c.writer != Writer::Root) continue;
        vxtest::TestMount m(GetParam(), [&](const std::string &dir) {
            ::chmod(dir.c_str(), 0777);
            write_file(dir + "/f", old);
            c.setup(dir, dir + "/f");
        });
        if (!m.ok()) GTEST_SKIP() << m.skipped();
        // The plain writers reach the folder and create their temporary files in it.
        const std::string base = m.path().substr(0, m.path().rfind('/'));
        ::chmod(base.c_str(), 0755);
        ::chmod(m.path().c_str(), 0777);
        const std::string f = m.file("f");
        const std::vector<std::string> names = folder_entries(m.path());
        const Carried before = carried(f);
        const ino_t ino = inode_of(f);
        const SaveResult r = save_as(c.writer, m.file(c.name_in_folder), fresh, c.seam);
        // bindfs checks the mode bits alone: an ACL's grant does not reach through it, and the
        // write is refused as any other program's would be.
        const bool ok = c.ok && !(GetParam() == vxtest::FsKind::bindfs && c.acl_grant);
        EXPECT_EQ(r.ok, ok) << r.error;
        vxtest::settle_attributes(f);
        EXPECT_TRUE(read_file(f) == (ok ? fresh : old)) << (ok ? "not saved" : "changed");
        EXPECT_EQ(carried(f), before);
        EXPECT_EQ(folder_entries(m.path()), names) << "no temporary file is left";
        if (c.name_in_folder != "f") {
            struct stat lst {};
            EXPECT_EQ(::lstat(m.file(c.name_in_folder).c_str(), &lst), 0);
            EXPECT_TRUE(S_ISLNK(lst.st_mode)) << "the link stays a link";
        }
        if (GetParam() == vxtest::FsKind::tmp && ok) {
            EXPECT_EQ(inode_of(f) == ino, c.inplace) << (c.inplace ? "in place" : "replaced");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FileAttributesKept, ::testing::ValuesIn(vxtest::all_fs()),
                         [](const auto &info) { return vxtest::fs_name(info.param); });

// An attribute set while the new content is being written (a file manager's rating) is not
// lost by the replacement that follows; when the replacement holds the identity of the file
// as read, the change is another program's and the save is refused.
TEST(FileAttributes, AnAttributeSetDuringTheSaveIsKeptOrTheSaveRefused)
{
    for (const bool expected : {false, true}) {
        SCOPED_TRACE(expected ? "with the identity read" : "without");
        TempDir d;
        const std::string f = d.file("f");
        write_file(f, "old");
        sh({"setfattr", "-n", "user.xdg.tags", "-v", "alt", f});
        vx::FileIdentity id;
        std::string err;
        ASSERT_TRUE(vx::capture_identity(f, -1, id, &err)) << err;
        vx::FileReplacement r;
        ASSERT_TRUE(r.begin(f, &err, true, 0644, {}, expected ? &id : nullptr)) << err;
        ASSERT_TRUE(r.write("new", 3, &err)) << err;
        sh({"setfattr", "-n", "user.baloo.rating", "-v", "10", f});
        const Carried now = carried(f);
        EXPECT_EQ(r.commit(&err), !expected) << err;
        EXPECT_EQ(read_file(f), expected ? "old" : "new");
        EXPECT_EQ(carried(f), now);
        EXPECT_EQ(folder_entries(d.path()), std::vector<std::string>{"f"});
    }
}

// The API other writers use for a file under a new name: what read_attributes reads from an
// O_PATH open is what give_attributes gives, and a file that cannot be given an attribute says
// which.
TEST(FileAttributes, ReadFromAPathOpenAndGiven)
{
    TempDir d;
    const std::string a = d.file("a"), b = d.file("b");
    write_file(a, "a");
    write_file(b, "b");
    sh({"setfattr", "-n", "user.xdg.comment", "-v", "Kommentar", a});
    sh({"chmod", "0640", a});
    sh({"setfacl", "-m", "u:65534:---,g::---,m::r--", a});
    const int pa = ::open(a.c_str(), O_PATH | O_CLOEXEC);
    const int fb = ::open(b.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(pa, 0);
    ASSERT_GE(fb, 0);
    vx::FileAttributes attrs;
    std::string err;
    ASSERT_TRUE(vx::read_attributes(pa, attrs, &err)) << err;
    EXPECT_EQ(attrs.mode, 0640u);
    EXPECT_EQ(attrs.xattrs.size(), 2u);
    ASSERT_TRUE(vx::give_attributes(fb, attrs, &err)) << err;
    EXPECT_EQ(carried(b).xattrs, carried(a).xattrs);
    EXPECT_EQ(carried(b).acl, carried(a).acl);
    // A plain user cannot give its file root as the owner.
    if (geteuid() == 0) {
        const std::string c = d.file("c");
        write_file(c, "c");
        ASSERT_EQ(::chown(c.c_str(), kStranger, kStrangerGroup), 0);
        ::chmod(d.path().c_str(), 0755);
        const pid_t pid = fork();
        if (pid == 0) {
            const gid_t g = kStrangerGroup;
            if (setgroups(1, &g) != 0 || setresgid(g, g, g) != 0 ||
                setresuid(kStranger, kStranger, kStranger) != 0)
                _exit(3);
            const int fc = ::open(c.c_str(), O_RDWR | O_CLOEXEC);
            std::string why;
            const bool given = fc >= 0 && vx::give_attributes(fc, attrs, &why);
            _exit(!given && errno == EPERM && why.find("owner") != std::string::npos ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ::close(pa);
    ::close(fb);
}

// A FUSE mount of a FAT image (fusefat): no chmod, no chown, no extended attributes. A save there
// is no failure: the new file is exactly as readable as the original, which every file of the
// mount is.
TEST(FileAttributes, FuseMountWithoutModesSaves)
{
    if (!vxtest::have_program("fusefat") || !vxtest::have_program("mkfs.vfat"))
        GTEST_SKIP() << "fusefat or mkfs.vfat is missing";
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
    TempDir d;
    const std::string img = d.file("fat.img"), mnt = d.file("mnt");
    ASSERT_EQ(::mkdir(mnt.c_str(), 0755), 0);
    write_file(img, "");
    ASSERT_EQ(::truncate(img.c_str(), 16 << 20), 0);
    ASSERT_EQ(run({"mkfs.vfat", img}).exit_code, 0);
    struct stat top {};
    ::stat(mnt.c_str(), &top);
    const vxtest::RunResult mounted = run({"fusefat", "-o", "rw+", img, mnt});
    struct stat now {};
    if (mounted.exit_code != 0 || ::stat(mnt.c_str(), &now) != 0 || now.st_dev == top.st_dev)
        GTEST_SKIP() << "cannot mount the FAT image: " << mounted.err;
    struct Unmount {
        std::string at;
        ~Unmount() { run({"fusermount", "-u", at}); }
    } unmount{mnt};
    for (const char *name : {"lied.mp3", "lied.flac"}) {
        SCOPED_TRACE(name);
        const std::string f = mnt + "/" + name;
        write_file(f, "old content");
        const Carried before = carried(f);
        const SaveResult r = save_as(Writer::Root, f, "new content, longer than the old one");
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(read_file(f), r.ok ? "new content, longer than the old one" : "old content");
        EXPECT_EQ(carried(f), before);
    }
    // A new file there (settings, a copy): the mode cannot be set, and is no more open than asked.
    std::string err;
    EXPECT_TRUE(vx::write_file_atomic(mnt + "/neu.ini", "[KONFIG]\n", &err, 0600)) << err;
    EXPECT_EQ(folder_entries(mnt), (std::vector<std::string>{"lied.flac", "lied.mp3", "neu.ini"}));
}

// Reading what a file of an overlay's lower layer carries copies nothing up: the file keeps its
// status-change time (a copy-up gives it a new one), also when the save then goes on.
TEST(FileAttributes, ReadingOnAnOverlayCopiesNothingUp)
{
    if (geteuid() != 0) GTEST_SKIP() << "an overlay needs root";
    vxtest::TestMount m(vxtest::FsKind::overlay, [](const std::string &dir) {
        write_file(dir + "/f", "old");
        sh({"setfattr", "-n", "user.xdg.tags", "-v", "Sommer", dir + "/f"});
    });
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    const std::string f = m.file("f");
    struct stat before {};
    ASSERT_EQ(::stat(f.c_str(), &before), 0);
    const int fd = ::open(f.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    vx::FileAttributes a;
    std::string err;
    EXPECT_TRUE(vx::read_attributes(fd, a, &err)) << err;
    ::close(fd);
    ASSERT_EQ(a.xattrs.size(), 1u);
    EXPECT_EQ(a.xattrs[0].second, "Sommer");
    vx::FileReplacement r;
    ASSERT_TRUE(r.begin(f, &err, true)) << err;
    ASSERT_TRUE(r.write("new", 3, &err)) << err;
    struct stat after {};
    ASSERT_EQ(::stat(f.c_str(), &after), 0);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << "copied up before the decision";
    ASSERT_TRUE(r.commit(&err)) << err;
    EXPECT_EQ(read_file(f), "new");
    EXPECT_EQ(run({"getfattr", "--only-values", "-n", "user.xdg.tags", f}).out, "Sommer");
}

namespace {

// A process of another user that tries to open a file for reading whenever it is asked (a path
// on its request pipe; it answers '1' when the open succeeded).
class ReaderProcess {
public:
    ReaderProcess(uid_t uid, gid_t gid, std::vector<gid_t> groups) : uid_(uid)
    {
        int req[2], resp[2];
        if (pipe(req) != 0 || pipe(resp) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Nothing but its own pipes: another reader's end of file must not wait for this one.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != req[0] && fd != resp[1]) ::close(fd);
            if (setgroups(groups.size(), groups.data()) != 0 || setresgid(gid, gid, gid) != 0 ||
                setresuid(uid, uid, uid) != 0)
                _exit(2);
            std::string line;
            char c;
            while (::read(req[0], &c, 1) == 1) {
                if (c != '\n') {
                    line += c;
                    continue;
                }
                const int fd = ::open(line.c_str(), O_RDONLY | O_NOFOLLOW);
                const char answer = fd >= 0 ? '1' : '0';
                if (fd >= 0) ::close(fd);
                (void)!::write(resp[1], &answer, 1);
                line.clear();
            }
            _exit(0);
        }
        ::close(req[0]);
        ::close(resp[1]);
        req_ = req[1];
        resp_ = resp[0];
    }
    ~ReaderProcess()
    {
        if (req_ >= 0) ::close(req_);
        if (resp_ >= 0) ::close(resp_);
        int status = 0;
        if (pid_ > 0) waitpid(pid_, &status, 0);
    }
    // Whether the reader could open `path` now.
    bool opens(const std::string &path) const
    {
        const std::string line = path + "\n";
        char answer = '0';
        if (::write(req_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
            ::read(resp_, &answer, 1) != 1)
            return false;
        return answer == '1';
    }
    uid_t uid() const { return uid_; }

private:
    uid_t uid_;
    pid_t pid_ = -1;
    int req_ = -1, resp_ = -1;
};

const std::vector<std::unique_ptr<ReaderProcess>> *readers = nullptr;
// Which of them the original shuts out (only those may not open the new file).
std::vector<bool> readers_denied;
std::string readers_folder, readers_log;
// Whether the readers try now (not while the new file is given attributes the test is about to
// narrow).
bool readers_on = true;

// Between the steps of give_attributes: every reader the original shuts out tries to open the
// new file (the one temporary file in the folder); one that could is written to the log.
void readers_try(const char *step)
{
    if (!readers_on) return;
    for (const std::string &name : folder_entries(readers_folder)) {
        if (name.rfind(".f.tmp-", 0) != 0) continue;
        for (size_t i = 0; i < readers->size(); ++i)
            if (readers_denied[i] && (*readers)[i]->opens(readers_folder + "/" + name)) {
                const std::string line = std::string(step) + ": " +
                                         std::to_string((*readers)[i]->uid()) + "\n";
                const int fd = ::open(readers_log.c_str(), O_WRONLY | O_APPEND);
                (void)!::write(fd, line.data(), line.size());
                ::close(fd);
            }
    }
}

// Has the readers look into the folder of `m` (which the plain users can reach then) and write
// what they opened into a new log in `logdir`.
void readers_watch(const vxtest::TestMount &m, const TempDir &logdir)
{
    const std::string base = m.path().substr(0, m.path().rfind('/'));
    ::chmod(base.c_str(), 0755);
    ::chmod(m.path().c_str(), 0777);
    ::chmod(logdir.path().c_str(), 0755);
    readers_folder = m.path();
    readers_log = logdir.file("opened");
    write_file(readers_log, "");
    ::chmod(readers_log.c_str(), 0666);
}

// The permission bits an ACL value (system.posix_acl_access, little-endian) carries: the owner's
// entry, the mask (the owning group's entry where there is no mask) and others'.
bool acl_bits(const void *value, size_t size, mode_t &bits)
{
    const auto *p = static_cast<const unsigned char *>(value);
    if (size < 4 || (size - 4) % 8 != 0 || p[0] != 2 || p[1] || p[2] || p[3]) return false;
    mode_t user = 0, group = 0, mask = 0, other = 0;
    bool masked = false;
    for (size_t at = 4; at < size; at += 8) {
        const unsigned tag = p[at] | p[at + 1] << 8, perm = (p[at + 2] | p[at + 3] << 8) & 7;
        if (tag == 0x01) user = perm;
        if (tag == 0x04) group = perm;
        if (tag == 0x10) mask = perm, masked = true;
        if (tag == 0x20) other = perm;
    }
    bits = user << 6 | (masked ? mask : group) << 3 | other;
    return true;
}

// One set of an ACL the way tmpfs makes it (simple_set_acl): the permission bits the ACL carries
// are in place first, while the ACL the file had still answers, and the ACL itself after them.
// The readers try in between. The kernel answers everyone but the owner by the ACL only where
// the group class bits grant a right, by the mode alone otherwise; so where the file has no ACL
// or the new bits' group class is empty, the file is put exactly in that state (a mode, no ACL).
// Otherwise the ACL the file has stays: it answers as in that state where its own mask grants
// a right or it grants no one but the owner anything, and more widely than that state where not
// (never more narrowly, so that no opening is missed).
int acl_set_in_halves(int fd, const void *value, size_t size)
{
    constexpr const char *kAcl = "system.posix_acl_access";
    mode_t bits = 0;
    struct stat st {};
    if (acl_bits(value, size, bits) && ::fstat(fd, &st) == 0) {
        const bool had = ::fgetxattr(fd, kAcl, nullptr, 0) >= 0;
        if (!had || (bits & 070) == 0) {
            if (had) (void)::fremovexattr(fd, kAcl);
            (void)::fchmod(fd, (st.st_mode & 07000) | bits);
        }
        readers_try("acl-bits");
    }
    return ::fsetxattr(fd, kAcl, value, size, 0);
}

// The readers of the tests below: a member of the owning group (kMusic), the named user 65534, a
// member of the named group kStrangerGroup and a user in no group of the file's.
std::vector<std::unique_ptr<ReaderProcess>> make_readers()
{
    constexpr uid_t kOtherMember = 5003;  // in kMusic as well
    constexpr uid_t kOutsider = 5005;
    constexpr gid_t kOutsiderGroup = 5500;
    std::vector<std::unique_ptr<ReaderProcess>> procs;
    procs.push_back(
        std::make_unique<ReaderProcess>(kOtherMember, kMusic, std::vector<gid_t>{kMusic}));
    procs.push_back(std::make_unique<ReaderProcess>(65534, 65534, std::vector<gid_t>{65534}));
    procs.push_back(std::make_unique<ReaderProcess>(kStranger, kStrangerGroup,
                                                    std::vector<gid_t>{kStrangerGroup}));
    procs.push_back(std::make_unique<ReaderProcess>(kOutsider, kOutsiderGroup,
                                                    std::vector<gid_t>{kOutsiderGroup}));
    return procs;
}

// The file the re-give test narrows, and the ACL it narrows it to.
std::string narrowed_file, narrowed_acl;

// After the first giving (at its last step) the original is narrowed to `narrowed_acl`; the
// readers try from then on.
void narrow_then_try(const char *step)
{
    if (!readers_on) {
        if (std::string(step) == "mode" &&
            ::setxattr(narrowed_file.c_str(), "system.posix_acl_access", narrowed_acl.data(),
                       narrowed_acl.size(), 0) == 0)
            readers_on = true;
        return;
    }
    readers_try(step);
}

}  // namespace

// A file whose ACL denies the owning group, a named user and a named group: while the new file is
// given what the original carries, none of them can open it at any step, whether root or the
// owner saves; the saved file carries what the original did. The readers look between the
// steps and inside each set of the ACL, at the state tmpfs shows for a moment there (the
// permission bits the ACL carries while the ACL the file had still answers): the ACL's mask
// alone would let the owning group in. Where others may read, an ACL first set without a right
// in its mask alone would let the named user and group in as others.
TEST(FileAttributes, TheNewFileIsNeverOpenWiderThanTheOriginal)
{
    for (const char *tool : {"getfattr", "getfacl", "setfacl"})
        ASSERT_TRUE(vxtest::have_program(tool)) << tool;
    if (geteuid() != 0) GTEST_SKIP() << "the cases need other users";
    const std::vector<std::unique_ptr<ReaderProcess>> procs = make_readers();
    readers = &procs;
    readers_on = true;
    struct Acl {
        const char *mode;
        std::string entries;
        std::vector<bool> denied;  // per reader above: the owning group's member, the named
                                   // user, the named group's member, another user
    };
    const std::string named_group = "g:" + std::to_string(kStrangerGroup) + ":---";
    struct Case {
        const char *what;
        uid_t owner;
        Writer writer;
    };
    for (const Acl &acl : {Acl{"0640", "u:65534:---,g::---,m::r--", {true, true, true, true}},
                           Acl{"0644",
                               "u:65534:---," + named_group + ",g::---,m::r--,o::r--",
                               {true, true, true, false}}})
        for (const vxtest::FsKind fs :
             {vxtest::FsKind::tmp, vxtest::FsKind::tmpfs, vxtest::FsKind::overlay})
            for (const Case &c : {Case{"root saves another user's file", kOther, Writer::Root},
                                  Case{"the owner saves", kMember, Writer::Member}}) {
                SCOPED_TRACE(vxtest::fs_name(fs) + ": " + c.what + ", " + acl.mode + " " +
                             acl.entries);
                vxtest::TestMount m(fs, [&](const std::string &dir) {
                    ::chmod(dir.c_str(), 0777);
                    write_file(dir + "/f", "old content");
                    sh({"chown", std::to_string(c.owner) + ":" + std::to_string(kMusic),
                        dir + "/f"});
                    sh({"chmod", acl.mode, dir + "/f"});
                    sh({"setfacl", "-m", acl.entries, dir + "/f"});
                });
                if (!m.ok()) GTEST_SKIP() << m.skipped();
                TempDir logdir;
                readers_watch(m, logdir);
                const std::string f = m.file("f");
                readers_denied.clear();
                for (const auto &r : procs) readers_denied.push_back(!r->opens(f));
                ASSERT_EQ(readers_denied, acl.denied) << "the original shuts out other readers";
                const Carried before = carried(f);
                const ino_t ino = inode_of(f);
                const SaveResult r = save_as(
                    c.writer, f, "the new content, typed title included", [] {
                        vx::fileattrs_internal::atstep = readers_try;
                        vx::fileattrs_internal::setaclcall = acl_set_in_halves;
                    });
                EXPECT_TRUE(r.ok) << r.error;
                EXPECT_EQ(read_file(readers_log), "") << "opened the new file in between";
                EXPECT_EQ(read_file(f), "the new content, typed title included");
                EXPECT_NE(inode_of(f), ino) << "a new file took the original's place";
                EXPECT_EQ(carried(f), before);
            }
    readers = nullptr;
}

// The original is narrowed while its new content is written (everyone could read it; now its
// ACL shuts out the owning group, a named user and group, and others): the file replacement,
// which holds no identity here, gives the new file the attributes anew, over those it gave it
// first. From the first step of that giving on, no state (the halves of each ACL set included)
// opens the new file to a reader the original now shuts out, whether root or the owner saves,
// whether the original gets its first ACL or has its ACL narrowed. (Before that giving the new
// file still carries what the original carried when the save began: the file replacement's
// concern, not the giving's.)
TEST(FileAttributes, GivenAgainNoStepIsWiderThanTheNarrowedOriginal)
{
    for (const char *tool : {"getfattr", "getfacl", "setfacl"})
        ASSERT_TRUE(vxtest::have_program(tool)) << tool;
    if (geteuid() != 0) GTEST_SKIP() << "the cases need other users";
    const std::vector<std::unique_ptr<ReaderProcess>> procs = make_readers();
    readers = &procs;
    const std::string group = std::to_string(kStrangerGroup);
    struct Case {
        const char *what;
        uid_t owner;
        Writer writer;
    };
    struct Before {
        const char *what;
        std::string entries;  // the ACL the original has at first ("": none)
    };
    for (const Before &at_first : {Before{"the original gets an ACL", ""},
                                   Before{"the original's ACL is narrowed",
                                          "u:65534:r--,g:" + group + ":r--,g::r--,m::r--,o::r--"}})
        for (const vxtest::FsKind fs :
             {vxtest::FsKind::tmp, vxtest::FsKind::tmpfs, vxtest::FsKind::overlay})
            for (const Case &c : {Case{"root saves another user's file", kOther, Writer::Root},
                                  Case{"the owner saves", kMember, Writer::Member}}) {
                SCOPED_TRACE(vxtest::fs_name(fs) + ": " + c.what + ", " + at_first.what);
                const std::string owner = std::to_string(c.owner) + ":" + std::to_string(kMusic);
                vxtest::TestMount m(fs, [&](const std::string &dir) {
                    ::chmod(dir.c_str(), 0777);
                    for (const char *name : {"f", "narrow"}) {
                        write_file(dir + "/" + name, "old content");
                        sh({"chown", owner, dir + "/" + name});
                        sh({"chmod", "0644", dir + "/" + name});
                    }
                    if (!at_first.entries.empty())
                        sh({"setfacl", "-m", at_first.entries, dir + "/f"});
                    sh({"setfacl", "-m", "u:65534:---,g:" + group + ":---,g::---,m::r--,o::---",
                        dir + "/narrow"});
                });
                if (!m.ok()) GTEST_SKIP() << m.skipped();
                TempDir logdir;
                readers_watch(m, logdir);
                const std::string f = m.file("f"), narrow = m.file("narrow");
                readers_denied.clear();
                for (const auto &r : procs) {
                    ASSERT_TRUE(r->opens(f)) << "the original is open to everyone at first";
                    readers_denied.push_back(!r->opens(narrow));
                }
                ASSERT_EQ(readers_denied, std::vector<bool>(procs.size(), true));
                narrowed_acl.assign(4096, '\0');
                const ssize_t n = ::getxattr(narrow.c_str(), "system.posix_acl_access",
                                             narrowed_acl.data(), narrowed_acl.size());
                ASSERT_GT(n, 0);
                narrowed_acl.resize(static_cast<size_t>(n));
                narrowed_file = f;
                const Carried narrowed = carried(narrow);
                ASSERT_EQ(::unlink(narrow.c_str()), 0);
                int pipefd[2];
                ASSERT_EQ(pipe(pipefd), 0);
                const pid_t pid = fork();
                if (pid == 0) {
                    ::close(pipefd[0]);
                    const gid_t g = kMusic;
                    if (c.writer == Writer::Member &&
                        (setgroups(1, &g) != 0 || setresgid(g, g, g) != 0 ||
                         setresuid(kMember, kMember, kMember) != 0))
                        _exit(3);
                    readers_on = false;
                    vx::fileattrs_internal::atstep = narrow_then_try;
                    vx::fileattrs_internal::setaclcall = acl_set_in_halves;
                    std::string err;
                    vx::FileReplacement r;
                    const std::string fresh = "the new content, typed title included";
                    const bool ok = r.begin(f, &err, true) &&
                                    r.write(fresh.data(), fresh.size(), &err) && r.commit(&err);
                    if (!readers_on) err += " (the original was not narrowed)";
                    (void)!::write(pipefd[1], err.data(), err.size());
                    _exit(ok && readers_on ? 0 : 1);
                }
                ::close(pipefd[1]);
                std::string err;
                char buf[4096];
                for (ssize_t k; (k = ::read(pipefd[0], buf, sizeof buf)) > 0;) err.append(buf, k);
                ::close(pipefd[0]);
                int status = 0;
                waitpid(pid, &status, 0);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
                EXPECT_EQ(read_file(readers_log), "") << "opened the new file in between";
                EXPECT_EQ(read_file(f), "the new content, typed title included");
                EXPECT_EQ(carried(f), narrowed);
                EXPECT_EQ(folder_entries(m.path()), std::vector<std::string>{"f"});
            }
    readers = nullptr;
}
