// Moving and deleting the files of the list of removable duplicates: the list is outside
// input, so a line is acted on only for a regular file of a group that still holds another
// copy; everything else is reported and stays.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/os_api_unit.h"
#include "duplicates/engine/dplistaction_unit.h"
#include "table/dyngrid_unit.h"
#include "tests/support/mounts.h"
#include "tests/support/testutil.h"

using namespace dplistaction;
using dpgroups::TRemoveCheck;
using vxtest::file_exists;

namespace {

class Recorder : public IListActionHost {
public:
    void result(const RLineResult &r) override { results.push_back(r); }
    bool lineend(int32_t position) override
    {
        lines = position;
        return stopafter == 0 || position < stopafter;
    }
    std::vector<RLineResult> results;
    int32_t lines = 0;
    int32_t stopafter = 0;
};

// The run's check and the plain one that walks the groups whole for every line.
const std::vector<std::pair<const char *, bool>> checkforms = {{"run's check", false},
                                                               {"plain check", true}};

bool present(const std::string &p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

class ListAction : public ::testing::Test {
protected:
    std::string p(const std::string &name) const { return dir.file(name); }
    // A file with its name as content.
    std::string file(const std::string &name)
    {
        std::string path = p(name);
        vxtest::run({"mkdir", "-p", path.substr(0, path.rfind('/'))});
        vxtest::write_file(path, name);
        return path;
    }
    // The saved result: rows of path and group cell.
    void table(const std::vector<std::pair<std::string, std::string>> &rows)
    {
        TdynGrid t("dp_work");
        t.setcolcount(6);
        t.clearrows();
        t.setrowcount(static_cast<int>(rows.size()));
        for (size_t r = 0; r < rows.size(); ++r) {
            t.setcell(0, static_cast<int>(r), rows[r].first);
            t.setcell(3, static_cast<int>(r), rows[r].second);
        }
        index.build(t);
    }
    // The saved result: groups of paths, numbered from 1.
    void groups(const std::vector<std::vector<std::string>> &gs)
    {
        std::vector<std::pair<std::string, std::string>> rows;
        for (size_t gi = 0; gi < gs.size(); ++gi)
            for (auto &path : gs[gi]) rows.emplace_back(path, std::to_string(gi + 1));
        table(rows);
    }
    bool runlist(const std::vector<std::string> &lines, RListOptions o = {})
    {
        std::string text = "# head\n\n";
        for (auto &l : lines) text += l + "\n";
        vxtest::write_file(p("list.txt"), text);
        return runlistaction(p("list.txt"), index, o, host);
    }
    RListOptions moveto(const std::string &folder, bool structure)
    {
        RListOptions o;
        o.action = TListAction::move;
        o.folder = folder + "/";
        o.withstructure = structure;
        return o;
    }
    vxtest::TempDir dir;
    dpgroups::TDupGroupIndex index;
    Recorder host;
};

struct RefusalCase {
    const char *what;
    std::vector<std::string> listed;     // what the list names (relative to the folder)
    std::vector<std::string> deleted;    // files gone afterwards
    std::vector<TRemoveCheck> refusals;  // reasons reported, in order
};

// Group 1: a, b, c. Group 2: k and its hard link k2. Group 3: s and a symbolic link to it.
// Group 4: one file reached through a linked folder too. x is no row of any group.
TEST_F(ListAction, DeleteActsOnlyWhileTheGroupKeepsAnotherCopy)
{
    const std::vector<RefusalCase> cases = {
        {"every file of a group named: the last one stays",
         {"a", "b", "c"},
         {"a", "b"},
         {TRemoveCheck::lastcopy}},
        {"a hard link is no other copy", {"k"}, {}, {TRemoveCheck::lastcopy}},
        {"a symbolic link is no copy and is not removed",
         {"s", "s-link"},
         {},
         {TRemoveCheck::lastcopy, TRemoveCheck::notregular}},
        {"a folder reached twice", {"d/f"}, {}, {TRemoveCheck::lastcopy}},
        {"a file of no group", {"x"}, {}, {TRemoveCheck::notarow}},
        {"a relative path", {"rel/a"}, {}, {TRemoveCheck::notabsolute}},
    };
    for (const auto &[form, plain] : checkforms)
        for (const RefusalCase &c : cases) {
            SCOPED_TRACE(form);
            SCOPED_TRACE(c.what);
            host = Recorder{};
            for (auto n : {"a", "b", "c", "k", "s", "x", "d/f"}) file(n);
            ASSERT_EQ(link(p("k").c_str(), p("k2").c_str()), 0);
            ASSERT_EQ(symlink(p("s").c_str(), p("s-link").c_str()), 0);
            ASSERT_EQ(symlink(p("d").c_str(), p("dl").c_str()), 0);
            groups({{p("a"), p("b"), p("c")},
                    {p("k"), p("k2")},
                    {p("s"), p("s-link")},
                    {p("d/f"), p("dl/f")}});
            std::vector<std::string> lines;
            for (auto &n : c.listed) lines.push_back(n == "rel/a" ? n : p(n));
            RListOptions o;
            o.plaincheck = plain;
            EXPECT_TRUE(runlist(lines, o));
            std::vector<TRemoveCheck> refusals;
            for (auto &r : host.results)
                if (r.outcome == TLineOutcome::refused) refusals.push_back(r.reason);
            EXPECT_EQ(refusals, c.refusals);
            for (auto n : {"a", "b", "c", "k", "k2", "s", "s-link", "x", "d/f"}) {
                bool gone = std::find(c.deleted.begin(), c.deleted.end(), n) != c.deleted.end();
                EXPECT_EQ(present(p(n)), !gone) << n;
            }
            for (auto n : {"a", "b", "c", "k", "k2", "s", "s-link", "x", "d/f", "dl"})
                unlink(p(n).c_str());
            rmdir(p("d").c_str());
        }
}

// An edited result file: a group cell that is empty, not a number or below 1 names no group.
// Such a row is no copy of anything: its file is never acted on, and it keeps no file of a
// group from being the last copy.
TEST_F(ListAction, RowsWithoutAGroupNumberBelongToNoGroup)
{
    for (const auto &[form, plain] : checkforms) {
        SCOPED_TRACE(form);
        host = Recorder{};
        for (auto n : {"a", "b", "c", "d", "e", "f", "g", "h"}) file(n);
        table({{p("a"), ""},
               {p("b"), ""},
               {p("c"), "two"},
               {p("d"), "0"},
               {p("e"), "-1"},
               {p("f"), " 1"},
               {p("g"), "1"},
               {p("h"), ""},
               {p("g"), "x"}});
        RListOptions o;
        o.plaincheck = plain;
        EXPECT_TRUE(runlist({p("a"), p("b"), p("c"), p("d"), p("e"), p("f"), p("g")}, o));
        for (auto n : {"a", "b", "c", "d", "e", "f", "g", "h"}) EXPECT_TRUE(present(p(n))) << n;
        std::vector<TRemoveCheck> reasons;
        for (auto &r : host.results) reasons.push_back(r.reason);
        std::vector<TRemoveCheck> expected(6, TRemoveCheck::notarow);
        expected.push_back(TRemoveCheck::lastcopy);  // g: h and the row "x" are no copies
        EXPECT_EQ(reasons, expected);
        // A move acts on none of them either.
        host = Recorder{};
        EXPECT_TRUE(runlist({p("a"), p("h")}, moveto(p("to"), false)));
        EXPECT_TRUE(present(p("a")));
        EXPECT_TRUE(present(p("h")));
        EXPECT_FALSE(present(p("to")));
    }
}

// The check of each line looks at the disk as it is then: the copy that let an earlier line go
// may be gone by the next one.
TEST_F(ListAction, EachLineIsCheckedAgainstTheDiskAsItIsThen)
{
    class Remover : public Recorder {
    public:
        bool lineend(int32_t position) override
        {
            if (position == 1)
                for (auto &f : gone) unlink(f.c_str());
            return Recorder::lineend(position);
        }
        std::vector<std::string> gone;
    };
    for (const auto &[form, plain] : checkforms) {
        SCOPED_TRACE(form);
        for (auto n : {"a", "b", "c", "d"}) file(n);
        groups({{p("a"), p("b"), p("c"), p("d")}});
        // After the first line (a, let go because b is there), b and d vanish: c is the last
        // copy.
        Remover r;
        r.gone = {p("b"), p("d")};
        vxtest::write_file(p("list.txt"), p("a") + "\n" + p("c") + "\n");
        RListOptions o;
        o.plaincheck = plain;
        EXPECT_TRUE(runlistaction(p("list.txt"), index, o, r));
        EXPECT_FALSE(present(p("a")));
        EXPECT_TRUE(present(p("c")));
        ASSERT_EQ(r.results.size(), 2u);
        EXPECT_EQ(r.results[1].reason, TRemoveCheck::lastcopy);
        unlink(p("c").c_str());
    }
}

TEST_F(ListAction, AGroupWhoseKeptFileWasDeletedMeanwhileKeepsTheListedOne)
{
    file("keep");
    file("dup");
    groups({{p("keep"), p("dup")}});
    unlink(p("keep").c_str());
    EXPECT_TRUE(runlist({p("dup")}));
    EXPECT_TRUE(present(p("dup")));
    ASSERT_EQ(host.results.size(), 1u);
    EXPECT_EQ(host.results[0].reason, TRemoveCheck::lastcopy);
    // Every line counts for the position, comments and empty lines too.
    EXPECT_EQ(host.lines, 3);
}

TEST_F(ListAction, MissingFilesAreSkippedSilentlyByDeleteAndReportedByMove)
{
    file("a");
    groups({{p("a"), p("gone")}});
    EXPECT_TRUE(runlist({p("gone")}));
    EXPECT_TRUE(host.results.empty());
    EXPECT_TRUE(runlist({p("gone")}, moveto(p("to"), false)));
    ASSERT_EQ(host.results.size(), 1u);
    EXPECT_EQ(host.results[0].outcome, TLineOutcome::failed);
}

TEST_F(ListAction, TheCompanionFileGoesOnlyWhenItIsAPlainFileOfNoGroup)
{
    for (auto n : {"a", "b", "c", "d", "e", "a(D)", "c(D)", "keep"}) file(n);
    ASSERT_EQ(symlink(p("keep").c_str(), p("b(D)").c_str()), 0);
    groups({{p("a"), p("b"), p("c"), p("keep"), p("c(D)")}, {p("d"), p("d(D)")}});
    EXPECT_TRUE(runlist({p("a"), p("b"), p("c")}));
    EXPECT_FALSE(present(p("a"))) << "the listed file";
    EXPECT_FALSE(present(p("a(D)"))) << "its plain companion";
    EXPECT_TRUE(present(p("b(D)"))) << "a link beside a file stays";
    EXPECT_TRUE(present(p("keep")));
    EXPECT_TRUE(present(p("c(D)"))) << "a companion that is itself a duplicate stays";
    std::vector<TRemoveCheck> companions;
    for (auto &r : host.results)
        if (r.companion) companions.push_back(r.reason);
    EXPECT_EQ(companions, (std::vector<TRemoveCheck>{TRemoveCheck::ok, TRemoveCheck::notregular,
                                                     TRemoveCheck::tablerow}));
}

TEST_F(ListAction, LinesWithBlanksAddedByAnEditorStillNameTheirFile)
{
    file("a");
    file("b");
    groups({{p("a"), p("b")}});
    EXPECT_TRUE(runlist({"  " + p("a") + " \t"}));
    EXPECT_FALSE(present(p("a")));
    EXPECT_TRUE(present(p("b")));
}

TEST_F(ListAction, MoveKeepsTheStructureBelowTheChosenFolder)
{
    file("m/sub/a.mp3");
    file("m/b.mp3");
    groups({{p("m/sub/a.mp3"), p("m/b.mp3")}});
    ASSERT_EQ(mkdir(p("to").c_str(), 0755), 0);
    EXPECT_TRUE(runlist({p("m/sub/a.mp3")}, moveto(p("to"), true)));
    std::string target = p("to") + p("m/sub/a.mp3");
    EXPECT_EQ(vxtest::read_file(target), "m/sub/a.mp3");
    EXPECT_FALSE(present(p("m/sub/a.mp3")));
    ASSERT_EQ(host.results.size(), 1u);
    EXPECT_EQ(host.results[0].target, target);
}

// A path with "..", or a link inside the chosen folder that leads out of it (to a folder, or
// dangling): the file stays and nothing, not even a folder, is made outside.
TEST_F(ListAction, AStructuredTargetThatWouldLeaveTheFolderIsRefused)
{
    file("m/a.mp3");
    file("m/b.mp3");
    std::string dotted = p("m/../m/a.mp3");
    groups({{dotted, p("m/b.mp3"), p("m/a.mp3")}});
    // The first folder below the chosen one that the structured target goes through.
    const std::string top = p("").substr(1, p("").find('/', 1) - 1);
    const std::string deeper = p("").substr(1, p("").find('/', p("").find('/', 1) + 1) - 1);
    struct LinkCase {
        const char *what;
        std::string link;    // below "to"
        std::string target;  // below "elsewhere"
    };
    const std::vector<LinkCase> cases = {{"a link to a folder outside", top, ""},
                                         {"a dangling link", top, "missing"},
                                         {"a link one level deeper", deeper, ""}};
    for (const LinkCase &c : cases) {
        SCOPED_TRACE(c.what);
        host = Recorder{};
        vxtest::run({"rm", "-rf", p("to"), p("elsewhere")});
        ASSERT_EQ(mkdir(p("elsewhere").c_str(), 0755), 0);
        const std::string link = p("to") + "/" + c.link;
        vxtest::run({"mkdir", "-p", link.substr(0, link.rfind('/'))});
        ASSERT_EQ(symlink((p("elsewhere") + "/" + c.target).c_str(), link.c_str()), 0);
        EXPECT_TRUE(runlist({dotted, p("m/a.mp3")}, moveto(p("to"), true)));
        ASSERT_EQ(host.results.size(), 2u);
        EXPECT_EQ(host.results[0].outcome, TLineOutcome::badtarget);
        EXPECT_EQ(host.results[1].outcome, TLineOutcome::badtarget);
        EXPECT_TRUE(present(p("m/a.mp3")));
        EXPECT_EQ(vxtest::run({"find", p("elsewhere"), "-mindepth", "1"}).out, "");
    }
    // The folder check itself, also for folders that no structured target holds: the part to
    // be made may hold no "." or ".." (it is made as written), and a file reached through a
    // link is judged where it really lies.
    vxtest::run({"rm", "-rf", p("to"), p("elsewhere")});
    file("to/f");
    file("elsewhere/f");
    ASSERT_EQ(symlink(p("elsewhere").c_str(), p("to/out").c_str()), 0);
    const struct {
        const char *what;
        std::string folder;
        bool ok;
    } checks[] = {
        {"a folder to make", p("to/new/deeper/"), true},
        {"the folder itself", p("to"), true},
        {"a link to a folder outside", p("to/out/new"), false},
        {".. in the part to make", p("to/new/../../elsewhere/x"), false},
        {".. that stays inside", p("to/new/../x"), false},
        {". in the part to make", p("to/new/./x"), false},
        {"a file behind a link", p("to/out/f/x"), false},
        {"a file inside (making fails there)", p("to/f/x"), true},
    };
    for (const auto &c : checks)
        EXPECT_EQ(dpgroups::creatableunder(c.folder, p("to")), c.ok) << c.what;
}

TEST_F(ListAction, MoveWithoutStructureNumbersTheNameAndNeverReplaces)
{
    file("m/a.mp3");
    file("n/a.mp3");
    file("keep.mp3");
    file("to/a.mp3");
    file("to/a(2).mp3");
    groups({{p("m/a.mp3"), p("n/a.mp3"), p("keep.mp3")}});
    EXPECT_TRUE(runlist({p("m/a.mp3")}, moveto(p("to"), false)));
    EXPECT_EQ(vxtest::read_file(p("to/a(3).mp3")), "m/a.mp3");
    EXPECT_EQ(vxtest::read_file(p("to/a.mp3")), "to/a.mp3");
    EXPECT_EQ(vxtest::read_file(p("to/a(2).mp3")), "to/a(2).mp3");
    // All 25 names taken: a move error, the file stays.
    for (int i = 3; i <= 25; ++i) file("to/a(" + std::to_string(i) + ").mp3");
    host = Recorder{};
    EXPECT_TRUE(runlist({p("n/a.mp3")}, moveto(p("to"), false)));
    ASSERT_EQ(host.results.size(), 1u);
    EXPECT_EQ(host.results[0].outcome, TLineOutcome::failed);
    EXPECT_EQ(host.results[0].error, EEXIST);
    EXPECT_TRUE(present(p("n/a.mp3")));
}

TEST_F(ListAction, AFolderThatCannotBeMadeIsReportedAndTheFileStays)
{
    file("m/a.mp3");
    file("b.mp3");
    file("to");  // a file where the target folder should be
    groups({{p("m/a.mp3"), p("b.mp3")}});
    EXPECT_TRUE(runlist({p("m/a.mp3")}, moveto(p("to"), true)));
    ASSERT_EQ(host.results.size(), 2u);
    EXPECT_EQ(host.results[0].outcome, TLineOutcome::dirfailed);
    EXPECT_EQ(host.results[1].outcome, TLineOutcome::failed);
    EXPECT_TRUE(present(p("m/a.mp3")));
}

TEST_F(ListAction, MoveToAnotherFileSystem)
{
    struct stat a, b;
    if (stat(dir.path().c_str(), &a) != 0 || stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev ||
        access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system (/dev/shm) here";
    char tmpl[] = "/dev/shm/vxeval-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string other = tmpl;
    file("m/a.mp3");
    file("b.mp3");
    groups({{p("m/a.mp3"), p("b.mp3")}});
    EXPECT_TRUE(runlist({p("m/a.mp3")}, moveto(other, false)));
    EXPECT_EQ(vxtest::read_file(other + "/a.mp3"), "m/a.mp3");
    EXPECT_FALSE(present(p("m/a.mp3")));
    // Nothing of the copy's temporary name is left beside it.
    EXPECT_EQ(vxtest::run({"ls", "-A", other}).out, "a.mp3\n");
    vxtest::run({"rm", "-rf", other});
}

TEST_F(ListAction, AStopEndsTheRunAfterTheLine)
{
    for (auto n : {"a", "b", "c"}) file(n);
    groups({{p("a"), p("b"), p("c")}});
    host.stopafter = 3;
    EXPECT_FALSE(runlist({p("a"), p("b")}));
    EXPECT_FALSE(present(p("a")));
    EXPECT_TRUE(present(p("b")));
}

TEST(DupGroups, TargetsOfAMove)
{
    EXPECT_EQ(dpgroups::structuredtarget("/mnt/b/", "/home/u/Music/a.mp3"),
              "/mnt/b/home/u/Music/a.mp3");
    EXPECT_EQ(dpgroups::structuredtarget("/mnt/b/", "/a.mp3"), "/mnt/b/a.mp3");
    EXPECT_EQ(dpgroups::structuredtarget("/mnt/b/", "/x//y/a.mp3"), "/mnt/b/x/y/a.mp3");
    for (auto bad : {"/x/../a.mp3", "/x/./a.mp3", "relative/a.mp3", "/x/..", "/x/"})
        EXPECT_EQ(dpgroups::structuredtarget("/mnt/b/", bad), "") << bad;
    auto flat = dpgroups::flattargets("/t/", "/m/a.b.mp3");
    ASSERT_EQ(flat.size(), 25u);
    EXPECT_EQ(flat[0], "/t/a.b.mp3");
    EXPECT_EQ(flat[1], "/t/a.b(2).mp3");
    EXPECT_EQ(flat[24], "/t/a.b(25).mp3");
    EXPECT_EQ(dpgroups::flattargets("/t/", "/m/noext")[1], "/t/noext(2)");
}

}  // namespace

namespace {

// Another program renames its own file onto the old name once the new name is made.
void racer(const char *source, const char *)
{
    vxtest::rename_onto(source, "another program's file");
}

}  // namespace

// Another program renames its own file onto a listed file's name while the file is moved (on a
// FUSE mount without a no-replace rename, once the file has gone from that name and has its new
// one): the line counts as moved with nothing more to say; the other file is not moved on.
TEST_F(ListAction, AMoveAfterWhichAnotherFileTakesTheOldNameIsDone)
{
    vxtest::TestMount m(vxtest::FsKind::bindfs);
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    ASSERT_EQ(mkdir(m.file("to").c_str(), 0755), 0);
    for (const bool structure : {false, true}) {
        SCOPED_TRACE(structure ? "with the folders" : "flat");
        const std::string name = structure ? "s.mp3" : "f.mp3";
        const std::string a = m.file(name), b = m.file("b.mp3"), to = m.file("to");
        vxtest::write_file(a, "the listed file");
        vxtest::write_file(b, "the group's other file");
        groups({{a, b}});
        host = Recorder{};
        os_api_internal::betweenlinkandunlink = racer;
        EXPECT_TRUE(runlist({a}, moveto(to, structure)));
        os_api_internal::betweenlinkandunlink = nullptr;
        const std::string target = structure ? to + a : to + "/" + name;
        EXPECT_EQ(vxtest::read_file(target), "the listed file");
        EXPECT_EQ(vxtest::read_file(a), "another program's file");
        EXPECT_EQ(vxtest::read_file(b), "the group's other file");
        ASSERT_EQ(host.results.size(), 1u);
        EXPECT_EQ(host.results[0].outcome, TLineOutcome::done);
        EXPECT_EQ(host.results[0].target, target);
        EXPECT_EQ(host.results[0].note, "");
    }
}
