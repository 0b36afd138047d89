// Sorting by tags and by name parts: folder names from values and file names, the pending
// moves that wait for a second file, and runs over real files and folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "filefunctions/engine/sortierennachdateinamen_core.h"
#include "filefunctions/engine/sortierennachtags_core.h"
#include "table/ar_sortlist_unit.h"
#include "tests/filefunctions/ff_fixtures.h"

namespace {

using Files = std::vector<std::string>;

// Every test gets its own folder d for the files it makes and a rec whose log gathers pairs, the
// first of each being the path a message is about. The sort list is set up before each test and
// cleared after it, and tests that sort twice also clear it between the runs.
class SortTest : public ::testing::Test {
protected:
    void SetUp() override { arsortlistinit(); }
    void TearDown() override { arsortlistclear(); }
    // The search for '/' starts one character past d's own path, so only folders below d are made;
    // for "a/b/1.mp3" it makes d/a, then d/a/b, then writes the mp3. mkdir results are ignored, so
    // a folder that is already there does no harm.
    std::string mk(const std::string &rel)
    {
        const std::string p = d.file(rel);
        for (size_t s = p.find('/', d.path().size() + 1); s != std::string::npos;
             s = p.find('/', s + 1))
            ::mkdir(p.substr(0, s).c_str(), 0755);
        fftest::put_mp3(p);
        return p;
    }
    // The paths the messages were about, in the order they were logged; tests compare these with
    // file paths.
    std::vector<std::string> logged() const
    {
        std::vector<std::string> v;
        for (const auto &e : rec.log) v.push_back(e.first);
        return v;
    }
    vxtest::TempDir d;
    fftest::RecordingHooks rec;
};

}  // namespace

// The cases show the rules: fields[0] and fields[1] make the folder name joined by " - " (an empty
// second value leaves "X -"), fields[2] makes the sub-folder, and a true firstletter entry keeps
// one character, not one byte ("Ä", "日"). An empty value still succeeds with an empty folder name.
// "..", "/" and a sub-folder of "." make the call return false.
TEST(SortByTags, FolderNames)
{
    struct Case {
        const char *what;
        std::array<int, 3> fields;
        std::array<bool, 3> first;
        const char *artist, *album;
        const char *folder, *sub;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"artist", {fffield_artist, 0, 0}, {}, "X", "L", "X", "", true},
        {"first letter and album",
         {fffield_artist, fffield_album, 0},
         {true, false, false},
         "Xavier",
         "L",
         "X - L",
         "",
         true},
        {"empty album keeps the hyphen",
         {fffield_artist, fffield_album, 0},
         {true, false, false},
         "Xavier",
         "",
         "X -",
         "",
         true},
        {"first letter by character",
         {fffield_artist, 0, 0},
         {true, false, false},
         "Ärzte",
         "",
         "Ä",
         "",
         true},
        {"first letter of CJK",
         {fffield_artist, 0, 0},
         {true, false, false},
         "日本",
         "",
         "日",
         "",
         true},
        {"sub-folder", {fffield_artist, 0, fffield_album}, {}, "X", "L", "X", "L", true},
        {"sub-folder without value",
         {fffield_artist, 0, fffield_album},
         {},
         "X",
         "",
         "X",
         "",
         true},
        {"no value: stays", {fffield_artist, 0, 0}, {}, "", "", "", "", true},
        {"dot dot: refused", {fffield_artist, 0, 0}, {}, "..", "", "", "", false},
        {"slash alone: refused", {fffield_artist, 0, 0}, {}, "/", "", "", "", false},
        {"slash inside is cleaned",
         {fffield_artist, 0, 0},
         {},
         "../../etc",
         "",
         ". .. etc",
         "",
         true},
        {"sub-folder dot: refused",
         {fffield_artist, 0, fffield_album},
         {},
         "X",
         ".",
         "X",
         "",
         false},
    };
    // folder and sub are checked only when the call reports success; after a refusal, what they
    // hold is not part of the contract.
    for (const auto &c : cases) {
        RSortByTagsOptions o;
        o.fields = c.fields;
        o.firstletter = c.first;
        RFFTagValues v;
        v[fffield_artist] = c.artist;
        v[fffield_album] = c.album;
        std::string folder, sub;
        EXPECT_EQ(tagfoldernames(v, o, folder, sub), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(folder, c.folder) << c.what;
            EXPECT_EQ(sub, c.sub) << c.what;
        }
    }
}

