// Pairs found by workers in any order reach the duplicate table in the single-thread order.
#include "duplicates/engine/dppairorder_unit.h"
#include "table/ar_doppelt_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <random>
#include <thread>

namespace {

TDpPair P(const std::string &a, const std::string &b)
{
    return TDpPair{a, "", "", b, "", "", "", ""};
}

// Item i pairs with every later item j whose number shares a divisor > 1 with it: chains whose
// group composition depends on the order of the adds.
TDpPairList pairsof(int i, int n)
{
    TDpPairList l;
    for (int j = i + 1; j <= n; ++j)
        if (std::gcd(i, j) > 1) l.push_back(P("/f" + std::to_string(i), "/f" + std::to_string(j)));
    return l;
}

std::vector<std::string> tablerows()
{
    std::vector<std::string> v;
    for (int r = 0; r < ar_doppelt->getrowcount(); ++r)
        v.push_back(ar_doppelt->getcell(0, r) + "|" + ar_doppelt->getcell(3, r));
    return v;
}

TEST(DpPairSink, AddsInItemOrderWhateverTheCompletionOrder)
{
    std::vector<std::string> seen;
    TDpPairSink sink(1, 4, [&](const TDpPair &p) { seen.push_back(p.path1 + p.path2); });
    sink.complete(3, {P("c", "d")});
    sink.complete(2, {P("b", "c"), P("b", "d")});
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(sink.addedupto(), 1);
    sink.complete(1, {P("a", "b")});
    EXPECT_EQ(seen, (std::vector<std::string>{"ab", "bc", "bd", "cd"}));
    EXPECT_EQ(sink.addedupto(), 4);
    sink.complete(4, {});
    EXPECT_EQ(sink.addedupto(), 5);
    EXPECT_EQ(sink.addedpairs(), 4);
}

TEST(DpPairSink, StoppedRunAddsOnlyThePrefixBeforeTheFirstMissingItem)
{
    std::vector<std::string> seen;
    TDpPairSink sink(0, 5, [&](const TDpPair &p) { seen.push_back(p.path1 + p.path2); });
    sink.complete(0, {P("a", "b")});
    sink.complete(2, {P("c", "d")});  // item 1 never completes (stopped inside it)
    sink.complete(3, {P("d", "e")});
    sink.flush();
    EXPECT_EQ(seen, (std::vector<std::string>{"ab"}));
    EXPECT_EQ(sink.addedupto(), 1);
}

TEST(DpPairSink, ItemsOutsideTheRangeOrCompletedTwiceAreIgnored)
{
    std::vector<std::string> seen;
    TDpPairSink sink(5, 6, [&](const TDpPair &p) { seen.push_back(p.path1 + p.path2); });
    sink.complete(4, {P("x", "y")});
    sink.complete(7, {P("x", "y")});
    sink.complete(5, {P("a", "b")});
    sink.complete(5, {P("a", "c")});
    sink.complete(6, {});
    EXPECT_EQ(seen, (std::vector<std::string>{"ab"}));
    TDpPairSink empty(3, 2, [&](const TDpPair &) { ADD_FAILURE(); });
    empty.complete(2, {P("a", "b")});
    empty.flush();
    EXPECT_EQ(empty.addedupto(), 3);
}

// The duplicate table built by threads finishing items in shuffled order equals the one built
// by the plain loop, including a pair (2,3)-style chain seen before its (1,2) partner.
TEST(DpPairSink, TableIsTheSameAsTheSingleThreadLoop)
{
    const int n = 60;
    ardoppeltinit();
    for (int i = 1; i <= n; ++i)
        for (const TDpPair &p : pairsof(i, n)) dpaddpairtotable(p);
    const auto expected = tablerows();

    for (int round = 0; round < 3; ++round) {
        ardoppeltinit();
        TDpPairSink sink(1, n);
        std::vector<int> order(n);
        for (int i = 0; i < n; ++i) order[i] = n - i;  // last item first
        std::shuffle(order.begin() + n / 2, order.end(), std::mt19937(round));
        std::atomic<int> next{0};
        std::vector<std::thread> th;
        for (int t = 0; t < 8; ++t)
            th.emplace_back([&] {
                for (int k; (k = next.fetch_add(1)) < n;)
                    sink.complete(order[k], pairsof(order[k], n));
            });
        for (auto &t : th) t.join();
        sink.flush();
        EXPECT_EQ(tablerows(), expected) << "round " << round;
    }

    // The same pairs added in plain completion order would give other groups: the test can fail.
    ardoppeltinit();
    for (int i = n; i >= 1; --i)
        for (const TDpPair &p : pairsof(i, n)) dpaddpairtotable(p);
    EXPECT_NE(tablerows(), expected);
}

}  // namespace
