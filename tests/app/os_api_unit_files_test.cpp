// File routines of the system layer: size, move and copy, with the cases that could lose data.
#include <gtest/gtest.h>

#include <glib.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/os_api_unit.h"
#include "tests/support/testutil.h"

using vxtest::file_exists;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

std::vector<std::string> listdir(const std::string &dir)
{
    std::vector<std::string> names;
    if (GDir *d = g_dir_open(dir.c_str(), 0, nullptr)) {
        while (const gchar *n = g_dir_read_name(d)) names.push_back(n);
        g_dir_close(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A folder on another file system than the temporary folder, when there is one.
std::string otherfsdir(const std::string &than)
{
    struct stat a, b;
    if (stat(than.c_str(), &a) != 0 || stat("/dev/shm", &b) != 0) return "";
    if (a.st_dev == b.st_dev || access("/dev/shm", W_OK) != 0) return "";
    char tmpl[] = "/dev/shm/vxtest-XXXXXX";
    return mkdtemp(tmpl) ? tmpl : "";
}

// A fresh folder for one case of a test, inside `base`; removed with base.
class CaseDir {
public:
    explicit CaseDir(const std::string &base)
    {
        std::string tmpl = base + "/case-XXXXXX";
        if (mkdtemp(tmpl.data())) path_ = tmpl;
    }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Where the moves of links run: on the temporary folder's own file system; there with the
// one-step exchange of two names failing as it does on file systems that lack it (FUSE, NFS,
// SMB); or on a real FUSE mount (bindfs) of a temporary folder.
enum class LinkFs { native, noexchange, fuse };

int exchangemissing(const char *, const char *)
{
    errno = EINVAL;
    return -1;
}

class MovedLink : public testing::TestWithParam<LinkFs> {
protected:
    void SetUp() override
    {
        base_ = t_.path();
        if (GetParam() == LinkFs::noexchange) os_api_internal::exchangenames = exchangemissing;
        if (GetParam() != LinkFs::fuse) return;
        if (!vxtest::have_program("bindfs")) GTEST_SKIP() << "bindfs is not installed";
        if (access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "/dev/fuse cannot be used: " << strerror(errno);
        const std::string src = t_.file("src"), at = t_.file("mnt");
        ASSERT_EQ(mkdir(src.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
        const vxtest::RunResult r = vxtest::run({"bindfs", src, at});
        struct stat a {
        }, b{};
        if (r.exit_code != 0 || stat(at.c_str(), &a) != 0 || stat(t_.path().c_str(), &b) != 0 ||
            a.st_dev == b.st_dev)
            GTEST_SKIP() << "no FUSE mount here (bindfs: exit " << r.exit_code << ", " << r.err
                         << ")";
        mounted_ = at;
        base_ = at;
    }
    void TearDown() override
    {
        os_api_internal::exchangenames = nullptr;
        os_api_internal::whiletargetfree = nullptr;
        os_api_internal::betweenlinkandunlink = nullptr;
        if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    }
    // A fresh folder for one case, on the file system of the test.
    CaseDir fresh() const { return CaseDir(base_); }

private:
    TempDir t_;
    std::string base_, mounted_;
};

std::string linkfsname(const testing::TestParamInfo<LinkFs> &info)
{
    switch (info.param) {
    case LinkFs::native: return "Native";
    case LinkFs::noexchange: return "NoExchange";
    case LinkFs::fuse: return "Fuse";
    }
    return "";
}

}  // namespace

TEST(OsApiFiles, FileSizeAndOpenError)
{
    TempDir t;
    write_file(t.file("f"), std::string(12345, 'x'));
    EXPECT_EQ(getfilesize(t.file("f")), 12345);
    write_file(t.file("e"), "");
    EXPECT_EQ(getfilesize(t.file("e")), 0);
    EXPECT_THROW(getfilesize(t.file("missing")), EFOpenError);
    EXPECT_THROW(getfilesize(t.path()), EFOpenError);
    // A FIFO is not waited on.
    ASSERT_EQ(mkfifo(t.file("fifo").c_str(), 0600), 0);
    EXPECT_EQ(getfilesize(t.file("fifo")), 0);
}

TEST(OsApiFiles, MoveTable)
{
    struct Case {
        const char *what;
        bool targetexists;
        bool failifexists;
        bool ok;
        const char *target_after;  // content of the target afterwards
        bool source_after;
    } cases[] = {
        {"plain move", false, true, true, "src", false},
        {"plain move, replacing form", false, false, true, "src", false},
        {"no-replace onto existing target", true, true, false, "old", true},
        {"replace existing target", true, false, true, "src", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        write_file(t.file("a"), "src");
        if (c.targetexists) write_file(t.file("b"), "old");
        EXPECT_EQ(movefile(t.file("a"), t.file("b"), c.failifexists), c.ok);
        EXPECT_EQ(read_file(t.file("b")), c.target_after);
        EXPECT_EQ(file_exists(t.file("a")), c.source_after);
        if (c.source_after) {
            EXPECT_EQ(read_file(t.file("a")), "src");
        }
        // No temporary files left behind.
        EXPECT_EQ(listdir(t.path()).size(), c.source_after ? 2u : 1u);
    }
}

TEST(OsApiFiles, MoveOfAFileOntoItselfKeepsIt)
{
    TempDir t;
    write_file(t.file("a"), "data");
    ASSERT_EQ(mkdir(t.file("d").c_str(), 0755), 0);
    ASSERT_EQ(symlink(t.path().c_str(), t.file("d/up").c_str()), 0);
    for (bool fie : {false, true}) {
        movefile(t.file("a"), t.file("a"), fie);
        EXPECT_EQ(read_file(t.file("a")), "data");
        // The same file through a linked folder.
        movefile(t.file("a"), t.file("d/up/a"), fie);
        EXPECT_EQ(read_file(t.file("a")), "data");
    }
    // Two hard links: without fail-if-exists the source name goes, the data stays.
    ASSERT_EQ(link(t.file("a").c_str(), t.file("b").c_str()), 0);
    EXPECT_FALSE(movefile(t.file("a"), t.file("b"), true));
    EXPECT_TRUE(file_exists(t.file("a")));
    EXPECT_TRUE(movefile(t.file("a"), t.file("b"), false));
    EXPECT_FALSE(file_exists(t.file("a")));
    EXPECT_EQ(read_file(t.file("b")), "data");
}

// A symbolic link moved into another folder keeps reaching the file it reached: a relative
// text is written anew for the new place, an absolute one stays; moved within its folder the
// text stays as it was.
TEST_P(MovedLink, KeepsReachingItsFile)
{
    struct Case {
        const char *what;
        std::string text;    // of the link m/a/x
        std::string target;  // below the temporary folder
        bool failifexists;
        std::string want;  // text afterwards; "abs" is the absolute path of out/y
    } cases[] = {
        {"one level deeper", "../../out/y", "m/a/Artist/x", true, "../../../out/y"},
        {"two levels deeper", "../../out/y", "m/a/B/C/x", true, "../../../../out/y"},
        {"a folder beside", "../../out/y", "m/b/x", true, "../../out/y"},
        {"one level up", "../../out/y", "m/x", true, "../out/y"},
        {"elsewhere entirely", "../../out/y", "n/p/q/x", true, "../../../out/y"},
        {"beside, down again", "../b/z", "m/b/x", true, "../b/z"},
        {"dotted text", "./../../out/y", "m/a/Artist/x", true, "../../../out/y"},
        {"doubled slashes, one level up", "..//..//out/y", "m/x", true, "../out/y"},
        {"doubled slashes, deeper", ".//..//../out//y", "m/a/Artist/x", true, "../../../out/y"},
        {"through a linked folder", "../../out/y", "alias/Artist/x", true, "../../../out/y"},
        {"replacing form", "../../out/y", "m/a/Artist/x", false, "../../../out/y"},
        {"renamed in its folder", "../../out/y", "m/a/x2", true, "../../out/y"},
        {"absolute text", "abs", "m/a/Artist/x", true, "abs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const CaseDir t = fresh();
        const std::string abs = t.file("out/y");
        for (const char *d :
             {"out", "m", "m/a", "m/a/Artist", "m/a/B", "m/a/B/C", "m/b", "n", "n/p", "n/p/q"})
            ASSERT_EQ(mkdir(t.file(d).c_str(), 0755), 0) << d;
        write_file(abs, "file");
        write_file(t.file("m/b/z"), "z");
        ASSERT_EQ(symlink("m/a", t.file("alias").c_str()), 0);
        const std::string text = c.text == "abs" ? abs : c.text;
        ASSERT_EQ(symlink(text.c_str(), t.file("m/a/x").c_str()), 0);
        struct stat before, after;
        ASSERT_EQ(stat(t.file("m/a/x").c_str(), &before), 0);
        EXPECT_TRUE(movefile(t.file("m/a/x"), t.file(c.target), c.failifexists));
        char buf[4096];
        const ssize_t n = readlink(t.file(c.target).c_str(), buf, sizeof buf);
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.want == "abs" ? abs : c.want);
        ASSERT_EQ(stat(t.file(c.target).c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_dev, before.st_dev);
        struct stat gone;
        EXPECT_NE(lstat(t.file("m/a/x").c_str(), &gone), 0);
        EXPECT_EQ(read_file(abs), "file");
        const std::string folder = t.file(c.target).substr(0, t.file(c.target).rfind('/'));
        for (const std::string &name : listdir(folder))
            EXPECT_FALSE(name.starts_with(".vxtmp")) << name;
    }
    // A link whose file is missing still names the same place; a taken name is never replaced.
    const CaseDir t = fresh();
    ASSERT_EQ(mkdir(t.file("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(t.file("a/B").c_str(), 0755), 0);
    ASSERT_EQ(symlink("../later", t.file("a/x").c_str()), 0);
    EXPECT_TRUE(movefile(t.file("a/x"), t.file("a/B/x"), true));
    write_file(t.file("later"), "later");
    EXPECT_EQ(read_file(t.file("a/B/x")), "later");
    write_file(t.file("a/taken"), "mine");
    EXPECT_FALSE(movefile(t.file("a/B/x"), t.file("a/taken"), true));
    EXPECT_EQ(getlastoserror(), EEXIST);
    EXPECT_EQ(read_file(t.file("a/taken")), "mine");
    EXPECT_EQ(read_file(t.file("a/B/x")), "later");
    // Never over the file it reaches, which would be lost.
    EXPECT_FALSE(movefile(t.file("a/B/x"), t.file("later"), false));
    EXPECT_EQ(read_file(t.file("later")), "later");
    EXPECT_EQ(read_file(t.file("a/B/x")), "later");
}

// A link moved onto a name that it passes through on its way to its file (the next link of its
// chain, a linked folder) would reach itself there and cut the chain: the move is refused with
// its reason and every link still reaches the file. A name off its way is replaced.
TEST_P(MovedLink, NeverReplacesALinkOnItsOwnWay)
{
    const struct {
        const char *what;
        std::vector<std::pair<std::string, std::string>> links;  // link, its text
        std::string source, target;
        int err;  // 0: moved
    } cases[] = {
        {"next link of its chain",
         {{"a/L1", "../b/L2"}, {"b/L2", "../f/F"}},
         "a/L1",
         "b/L2",
         ELOOP},
        {"next link, same folder", {{"a/L1", "L2"}, {"a/L2", "../f/F"}}, "a/L1", "a/L2", ELOOP},
        {"a later link of its chain",
         {{"a/L1", "../b/L2"}, {"b/L2", "../c/L3"}, {"c/L3", "../f/F"}},
         "a/L1",
         "c/L3",
         ELOOP},
        {"linked folder on its way", {{"a/L1", "../b/D/F"}, {"b/D", "../f"}}, "a/L1", "b/D", ELOOP},
        {"a link off its way", {{"a/L1", "../f/F"}, {"b/L2", "../f/G"}}, "a/L1", "b/L2", 0},
        {"off its way, same folder", {{"a/L1", "../f/F"}, {"a/L2", "../f/G"}}, "a/L1", "a/L2", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const CaseDir t = fresh();
        for (const char *d : {"a", "b", "c", "f"}) ASSERT_EQ(mkdir(t.file(d).c_str(), 0755), 0);
        write_file(t.file("f/F"), "F");
        write_file(t.file("f/G"), "G");
        for (const auto &[link, text] : c.links)
            ASSERT_EQ(symlink(text.c_str(), t.file(link).c_str()), 0) << link;
        const bool moved = movefile(t.file(c.source), t.file(c.target), false);
        const int err = getlastoserror();
        auto textof = [&](const std::string &link) {
            char buf[4096];
            const ssize_t n = readlink(t.file(link).c_str(), buf, sizeof buf);
            return n < 0 ? std::string("(none)") : std::string(buf, static_cast<size_t>(n));
        };
        if (c.err == 0) {
            EXPECT_TRUE(moved);
            EXPECT_EQ(read_file(t.file(c.target)), "F");
            EXPECT_FALSE(file_exists(t.file(c.source)));
        } else {
            EXPECT_FALSE(moved);
            EXPECT_EQ(err, c.err) << oserrortext(err);
            // Everything as it was: each link with its text, each reaching the file.
            for (const auto &[link, text] : c.links) {
                EXPECT_EQ(textof(link), text) << link;
                if (link == c.source) {
                    EXPECT_EQ(read_file(t.file(link)), "F");
                }
            }
        }
        EXPECT_EQ(read_file(t.file("f/F")), "F");
        EXPECT_EQ(read_file(t.file("f/G")), "G");
        for (const char *d : {"a", "b", "c"})
            for (const std::string &name : listdir(t.file(d)))
                EXPECT_FALSE(name.starts_with(".vxtmp")) << name;
    }
}

// Writes another program's file at the target name while the move has it free.
void othersfileattarget(const char *target) { write_file(target, "theirs"); }

// A link that replaces an existing name: the name's entry goes and the link reaches its file
// from there; a refusal or a failing step leaves everything as it was. A folder is never
// replaced. Where the target name is free for a moment (no exchange of names), a file another
// program makes there meanwhile is kept, and so is the entry that was to be replaced.
TEST_P(MovedLink, ReplacesAnExistingNameOrLeavesEverything)
{
    enum class Was { file, hardlink, folder };
    const struct {
        const char *what;
        std::string text;    // of the link a/L; "abs" the absolute path of f/F
        std::string target;  // holding "old" before
        Was was;
        bool lockedsource;    // the source's folder may not be changed
        bool takenmeanwhile;  // another program makes the target name while it is free
        int err;              // 0: moved
        std::string want;     // the link's text afterwards
        const char *reads;    // through the target afterwards
    } cases[] = {
        {"onto a file, same folder", "../f/F", "a/T", Was::file, false, false, 0, "../f/F", "F"},
        {"onto a file, another folder", "../f/F", "b/c/T", Was::file, false, false, 0, "../../f/F",
         "F"},
        {"onto a hard link", "../f/F", "b/T", Was::hardlink, false, false, 0, "../f/F", "F"},
        {"a dangling link", "../f/missing", "b/c/T", Was::file, false, false, 0, "../../f/missing",
         nullptr},
        {"an absolute link", "abs", "b/T", Was::file, false, false, 0, "abs", "F"},
        {"onto a folder", "../f/F", "b/T", Was::folder, false, false, EISDIR, "", nullptr},
        {"onto a folder, same folder", "../f/F", "a/T", Was::folder, false, false, EISDIR, "",
         nullptr},
        {"source cannot go", "../f/F", "b/T", Was::file, true, false, EACCES, "", "old"},
        {"target taken meanwhile", "../f/F", "b/T", Was::file, false, true, EEXIST, "", "theirs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Only a move without the exchange has the target name free for a moment.
        if (c.takenmeanwhile && GetParam() == LinkFs::native) continue;
        const CaseDir t = fresh();
        for (const char *d : {"a", "b", "b/c", "f"}) ASSERT_EQ(mkdir(t.file(d).c_str(), 0755), 0);
        write_file(t.file("f/F"), "F");
        const std::string text = c.text == "abs" ? t.file("f/F") : c.text;
        ASSERT_EQ(symlink(text.c_str(), t.file("a/L").c_str()), 0);
        const std::string target = t.file(c.target);
        if (c.was == Was::folder) {
            ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
            write_file(target + "/inside", "old");
        } else {
            write_file(target, "old");
            if (c.was == Was::hardlink) {
                ASSERT_EQ(link(target.c_str(), t.file("f/H").c_str()), 0);
            }
        }
        if (c.takenmeanwhile) os_api_internal::whiletargetfree = othersfileattarget;
        bool moved = false;
        int err = 0;
        {
            std::unique_ptr<vxtest::NoPermissionOverride> asowner;
            if (c.lockedsource) {
                ASSERT_EQ(chmod(t.file("a").c_str(), 0555), 0);
                asowner = std::make_unique<vxtest::NoPermissionOverride>();
            }
            moved = movefile(t.file("a/L"), target, false);
            err = getlastoserror();
        }
        os_api_internal::whiletargetfree = nullptr;
        chmod(t.file("a").c_str(), 0755);
        char buf[4096];
        const ssize_t n = readlink(c.err ? t.file("a/L").c_str() : target.c_str(), buf, sizeof buf);
        ASSERT_GT(n, 0);
        const std::string after(buf, static_cast<size_t>(n));
        if (c.err == 0) {
            EXPECT_TRUE(moved);
            EXPECT_EQ(after, c.want == "abs" ? t.file("f/F") : c.want);
            EXPECT_FALSE(file_exists(t.file("a/L")));
        } else {
            EXPECT_FALSE(moved);
            EXPECT_EQ(err, c.err) << oserrortext(err);
            EXPECT_EQ(after, text) << "the link stays as it was";
        }
        if (c.reads) {
            EXPECT_EQ(read_file(target), c.reads);
        }
        if (c.was == Was::folder) {
            EXPECT_EQ(read_file(target + "/inside"), "old");
        }
        if (c.was == Was::hardlink) {
            EXPECT_EQ(read_file(t.file("f/H")), "old");
        }
        EXPECT_EQ(read_file(t.file("f/F")), "F");
        // No private name is left, except the entry that a file made meanwhile keeps from
        // going back, with all of its content.
        std::vector<std::string> aside;
        for (const char *d : {"a", "b", "b/c"})
            for (const std::string &name : listdir(t.file(d)))
                if (name.starts_with(".vxtmp")) aside.push_back(t.file(d) + "/" + name);
        if (c.takenmeanwhile) {
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(read_file(aside[0]), "old");
        } else {
            EXPECT_EQ(aside, std::vector<std::string>{});
        }
    }
}

// Another program renames its own file onto the old name of a link that is moved into another
// folder, after the new link is made and before the old name goes: that file stays, the move says
// that both names stay, and the link is at its new place, reaching its file.
std::string g_linkdir;
bool g_linkraced = false;
void renamesontooldlink(const char *oldname, const char *)
{
    if (std::string(oldname) != g_linkdir + "/L") return;
    g_linkraced = true;
    write_file(g_linkdir + "/theirs", "theirs");
    EXPECT_EQ(rename((g_linkdir + "/theirs").c_str(), oldname), 0) << strerror(errno);
}

TEST_P(MovedLink, AFileRenamedOntoTheOldNameStays)
{
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "onto a file in another folder" : "into another folder");
        const CaseDir t = fresh();
        for (const char *d : {"a", "b", "f"}) ASSERT_EQ(mkdir(t.file(d).c_str(), 0755), 0);
        write_file(t.file("f/F"), "F");
        ASSERT_EQ(symlink("../f/F", t.file("a/L").c_str()), 0);
        const std::string target = t.file("b/T");
        if (replace) write_file(target, "old");
        g_linkdir = t.file("a");
        g_linkraced = false;
        os_api_internal::betweenlinkandunlink = renamesontooldlink;
        RenameReport report;
        const bool moved = movefile(t.file("a/L"), target, false, &report);
        const int err = getlastoserror();
        os_api_internal::betweenlinkandunlink = nullptr;
        ASSERT_TRUE(g_linkraced) << "the old name went without the seam";
        EXPECT_FALSE(moved);
        EXPECT_EQ(err, EEXIST) << oserrortext(err);
        EXPECT_TRUE(report.bothnames);
        EXPECT_TRUE(report.aside.empty());
        struct stat st {};
        ASSERT_EQ(lstat(t.file("a/L").c_str(), &st), 0) << "the other program's file is gone";
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(read_file(t.file("a/L")), "theirs");
        char buf[4096];
        const ssize_t n = readlink(target.c_str(), buf, sizeof buf);
        ASSERT_GT(n, 0);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "../f/F");
        EXPECT_EQ(read_file(target), "F");
        for (const char *d : {"a", "b"})
            for (const std::string &name : listdir(t.file(d)))
                EXPECT_FALSE(name.starts_with(".vxtmp")) << "a private name stayed: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(OsApiFiles, MovedLink,
                         testing::Values(LinkFs::native, LinkFs::noexchange, LinkFs::fuse),
                         linkfsname);

TEST(OsApiFiles, MoveMissingSourceFails)
{
    TempDir t;
    write_file(t.file("b"), "keep");
    EXPECT_FALSE(movefile(t.file("a"), t.file("b"), false));
    EXPECT_EQ(getlastoserror(), ENOENT);
    EXPECT_EQ(read_file(t.file("b")), "keep");
}

TEST(OsApiFiles, MoveAcrossFileSystems)
{
    TempDir t;
    std::string other = otherfsdir(t.path());
    if (other.empty()) GTEST_SKIP() << "no second writable file system (/dev/shm) here";
    struct Cleanup {
        std::string d;
        ~Cleanup() { vxtest::run({"rm", "-rf", d}); }
    } cleanup{other};

    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    write_file(t.file("a"), big);
    // A move keeps the mode as it is, set-id bits included (a copy drops them).
    chmod(t.file("a").c_str(), 04750);
    struct stat before;
    stat(t.file("a").c_str(), &before);

    EXPECT_TRUE(movefile(t.file("a"), other + "/a", true));
    EXPECT_FALSE(file_exists(t.file("a")));
    EXPECT_EQ(read_file(other + "/a"), big);
    struct stat after;
    stat((other + "/a").c_str(), &after);
    EXPECT_EQ(after.st_mode & 07777, 04750u);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(listdir(other), std::vector<std::string>{"a"});

    // Back again, no-replace onto an existing file: nothing changes.
    write_file(t.file("b"), "old");
    EXPECT_FALSE(movefile(other + "/a", t.file("b"), true));
    EXPECT_EQ(read_file(t.file("b")), "old");
    EXPECT_EQ(read_file(other + "/a"), big);
    // Replacing form.
    EXPECT_TRUE(movefile(other + "/a", t.file("b"), false));
    EXPECT_EQ(read_file(t.file("b")), big);
    EXPECT_FALSE(file_exists(other + "/a"));
    EXPECT_EQ(listdir(t.path()), std::vector<std::string>{"b"});
}

TEST(OsApiFiles, CopyTable)
{
    struct Case {
        const char *what;
        bool targetexists;
        bool failifexists;
        bool ok;
        const char *target_after;
    } cases[] = {
        {"new target", false, true, true, "src"},
        {"new target, overwriting allowed", false, false, true, "src"},
        {"existing target with fail-if-exists", true, true, false, "old"},
        {"existing target overwritten", true, false, true, "src"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir t;
        write_file(t.file("a"), "src");
        if (c.targetexists) write_file(t.file("b"), "old");
        EXPECT_EQ(copyfile(t.file("a"), t.file("b"), c.failifexists), c.ok);
        EXPECT_EQ(read_file(t.file("a")), "src");
        EXPECT_EQ(read_file(t.file("b")), c.target_after);
        EXPECT_EQ(listdir(t.path()), (std::vector<std::string>{"a", "b"}));
    }
}

// A copy gets the permission bits less the file-creation mask and never a set-user-ID,
// set-group-ID or sticky bit, whether it makes a new file or replaces one.
TEST(OsApiFiles, CopiesDropSetIdBitsAndFollowTheMask)
{
    const mode_t oldmask = umask(022);
    struct Case {
        mode_t source;
        mode_t copy;
    } cases[] = {
        {04755, 0755}, {02750, 0750}, {06777, 0755}, {01644, 0644}, {0666, 0644}, {0640, 0640},
    };
    for (const auto &c : cases) {
        for (bool replace : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << std::oct << c.source << (replace ? " over a file" : ""));
            TempDir t;
            write_file(t.file("a"), "src");
            ASSERT_EQ(chmod(t.file("a").c_str(), c.source), 0);
            if (replace) write_file(t.file("b"), "old");
            EXPECT_TRUE(copyfile(t.file("a"), t.file("b"), !replace));
            struct stat st;
            ASSERT_EQ(stat(t.file("b").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.copy);
            EXPECT_EQ(read_file(t.file("b")), "src");
        }
    }
    umask(027);
    EXPECT_EQ(copiedmode(0777), 0750u);
    umask(oldmask);
}

TEST(OsApiFiles, CopyRefusesItsOwnSource)
{
    TempDir t;
    write_file(t.file("a"), "data");
    ASSERT_EQ(link(t.file("a").c_str(), t.file("h").c_str()), 0);
    ASSERT_EQ(symlink(t.file("a").c_str(), t.file("s").c_str()), 0);
    for (const char *target : {"a", "h", "s"}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(copyfile(t.file("a"), t.file(target), false));
        EXPECT_EQ(read_file(t.file("a")), "data");
    }
    EXPECT_EQ(listdir(t.path()), (std::vector<std::string>{"a", "h", "s"}));
}

TEST(OsApiFiles, CopyThroughASymlinkKeepsTheLink)
{
    TempDir t;
    write_file(t.file("a"), "new");
    write_file(t.file("real"), "old");
    ASSERT_EQ(symlink(t.file("real").c_str(), t.file("link").c_str()), 0);
    EXPECT_TRUE(copyfile(t.file("a"), t.file("link"), false));
    struct stat st;
    ASSERT_EQ(lstat(t.file("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(t.file("real")), "new");
}

TEST(OsApiFiles, CopyOverHardLinkedOrReadOnlyTarget)
{
    // Hard links all show the copy; a read-only target is refused and stays as it was.
    TempDir t;
    write_file(t.file("a"), "new");
    write_file(t.file("b"), "old");
    ASSERT_EQ(link(t.file("b").c_str(), t.file("b2").c_str()), 0);
    EXPECT_TRUE(copyfile(t.file("a"), t.file("b"), false));
    EXPECT_EQ(read_file(t.file("b")), "new");
    EXPECT_EQ(read_file(t.file("b2")), "new");
    write_file(t.file("ro"), "keep");
    chmod(t.file("ro").c_str(), 0444);
    EXPECT_FALSE(copyfile(t.file("a"), t.file("ro"), false));
    EXPECT_EQ(read_file(t.file("ro")), "keep");
    EXPECT_EQ(listdir(t.path()), (std::vector<std::string>{"a", "b", "b2", "ro"}));
}

TEST(OsApiFiles, FailedCopyLeavesNoPartialTarget)
{
    TempDir t;
    write_file(t.file("a"), std::string(2 * 1024 * 1024, 'a'));
    write_file(t.file("b"), "old");
    // Writes past 1 MB fail (EFBIG) for this process while the limit holds.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 1024 * 1024;
    auto oldsig = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool copied_new = copyfile(t.file("a"), t.file("c"), true);
    bool copied_over = copyfile(t.file("a"), t.file("b"), false);
    bool moved = false;
    std::string other = otherfsdir(t.path());
    if (!other.empty()) moved = movefile(t.file("a"), other + "/a", true);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldsig);

    EXPECT_FALSE(copied_new);
    EXPECT_FALSE(copied_over);
    EXPECT_EQ(read_file(t.file("b")), "old");
    EXPECT_EQ(listdir(t.path()), (std::vector<std::string>{"a", "b"}));
    if (!other.empty()) {
        EXPECT_FALSE(moved);
        EXPECT_EQ(read_file(t.file("a")).size(), 2u * 1024 * 1024);
        EXPECT_TRUE(listdir(other).empty());
        vxtest::run({"rm", "-rf", other});
    }
}
