// The multicore executor with real threads and the GLib main loop of the test's main thread.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <glib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/multicoreadapter_unit.h"
#include "platform/messagesink.h"
#include "tests/support/testutil.h"
#include "windowkit/multicoreadapter_waitdlg.h"

using namespace std::chrono_literals;

namespace {

// Holds one status report: progress, last index, text, the done and error flags, and the start
// text.
struct StatusCall {
    int32_t progress, last;
    std::string text;
    bool done, error;
    std::string start;
};

struct Recorder {
    std::vector<StatusCall> calls;
    TMcaStatusFunc func()
    {
        return [this](int32_t p, int32_t l, const std::string &t, bool d, bool e,
                      const std::string &s) {
            calls.push_back({p, l, t, d, e, s});
        };
    }
    // final() is true once the latest report has done or error set.
    bool final() const { return !calls.empty() && (calls.back().done || calls.back().error); }
};

// Serves the main loop until pred holds; false when it never does.
template <class P> bool serve(P pred)
{
    // Each poll runs one non-blocking main-context iteration, so that queued main-thread calls and
    // reports get delivered.
    return vxtest::wait_until(
        [&] {
            g_main_context_iteration(nullptr, FALSE);
            return pred();
        },
        1ms);
}

// Counts the indices handled and the threads that handled them.
struct Tally {
    // Guards hits and threads, since the work function runs on several threads at once.
    std::mutex lock;
    std::vector<int> hits;
    std::set<std::thread::id> threads;
    explicit Tally(size_t n) : hits(n, 0) {}
    TMcaWorkFunc func(int32_t first)
    {
        return [this, first](int32_t i, TMcaCriticalSection &, Rthreadrundata &, bool &) {
            std::lock_guard lk(lock);
            // The slot is i - first, and at() throws for an index outside the range.
            ++hits.at(static_cast<size_t>(i - first));
            threads.insert(std::this_thread::get_id());
            return true;
        };
    }
};

}  // namespace

TEST(Multicore, EveryIndexOnceForItemsAndThreads)
{
    int32_t cpus = mcacpucount();
    struct Case {
        int32_t first, last, threads;
        size_t expectedthreads;
    } cases[] = {
        {1, 5, 8, 1},  // fewer items than threads: one thread
        {1, 8, 8, 8},  // one item each
        {1, 1000, 3, 3},
        {1, 1000, 200, 128},  // capped
        {7, 7, 0, 1},
        {1, 0, 4, 0},  // empty range: nothing to do
        {-5, 5000, 0, static_cast<size_t>(std::min(cpus, 128))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last) + " on " +
                     std::to_string(c.threads));
        // n counts the items in first..last, and is 0 for an empty range such as 1..0.
        size_t n = c.last >= c.first ? static_cast<size_t>(c.last - c.first + 1) : 0;
        Tally tally(n);
        Recorder rec;
        ASSERT_TRUE(MulticoreStart(c.threads, c.first, c.last, tally.func(c.first), nullptr,
                                   rec.func(), {}, "start"));
        ASSERT_TRUE(serve([&] { return rec.final(); }));
        for (size_t k = 0; k < n; ++k) ASSERT_EQ(tally.hits[k], 1) << "index " << c.first + k;
        // As the cases show, 5 items on 8 threads use 1 thread, 200 threads are capped at 128, and
        // 0 threads means the CPU count, up to 128.
        EXPECT_EQ(tally.threads.size(), c.expectedthreads);
        const StatusCall &last = rec.calls.back();
        EXPECT_TRUE(last.done);
        EXPECT_FALSE(last.error);
        // The final progress equals last when last > 0, else 0. For example 1..0 gives 0.
        EXPECT_EQ(last.progress, c.last > 0 ? c.last : 0);
        EXPECT_EQ(last.last, c.last);
        EXPECT_EQ(last.start, "start");
    }
}

TEST(Multicore, StatusTextAndInitData)
{
    Recorder rec;
    Rthreadinitdata init;
    init.i[0] = 0x100000005LL;
    init.i[11] = -2;
    init.s[3] = "drei";
    std::atomic<int> seen{0};
    auto work = [&](int32_t, TMcaCriticalSection &, Rthreadrundata &d, bool &) {
        // The worker counts an item only when its run data carries the values set in init.
        if (d.i[0] == 5 && d.i[11] == -2 && d.s[3] == "drei") ++seen;
        return true;
    };
    ASSERT_TRUE(MulticoreStart(1, 1, 5, work, nullptr, rec.func(), init, ""));
    ASSERT_TRUE(serve([&] { return rec.final(); }));
    EXPECT_EQ(seen, 5);
    // Five items on one thread end with the text "5/100; ".
    EXPECT_EQ(rec.calls.back().text, "5/100; ");
}

