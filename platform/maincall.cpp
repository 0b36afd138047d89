/*
 * Hands functions from any thread to the thread that iterates GLib's default main context.
 * main_post wraps the function in a heap-allocated Posted record attached to an idle source; GLib
 * runs it once through run_posted and frees it through free_posted. main_call adds waiting on top
 * of main_post: it registers a shared Call, posts a lambda, and blocks until the lambda marks the
 * call done or abandon_main_calls marks it abandoned.
 */
#include "platform/maincall.h"

#include <glib.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/messagesink.h"

namespace vx {

namespace {

std::atomic<bool> g_main_set{false};
std::thread::id g_main_thread;

struct Posted {
    std::function<void()> fn;
};

// Guards the posted calls on their way through GLib, whose own hand-over between the threads
// is invisible to thread checkers.
std::mutex &postlock()
{
    static std::mutex m;
    return m;
}

gboolean run_posted(gpointer data)
{
    std::function<void()> fn;
    {
        std::lock_guard lk(postlock());
        fn = std::move(static_cast<Posted *>(data)->fn);
    }
    // No exception may unwind through GLib's frames.
    try {
        if (fn) fn();
    } catch (...) {
        show_exception(std::current_exception());
    }
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data)
{
    std::lock_guard lk(postlock());
    delete static_cast<Posted *>(data);
}

// A waiting call. `lock` guards the flags; the set of waiting calls has its own lock.
struct Call {
    std::function<void()> fn;
    const std::atomic<bool> *cancel = nullptr;
    std::mutex lock;
    std::condition_variable cv;
    bool running = false, done = false, abandoned = false;
    std::exception_ptr error;
};

struct Waiting {
    std::mutex lock;
    std::set<std::shared_ptr<Call>> calls;
};

Waiting &waiting()
{
    static Waiting w;
    return w;
}

}  // namespace

void set_main_thread()
{
    g_main_thread = std::this_thread::get_id();
    // The release store pairs with the acquire load in on_main_thread, so a thread that sees the
    // flag also sees the stored id.
    g_main_set.store(true, std::memory_order_release);
}

bool on_main_thread()
{
    if (g_main_set.load(std::memory_order_acquire))
        return std::this_thread::get_id() == g_main_thread;
    return g_main_context_is_owner(g_main_context_default());
}

void main_post(std::function<void()> fn)
{
    Posted *posted;
    {
        std::lock_guard lk(postlock());
        posted = new Posted{std::move(fn)};
    }
    GSource *src = g_idle_source_new();
    g_source_set_priority(src, G_PRIORITY_DEFAULT);
    g_source_set_callback(src, run_posted, posted, free_posted);
    g_source_attach(src, g_main_context_default());
    // The attached context keeps its own reference, so dropping ours here does not free the
    // source.
    g_source_unref(src);
}

bool main_call(const std::function<void()> &fn, const std::atomic<bool> *cancel)
{
    if (on_main_thread()) {
        // Running directly on the main thread avoids waiting for a loop that this same thread
        // would have to iterate.
        fn();
        return true;
    }
    auto call = std::make_shared<Call>();
    call->fn = fn;
    call->cancel = cancel;
    Waiting &w = waiting();
    {
        std::lock_guard lk(w.lock);
        // The flag is checked under w.lock, which abandon_main_calls holds while setting it. So
        // either the flag is seen here, or the call is already in the set when the flags are
        // scanned.
        if (cancel && cancel->load()) return false;
        w.calls.insert(call);
    }
    main_post([call] {
        {
            std::lock_guard lk(call->lock);
            // An abandoned call is skipped entirely. The captured shared_ptr keeps Call alive even
            // after its waiter has returned.
            if (call->abandoned) return;
            call->running = true;
        }
        try {
            call->fn();
        } catch (...) {
            // The exception is stored so the waiting thread can rethrow it.
            call->error = std::current_exception();
        }
        {
            std::lock_guard lk(call->lock);
            call->done = true;
        }
        call->cv.notify_all();
    });
    bool done;
    {
        std::unique_lock lk(call->lock);
        call->cv.wait(lk, [&] { return call->done || call->abandoned; });
        done = call->done;
    }
    {
        std::lock_guard lk(w.lock);
        w.calls.erase(call);
    }
    if (done && call->error) std::rethrow_exception(call->error);
    return done;
}

void abandon_main_calls(std::atomic<bool> *flag)
{
    if (!flag) return;
    Waiting &w = waiting();
    std::lock_guard lk(w.lock);
    flag->store(true);
    for (const auto &call : w.calls) {
        if (call->cancel != flag) continue;
        {
            std::lock_guard ck(call->lock);
            // A call that has started or finished is not abandoned, so its caller keeps waiting
            // for the result.
            if (call->running || call->done) continue;
            call->abandoned = true;
        }
        call->cv.notify_all();
    }
}

}  // namespace vx
