/*
 * Runs the job's worker threads and its status poll. Each Tmulticoreexecuter owns a pthread that
 * sleeps until its state is run, then calls the work callback for first, first + step and so on
 * until it passes last, and marks itself finished. When the work callback asks for a sync, the
 * worker blocks while the sync callback runs on the main thread. Tstatusthread is a 100 ms GLib
 * timer on the main thread: it reads every job slot's state and index, and on an error asks
 * running workers to stop. It then waits, serving the main context, until no worker is busy, and
 * reports to the status callback. All cross-thread state is atomic.
 */
#include "core/multicoreadapter_threaddef_unit.h"

#include <glib.h>

#include <exception>
#include <stdexcept>

#include "platform/maincall.h"
#include "platform/messagesink.h"

namespace {
// Null means the final wait shows no window.
std::atomic<TMcaWaitWindowMaker> g_waitwindowmaker{nullptr};
}  // namespace

namespace multicore_internal {
// Test hooks; null means no call.
std::atomic<void (*)(int32_t index)> aftersync{nullptr};
std::atomic<void (*)()> afterpoll{nullptr};
}  // namespace multicore_internal

void mcasetwaitwindow(TMcaWaitWindowMaker maker) { g_waitwindowmaker.store(maker); }

TMcaCriticalSection &mcacriticalsection()
{
    // A function-local static is built on its first call, so a caller that touches it early makes
    // it outlive statics built later.
    static TMcaCriticalSection cs;
    return cs;
}

// ---------------------------------------------------------------------------------------------
// Calls into the main thread

bool mcacallmainthread(const std::function<void()> &fn, const std::atomic<bool> *cancel)
{
    // Capturing fn by reference holds only because main_call waits until the lambda has run or was
    // given up; exceptions are caught so none leaves the main loop.
    return vx::main_call(
        [&fn] {
            try {
                fn();
            } catch (...) {
                // Shown on the main thread; the worker goes on.
                vx::show_exception(std::current_exception(), "sync");
            }
        },
        cancel);
}

void mcaabandonmaincalls(std::atomic<bool> *flag) { vx::abandon_main_calls(flag); }

// ---------------------------------------------------------------------------------------------
// Worker

Tmulticoreexecuter::Tmulticoreexecuter()
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 4194304);
    int rc = pthread_create(&thread_, &attr, threadmain, this);
    pthread_attr_destroy(&attr);
    // started_ stays false when creation fails, so no join on an invalid handle.
    if (rc != 0) throw std::runtime_error("Tmulticoreexecuter: cannot create a thread");
    started_ = true;
}

Tmulticoreexecuter::~Tmulticoreexecuter()
{
    // stop() comes first: execute() only leaves its loop once stopflag_ is set, so joining first
    // would wait for ever.
    stop();
    if (started_) pthread_join(thread_, nullptr);
}

void *Tmulticoreexecuter::threadmain(void *self)
{
    static_cast<Tmulticoreexecuter *>(self)->execute();
    return nullptr;
}

bool Tmulticoreexecuter::setup(int32_t first, int32_t last, int32_t step, TMcaWorkFunc work,
                               TMcaSyncFunc sync, const Rthreadinitdata &init)
{
    uint8_t st = getstate();
    if (st == mcastate_run || st == mcastate_stoprequest) {
        vx::show_warning("Tmulticoreexecuter.setup() " + rsnotifrun.str());
        return false;
    }
    first_ = first;
    last_ = last;
    // A step below 1 becomes 1 so the index always advances (step 0 → 1).
    step_ = step < 1 ? 1 : step;
    current_.store(first, std::memory_order_relaxed);
    work_ = std::move(work);
    sync_ = std::move(sync);
    for (size_t k = 0; k < 12; ++k) {
        // Each int64 value keeps only its low 32 bits, e.g. 0x100000005 → 5.
        data_.i[k] = static_cast<int32_t>(static_cast<uint32_t>(init.i[k]));
        data_.s[k] = init.s[k];
    }
    return true;
}

