// The automatic choice on real files: which file of a group is kept, which are listed, the
// priorities of the directory lists, sizes read from disk, the head and the summary of the list.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "core/textfile_unit.h"
#include "duplicates/engine/auswerten_auto_unit.h"
#include "table/dyngrid_unit.h"
#include "tests/support/testutil.h"

using namespace autoselect;

namespace {

// Records what the choice writes; stops at a given step when asked to.
class RecordingHost : public IAutoSelectHost {
public:
    void stagestart(int stage) override { stages.push_back(stage); }
    // Returns false, asking the choice to stop, once the stage named by stopstage has done at
    // least stopat steps.
    bool step(int stage, int32_t done, int32_t, const std::string &) override
    {
        return !(stage == stopstage && done >= stopat);
    }
    void stageend(int stage) override
    {
        // Records the line count when stage 4 ends, so a test can check that the summary was
        // written before that window closed.
        if (stage == 4) linesatend = lines.size();
    }
    void writeline(int kind, const std::string &text) override
    {
        // lines holds only what listline accepts, formatted; listed holds the raw text of every
        // path line written.
        std::string line;
        if (listline(kind, text, line)) lines.push_back(line);
        if (kind == kpath) listed.push_back(text);
    }
    void log(const std::string &) override {}
    void unlistable(const std::string &path) override { notlisted.push_back(path); }

    std::vector<int> stages;
    std::vector<std::string> lines, listed, notlisted;
    size_t linesatend = 0;  // lines written when the last stage ended (its window closed)
    int stopstage = 0, stopat = 0;
};

// A file of the fixture: name, group, size cell.
struct F {
    std::string name;
    int group;
    std::string size;
    bool exists = true;
};

class AutoSelect : public ::testing::Test {
protected:
    // Makes the files (folders as their names say) and the table rows, in order.
    void make(const std::vector<F> &files)
    {
        // Column 0 holds the path, 2 the size cell, 3 the group and 4 a priority preset to 9999,
        // which the priority tests see replaced.
        table.setcolcount(6);
        table.clearrows();
        table.setrowcount(static_cast<int>(files.size()));
        int r = 0;
        for (const F &f : files) {
            std::string p = path(f.name);
            if (f.exists) {
                // The folder part of the name is made first; a file marked as not existing gets
                // its row but no file.
                std::string dir = p.substr(0, p.rfind('/'));
                vxtest::run({"mkdir", "-p", dir});
                // The content makes each size known: "data of a" is 9 bytes, which the size test
                // relies on.
                vxtest::write_file(p, "data of " + f.name);
            }
            table.setcell(0, r, p);
            table.setcell(2, r, f.size);
            table.setcell(3, r, std::to_string(f.group));
            table.setcell(4, r, "9999");
            ++r;
        }
    }
    std::string path(const std::string &name) const { return dir.path() + "/" + name; }
    std::vector<std::string> paths(const std::vector<std::string> &names) const
    {
        std::vector<std::string> out;
        for (auto &n : names) out.push_back(path(n));
        return out;
    }
    // The kept file named by the group's comment line, or "" when the group wrote none.
    std::vector<std::string> kept() const
    {
        std::vector<std::string> out;
        const std::string mark = "# Behaltene Datei: ";
        // Collects the kept-file comment lines in the order the groups wrote them.
        for (auto &l : host.lines)
            if (l.compare(0, mark.size(), mark) == 0) out.push_back(l.substr(mark.size()));
        return out;
    }
    RAutoSelectResult run(int32_t maxgroup, const RAutoSelectDirs &dirs = {})
    {
        return autoselectgroups(table, maxgroup, dirs, host);
    }
    vxtest::TempDir dir;
    TdynGrid table{"ar_doppelt"};
    RecordingHost host;
};

// 4 MiB and 5 MiB as size cell texts.
constexpr const char *MB4 = "4194304", *MB5 = "5242880";

struct ChoiceCase {
    const char *what;
    std::vector<F> files;
    std::vector<std::string> bevorzugt, moeglichstnicht, nicht;  // folder names
    std::vector<std::string> keep;                               // kept files, by group
    std::vector<std::string> listed;
};

TEST_F(AutoSelect, WhichFileIsKeptAndWhichAreListed)
{
    const std::vector<ChoiceCase> cases = {
        {"largest kept, first of equal sizes wins",
         {{"a.mp3", 1, MB4}, {"b.mp3", 1, MB5}, {"c.mp3", 1, MB5}},
         {},
         {},
         {},
         {"b.mp3"},
         {"a.mp3", "c.mp3"}},
        {"a file in a preferred folder is listed, the larger of the others kept",
         {{"a.mp3", 1, MB4}, {"pref/b.mp3", 1, MB5}, {"c.mp3", 1, MB5}},
         {"pref"},
         {},
         {},
         {"c.mp3"},
         {"a.mp3", "pref/b.mp3"}},
        {"keep-if-possible folder wins over size",
         {{"big.mp3", 1, MB5}, {"keep/small.mp3", 1, MB4}},
         {},
         {"keep"},
         {},
         {"keep/small.mp3"},
         {"big.mp3"}},
        {"never-delete files are never listed, the others are",
         {{"no/a.mp3", 1, MB4}, {"no/b.mp3", 1, MB5}, {"c.mp3", 1, MB5}},
         {},
         {},
         {"no"},
         {"no/b.mp3"},
         {"c.mp3"}},
        {"all never-delete: largest kept, nothing listed",
         {{"no/a.mp3", 1, MB4}, {"no/b.mp3", 1, MB5}},
         {},
         {},
         {"no"},
         {"no/b.mp3"},
         {}},
        {"a group with one existing file writes nothing",
         {{"a.mp3", 1, MB5}, {"gone.mp3", 1, MB5, false}},
         {},
         {},
         {},
         {},
         {}},
        {"a missing larger file is never kept",
         {{"gone.mp3", 1, MB5, false}, {"a.mp3", 1, MB4}, {"b.mp3", 1, "100"}},
         {},
         {},
         {},
         {"a.mp3"},
         {"b.mp3"}},
        {"groups are handled one by one in group order, rows need not be adjacent",
         {{"g2a", 2, "10"}, {"g1a", 1, "10"}, {"g2b", 2, "20"}, {"g1b", 1, "5"}},
         {},
         {},
         {},
         {"g1a", "g2b"},
         {"g1b", "g2a"}},
        {"a group number above the highest asked for is left alone",
         {{"a", 1, "1"}, {"b", 1, "2"}, {"c", 3, "1"}, {"d", 3, "2"}},
         {},
         {},
         {},
         {"b"},
         {"a"}},
    };
    for (const ChoiceCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The host is reset for each case, and make clears the table rows.
        host = RecordingHost{};
        make(c.files);
        RAutoSelectDirs dirs;
        // Folder entries end in "/", so an entry for "a" cannot take in "ab".
        for (auto &d : c.bevorzugt) dirs.bevorzugt.push_back(path(d) + "/");
        for (auto &d : c.moeglichstnicht) dirs.moeglichstnicht.push_back(path(d) + "/");
        for (auto &d : c.nicht) dirs.nicht.push_back(path(d) + "/");
        // Groups up to 2 are handled; the case with group 3 shows that rows above that number are
        // left alone.
        RAutoSelectResult r = run(2, dirs);
        EXPECT_EQ(r.stoppedstage, 0);
        EXPECT_EQ(kept(), paths(c.keep));
        std::vector<std::string> listed = host.listed;
        // Sorted, since the order of listed files within a group is not checked; the cases give
        // their lists sorted.
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, paths(c.listed));
        EXPECT_EQ(r.count, static_cast<int32_t>(c.listed.size()));
    }
}

