// The file replacement every writer uses: links kept, read-only files and full disks refused
// with the original unchanged, permission bits kept, no temporary file left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/atomicwrite.h"
#include "tests/support/folders.h"
#include "tests/support/testutil.h"

using vxtest::folder_entries;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

struct stat stat_of(const std::string &p)
{
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st;
}

// Runs the write in a child process (for limits and a changed user); its result.
bool write_in_child(const std::function<void()> &prepare, const std::string &path,
                    const std::string &bytes)
{
    pid_t pid = fork();
    if (pid == 0) {
        prepare();
        std::string err;
        _exit(vx::write_file_atomic(path, bytes, &err) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(FileReplacement, KeepsLinksModesAndNeverLeavesATemporaryFile)
{
    const std::string old = "old content\n", fresh = std::string(5000, 'n');
    enum How { Plain, Limited, AsOrdinaryUser };
    struct Case {
        const char *name;
        // Makes the files in the folders a and b; gives the path written.
        std::function<std::string(const std::string &a, const std::string &b)> setup;
        How how;
        bool ok;
        // The names whose content must be the new one (when ok) or the old one (when not).
        std::vector<std::string> names;
        std::vector<std::string> folder_a, folder_b;  // exact entries afterwards
    };
    const std::vector<Case> cases = {
        {"plain file, mode kept",
         [&](const std::string &a, const std::string &) {
             write_file(a + "/f", old);
             chmod((a + "/f").c_str(), 0640);
             return a + "/f";
         },
         Plain,
         true,
         {"a/f"},
         {"f"},
         {}},
        {"symbolic link to a file in another folder",
         [&](const std::string &a, const std::string &b) {
             write_file(b + "/real", old);
             symlink((b + "/real").c_str(), (a + "/link").c_str());
             return a + "/link";
         },
         Plain,
         true,
         {"b/real", "a/link"},
         {"link"},
         {"real"}},
        {"link to a link",
         [&](const std::string &a, const std::string &b) {
             write_file(b + "/real", old);
             symlink("real", (b + "/l1").c_str());
             symlink((b + "/l1").c_str(), (a + "/l2").c_str());
             return a + "/l2";
         },
         Plain,
         true,
         {"b/real"},
         {"l2"},
         {"l1", "real"}},
        {"hard link: every name shows the new content",
         [&](const std::string &a, const std::string &b) {
             write_file(a + "/one", old);
             link((a + "/one").c_str(), (b + "/two").c_str());
             return a + "/one";
         },
         Plain,
         true,
         {"a/one", "b/two"},
         {"one"},
         {"two"}},
        {"read-only file",
         [&](const std::string &a, const std::string &) {
             write_file(a + "/ro", old);
             chmod((a + "/ro").c_str(), 0444);
             return a + "/ro";
         },
         Plain,
         false,
         {"a/ro"},
         {"ro"},
         {}},
        {"read-only file, written by an ordinary user",
         [&](const std::string &a, const std::string &) {
             write_file(a + "/ro", old);
             chmod((a + "/ro").c_str(), 0444);
             return a + "/ro";
         },
         AsOrdinaryUser,
         false,
         {"a/ro"},
         {"ro"},
         {}},
        {"link to a read-only file",
         [&](const std::string &a, const std::string &b) {
             write_file(b + "/ro", old);
             chmod((b + "/ro").c_str(), 0444);
             symlink((b + "/ro").c_str(), (a + "/link").c_str());
             return a + "/link";
         },
         Plain,
         false,
         {"b/ro"},
         {"link"},
         {"ro"}},
        {"full disk (file-size limit)",
         [&](const std::string &a, const std::string &) {
             write_file(a + "/f", old);
             return a + "/f";
         },
         Limited,
         false,
         {"a/f"},
         {"f"},
         {}},
        {"full disk with a hard link",
         [&](const std::string &a, const std::string &b) {
             write_file(a + "/one", old);
             link((a + "/one").c_str(), (b + "/two").c_str());
             return a + "/one";
         },
         Limited,
         false,
         {"a/one", "b/two"},
         {"one"},
         {"two"}},
        {"dangling link",
         [&](const std::string &a, const std::string &b) {
             symlink((b + "/none").c_str(), (a + "/link").c_str());
             return a + "/link";
         },
         Plain,
         false,
         {},
         {"link"},
         {}},
        {"folder",
         [&](const std::string &a, const std::string &) {
             mkdir((a + "/d").c_str(), 0755);
             return a + "/d";
         },
         Plain,
         false,
         {},
         {"d"},
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir top;
        const std::string a = top.file("a"), b = top.file("b");
        mkdir(a.c_str(), 0777);
        mkdir(b.c_str(), 0777);
        const std::string path = c.setup(a, b);
        struct stat before {};
        lstat(path.c_str(), &before);
        bool ok = false;
        if (c.how == Plain) {
            std::string err;
            ok = vx::write_file_atomic(path, fresh, &err);
            EXPECT_EQ(ok, err.empty()) << err;
        } else if (c.how == Limited) {
            ok = write_in_child(
                [] {
                    signal(SIGXFSZ, SIG_IGN);
                    struct rlimit lim {
                        1024, 1024
                    };
                    setrlimit(RLIMIT_FSIZE, &lim);
                },
                path, fresh);
        } else {
            // The folders and the file belong to the user the child becomes.
            const uid_t user = geteuid() == 0 ? 65534 : geteuid();
            chmod(top.path().c_str(), 0755);
            for (const std::string &p : {a, b, path}) lchown(p.c_str(), user, user);
            ok = write_in_child(
                [user] {
                    if (geteuid() == 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(2);
                },
                path, fresh);
        }
        EXPECT_EQ(ok, c.ok);
        for (const std::string &n : c.names)
            EXPECT_EQ(read_file(top.file(n)), c.ok ? fresh : old) << n;
        EXPECT_EQ(folder_entries(a), c.folder_a);
        EXPECT_EQ(folder_entries(b), c.folder_b);
        struct stat after {};
        lstat(path.c_str(), &after);
        EXPECT_EQ(after.st_mode, before.st_mode) << "a link stays a link, the mode is kept";
        if (c.names.size() == 2 && c.ok && !S_ISLNK(before.st_mode)) {
            EXPECT_EQ(stat_of(top.file(c.names[0])).st_ino, stat_of(top.file(c.names[1])).st_ino);
        }
    }
}

TEST(FileReplacement, NewFileGetsTheGivenMode)
{
    TempDir d;
    std::string err;
    ASSERT_TRUE(vx::write_file_atomic(d.file("new"), "x", &err, 0600)) << err;
    EXPECT_EQ(stat_of(d.file("new")).st_mode & 07777, 0600u);
    EXPECT_EQ(folder_entries(d.path()), std::vector<std::string>{"new"});
}

TEST(FileReplacement, NamedTemporaryFileIsCreatedExclusively)
{
    TempDir d;
    write_file(d.file("f.mp3"), "old");
    auto namer = [](const std::string &target) {
        return target.substr(0, target.size() - 4) + ".x.tmp";
    };
    // A link planted at the temporary name is never followed.
    write_file(d.file("victim"), "keep");
    symlink(d.file("victim").c_str(), d.file("f.x.tmp").c_str());
    vx::FileReplacement r;
    std::string err;
    EXPECT_FALSE(r.begin(d.file("f.mp3"), &err, true, 0644, namer));
    EXPECT_EQ(r.lasterrno(), EEXIST);
    EXPECT_EQ(read_file(d.file("victim")), "keep");
    unlink(d.file("f.x.tmp").c_str());
    ASSERT_EQ(link(d.file("f.mp3").c_str(), d.file("g.mp3").c_str()), 0);
    ASSERT_TRUE(r.begin(d.file("f.mp3"), &err, true, 0644, namer)) << err;
    EXPECT_EQ(r.temppath(), d.file("f.x.tmp"));
    ASSERT_TRUE(r.write("new", 3, &err));
    ASSERT_TRUE(r.commit(&err)) << err;
    EXPECT_EQ(read_file(d.file("f.mp3")), "new");
    EXPECT_EQ(read_file(d.file("g.mp3")), "new");
    EXPECT_FALSE(vxtest::file_exists(d.file("f.x.tmp")));
    // A missing file is refused when it must exist.
    EXPECT_FALSE(r.begin(d.file("none.mp3"), &err, true, 0644, namer));
    EXPECT_FALSE(vxtest::file_exists(d.file("none.x.tmp")));
}

// The identity of a file as read sees what another program did to it, also where size and
// modification time stay: a rewrite that puts the modification time back, another name linked
// to it, a new mode (which a copy that keeps mode and times brings along with new content).
// After a rename of its own, the program takes the file's new identity, unless the file was
// changed.
TEST(FileIdentity, TellsAChangeOfContentFromAChangeOfStatus)
{
    struct Case {
        const char *what;
        std::function<void(const std::string &path)> change;
        bool same;
    };
    const auto rewrite_time_back = [](const std::string &p) {
        struct stat st = stat_of(p);
        int fd = open(p.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "X", 1, 2), 1);
        close(fd);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    };
    const Case cases[] = {
        {"nothing", [](const std::string &) {}, true},
        {"rewritten in place, same size, modification time put back", rewrite_time_back, false},
        {"made writable", [](const std::string &p) { ASSERT_EQ(chmod(p.c_str(), 0644), 0); },
         false},
        {"made writable, rewritten in place, modification time put back",
         [&](const std::string &p) {
             ASSERT_EQ(chmod(p.c_str(), 0644), 0);
             rewrite_time_back(p);
         },
         false},
        {"another name linked to it",
         [](const std::string &p) { ASSERT_EQ(link(p.c_str(), (p + ".2").c_str()), 0); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        const std::string p = d.file("song.mp3");
        write_file(p, "content of the song");
        ASSERT_EQ(chmod(p.c_str(), 0444), 0);
        vx::FileIdentity read;
        std::string err;
        ASSERT_TRUE(vx::capture_identity(p, -1, read, &err)) << err;
        c.change(p);
        vx::FileIdentity now;
        ASSERT_TRUE(vx::capture_identity(p, -1, now, &err)) << err;
        errno = 0;
        EXPECT_EQ(vx::check_identity(p, read, &err), c.same) << err;
        EXPECT_EQ(vx::same_identity(p, read, now, &err), c.same) << err;
        if (!c.same) {
            EXPECT_EQ(errno, ESTALE);
            EXPECT_EQ(err, p + " changed since it was read: another program changed it (its "
                               "status-change time changed)");
        }
        // The program's own rename afterwards: it holds the file only when it is unchanged.
        const std::string renamed = d.file("renamed.mp3");
        vx::HeldFile held;
        EXPECT_EQ(held.hold(p, read, &err), c.same) << err;
        ASSERT_EQ(rename(p.c_str(), renamed.c_str()), 0);
        vx::FileIdentity refreshed = read;
        if (c.same) {
            EXPECT_TRUE(vx::refresh_identity(renamed, held, refreshed, &err)) << err;
            EXPECT_TRUE(vx::check_identity(renamed, refreshed, &err)) << err;
        } else {
            EXPECT_FALSE(vx::check_identity(renamed, refreshed, &err));
        }
    }
    // A rewrite that changes the modification time while the file is held is no rename of the
    // program's own.
    TempDir d;
    const std::string p = d.file("f");
    write_file(p, "old");
    vx::FileIdentity id;
    ASSERT_TRUE(vx::capture_identity(p, -1, id, nullptr));
    vx::HeldFile held;
    ASSERT_TRUE(held.hold(p, id, nullptr));
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    const vx::FileIdentity before = id;
    EXPECT_FALSE(vx::refresh_identity(p, held, id, nullptr));
    EXPECT_EQ(id.mtime.tv_sec, before.mtime.tv_sec) << "the identity was taken all the same";
}

// After a replacement that was to find the file as read, the replacement reports the identity
// of the file with its new content (renamed into place, or written into the inode of a file
// with two names): a second replacement expecting that identity goes through, and the state
// it expects is the file's own.
TEST(FileReplacement, ReportsTheIdentityOfWhatItWrote)
{
    for (const bool twonames : {false, true}) {
        SCOPED_TRACE(twonames ? "two names" : "one name");
        TempDir d;
        const std::string p = d.file("f");
        write_file(p, "old content");
        if (twonames) {
            ASSERT_EQ(link(p.c_str(), d.file("g").c_str()), 0);
        }
        vx::FileIdentity id;
        std::string err;
        ASSERT_TRUE(vx::capture_identity(p, -1, id, &err)) << err;
        for (const std::string content : {"first new content", "second"}) {
            vx::FileReplacement r;
            ASSERT_TRUE(r.begin(p, &err, true, 0644, {}, &id)) << err;
            ASSERT_TRUE(r.write(content.data(), content.size(), &err)) << err;
            ASSERT_TRUE(r.commit(&err)) << err;
            ASSERT_TRUE(r.written().known);
            EXPECT_EQ(r.written().ino, stat_of(p).st_ino);
            EXPECT_EQ(r.written().size, static_cast<off_t>(content.size()));
            EXPECT_TRUE(vx::check_identity(p, r.written(), &err)) << err;
            id = r.written();
            EXPECT_EQ(read_file(p), content);
        }
        if (twonames) {
            EXPECT_EQ(read_file(d.file("g")), "second");
        }
    }
}

namespace {

// An overlay mount of `lower` (read-only layer) at `merged`, unmounted when it goes.
class OverlayMount {
public:
    explicit OverlayMount(const TempDir &d) : merged_(d.file("merged"))
    {
        for (const char *sub : {"lower", "upper", "work", "merged"})
            mkdir(d.file(sub).c_str(), 0755);
        const std::string opts = "lowerdir=" + d.file("lower") + ",upperdir=" + d.file("upper") +
                                 ",workdir=" + d.file("work");
        mounted_ = mount("overlay", merged_.c_str(), "overlay", 0, opts.c_str()) == 0;
        if (!mounted_) why_ = std::string("cannot mount an overlay here: ") + strerror(errno);
    }
    ~OverlayMount()
    {
        if (mounted_) umount2(merged_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string &why() const { return why_; }
    std::string file(const std::string &name) const { return merged_ + "/" + name; }

private:
    std::string merged_, why_;
    bool mounted_ = false;
};

}  // namespace

// On overlayfs, a file of the lower layer with two names is copied up when it is first opened
// for writing, and its name then leads to a new inode: when that happens at the replacement's
// own open, the content goes into the copy and the replacement reports the copy's identity.
// When another program made the copy and changed it (same size, modification time put back),
// nothing is written.
TEST(FileReplacement, OverlayCopyUpOfItsOwnIsNoChange)
{
    for (const bool meddled : {false, true}) {
        SCOPED_TRACE(meddled ? "another program wrote it first" : "the first write");
        TempDir d;
        mkdir(d.file("lower").c_str(), 0755);
        write_file(d.file("lower/song.flac"), "old content of the song");
        ASSERT_EQ(link(d.file("lower/song.flac").c_str(), d.file("lower/second").c_str()), 0);
        OverlayMount ov(d);
        if (!ov.mounted()) GTEST_SKIP() << ov.why();
        const std::string p = ov.file("song.flac");
        vx::FileIdentity id;
        std::string err;
        ASSERT_TRUE(vx::capture_identity(p, -1, id, &err)) << err;
        ASSERT_EQ(stat_of(p).st_nlink, 2u);
        vx::FileReplacement r;
        ASSERT_TRUE(r.begin(p, &err, true, 0644, {}, &id)) << err;
        ASSERT_TRUE(r.write("new content", 11, &err));
        if (meddled) {
            struct stat st = stat_of(p);
            int fd = open(p.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(pwrite(fd, "O", 1, 0), 1);
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ASSERT_EQ(futimens(fd, times), 0);
            close(fd);
            ASSERT_NE(stat_of(p).st_ino, id.ino) << "no copy-up";
            EXPECT_FALSE(r.commit(&err));
            EXPECT_TRUE(r.changed()) << err;
            EXPECT_EQ(read_file(p), "Old content of the song");
            continue;
        }
        ASSERT_TRUE(r.commit(&err)) << err;
        EXPECT_EQ(read_file(p), "new content");
        EXPECT_NE(stat_of(p).st_ino, id.ino) << "no copy-up";
        ASSERT_TRUE(r.written().known);
        EXPECT_TRUE(vx::check_identity(p, r.written(), &err)) << err;
        EXPECT_EQ(folder_entries(ov.file("")), (std::vector<std::string>{"second", "song.flac"}));
    }
}

// The program's own rename of a file in an overlay's lower layer copies it up (a new
// status-change time; with a second name in the lower layer, a new inode): the identity taken
// again after it is the copy's. A file changed before the rename, and a file of the same size,
// modification time and mode that another program renames over the new name right after the
// program's rename, are told apart. The same on a plain folder.
TEST(FileIdentity, OnlyTheCopyUpOfTheProgramsOwnRenameIsForgiven)
{
    enum class Meddle { none, rewritten, renamedover };
    for (const bool overlay : {true, false})
        for (const bool twonames : {true, false})
            for (const Meddle meddle : {Meddle::none, Meddle::rewritten, Meddle::renamedover}) {
                SCOPED_TRACE(std::string(overlay ? "overlay" : "plain folder") +
                             (twonames ? ", two names" : ", one name") +
                             (meddle == Meddle::none        ? ", unchanged"
                              : meddle == Meddle::rewritten ? ", rewritten before the rename"
                                                            : ", another file renamed over it"));
                TempDir d;
                mkdir(d.file("lower").c_str(), 0755);
                write_file(d.file("lower/song.flac"), "content of the song");
                if (twonames) {
                    ASSERT_EQ(
                        link(d.file("lower/song.flac").c_str(), d.file("lower/second").c_str()), 0);
                }
                std::unique_ptr<OverlayMount> ov;
                std::string dir = d.file("lower");
                if (overlay) {
                    ov = std::make_unique<OverlayMount>(d);
                    if (!ov->mounted()) GTEST_SKIP() << ov->why();
                    dir = ov->file("");
                }
                const std::string p = dir + "/song.flac", renamed = dir + "/renamed.flac";
                vx::FileIdentity id;
                std::string err;
                ASSERT_TRUE(vx::capture_identity(p, -1, id, &err)) << err;
                vx::HeldFile held;
                ASSERT_TRUE(held.hold(p, id, &err)) << err;
                if (meddle == Meddle::rewritten) write_file(p, "other content");
                ASSERT_EQ(rename(p.c_str(), renamed.c_str()), 0);
                if (overlay && twonames) {
                    ASSERT_NE(stat_of(renamed).st_ino, id.ino) << "no copy-up";
                }
                if (meddle == Meddle::renamedover) {
                    // Same size, modification time and mode: only the inode tells it apart.
                    const std::string other = dir + "/other";
                    write_file(other, "CONTENT OF THE SONG");
                    ASSERT_EQ(chmod(other.c_str(), id.mode), 0);
                    const struct timespec times[2] = {id.mtime, id.mtime};
                    ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
                    ASSERT_EQ(rename(other.c_str(), renamed.c_str()), 0);
                }
                const bool own = meddle == Meddle::none;
                EXPECT_EQ(vx::refresh_identity(renamed, held, id, &err), own) << err;
                EXPECT_EQ(vx::check_identity(renamed, id, &err), own) << err;
            }
}

namespace {

int no_statx(int, const char *, int, unsigned int, struct statx *)
{
    errno = ENOSYS;
    return -1;
}

}  // namespace

// Without statx (an old kernel, a sandbox that filters it) every look at a file's identity
// falls back on a plain stat, with the same results: the program's own save, rename and second
// save go through; another program's change is refused.
TEST(FileIdentity, WithoutStatxAPlainStatDecides)
{
    struct Restore {
        decltype(vx::atomicwrite_internal::statxcall) was = vx::atomicwrite_internal::statxcall;
        ~Restore() { vx::atomicwrite_internal::statxcall = was; }
    } restore;
    vx::atomicwrite_internal::statxcall = no_statx;
    for (const bool twonames : {false, true}) {
        SCOPED_TRACE(twonames ? "two names" : "one name");
        TempDir d;
        const std::string p = d.file("song.mp3"), renamed = d.file("renamed.mp3");
        write_file(p, "old content");
        if (twonames) {
            ASSERT_EQ(link(p.c_str(), d.file("second").c_str()), 0);
        }
        vx::FileIdentity id;
        std::string err;
        ASSERT_TRUE(vx::capture_identity(p, -1, id, &err)) << err;
        vx::FileReplacement r;
        ASSERT_TRUE(r.begin(p, &err, true, 0644, {}, &id)) << err;
        ASSERT_TRUE(r.write("new content", 11, &err)) << err;
        ASSERT_TRUE(r.commit(&err)) << err;
        id = r.written();
        vx::HeldFile held;
        ASSERT_TRUE(held.hold(p, id, &err)) << err;
        ASSERT_EQ(rename(p.c_str(), renamed.c_str()), 0);
        ASSERT_TRUE(vx::refresh_identity(renamed, held, id, &err)) << err;
        ASSERT_TRUE(vx::check_identity(renamed, id, &err)) << err;
        ASSERT_EQ(chmod(renamed.c_str(), 0600), 0);
        vx::FileReplacement again;
        EXPECT_FALSE(again.begin(renamed, &err, true, 0644, {}, &id));
        EXPECT_TRUE(again.changed()) << err;
        EXPECT_EQ(read_file(renamed), "new content");
    }
}