TEST(Multicore, FailingItemStopsTheJob)
{
    std::atomic<int> calls{0};
    std::vector<std::atomic<int>> hits(20000);
    auto work = [&](int32_t i, TMcaCriticalSection &, Rthreadrundata &, bool &) {
        ++calls;
        ++hits[static_cast<size_t>(i)];
        std::this_thread::sleep_for(200us);
        // Item 50 fails, while the sleep keeps most items unstarted when the failure is seen.
        return i != 50;
    };
    Recorder rec;
    ASSERT_TRUE(MulticoreStart(8, 0, 19999, work, nullptr, rec.func(), {}, ""));
    ASSERT_TRUE(serve([&] { return rec.final(); }));
    const StatusCall &last = rec.calls.back();
    EXPECT_TRUE(last.error);
    EXPECT_FALSE(last.done);
    int atend = calls;
    // Fewer than 19000 of the 20000 items run, so the job stops early, reporting error and not
    // done.
    EXPECT_LT(atend, 19000);
    // Waiting 100 ms shows that no worker is still running items after the final report.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(calls, atend);  // no worker went on after the last report
    for (auto &h : hits) ASSERT_LE(h, 1);
    // Only the one final report.
    for (size_t k = 0; k + 1 < rec.calls.size(); ++k)
        EXPECT_FALSE(rec.calls[k].done || rec.calls[k].error);
}

TEST(Multicore, SecondStartWhileRunningIsRefused)
{
    std::atomic<bool> release{false};
    auto slow = [&](int32_t, TMcaCriticalSection &, Rthreadrundata &, bool &) {
        while (!release) std::this_thread::sleep_for(1ms);
        return true;
    };
    Recorder rec, other;
    ASSERT_TRUE(MulticoreStart(2, 1, 4, slow, nullptr, rec.func(), {}, "a"));
    // While the first job runs, a second start is refused and its status function is never called.
    EXPECT_FALSE(MulticoreStart(2, 1, 4, slow, nullptr, other.func(), {}, "b"));
    release = true;
    ASSERT_TRUE(serve([&] { return rec.final(); }));
    EXPECT_TRUE(other.calls.empty());
    EXPECT_EQ(rec.calls.back().start, "a");
    Tally tally(3);
    Recorder again;
    // After the first job's final report, a new start is accepted again.
    EXPECT_TRUE(MulticoreStart(2, 1, 3, tally.func(1), nullptr, again.func(), {}, "c"));
    ASSERT_TRUE(serve([&] { return again.final(); }));
}

TEST(Multicore, NextJobStartsFromTheFinalCallback)
{
    Tally first(100), second(50);
    Recorder rec2;
    bool started2 = false;
    int finals1 = 0;
    TMcaStatusFunc status1 = [&](int32_t, int32_t, const std::string &, bool done, bool error,
                                 const std::string &) {
        if (!(done || error)) return;
        ++finals1;
        // A start made inside the final callback is accepted, and that final report arrives only
        // once.
        started2 = MulticoreStart(4, 1, 50, second.func(1), nullptr, rec2.func(), {}, "2");
    };
    ASSERT_TRUE(MulticoreStart(4, 1, 100, first.func(1), nullptr, status1, {}, "1"));
    ASSERT_TRUE(serve([&] { return rec2.final(); }));
    EXPECT_TRUE(started2);
    EXPECT_EQ(finals1, 1);
    EXPECT_TRUE(rec2.calls.back().done);
    for (int h : second.hits) EXPECT_EQ(h, 1);
}

TEST(Multicore, SyncRunsOnTheMainThreadWhileTheWorkerWaits)
{
    std::thread::id mainid = std::this_thread::get_id();
    std::vector<int32_t> synced;
    bool onmain = true;
    auto work = [&](int32_t i, TMcaCriticalSection &cs, Rthreadrundata &d, bool &sync) {
        // The run data is written under the critical section.
        std::lock_guard lk(cs);
        d.s[7] = "item " + std::to_string(i);
        // Even items request the sync call, which runs on the main thread and sees the same run
        // data.
        sync = i % 2 == 0;
        return true;
    };
    auto syncf = [&](int32_t i, Rthreadrundata &d) {
        onmain = onmain && std::this_thread::get_id() == mainid;
        if (d.s[7] == "item " + std::to_string(i)) synced.push_back(i);
        return true;
    };
    Recorder rec;
    ASSERT_TRUE(MulticoreStart(4, 1, 40, work, syncf, rec.func(), {}, ""));
    ASSERT_TRUE(serve([&] { return rec.final(); }));
    EXPECT_TRUE(onmain);
    // Workers finish in no fixed order, hence the sort.
    std::sort(synced.begin(), synced.end());
    std::vector<int32_t> even;
    for (int32_t i = 2; i <= 40; i += 2) even.push_back(i);
    EXPECT_EQ(synced, even);
}