TEST_F(AutoSelect, TheFirstMatchingPreferredFolderGivesThePriority)
{
    make({{"a/b/x.mp3", 1, "1"}, {"a/y.mp3", 1, "1"}, {"z.mp3", 1, "1"}, {"ab/w.mp3", 1, "1"}});
    RAutoSelectDirs dirs;
    dirs.bevorzugt = {path("a") + "/", path("a/b") + "/"};
    int stopped = 0;
    // x.mp3 lies under both entries and gets the same 2 as y.mp3, which lies only under the first;
    // files under neither get 0.
    ASSERT_TRUE(setpriorities(table, dirs, host, stopped));
    EXPECT_EQ(table.getcell(4, 0), "2");
    EXPECT_EQ(table.getcell(4, 1), "2");
    EXPECT_EQ(table.getcell(4, 2), "0");
    // "/a/" does not take in "/ab/".
    EXPECT_EQ(table.getcell(4, 3), "0");
    // Setting priorities alone runs only stage 1.
    EXPECT_EQ(host.stages, std::vector<int>{1});
}

TEST_F(AutoSelect, FolderEntriesMatchWithoutRegardToTheCaseOfLettersAndUmlauts)
{
    make({{"Über/x.mp3", 1, "1"}, {"y.mp3", 1, "1"}});
    RAutoSelectDirs dirs;
    // The entry is written in lower case yet matches the folder "Über"; a never-delete folder
    // gives the priority -99.
    dirs.nicht = {path("über") + "/"};
    int stopped = 0;
    ASSERT_TRUE(setpriorities(table, dirs, host, stopped));
    EXPECT_EQ(table.getcell(4, 0), "-99");
    EXPECT_EQ(table.getcell(4, 1), "0");
}

