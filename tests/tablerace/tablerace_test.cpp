// Readers and writers of the tables on several threads at once, built with ThreadSanitizer:
// getcell, findincol and the row count while other threads append must show no data race.
#include "table/ar_doppelt_unit.h"
#include "table/dbdyngrid_unit.h"
#include "table/dyngrid_unit.h"
#include "tests/support/testutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Four writers append while two readers run without the writers' lock; the expected count of 4001
// is the 4 × 1000 appended rows plus the one row the cleared table keeps.
TEST(TableRace, TextTableReadersWhileAppending)
{
    TdynGrid g("race");
    g.setcolcount(3);
    g.clearrows();
    // Reading the count and growing it must be one step under this lock, or two writers could take
    // the same row r.
    std::mutex appendlock;  // callers hold their own lock around an append
    std::atomic<bool> stop{false};
    std::vector<std::thread> th;
    for (int t = 0; t < 4; ++t)
        th.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i) {
                std::lock_guard lk(appendlock);
                const int r = g.getrowcount();
                g.setrowcount(r + 1);
                g.setcell(0, r, std::to_string(t) + "/" + std::to_string(i));
            }
        });
    std::vector<std::thread> readers;
    for (int k = 0; k < 2; ++k)
        readers.emplace_back([&] {
            while (!stop) {
                const int n = g.getrowcount();
                // The n > 1 check keeps the index at zero or above; row n - 2 was filled before
                // the count grew past it.
                if (n > 1) g.getcell(0, n - 2);
                g.findincol("3/999", 0);
            }
        });
    for (auto &t : th) t.join();
    // Stop is set only after every writer has joined, so the readers overlap all of the appending.
    stop = true;
    for (auto &t : readers) t.join();
    EXPECT_EQ(g.getrowcount(), 4001);
}

// Paths repeat across threads (/a0 to /a149, /b0 to /b89), so the same path arrives from several
// threads at once; races are left to ThreadSanitizer, and the check only sees that rows were
// added.
TEST(TableRace, DuplicatePairsFromEightThreads)
{
    ardoppeltinit();
    std::vector<std::thread> th;
    for (int t = 0; t < 8; ++t)
        th.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                ardoppeltaddpair("/a" + std::to_string((i + t) % 150), "", "",
                                 "/b" + std::to_string(i % 90), "", "", "", "");
        });
    for (auto &t : th) t.join();
    EXPECT_GT(ar_doppelt->getrowcount(), 1);
}

TEST(TableRace, FileTableAddersAndReaders)
{
    vxtest::TempDir dir;
    TDbDynGrid g("race");
    ASSERT_TRUE(g.db_createfile(dir.file("s.db"), 2, {true, false}, "", nullptr));
    ASSERT_TRUE(g.db_init(dir.path(), Rdnamen{"s"}, 5));
    std::atomic<bool> stop{false};
    std::vector<std::thread> th;
    for (int t = 0; t < 4; ++t)
        th.emplace_back([&, t] {
            for (int i = 0; i < 150; ++i) {
                // Each key joins the thread number and the index, so no two are equal, and 4 × 150
                // gives the 600 rows checked at the end.
                dbrowdata v{"k" + std::to_string(t) + "_" + std::to_string(i), "v"};
                g.addrow(v);
            }
        });
    std::thread reader([&] {
        while (!stop) {
            const int64_t n = g.getrowcount();
            if (n > 0) g.getcell(0, n - 1);
            g.findincol("k1_10", 0, 0);
        }
    });
    for (auto &t : th) t.join();
    stop = true;
    reader.join();
    EXPECT_EQ(g.getrowcount(), 600);
}

}  // namespace
