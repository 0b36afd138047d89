// The fingerprint store and the comparer's table built with ThreadSanitizer: decode workers
// look up and append fingerprints at the same time, and compare them afterwards, as the content
// analysis does.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "duplicates/engine/afpcomp_unit.h"
#include "duplicates/engine/afpmemory_unit.h"
#include "tests/support/testutil.h"

TEST(AfpRace, StoreLookUpsAndAppendsFromEightWorkers)
{
    vxtest::TempDir dir;
    constexpr int perthread = 60;
    {
        TAFPmemory store;
        ASSERT_TRUE(afpdatamemoryvorbereiten(&store, dir.path(), nullptr));
        std::vector<std::thread> ts;
        for (int t = 0; t < 8; ++t)
            ts.emplace_back([&, t] {
                for (int k = 0; k < perthread; ++k) {
                    const std::string key = "/m/" + std::to_string(t) + "/" + std::to_string(k);
                    RAFP r;
                    if (!store.FindEntry(key, r)) {
                        r.kind = 'A';
                        r.values1 = {static_cast<uint8_t>(t), static_cast<uint8_t>(k)};
                        r.values2 = {1, 2, 3};
                        store.AddEntry(key, r);
                    }
                    store.FindEntry("/m/" + std::to_string((t + 3) % 8) + "/" + std::to_string(k),
                                    r);
                    std::string other;
                    store.GetKey(k, other);
                }
            });
        for (auto &t : ts) t.join();
        EXPECT_EQ(store.count(), 8 * perthread);
    }
    TAFPmemory again;
    ASSERT_TRUE(afpdatamemoryvorbereiten(&again, dir.path(), nullptr));
    RAFP r;
    ASSERT_TRUE(again.FindEntry("/m/7/59", r));
    EXPECT_EQ(r.values1, (RAFPValArray{7, 59}));
}

namespace {

// Fingerprints that repeat every ten indexes, so that some pairs match and most do not.
RAFP fingerprint(int k)
{
    RAFP r;
    r.kind = 'A';
    uint32_t x = 2166136261u ^ static_cast<uint32_t>(k % 10);
    for (int v = 0; v < 240; ++v) {
        x = x * 1103515245u + 12345u;
        r.values1.push_back(static_cast<uint8_t>(x >> 24));
        r.values2.push_back(static_cast<uint8_t>(x >> 16));
    }
    r.valid = 1;
    return r;
}

// The matches of rows i (i = first, first + step, ...) with the next 30 rows.
int64_t comparerows(TAFPComp &comp, int n, int first, int step)
{
    int64_t found = 0;
    for (int i = first; i < n; i += step)
        for (int j = i + 1; j < n && j <= i + 30; ++j) {
            if (!comp.IsReady(i) || !comp.IsReady(j)) continue;
            std::string ti, tj;
            int32_t offset = 0, score = 0;
            if (comp.Matches(i, j, true, true, 80, 80) &&
                comp.Compare(i, j, false, true, 80, 80, ti, tj, offset, score))
                found += 1000 + score;
        }
    return found;
}

}  // namespace

TEST(AfpRace, ComparerFilledAndComparedByEightWorkers)
{
    constexpr int n = 400;
    TAFPComp comp;
    comp.SetCount(n);
    std::vector<std::thread> fill;
    for (int t = 0; t < 8; ++t)
        fill.emplace_back([&, t] {
            for (int k = t; k < n; k += 8) comp.Add(k, fingerprint(k));
        });
    for (auto &t : fill) t.join();

    std::atomic<int64_t> found{0};
    std::vector<std::thread> compare;
    for (int t = 0; t < 8; ++t)
        compare.emplace_back([&, t] { found += comparerows(comp, n, t, 8); });
    for (auto &t : compare) t.join();
    // The same matches as one thread finds.
    const int64_t alone = comparerows(comp, n, 0, 1);
    EXPECT_GT(alone, 0);
    EXPECT_EQ(found.load(), alone);
}
