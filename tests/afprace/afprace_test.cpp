// The fingerprint store and the comparer's table built with ThreadSanitizer: decode workers
// look up and append fingerprints at the same time, as the content analysis does.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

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
                    store.FindEntry("/m/" + std::to_string((t + 3) % 8) + "/" + std::to_string(k), r);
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