TEST(Multicore, BlockingMainThreadCallServedWhileWaitingForStoppingWorkers)
{
    mcausewaitwindow();
    std::atomic<bool> syncdone{false};
    // Set on the main thread once the poll waits for the workers with its window up.
    std::atomic<bool> waiting{false};
    // Every 5 ms, this timer sets waiting once the wait dialog is showing.
    const guint watch = g_timeout_add(
        5,
        [](gpointer flag) -> gboolean {
            auto *dlg = dynamic_cast<Tmcawaitdlg *>(ui::app().find_form("mcawaitdlg"));
            if (dlg && dlg->showing()) static_cast<std::atomic<bool> *>(flag)->store(true);
            return G_SOURCE_CONTINUE;
        },
        &waiting);
    auto work = [&](int32_t i, TMcaCriticalSection &, Rthreadrundata &, bool &sync) {
        // Item 1 fails, and the other workers keep going until the dialog is up.
        if (i == 1) return false;  // stops the job at the next poll
        // Still working when the poll waits for the workers; then asks the main thread.
        if (vxtest::g_have_display) {
            EXPECT_TRUE(vxtest::wait_until([&] { return waiting.load(); }));
        }
        sync = true;
        return true;
    };
    bool dialogshown = false;
    auto syncf = [&](int32_t, Rthreadrundata &) {
        syncdone = true;
        auto *dlg = dynamic_cast<Tmcawaitdlg *>(ui::app().find_form("mcawaitdlg"));
        // The sync call must be served while the wait dialog shows its "Bitte haben" text.
        dialogshown = dlg && dlg->showing() && dlg->lblOben->caption().rfind("Bitte haben", 0) == 0;
        return true;
    };
    Recorder rec;
    ASSERT_TRUE(MulticoreStart(2, 1, 4, work, syncf, rec.func(), {}, ""));
    ASSERT_TRUE(serve([&] { return rec.final(); }));
    EXPECT_TRUE(syncdone);
    // Served while the wait window was up (when there is a display); gone afterwards.
    if (vxtest::g_have_display) {
        EXPECT_TRUE(dialogshown);
    }
    // The wait dialog is gone once the job has ended.
    EXPECT_EQ(ui::app().find_form("mcawaitdlg"), nullptr);
    EXPECT_TRUE(rec.calls.back().error);
    g_source_remove(watch);
}

namespace {
// These count constructions and destructions of the per-worker objects.
std::atomic<int> g_made{0}, g_freed{0};
struct WorkerObject {
    WorkerObject() { ++g_made; }
    ~WorkerObject() { ++g_freed; }
};
}  // namespace

TEST(Multicore, ObjectListPerWorkerFreedWhenIdle)
{
    g_made = g_freed = 0;
    auto work = [&](int32_t, TMcaCriticalSection &, Rthreadrundata &d, bool &) {
        // get<WorkerObject>() creates one object per worker. So four workers on 100 items make
        // exactly 4.
        d.objlist->get<WorkerObject>();
        return true;
    };
    Recorder rec;
    ASSERT_TRUE(MulticoreStart(4, 1, 100, work, nullptr, rec.func(), {}, ""));
    ASSERT_TRUE(serve([&] { return rec.final(); }));
    EXPECT_EQ(g_made, 4);
    // The objects are freed only later, while the main loop is served.
    EXPECT_TRUE(serve([&] { return g_freed == 4; }));
}

TEST(Multicore, StopAllWhileAWorkerWaitsForTheMainThread)
{
    g_made = g_freed = 0;
    std::atomic<bool> insync{false}, syncran{false};
    std::atomic<pid_t> worker{0};
    auto work = [&](int32_t, TMcaCriticalSection &, Rthreadrundata &d, bool &sync) {
        d.objlist->get<WorkerObject>();
        worker = gettid();
        insync = true;
        sync = true;
        return true;
    };
    auto syncf = [&](int32_t, Rthreadrundata &) {
        syncran = true;
        return true;
    };
    Recorder rec;
    ASSERT_TRUE(MulticoreStart(1, 1, 3, work, syncf, rec.func(), {}, ""));
    // The main loop is not served: the worker hangs in its call into the main thread.
    ASSERT_TRUE(vxtest::wait_until([&] { return insync.load(); }, 1ms));
    // The worker waits in its call into the main thread (blocked on its condition).
    ASSERT_TRUE(vxtest::wait_in_syscall(worker, SYS_futex));
    // Stopping releases the worker without serving the main loop, and its one object is freed.
    MulticoreStopAll();
    // The worker is released and ends (its objects are freed) without the main loop.
    EXPECT_TRUE(vxtest::wait_until([&] { return g_freed == 1; }, 1ms));
    EXPECT_EQ(g_freed, 1);
    for (int k = 0; k < 20; ++k) g_main_context_iteration(nullptr, FALSE);
    // The pending sync call is dropped and never runs afterwards.
    EXPECT_FALSE(syncran);
    // The executor takes new jobs afterwards.
    Tally tally(10);
    Recorder again;
    ASSERT_TRUE(MulticoreStart(2, 1, 10, tally.func(1), nullptr, again.func(), {}, ""));
    ASSERT_TRUE(serve([&] { return again.final(); }));
    for (int h : tally.hits) EXPECT_EQ(h, 1);
}