void Tmulticoreexecuter::setstate(uint8_t state)
{
    state_.store(state, std::memory_order_release);
    {
        // The empty lock orders the store against a waiter that has checked its predicate but not
        // yet slept, so the notify is not lost.
        std::lock_guard lk(wakelock_);
    }
    wake_.notify_all();
}

bool Tmulticoreexecuter::changestate(uint8_t expected, uint8_t desired)
{
    // expected is a copy, so the value found is dropped; only success is returned.
    return state_.compare_exchange_strong(expected, desired, std::memory_order_acq_rel);
}

void Tmulticoreexecuter::stop()
{
    // Sets stopflag_ and gives up a main-thread call this worker is blocked in.
    mcaabandonmaincalls(&stopflag_);
    {
        std::lock_guard lk(wakelock_);
    }
    wake_.notify_all();
}

void Tmulticoreexecuter::execute()
{
    TMcaCriticalSection &cs = mcacriticalsection();
    while (!stopflag_.load(std::memory_order_acquire)) {
        uint8_t st = getstate();
        // A stop request from the status poll becomes stopped on the worker thread itself.
        if (st == mcastate_stoprequest) {
            changestate(mcastate_stoprequest, mcastate_stopped);
            continue;
        }
        if (st != mcastate_run) {
            // Idle workers free their objects; the 100 ms timeout rechecks stopflag_ even without
            // a notify.
            data_.objlist.reset();
            std::unique_lock lk(wakelock_);
            wake_.wait_for(lk, std::chrono::milliseconds(100),
                           [this] { return getstate() == mcastate_run || stopflag_.load(); });
            continue;
        }
        if (!data_.objlist) data_.objlist = std::make_unique<TMcaObjectList>();
        int64_t cur = current_.load(std::memory_order_relaxed);
        // Past the end the index is clamped for the progress mean: first 0, step 4, last 9 runs 0,
        // 4, 8, then 12 > 9 stores 9 and finishes.
        if (cur > last_) {
            current_.store(last_, std::memory_order_relaxed);
            changestate(mcastate_run, mcastate_finished);
            continue;
        }
        bool syncrequest = false;
        bool ok = true;
        try {
            if (work_) ok = work_(static_cast<int32_t>(cur), cs, data_, syncrequest);
        } catch (...) {
            ok = false;
            vx::show_exception(std::current_exception(), "Tmulticoreexecuter");
        }
        if (syncrequest && sync_) {
            // Blocks until the main thread has run sync_ or stop() abandoned the call.
            mcacallmainthread([&] { sync_(static_cast<int32_t>(cur), data_); }, &stopflag_);
            if (auto hook = multicore_internal::aftersync.load()) hook(static_cast<int32_t>(cur));
        }
        // The index moves on before the state tells the main thread anything.
        current_.store(cur + step_, std::memory_order_relaxed);
        // A failed item stops this worker; the next poll treats it as an error.
        if (!ok) setstate(mcastate_stopped);
    }
    uint8_t st = getstate();
    // A run or stoprequest state left by stop() becomes stopped, so the poll never waits on it for
    // ever.
    if (st == mcastate_run || st == mcastate_stoprequest) changestate(st, mcastate_stopped);
    data_.objlist.reset();
    ended_.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// Status poll

namespace {

// Busy states are the ones the final wait waits out.
bool isbusy(uint8_t st) { return st == mcastate_run || st == mcastate_stoprequest; }

// sum / count rounded to the nearest integer, halves to even (count > 0, sum > 0).
int64_t roundedmean(int64_t sum, int64_t count)
{
    int64_t q = sum / count, r = sum % count;
    // Ties go to the even quotient: 7/2 → 4 (q 3 odd), 5/2 → 2 (q 2 even).
    if (2 * r > count || (2 * r == count && (q & 1))) ++q;
    return q;
}

}  // namespace

Tstatusthread::~Tstatusthread()
{
    // Without removal the timer would call tick with a destroyed this.
    if (source_) g_source_remove(source_);
}

bool Tstatusthread::setup(int32_t last, TMcaStatusFunc status, TMcaSlotTable *slots,
                          const std::string &starttext)
{
    uint8_t st = getstate();
    if (isbusy(st)) {
        vx::show_warning("Tstatusthread.setup() " + rsnotifrun.str());
        return false;
    }
    // Cleared so a poll ended by stop() can run for a new job.
    stopflag_.store(false);
    last_ = last;
    status_ = std::move(status);
    slots_ = slots;
    starttext_ = starttext;
    return true;
}

void Tstatusthread::setstate(uint8_t state)
{
    state_.store(state, std::memory_order_release);
    // At most one timer source; tick zeroes source_ when it removes itself, so the next run adds a
    // fresh one.
    if (state == mcastate_run && !source_)
        source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, 100, reinterpret_cast<GSourceFunc>(tick),
                                     this, nullptr);
}