TEST_F(AutoSelect, SizesMissingFromTheTableAreReadFromDiskAndWrittenBack)
{
    // "0", an empty cell and text that is no number all count as missing, so each size is read
    // from disk: a is 9 bytes, b 3000, and b is kept as the largest.
    make({{"a", 1, "0"}, {"b", 1, ""}, {"c", 1, "x"}});
    vxtest::write_file(path("b"), std::string(3000, 'b'));
    run(1);
    EXPECT_EQ(table.getcell(2, 0), std::to_string(std::string("data of a").size()));
    EXPECT_EQ(table.getcell(2, 1), "3000");
    EXPECT_EQ(kept(), paths({"b"}));
}

TEST_F(AutoSelect, AFileWhoseSizeCannotBeReadIsNeverKept)
{
    make({{"unreadable", 1, ""}, {"readable", 1, ""}});
    // The folder stays searchable while the file has no rights at all.
    chmod(dir.path().c_str(), 0755);
    chmod(path("unreadable").c_str(), 0);
    chmod(path("readable").c_str(), 0644);
    {
        // Runs without root's rights, since root would read the file whatever its mode; the size
        // then cannot be read and -1 is written back.
        vxtest::AsOrdinaryUser user;
        run(1);
    }
    EXPECT_EQ(table.getcell(2, 0), "-1");
    EXPECT_EQ(kept(), paths({"readable"}));
    EXPECT_EQ(host.listed, paths({"unreadable"}));
}

TEST_F(AutoSelect, TwoPathsOfOneFileAreOneCopy)
{
    make({{"a", 1, "10"}, {"b", 2, "10"}, {"c", 2, "5"}});
    // Group 1: a and a hard link of it; group 2: b, a symbolic link to b, and c.
    ASSERT_EQ(link(path("a").c_str(), path("a-link").c_str()), 0);
    ASSERT_EQ(symlink(path("b").c_str(), path("b-sym").c_str()), 0);
    // Rows 3 and 4 are added after make, since make would write plain files instead of the links.
    table.setrowcount(5);
    table.setcell(0, 3, path("a-link"));
    table.setcell(2, 3, "10");
    table.setcell(3, 3, "1");
    table.setcell(0, 4, path("b-sym"));
    table.setcell(2, 4, "10");
    table.setcell(3, 4, "2");
    run(2);
    // Group 1 holds one file: nothing at all; group 2 keeps b and lists c only.
    EXPECT_EQ(kept(), paths({"b"}));
    EXPECT_EQ(host.listed, paths({"c"}));
}

// An edited result file: rows whose group cell is empty, no number or below 1 belong to no
// group; they are never listed, never kept, and make no group of their own.
TEST_F(AutoSelect, RowsWithoutAGroupNumberAreNeverListed)
{
    make({{"a", 1, "10"}, {"b", 1, "5"}, {"c", 0, "10"}, {"d", 0, "5"}, {"e", 0, "5"}});
    // The rows for c, d and e get an empty cell, a word and 0 as their group.
    table.setcell(3, 2, "");
    table.setcell(3, 3, "one");
    table.setcell(3, 4, "0");
    run(1);
    EXPECT_EQ(kept(), paths({"a"}));
    EXPECT_EQ(host.listed, paths({"b"}));
}

TEST_F(AutoSelect, HeadAndSummaryOfTheList)
{
    make({{"a", 1, "3000000"}, {"b", 1, "1048576"}, {"c", 1, "2097152"}});
    RAutoSelectResult r = run(1);
    // a, the largest, is kept; b and c add up to 1048576 + 2097152 = 3145728, shown as 3.00 MB.
    EXPECT_EQ(r.bytes, 3145728);
    const std::vector<std::string> expected = {
        "# ",
        "# Folgende Dateien wurden als löschbare Duplikate vorhandener Dateien erkannt.",
        "# Es wurde jeweils die besste Datei behalten (unter Berücksichtigung aller "
        "Einstellungen)",
        "# ",
        "# Sie können all diese Dateien im Aufräumfunktionen-Menü automatisch löschen oder "
        "verschieben lassen.",
        "# ",
        "# Wollen Sie einzelne Dateien nicht löschen, entfernen Sie diese einfach aus diesem "
        "LOG,",
        "# oder starten Sie die manuelle Auswahl.",
        "# ",
        "# Zusammenfassung der Funktion finden Sie am Ende dieses Logs. (Anzahl der Dateien und "
        "Datenmenge)",
        "# ",
        "",
        path("b"),
        path("c"),
        "# Behaltene Datei: " + path("a"),
        "",
        "# ",
        "# Anzahl löschbare Duplikate: 2",
        "# Datenmenge der Dateien: 3145728 (3.00 MB)",
        "# ",
    };
    EXPECT_EQ(host.lines, expected);
    // The summary is written before the status window closes, so that a line it cannot write
    // is told there.
    EXPECT_EQ(host.linesatend, expected.size());

    // Nothing listed: no line with the amount of data.
    host = RecordingHost{};
    make({{"a", 1, "5"}});
    run(1);
    // The last four lines: with nothing listed the summary holds the count 0 and no amount of
    // data.
    std::vector<std::string> tail(host.lines.end() - 4, host.lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"", "# ", "# Anzahl löschbare Duplikate: 0", "# "}));
}

