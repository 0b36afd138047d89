// Statistics formulas and flag lifecycle of the processing-status window.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "windowkit/verarbeitungsstatus_unit.h"

TEST(StatusStatistics, Table)
{
    struct Case {
        RStatInput in;
        const char *dpd, *dpm, *rest;
    };
    const Case cases[] = {
        // 1.5 s per file, linear: 10 left.
        {{375, 250, 260, 250, 0, false}, "1.50 s", "40", "00:00:15 (lin.)"},
        {{2.5, 250, 1000, 250, 0, false}, "10.00 ms", "6000", "00:00:07 (lin.)"},
        {{0.0025, 250, 500, 250, 0, false}, "10.00 us", "6000000", "00:00:00 (lin.)"},
        {{2.5e-6, 250, 500, 250, 0, false}, "10.00 ns", "6000000000", "00:00:00 (lin.)"},
        {{2.5e-9, 250, 500, 250, 0, false}, "10.00 ps", "6000000000000", "00:00:00 (lin.)"},
        {{2.5, 250, 250, 250, 0, false}, "10.00 ms", "6000", "--.--.-- (lin.)"},
        // Exactly one day left is shown in days; one second less as time of day.
        {{250, 250, 86650, 250, 0, false}, "1.00 s", "60", "1.0 Tag(e) (lin.)"},
        {{250, 250, 86649, 250, 0, false}, "1.00 s", "60", "23:59:59 (lin.)"},
        // No time or no items: no division, no estimate.
        {{0, 250, 1000, 250, 0, false}, "--", "--", "--.--.-- (lin.)"},
        {{10, 0, 1000, 0, 0, false}, "--", "--", "--.--.-- (lin.)"},
        {{10, -5, 1000, 0, 5, false}, "--", "--", "--.--.-- (lin.)"},
        // Quadratic: the first update after a reset has no estimate.
        {{10, 250, 1000, 250, 0, true}, "40.00 ms", "1500", "--.--.-- (exp.)"},
        // P = 10, R = 5: S1 = 6+..+10 = 40, S2 = 15, rest = 15 * 80 / 40 = 30 s.
        {{80, 5, 10, 5, 0 + 0, true}, "16.00 s", "4", "--.--.-- (exp.)"},
        {{80, 5, 20, 15, 10, true}, "16.00 s", "4", "00:00:30 (exp.)"},
        // All done: R = 0.
        {{80, 5, 20, 20, 15, true}, "16.00 s", "4", "--.--.-- (exp.)"},
        // Done beyond total: the sums still hold (S1 = -10, S2 = -5).
        {{80, 0, 20, 25, 20, true}, "--", "--", "00:00:40 (exp.)"},
        // S1 = P = 0: no division.
        {{80, 0, 20, 20, 20, true}, "--", "--", "--.--.-- (exp.)"},
        // Large counts stay in 64 bits.
        {{1, 250, 2000000000, 1000000250, 1000000000, true},
         "4.00 ms",
         "15000",
         "23.1 Tag(e) (exp.)"},
    };
    for (const auto &c : cases) {
        auto out = statusstatistics(c.in);
        SCOPED_TRACE(std::string(c.rest));
        EXPECT_EQ(out.dpd, c.dpd);
        EXPECT_EQ(out.dpm, c.dpm);
        EXPECT_EQ(out.restzeit, c.rest);
    }
}

TEST(StatusStatistics, CountTexts)
{
    EXPECT_EQ(statuscounttext(0), "0");
    EXPECT_EQ(statuscounttext(2147483646), "2147483646");
    EXPECT_EQ(statuscounttext(2147483647), "-");
    EXPECT_EQ(statuscounttext(4294967294LL), "-");
    EXPECT_EQ(restzeittext(-3, false), "--.--.-- (lin.)");
}

TEST(StatusState, UpdateThresholdsAndIntervals)
{
    TStatusState s;
    s.reset(100.0);
    RStatTexts t;
    EXPECT_FALSE(s.statistics(249, 1000, false, 110, t));
    // 30 seconds with more than 10 files.
    EXPECT_FALSE(s.statistics(10, 1000, false, 130, t));
    EXPECT_TRUE(s.statistics(11, 1000, false, 130, t));
    EXPECT_EQ(s.lastdone, 11);
    EXPECT_EQ(s.lasttime, 130);
    // Linear mode measures from the reset: 261 files in 261 s.
    ASSERT_TRUE(s.statistics(261, 1000, false, 361, t));
    EXPECT_EQ(t.dpd, "1.00 s");
    EXPECT_EQ(t.restzeit, "00:12:19 (lin.)");
    // Quadratic mode measures from the last update: 250 files in 2.5 s.
    ASSERT_TRUE(s.statistics(511, 1000, true, 363.5, t));
    EXPECT_EQ(t.dpd, "10.00 ms");

    EXPECT_TRUE(s.messagesdue(0, 0));
    s.msgtime = 10;
    EXPECT_FALSE(s.messagesdue(5, 10.2));
    EXPECT_TRUE(s.messagesdue(5, 10.25));
}

TEST(StatusState, FlagLifecycle)
{
    TStatusState s;
    s.reset(0);
    EXPECT_FALSE(s.paused());
    EXPECT_TRUE(s.togglepause());
    EXPECT_TRUE(s.paused());
    // Closing clears the pause (a paused loop runs on to its abort test) and aborts.
    s.closed();
    EXPECT_FALSE(s.paused());
    EXPECT_TRUE(s.aborted());
    // Only the next reset clears the abort.
    s.togglepause();
    EXPECT_TRUE(s.aborted());
    s.reset(1);
    EXPECT_FALSE(s.aborted());
    EXPECT_FALSE(s.paused());

    // Workers see the flag without a lock.
    std::atomic<bool> seen{false};
    std::thread w([&] {
        while (!s.aborted()) std::this_thread::yield();
        seen = true;
    });
    s.closed();
    w.join();
    EXPECT_TRUE(seen);
}
