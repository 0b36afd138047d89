// The global work tables and their routines.
#include "table/ar_dateien2_unit.h"
#include "table/ar_dateien_unit.h"
#include "table/ar_doppelt_unit.h"
#include "table/ar_sortlist_unit.h"
#include "tests/support/testutil.h"
#include "tests/table/tablefixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <thread>

namespace {

std::vector<std::string> row(int r)
{
    std::vector<std::string> v;
    for (int c = 0; c < 6; ++c) v.push_back(ar_doppelt->getcell(c, r));
    return v;
}

using Row = std::vector<std::string>;

TEST(Doppelt, PairScript)
{
    tabletest::Messages msgs;
    ardoppeltinit();
    ardoppeltaddpair("A", "a1", "a2", "B", "b1", "b2", "iA", "iB");
    ASSERT_EQ(ar_doppelt->getrowcount(), 3);
    EXPECT_EQ(row(0), (Row{"A", "a1", "a2", "1", "9999", "iA"}));
    EXPECT_EQ(row(1), (Row{"B", "b1", "b2", "1", "9999", "iB"}));
    EXPECT_EQ(row(2), (Row{"", "", "", "", "", ""}));
    ardoppeltaddpair("B", "", "", "C", "c1", "c2", "x", "iC");
    ASSERT_EQ(ar_doppelt->getrowcount(), 4);
    EXPECT_EQ(row(2), (Row{"C", "c1", "c2", "1", "9999", "iC"}));
    ardoppeltaddpair("D", "", "", "E", "", "", "", "");
    EXPECT_EQ(ar_doppelt->getcell(3, 3), "2");
    EXPECT_EQ(ar_doppelt->getcell(3, 4), "2");
    ardoppeltaddpair("A", "", "", "D", "", "", "", "");  // both grouped: nothing
    EXPECT_EQ(ar_doppelt->getrowcount(), 6);
    ardoppeltaddpair("F", "f", "", "", "", "", "", "");  // one-file group
    EXPECT_EQ(row(5), (Row{"F", "f", "", "3", "9999", ""}));
    EXPECT_EQ(ar_doppelt->getrowcount(), 7);
    ardoppeltaddpair("A", "", "", "  ", "", "", "", "");  // grouped and an empty partner
    EXPECT_EQ(ar_doppelt->getrowcount(), 7);
    ardoppeltaddpair("a", "", "", "b", "", "", "", "");  // case matters: new files
    EXPECT_EQ(ar_doppelt->getcell(3, 6), "4");
    ardoppeltaddpair("C", "", "", "G", "", "", "", "");  // the partner's group, from the other side
    ardoppeltaddpair("H", "", "", "G", "", "", "hi", "");
    EXPECT_EQ(row(9), (Row{"H", "", "", "1", "9999", "hi"}));
    EXPECT_EQ(msgs.count(), 0u);
}

TEST(Doppelt, ChangesMadeElsewhereAreSeen)
{
    ardoppeltinit();
    ardoppeltaddpair("A", "", "", "B", "", "", "", "");
    // The evaluation rewrites cells and loads files: the next pair sees the table as it is.
    ar_doppelt->setcell(3, 0, "abc");  // no longer a group for A, and no largest group
    ar_doppelt->setcell(3, 1, " 7 ");  // not a number for B, but the largest group is 7
    ardoppeltaddpair("A", "", "", "X", "", "", "", "");
    EXPECT_EQ(ar_doppelt->getcell(0, 2), "A");
    EXPECT_EQ(ar_doppelt->getcell(3, 2), "8");
    EXPECT_EQ(ar_doppelt->getcell(3, 3), "8");
    vxtest::TempDir dir;
    ASSERT_TRUE(ar_doppelt->savetofile(dir.file("dp"), "#DOPPELT"));
    ardoppeltclear();
    EXPECT_EQ(ar_doppelt->getrowcount(), 1);
    ardoppeltaddpair("A", "", "", "B", "", "", "", "");
    EXPECT_EQ(ar_doppelt->getcell(3, 0), "1");
    ASSERT_TRUE(ar_doppelt->loadfromfile(dir.file("dp"), "#DOPPELT"));
    ASSERT_EQ(ar_doppelt->getrowcount(), 5);  // the saved trailing empty row came back
    ardoppeltaddpair("X", "", "", "Y", "", "", "", "");
    EXPECT_EQ(row(4), (Row{"Y", "", "", "8", "9999", ""}));  // X was loaded with group 8
}

TEST(Doppelt, EightThreadsKeepTheInvariants)
{
    ardoppeltinit();
    std::vector<std::thread> th;
    for (int t = 0; t < 8; ++t)
        th.emplace_back([t] {
            for (int i = 0; i < 300; ++i) {
                const int a = (i * 7 + t * 13) % 500, b = (i * 11 + t * 3 + 1) % 500;
                ardoppeltaddpair("/f" + std::to_string(a), "", "", "/f" + std::to_string(b), "", "",
                                 "", "");
            }
        });
    for (auto &t : th) t.join();
    const int n = ar_doppelt->getrowcount();
    std::set<std::string> paths;
    std::set<int> groups;
    for (int r = 0; r + 1 < n; ++r) {
        EXPECT_TRUE(paths.insert(ar_doppelt->getcell(0, r)).second) << "path twice";
        groups.insert(std::stoi(ar_doppelt->getcell(3, r)));
    }
    EXPECT_EQ(ar_doppelt->getcell(0, n - 1), "");
    // Group numbers are 1 .. max without gaps.
    EXPECT_EQ(*groups.begin(), 1);
    EXPECT_EQ(*groups.rbegin(), static_cast<int>(groups.size()));
}

TEST(Sortlist, AddContainsExecute)
{
    tabletest::Messages msgs;
    vxtest::TempDir dir;
    arsortlistinit();
    EXPECT_TRUE(arsortlistcontains(""));  // the empty row of a cleared table
    const std::string tgt = dir.file("Ärzte") + "/";
    vxtest::write_file(dir.file("1.mp3"), "1");
    vxtest::write_file(dir.file("2.mp3"), "2");
    vxtest::write_file(dir.file("3.mp3"), "3");
    arsortlistadd(tgt, dir.file("1.mp3"), tgt + "1.mp3");
    EXPECT_EQ(ar_sortlist->getrowcount(), 1);
    EXPECT_FALSE(arsortlistcontains(""));
    arsortlistadd("other", dir.file("x"), dir.file("elsewhere/x"));
    arsortlistadd(tgt, dir.file("2.mp3"), tgt + "2.mp3");
    arsortlistadd(tgt, dir.file("3.mp3"), tgt + "3.mp3");
    EXPECT_EQ(ar_sortlist->getrowcount(), 4);
    EXPECT_TRUE(arsortlistcontains(tgt));
    // A file already at the target blocks that row only.
    ASSERT_EQ(mkdir(tgt.c_str(), 0755), 0);
    vxtest::write_file(tgt + "2.mp3", "already here");
    std::string msg;
    EXPECT_FALSE(arsortlistexecute(tgt, msg));
    EXPECT_EQ(msg, "Verschieben:" + dir.path() + "/; ");
    EXPECT_EQ(vxtest::read_file(tgt + "1.mp3"), "1");
    EXPECT_EQ(vxtest::read_file(tgt + "3.mp3"), "3");
    EXPECT_EQ(vxtest::read_file(tgt + "2.mp3"), "already here");
    EXPECT_EQ(vxtest::read_file(dir.file("2.mp3")), "2");
    EXPECT_EQ(ar_sortlist->getcell(1, 0), "");  // moved rows are emptied, the key stays
    EXPECT_EQ(ar_sortlist->getcell(0, 0), tgt);
    EXPECT_EQ(ar_sortlist->getcell(1, 2), dir.file("2.mp3"));
    // Once the way is free, only the blocked row is moved.
    std::remove((tgt + "2.mp3").c_str());
    EXPECT_TRUE(arsortlistexecute(tgt, msg));
    EXPECT_EQ(msg, "");
    EXPECT_EQ(vxtest::read_file(tgt + "2.mp3"), "2");
    // A target folder that cannot be made.
    vxtest::write_file(dir.file("afile"), "");
    arsortlistadd("k", dir.file("3.mp3"), dir.file("afile/sub/3.mp3"));
    EXPECT_FALSE(arsortlistexecute("k", msg));
    EXPECT_EQ(msg, "Pfad anlegen:" + dir.file("afile/sub/") + "; ");
    EXPECT_TRUE(arsortlistexecute("nothing queued", msg));
    arsortlistreset();
    EXPECT_EQ(ar_sortlist->getrowcount(), 1);
    EXPECT_FALSE(arsortlistcontains("k"));
}

// Keys are folders as the disk names them: letter case and blanks make another folder, so
// another queue, and executing one key never moves the files queued under another.
TEST(Sortlist, KeysCompareExactly)
{
    tabletest::Messages msgs;
    vxtest::TempDir dir;
    arsortlistinit();
    vxtest::write_file(dir.file("1.mp3"), "1");
    vxtest::write_file(dir.file("2.mp3"), "2");
    const std::string alb = dir.file("alb/"), band = dir.file("Band");
    arsortlistadd(alb, dir.file("1.mp3"), alb + "1.mp3");
    arsortlistadd(band, dir.file("2.mp3"), band + "/2.mp3");
    const struct {
        std::string key;
        bool queued;
    } cases[] = {
        {alb, true},
        {dir.file("Alb/"), false},
        {dir.file("ALB/"), false},
        {" " + alb, false},
        {band, true},
        {band + " ", false},
        {dir.file("band"), false},
        {dir.file("Ärzte"), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(arsortlistcontains(c.key), c.queued) << "[" << c.key << "]";
        if (c.queued) continue;
        std::string msg;
        EXPECT_TRUE(arsortlistexecute(c.key, msg)) << c.key;
        EXPECT_EQ(msg, "");
        EXPECT_EQ(vxtest::read_file(dir.file("1.mp3")), "1") << c.key;
        EXPECT_EQ(vxtest::read_file(dir.file("2.mp3")), "2") << c.key;
    }
    arsortlistreset();
}

TEST(Dateien, ClearValuesAndSyncTables)
{
    ardateieninit();
    ar_Dateien->setrowcount(3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) ar_Dateien->setcell(c, r, std::to_string(r * 10 + c));
    ardateienclearvalues();
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(ar_Dateien->getcell(0, r), std::to_string(r * 10));
        for (int c = 1; c < 5; ++c) EXPECT_EQ(ar_Dateien->getcell(c, r), "");
    }
    ardateienclear();
    EXPECT_EQ(ar_Dateien->getrowcount(), 1);
    ardateien2init();
    EXPECT_EQ(ar_Dateien2->getcolcount(), 4);
    EXPECT_EQ(ar_Dateien2b->getname(), "ar_Dateien2");
    EXPECT_EQ(ar_Dateien_copy->getrowcount(), 1);
}

}  // namespace