TEST_F(SortTest, TagsSecondFileJustifiesTheFolderExistingFolderTakesSingles)
{
    const Files f = {mk("a/1.mp3"), mk("b/2.mp3"), mk("a/3.mp3"), mk("c/4.mp3"), mk("c/5.mp3")};
    ::mkdir(d.file("c/Z").c_str(), 0755);
    fftest::set_v2({{f[0], {"X"}}, {f[1], {"X"}}, {f[2], {"X"}}, {f[3], {"Z"}}, {f[4], {"Y"}}});
    // The bytes of c/5 are kept so the test can show that the file that waited is unchanged, not
    // just left at its name.
    const std::string other = vxtest::read_file(f[4]);
    RSortByTagsOptions o;
    // Default options: the base is each file's own folder, and single files are held back.
    sortbytags(*fftest::filelist(f), o, rec.hooks());
    // a/1 waits until a/3 justifies a/X; b/2 stays alone (another source folder is another
    // key); c/4 goes into the existing folder; c/5 waits and is never moved.
    EXPECT_EQ(fftest::tree(d.path()),
              (Files{"a/X/1.mp3", "a/X/3.mp3", "b/2.mp3", "c/5.mp3", "c/Z/4.mp3"}));
    EXPECT_EQ(vxtest::read_file(d.file("c/5.mp3")), other);
    // Files that stay because they are alone produce no message.
    EXPECT_TRUE(rec.log.empty());
}

TEST_F(SortTest, TagsCommonRootSubFoldersAndNoReplace)
{
    const Files f = {mk("a/1.mp3"), mk("b/1.mp3"), mk("b/2.mp3"), mk("b/3.mp3")};
    fftest::set_v2({{f[0], {"Ärzte", "", "L"}},
                    {f[1], {"Ärger", "", "L"}},
                    {f[2], {"..", "", "L"}},
                    {f[3], {"Bar", "", ""}}});
    RSortByTagsOptions o;
    o.usesourcedir = false;
    // With usesourcedir off, every group goes under root, which is given with a trailing slash and
    // made before the run.
    o.root = d.file("out") + "/";
    o.singlefiles = true;
    o.fields = {fffield_artist, 0, fffield_album};
    o.firstletter = {true, false, false};
    ::mkdir(d.file("out").c_str(), 0755);
    // Trace: a/1 "Ärzte" goes to out/Ä/L; b/1 "Ärger" also maps to out/Ä/L/1.mp3, which is taken,
    // so it stays; b/2's ".." is refused; b/3 "Bar" has an empty album, so it goes to out/B with
    // no sub-folder.
    sortbytags(*fftest::filelist(f), o, rec.hooks());
    // Both Ä files meet in one folder; the second 1.mp3 finds its name taken and stays.
    EXPECT_EQ(fftest::tree(d.path()),
              (Files{"b/1.mp3", "b/2.mp3", "out/B/3.mp3", "out/Ä/L/1.mp3"}));
    // Only the file that found its name taken and the refused value are logged, in list order. The
    // files that moved are not logged.
    EXPECT_EQ(logged(), (Files{f[1], f[2]}));
}

TEST_F(SortTest, BlockedQueuedMoveIsReportedAndTheRestGoesOn)
{
    const Files f = {mk("a/1.mp3"), mk("a/2.mp3"), mk("a/3.mp3")};
    fftest::set_v2({{f[0], {"X"}}, {f[1], {"X"}}, {f[2], {"X"}}});
    RSortByTagsOptions o;
    // 1.mp3 waits; then a file of its name appears in the folder before 2.mp3 justifies it.
    RDateijobHooks h = rec.hooks();
    // This copy of the recording hooks has only pos replaced. It returns true on every call, and
    // at a count of 2 it puts a foreign 1.mp3 into a/X.
    h.pos = [&](int32_t done, int32_t, const std::string &) {
        if (done == 2) {
            ::mkdir(d.file("a/X").c_str(), 0755);
            vxtest::write_file(d.file("a/X/1.mp3"), "other");
        }
        return true;
    };
    sortbytags(*fftest::filelist(f), o, h);
    // 1.mp3 stays at its old name, while 2.mp3 and 3.mp3 still go into a/X.
    EXPECT_EQ(fftest::tree(d.path()), (Files{"a/1.mp3", "a/X/1.mp3", "a/X/2.mp3", "a/X/3.mp3"}));
    EXPECT_EQ(vxtest::read_file(d.file("a/X/1.mp3")), "other");
    // The folder's message, then the blocked file by name.
    ASSERT_GE(rec.log.size(), 2u);
    EXPECT_EQ(rec.log[0].first, d.file("a/X/"));
    EXPECT_EQ(rec.log[1].first, f[0]);
}

