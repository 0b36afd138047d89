// The one way from a worker thread to the main thread: a call handed to GLib's default main
// context. Every loop that iterates that context serves it: the main loop, nested loops and
// modal dialogs. The executor's calls into the main thread and ui::Application's queue_call and
// sync_call go through here.
#pragma once

#include <atomic>
#include <functional>

namespace vx {

// Names the calling thread the main thread (the application object does it at start). Until
// then the main thread is the one that owns the default main context while it iterates it.
void set_main_thread();
// True on the main thread.
bool on_main_thread();

// Runs fn on the main thread later, in the order of the calls. Safe from any thread; never
// blocks. An exception of fn is shown as an error message.
void main_post(std::function<void()> fn);

// Runs fn on the main thread and waits until it has run; on the main thread fn runs at once.
// An exception of fn is rethrown in the caller. Returns False without running fn when *cancel
// is set first or when abandon_main_calls(cancel) gives the call up while it waits.
bool main_call(const std::function<void()> &fn, const std::atomic<bool> *cancel = nullptr);

// Sets *flag, then gives up every call made with that flag that has not started yet (its
// caller returns False). A call already running is waited for.
void abandon_main_calls(std::atomic<bool> *flag);

}  // namespace vx
