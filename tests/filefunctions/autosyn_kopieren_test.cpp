// The copy side of the synchronisation without windows: the browse levels of a missing list,
// the source prefix rewrite, the target folder that keeps the structure (never outside the
// target), and the no-replace copy against files and links that are there before or appear
// while it runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "filefunctions/engine/autosyn_kopieren_unit.h"
#include "tests/filefunctions/ff_fixtures.h"
#include "tests/support/testutil.h"

namespace {

// Table tests of the pure path functions (ebenenelement, quellprefixaendern, quellprefixsafe,
// strukturziel), where an empty result means refusal, and then synccopyfile on real files. The
// NoReplaceCopy fixture makes src and dst in a temporary folder with a 3 MiB source file.
// synccopyfile takes a progress callback with the bytes copied so far, returning false stops the
// copy, and it reports one TSynCopyResult, with the error number in err.
TEST(AutoSynCopy, BrowseLevels)
{
    struct Case {
        std::string path, prefix;
        bool matches;
        std::string element, elementpath;  // with folders
    };
    // The element is the next folder below the prefix, in brackets and with outer blanks trimmed;
    // elementpath keeps the path up to it as written, doubled slashes and blanks included. A
    // prefix equal to the file's own folder gives an empty element, and the match is by exact
    // bytes.
    const Case cases[] = {
        {"/media/disk/a.mp3", "", true, "[media]", "/media"},
        {"/media/disk/a.mp3", "/media", true, "[disk]", "/media/disk"},
        {"/media/disk/a.mp3", "/media/disk", true, "", ""},  // the file itself
        {"/media//disk/a.mp3", "/media", true, "[disk]", "/media//disk"},
        {"/media/ disk /a.mp3", "/media", true, "[disk]", "/media/ disk "},
        {"/mediax/a.mp3", "/media", false, "", ""},  // not below the folder
        {"/media", "/media", false, "", ""},
        {"/MEDIA/a.mp3", "/media", false, "", ""},  // case counts
        {"a.mp3", "", true, "", ""},
    };
    for (const Case &c : cases) {
        std::string element = "x", elementpath = "x";
        EXPECT_EQ(ebenenelement(c.path, c.prefix, true, element, elementpath), c.matches)
            << c.path << " " << c.prefix;
        EXPECT_EQ(element, c.element) << c.path << " " << c.prefix;
        EXPECT_EQ(elementpath, c.elementpath) << c.path << " " << c.prefix;
        // Without folders the match result is the same, but no folder element is returned.
        EXPECT_EQ(ebenenelement(c.path, c.prefix, false, element, elementpath), c.matches);
        EXPECT_EQ(element, "");
    }
}

TEST(AutoSynCopy, SourcePrefix)
{
    struct Case {
        std::string path, prefix, result;  // empty: the entry stays as it is
    };
    // The first folder is replaced by the prefix: "/media/disk1/Music/a.mp3" becomes "/mnt/" plus
    // "disk1/Music/a.mp3". A path whose remainder would hold an empty, ".." or control-character
    // component is refused.
    const Case cases[] = {
        {"/media/disk1/Music/a.mp3", "/mnt/", "/mnt/disk1/Music/a.mp3"},
        {"//media/disk1/a.mp3", "/mnt/", "/mnt/disk1/a.mp3"},
        {"/media/a.mp3", "/srv/data/", "/srv/data/a.mp3"},
        {"/a.mp3", "/mnt/", ""},           // no folder to replace
        {"/media//a.mp3", "/mnt/", ""},    // would give an empty component
        {"/media/../a.mp3", "/mnt/", ""},  // would give ".."
        {"/media/x/\r.mp3", "/mnt/", ""},  // control character
    };
    for (const Case &c : cases)
        EXPECT_EQ(quellprefixaendern(c.path, c.prefix), c.result) << c.path << " " << c.prefix;
    // A safe prefix is absolute, ends in a slash, is not the root and holds no ".", "..", empty or
    // control-character components.
    for (const char *ok : {"/mnt/", "/media/disk 2/"}) EXPECT_TRUE(quellprefixsafe(ok)) << ok;
    for (const char *bad : {"/", "mnt/", "/mnt", "/mnt/../", "/mnt/./", "/mnt//x/", "/mn\nt/"})
        EXPECT_FALSE(quellprefixsafe(bad)) << bad;
}

TEST(AutoSynCopy, TargetFolderKeepsTheStructureInsideTheTarget)
{
    struct Case {
        std::string sourcedir, prefix, result;  // empty: refused
    };
    // The source folder minus the prefix is appended to the target. Each ":" is removed ("C:"
    // becomes "C"), empty components are dropped and the result ends in a slash; an empty prefix
    // keeps the whole source path.
    const Case cases[] = {
        {"/media/disk/Musik/Rock", "/media/disk", "/ziel/Musik/Rock/"},
        {"/media/disk/Musik", "/media/disk", "/ziel/Musik/"},
        {"/media/disk/Musik", "", "/ziel/media/disk/Musik/"},
        {"/media/disk/C:/Musik", "/media/disk", "/ziel/C/Musik/"},
        {"/media/disk/a//b", "/media/disk", "/ziel/a/b/"},
        {"/media/disk/:/b", "/media/disk", "/ziel/b/"},
        {"/media/disk", "/media/disk", "/ziel/"},
        // Folder names of blanks, or with blanks at their ends, are names like any other.
        {"/media/disk/ /x", "/media/disk", "/ziel/ /x/"},
        {"/media/disk/Alb ", "/media/disk", "/ziel/Alb /"},
        {"/media/disk/ :", "/media/disk", "/ziel/ /"},
        // Components that become "." or ".." without their ":" would leave the target.
        {"/media/disk/.:./x", "/media/disk", ""},
        {"/media/disk/x/..:", "/media/disk", ""},
        {"/media/disk/.:", "/media/disk", ""},
        {"/media/disk/a\nb", "/media/disk", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(strukturziel("/ziel/", c.sourcedir, c.prefix), c.result) << c.sourcedir;
    // A target without a trailing slash gets one.
    EXPECT_EQ(strukturziel("/ziel", "/m/x", "/m"), "/ziel/x/");
}

class NoReplaceCopy : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(mkdir(src().c_str(), 0755), 0);
        ASSERT_EQ(mkdir(dst().c_str(), 0755), 0);
        // 3 << 20 is 3145728 bytes, enough for the copy to report several chunks.
        vxtest::write_file(src() + "/a.mp3", std::string(3 << 20, 'a'));
    }
    std::string src() const { return d.file("src"); }
    std::string dst() const { return d.file("dst"); }
    vxtest::TempDir d;
};

TEST_F(NoReplaceCopy, NothingIsEverReplacedAndNothingIsLeftBehind)
{
    const std::string a = src() + "/a.mp3", t = dst() + "/a.mp3";
    ASSERT_EQ(mkfifo((src() + "/fifo.mp3").c_str(), 0644), 0);
    ASSERT_EQ(symlink(a.c_str(), (src() + "/link.mp3").c_str()), 0);
    ASSERT_EQ(symlink((src() + "/fifo.mp3").c_str(), (src() + "/fifolink.mp3").c_str()), 0);
    const std::string victim = d.file("victim");
    struct Case {
        std::string name, source;
        // Runs after the first chunk (the copy is then under way); answers whether to go on.
        std::function<bool()> during;
        TSynCopyResult result;
        std::string targetbytes;  // what the target name holds afterwards ("" none)
    };
    const Case cases[] = {
        {"plain copy", a, nullptr, TSynCopyResult::ok, std::string(3 << 20, 'a')},
        {"link to a file", src() + "/link.mp3", nullptr, TSynCopyResult::ok,
         std::string(3 << 20, 'a')},
        {"FIFO", src() + "/fifo.mp3", nullptr, TSynCopyResult::notregular, ""},
        {"link to a FIFO", src() + "/fifolink.mp3", nullptr, TSynCopyResult::notregular, ""},
        {"folder", src(), nullptr, TSynCopyResult::notregular, ""},
        {"missing source", src() + "/gone.mp3", nullptr, TSynCopyResult::failed, ""},
        {"file appears during the copy", a,
         [&] {
             vxtest::write_file(t, "theirs");
             return true;
         },
         TSynCopyResult::exists, "theirs"},
        {"link appears during the copy", a, [&] { return symlink(victim.c_str(), t.c_str()) == 0; },
         TSynCopyResult::exists, ""},
        {"aborted", a, [] { return false; }, TSynCopyResult::aborted, ""},
    };
    for (const Case &c : cases) {
        // The target and the victim are removed before each case, so every case starts from an
        // empty target name.
        unlink(t.c_str());
        unlink(victim.c_str());
        bool ran = false;
        int err = 0;
        const TSynCopyResult r = synccopyfile(
            c.source, t,
            [&](int64_t) {
                // The case's action runs only once, at the first progress report, when part of the
                // file is already written.
                if (ran || !c.during) return true;
                ran = true;
                return c.during();
            },
            err);
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_EQ(vxtest::file_exists(t) ? vxtest::read_file(t) : "", c.targetbytes) << c.name;
        // The victim is the target of the planted link; it must never come into being, so the copy
        // does not write through a link at the target name.
        EXPECT_FALSE(vxtest::file_exists(victim)) << c.name << ": written through the link";
        std::vector<std::string> left = fftest::tree(dst());
        left.erase(std::remove(left.begin(), left.end(), "a.mp3"), left.end());
        // Apart from a.mp3 the target folder must be empty, so a failed or aborted copy leaves no
        // partial file behind.
        EXPECT_TRUE(left.empty()) << c.name << ": " << left.front();
    }
    // A file that is there before is refused before anything is written.
    vxtest::write_file(t, "mine");
    int err = 0;
    // The callback may be null.
    EXPECT_EQ(synccopyfile(a, t, nullptr, err), TSynCopyResult::exists);
    EXPECT_EQ(vxtest::read_file(t), "mine");
}

TEST_F(NoReplaceCopy, ReadOnlyTargetFolder)
{
    // The target folder is made read-only while its parent stays open, so only the creation of the
    // file can fail.
    ASSERT_EQ(chmod(dst().c_str(), 0555), 0);
    ASSERT_EQ(chmod(d.path().c_str(), 0755), 0);
    int err = 0;
    TSynCopyResult r;
    {
        // The copy runs inside the AsOrdinaryUser scope, where EACCES is the expected error.
        vxtest::AsOrdinaryUser user;
        r = synccopyfile(src() + "/a.mp3", dst() + "/a.mp3", nullptr, err);
    }
    EXPECT_EQ(r, TSynCopyResult::failed);
    EXPECT_EQ(err, EACCES);
    EXPECT_TRUE(fftest::tree(dst()).empty());
    // Write permission is given back so the temporary folder can be removed.
    chmod(dst().c_str(), 0755);
}

TEST_F(NoReplaceCopy, CopyKeepsBytesPermissionsAndTimes)
{
    const std::string a = src() + "/a.mp3", t = dst() + "/a.mp3";
    // The set-group-ID bit of a file from another disk does not reach the copy.
    ASSERT_EQ(chmod(a.c_str(), 02640), 0);
    // Under umask 022 the mode 0640 passes unchanged, so any difference in the copy comes from
    // synccopyfile itself.
    const mode_t oldmask = umask(022);
    // Access time 1000000000 s and modification time 1200000000 s plus 500 ns; only the seconds of
    // the modification time are checked.
    const struct timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
    int err = 0;
    int64_t last = 0;
    int chunks = 0;
    ASSERT_EQ(synccopyfile(
                  a, t,
                  [&](int64_t done) {
                      ++chunks;
                      last = done;
                      return true;
                  },
                  err),
              TSynCopyResult::ok);
    EXPECT_EQ(vxtest::read_file(t), vxtest::read_file(a));
    EXPECT_GE(chunks, 3) << "copied in chunks";
    // The last report equals the whole size, 3145728 bytes.
    EXPECT_EQ(last, 3 << 20);
    struct stat st;
    ASSERT_EQ(stat(t.c_str(), &st), 0);
    // 02640 arrives as 0640: the permissions are copied but the set-group-ID bit is dropped.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    umask(oldmask);
}

}  // namespace