// Folders whose names differ only in letter case are two folders on this disk: a file for each
// is a single file, which stays while single files are held back (the default).
TEST_F(SortTest, FoldersDifferingInCaseDoNotJustifyEachOther)
{
    // Two pairs whose keys differ only in case: "Band"/"band" as tags in a/, and "Band - 1"/"band
    // - 2" as name groups in n/.
    const Files f = {mk("a/1.mp3"), mk("a/2.mp3"), mk("n/Band - 1.mp3"), mk("n/band - 2.mp3")};
    fftest::set_v2({{f[0], {"Band"}}, {f[1], {"band"}}});
    sortbytags(*fftest::filelist({f[0], f[1]}), {}, rec.hooks());
    // The sort list is cleared between the two runs so the tag run's state does not reach the name
    // run.
    arsortlistclear();
    sortbynames(*fftest::filelist({f[2], f[3]}), {}, rec.hooks());
    EXPECT_EQ(fftest::tree(d.path()),
              (Files{"a/1.mp3", "a/2.mp3", "n/Band - 1.mp3", "n/band - 2.mp3"}));
    EXPECT_TRUE(rec.log.empty());
}

// A relative link in the list that sorting moves into a new folder still reaches its file.
TEST_F(SortTest, MovedLinkStillReachesItsFile)
{
    // y.mp3 is the real file. other shares the "Artist" group with the link in c/b, so the name
    // run has two files for that group.
    const std::string file = mk("outside/y.mp3"), other = mk("c/b/Artist - z.mp3");
    // The tag is written to the target; the link x.mp3 is read through it.
    fftest::set_v2({{file, {"Artist"}}});
    ::mkdir(d.file("c/a").c_str(), 0755);
    // The target is relative to the link's folder. From c/a/Artist the same text would lead to
    // d/c/outside, so the moved link passes the inode check below only if its target text is
    // adjusted.
    ASSERT_EQ(::symlink("../../outside/y.mp3", d.file("c/a/x.mp3").c_str()), 0);
    ASSERT_EQ(::symlink("../../outside/y.mp3", d.file("c/b/Artist - x.mp3").c_str()), 0);
    const std::string content = vxtest::read_file(file);
    RSortByTagsOptions o;
    // The link is the only file tagged "Artist", so it moves only because single files are
    // allowed.
    o.singlefiles = true;
    sortbytags(*fftest::filelist({d.file("c/a/x.mp3")}), o, rec.hooks());
    arsortlistclear();
    sortbynames(*fftest::filelist({d.file("c/b/Artist - x.mp3"), other}), {}, rec.hooks());
    EXPECT_TRUE(rec.log.empty());
    struct stat want, st;
    ASSERT_EQ(::stat(file.c_str(), &want), 0);
    for (const char *moved : {"c/a/Artist/x.mp3", "c/b/Artist/Artist - x.mp3"}) {
        // lstat shows the moved entry is still a link; stat follows it, and its inode must be
        // y.mp3's.
        ASSERT_EQ(::lstat(d.file(moved).c_str(), &st), 0) << moved;
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << moved;
        ASSERT_EQ(::stat(d.file(moved).c_str(), &st), 0) << moved;
        EXPECT_EQ(st.st_ino, want.st_ino) << moved;
    }
    EXPECT_EQ(vxtest::read_file(file), content);
    EXPECT_TRUE(vxtest::file_exists(d.file("c/b/Artist/Artist - z.mp3")));
}