void Tstatusthread::stop()
{
    stopflag_.store(true);
    uint8_t st = getstate();
    // Compare-exchange keeps a finished or stopped state from being overwritten.
    if (isbusy(st)) state_.compare_exchange_strong(st, mcastate_stopped);
}

int Tstatusthread::tick(void *self)
{
    auto *t = static_cast<Tstatusthread *>(self);
    try {
        t->poll();
    } catch (...) {
        vx::show_exception(std::current_exception(), "status");
    }
    // Removing the source after the final report ends the polling.
    if (t->stopflag_.load() || t->getstate() != mcastate_run) {
        t->source_ = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void Tstatusthread::poll()
{
    if (stopflag_.load() || getstate() != mcastate_run || !slots_) return;
    TMcaSlotTable &slots = *slots_;
    bool done = true, error = false;
    std::string text;
    int64_t sum = 0, count = 0;
    for (auto &slot : slots) {
        // Slots outside the current job are ignored.
        if (!slot.jobflag || !slot.worker) continue;
        uint8_t st = slot.worker->getstate();
        if (st != mcastate_finished) done = false;
        if (st == mcastate_stopped) error = true;
        int32_t cur = slot.worker->getcurrentindex();
        text += std::to_string(cur) + "/" + std::to_string(st) + "; ";
        sum += cur;
        ++count;
    }
    // An error outranks completion.
    if (error) done = false;
    // Progress is the rounded mean of the workers' indices: 8 and 9 give 17/2 → 8.
    int32_t progress = sum > 0 && count > 0 ? static_cast<int32_t>(roundedmean(sum, count)) : 0;
    if (error) {
        for (auto &slot : slots)
            if (slot.worker) slot.worker->changestate(mcastate_run, mcastate_stoprequest);
    }
    if (done || error) {
        // Set before waiting so that ticks nested in the loop below return through poll's guard
        // and remove the timer.
        state_.store(done ? mcastate_finished : mcastate_stopped, std::memory_order_release);
        auto busy = [&] {
            for (auto &slot : slots)
                if (slot.jobflag && slot.worker && isbusy(slot.worker->getstate())) return true;
            return false;
        };
        // Wait for the workers that finish their current item, with the wait window when
        // there is a display; calls they make into the main thread are served meanwhile.
        std::unique_ptr<TMcaWaitWindow> dlg;
        TMcaWaitWindowMaker makewaitwindow = g_waitwindowmaker.load();
        // A throwing maker is reported and the wait goes on without a window.
        if (busy() && makewaitwindow) {
            try {
                dlg = makewaitwindow();
            } catch (...) {
                vx::show_exception(std::current_exception(), "Tmcawaitdlg");
            }
        }
        while (busy() && !stopflag_.load()) {
            // Workers blocked in mcacallmainthread finish only when their sync call is served
            // here; without this the wait would never end.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            // Pauses 10 ms between rounds instead of spinning.
            if (busy()) g_usleep(10000);
        }
        dlg.reset();
    }
    // A new job may be started from inside the callback: call copies.
    TMcaStatusFunc status = status_;
    std::string starttext = starttext_;
    if (status) status(progress, last_, text, done, error, starttext);
    if (auto hook = multicore_internal::afterpoll.load()) hook();
}