TEST_F(AutoSelect, AStopEndsTheListWithoutItsSummary)
{
    make({{"a", 1, "2"}, {"b", 1, "1"}, {"c", 2, "2"}, {"d", 2, "1"}});
    // A stop in stage 4 once 2 steps are done: group 1 is complete, group 2 writes nothing and the
    // summary is left out.
    host.stopstage = 4;
    host.stopat = 2;
    RAutoSelectResult r = run(2);
    EXPECT_EQ(r.stoppedstage, 4);
    EXPECT_EQ(host.listed, paths({"b"}));
    ASSERT_FALSE(host.lines.empty());
    EXPECT_EQ(host.lines.back(), "# Behaltene Datei: " + path("a"));

    host = RecordingHost{};
    // A stop at the first step of stage 1: priorities are never finished, so no file is listed.
    host.stopstage = 1;
    host.stopat = 1;
    RAutoSelectDirs dirs;
    dirs.bevorzugt = {path("x") + "/"};
    EXPECT_EQ(run(2, dirs).stoppedstage, 1);
    EXPECT_TRUE(host.listed.empty());
}

TEST_F(AutoSelect, APathWithALineBreakIsNeverWrittenAsALine)
{
    make({{"a", 1, "2"}, {"b\nc", 1, "1"}});
    run(1);
    // The path with a line break goes to unlistable and never reaches writeline.
    EXPECT_TRUE(host.listed.empty());
    EXPECT_EQ(host.notlisted, paths({"b\nc"}));
    // A kept path with a line break stays one comment line.
    std::string line;
    // In a comment the line break becomes a blank, so the comment stays on one line.
    ASSERT_TRUE(listline(kcomment, "Behaltene Datei: /x\n/y", line));
    EXPECT_EQ(line, "# Behaltene Datei: /x /y");
    // A path with a carriage return is refused as a path line.
    EXPECT_FALSE(listline(kpath, "/x\r/y", line));
}

TEST(AutoSelectList, LinesAreAppendedAndCounted)
{
    vxtest::TempDir dir;
    std::string list = dir.file("dp_autowahl_log.txt");
    std::string error;
    for (auto [kind, text] : std::vector<std::pair<int, std::string>>{{kcomment, "head"},
                                                                      {kempty, ""},
                                                                      {kpath, "/m/a.mp3"},
                                                                      {kpath, "/m/b.mp3"},
                                                                      {kcomment, ""}}) {
        ASSERT_TRUE(appendlistline(list, kind, text, error)) << error;
    }
    // Comments get "# " in front, an empty kind writes an empty line, and paths are written as
    // they are.
    EXPECT_EQ(vxtest::read_file(list), "# head\n\n/m/a.mp3\n/m/b.mp3\n# \n");
    // Only path lines are counted: the two paths.
    EXPECT_EQ(countlistlines(list), 2);
    // A path with a line break is refused and nothing is appended, so the count stays 2.
    EXPECT_FALSE(appendlistline(list, kpath, "/m/c\n/etc/passwd", error));
    EXPECT_EQ(countlistlines(list), 2);
    // Lines edited by hand: blanks only and comments are no paths.
    vxtest::write_file(list, "   \n#x\n /m/c.mp3\r\n");
    EXPECT_EQ(countlistlines(list), 1);
    vxtest::write_file(list, "");
    EXPECT_EQ(countlistlines(list), 0);
    // Appending fails when the folder of the list does not exist.
    EXPECT_FALSE(appendlistline(dir.file("no/such/folder/list"), kpath, "/x", error));
    // Counting a list that does not exist throws instead of returning 0.
    EXPECT_THROW(countlistlines(dir.file("missing")), EInOutError);
}

TEST(AutoSelectList, MegabytesAlwaysWithADecimalPoint)
{
    // Switches to a locale whose decimal sign is a comma; formatmb must still write a point.
    vxtest::CommaNumbers comma;
    ASSERT_TRUE(comma.ok()) << "no German locale can be made here";
    // 3145728 / 1048576 is exactly 3, written with two decimals.
    EXPECT_EQ(formatmb(3145728), "3.00");
    EXPECT_EQ(formatmb(1572864), "1.50");
    EXPECT_EQ(formatmb(0), "0.00");
}

}  // namespace