// The cases pin the defaults: "-" and "_" both separate, a blank next to the separator is not part
// of the group, the extension's dot never separates, and ':' is cleaned to a blank.
TEST(SortByNames, GroupNames)
{
    struct Case {
        const char *what, *name;
        std::function<void(RSortByNamesOptions &)> set;
        const char *group;
    };
    const std::vector<Case> cases = {
        {"defaults", "Artist - Song.mp3", [](auto &) {}, "Artist"},
        {"separator too early", "AB-Song.mp3", [](auto &) {}, ""},
        {"later separator qualifies", "AB-Song_1.mp3", [](auto &) {}, "AB-Song"},
        {"minimum 0", "A-B.mp3", [](auto &o) { o.minchars = "0"; }, "A"},
        {"not a number counts as 0", "A-B.mp3", [](auto &o) { o.minchars = "x"; }, "A"},
        {"blanks required: none", "Artist-Song.mp3", [](auto &o) { o.blanksaround = true; }, ""},
        {"blanks required: given", "Artist - Song.mp3", [](auto &o) { o.blanksaround = true; },
         "Artist"},
        {"blank as separator", "The Band.mp3",
         [](auto &o) {
             // Only the first of the four separator slots is set, here to a blank.
             o.separators = {" ", "", "", ""};
         },
         "The"},
        {"extension's dot is no separator", "Artist.mp3", [](auto &) {}, ""},
        {"positions count characters, not bytes", "Äb-x.mp3", [](auto &) {}, ""},
        {"non-ASCII separator", "Ärzte–Live.mp3",
         [](auto &o) {
             o.separators = {"–", "", "", ""};
         },
         "Ärzte"},
        {"cleaned", "AC:DC - x.mp3", [](auto &) {}, "AC DC"},
    };
    // Each case starts from default options and changes only what set touches.
    for (const auto &c : cases) {
        RSortByNamesOptions o;
        c.set(o);
        EXPECT_EQ(namegroup(c.name, o), c.group) << c.what;
    }
}

TEST_F(SortTest, NamesStayInTheirGroupFolderOrMoveUnderTheRoot)
{
    const Files f = {mk("m/artist/Artist - One.mp3"), mk("m/Artist - Two.mp3"),
                     mk("m/Artist - Three.mp3"), mk("m/A-B.mp3"), mk("n/Artist - Four.mp3")};
    // Two and Three go into a new m/Artist. A-B stays because its separator comes too early. Four
    // is alone in n/. One already sits in a folder named after its group in other case, and it is
    // left there.
    sortbynames(*fftest::filelist(f), {}, rec.hooks());
    EXPECT_EQ(fftest::tree(d.path()),
              (Files{"m/A-B.mp3", "m/Artist/Artist - Three.mp3", "m/Artist/Artist - Two.mp3",
                     "m/artist/Artist - One.mp3", "n/Artist - Four.mp3"}));

    // Under a common root the group folder takes its spelling from the file name.
    RSortByNamesOptions o;
    o.usesourcedir = false;
    o.singlefiles = true;
    ::mkdir(d.file("root").c_str(), 0755);
    o.root = d.file("root") + "/";
    arsortlistclear();
    // The list also names m/gone.mp3, which does not exist. The empty log below shows that it is
    // skipped without a message.
    sortbynames(*fftest::filelist({d.file("m/artist/Artist - One.mp3"), d.file("m/gone.mp3")}), o,
                rec.hooks());
    // The folder is "Artist" as in the file name, not "artist" as in the folder the file came
    // from.
    EXPECT_TRUE(vxtest::file_exists(d.file("root/Artist/Artist - One.mp3")));
    EXPECT_TRUE(rec.log.empty());
}

TEST_F(SortTest, NamesOfBlanksOrDotsStay)
{
    const Files f = {mk("m/   -x.mp3"), mk("m/..-x.mp3"), mk("m/...-y.mp3")};
    RSortByNamesOptions o;
    o.singlefiles = true;
    // A minimum of "0" means no separator counts as too early, and singlefiles lets each lone file
    // move, so only the group value decides.
    o.minchars = "0";
    sortbynames(*fftest::filelist(f), o, rec.hooks());
    // Blanks name nothing; ".." cleans to nothing and "..." to ".": both are told and stay.
    EXPECT_EQ(fftest::tree(d.path()), (Files{"m/   -x.mp3", "m/..-x.mp3", "m/...-y.mp3"}));
    EXPECT_EQ(logged(), (Files{f[1], f[2]}));
}
