// Calls from worker threads into the main thread (platform/maincall.h), served by iterating the
// default main context the way every loop of the program does.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/maincall.h"
#include "tests/support/testutil.h"

namespace {

// Iterates the default main context until pred holds; false when it never does.
bool serve_until(const std::function<bool()> &pred)
{
    return vxtest::wait_until(
        [&] {
            g_main_context_iteration(nullptr, FALSE);
            return pred();
        },
        std::chrono::milliseconds(0));
}

}  // namespace

TEST(MainCall, PostsRunOnTheMainThreadInTheirOrder)
{
    vx::set_main_thread();
    std::vector<int> order;
    std::atomic<bool> posted{false};
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            vx::main_post([&order, i] {
                EXPECT_TRUE(vx::on_main_thread());
                order.push_back(i);
            });
        posted = true;
    });
    ASSERT_TRUE(serve_until([&] { return posted && order.size() == 50; }));
    worker.join();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(MainCall, CallsWaitForTheMainThreadAndCarryExceptionsBack)
{
    vx::set_main_thread();
    bool ranhere = false;
    EXPECT_TRUE(vx::main_call([&] { ranhere = true; }));
    EXPECT_TRUE(ranhere);  // on the main thread: at once

    std::atomic<int> state{0};
    std::thread worker([&] {
        bool onmain = false;
        EXPECT_TRUE(vx::main_call([&] { onmain = vx::on_main_thread(); }));
        EXPECT_TRUE(onmain);
        EXPECT_THROW(vx::main_call([] { throw std::runtime_error("x"); }), std::runtime_error);
        state = 1;
    });
    ASSERT_TRUE(serve_until([&] { return state == 1; }));
    worker.join();
}

TEST(MainCall, CancelledAndAbandonedCallsNeverRun)
{
    vx::set_main_thread();
    // The flag is set before the call: it is not made.
    std::atomic<bool> flag{true};
    bool ran = false;
    std::thread w1([&] { EXPECT_FALSE(vx::main_call([&] { ran = true; }, &flag)); });
    w1.join();

    // Given up while it waits: the caller returns False, and the call does not run later.
    std::atomic<bool> stop{false};
    std::atomic<int> result{-1};
    std::thread w2([&] { result = vx::main_call([&] { ran = true; }, &stop) ? 1 : 0; });
    // The call is queued once the worker waits; then it is abandoned without serving the loop.
    EXPECT_TRUE(vxtest::wait_until([] { return g_main_context_pending(nullptr) != FALSE; },
                                   std::chrono::milliseconds(0)));
    vx::abandon_main_calls(&stop);
    w2.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(stop);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_FALSE(ran);
}
