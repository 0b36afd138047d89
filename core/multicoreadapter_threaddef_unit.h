// The executor's building blocks: the job records, the callback types, the worker thread
// Tmulticoreexecuter, the status poll Tstatusthread, the shared critical section and the
// blocking call from a worker into the main thread.
//
// Sync and status callbacks run on the main thread through sources of GLib's default main
// context, so every main loop serves them, nested ones and modal dialogs included.
#pragma once

#include <pthread.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/resstring.h"

VX_RESOURCESTRING(rsnotifrun, "multicoreadapter_threaddef_unit.rsnotifrun",
                  "Funktion nicht im Status Run möglich");

// Worker and status states.
enum : uint8_t {
    mcastate_idle = 0,
    mcastate_run = 10,
    mcastate_stoprequest = 50,
    mcastate_finished = 100,
    mcastate_stopped = 101,
};

// A job's parameters, copied to every worker. Each caller gives the positions its own meaning.
struct Rthreadinitdata {
    std::array<int64_t, 12> i{};
    std::array<std::string, 12> s;
};

// The worker's own objects (decoders, checksum objects, tag objects), one per type, created on
// first use and freed together, in reverse order, when the worker goes idle.
class TMcaObjectList {
public:
    TMcaObjectList() = default;
    TMcaObjectList(const TMcaObjectList &) = delete;
    TMcaObjectList &operator=(const TMcaObjectList &) = delete;
    ~TMcaObjectList() { clear(); }

    // The object of type T, made with args on the first call.
    template <class T, class... A> T &get(A &&...args)
    {
        if (T *p = find<T>()) return *p;
        auto obj = std::make_shared<T>(std::forward<A>(args)...);
        T &ref = *obj;
        objects_.emplace_back(std::type_index(typeid(T)), std::move(obj));
        return ref;
    }
    template <class T> T *find() const
    {
        for (const auto &o : objects_)
            if (o.first == std::type_index(typeid(T))) return static_cast<T *>(o.second.get());
        return nullptr;
    }
    size_t count() const { return objects_.size(); }
    void clear()
    {
        while (!objects_.empty()) objects_.pop_back();
    }

private:
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> objects_;
};

// One per worker, handed by reference to the work and sync callbacks. By convention s[7], s[8]
// and s[9] carry a log message, a log detail and an action text from the work callback to the
// sync callback.
struct Rthreadrundata {
    std::unique_ptr<TMcaObjectList> objlist;
    std::array<int32_t, 12> i{};
    std::array<std::string, 12> s;
};

// The critical section handed to every work callback (the executor never takes it itself).
using TMcaCriticalSection = std::recursive_mutex;
TMcaCriticalSection &mcacriticalsection();

// Runs on the worker thread; False stops this worker and, at the next status poll, the job.
// Setting syncrequest runs the sync callback on the main thread before the next item.
using TMcaWorkFunc = std::function<bool(int32_t index, TMcaCriticalSection &cs,
                                        Rthreadrundata &data, bool &syncrequest)>;
// Runs on the main thread while the worker waits. The result is not used.
using TMcaSyncFunc = std::function<bool(int32_t index, Rthreadrundata &data)>;
// Runs on the main thread every 100 ms while a job runs, and once more with done or error set.
using TMcaStatusFunc =
    std::function<void(int32_t progress, int32_t lastindex, const std::string &workertext,
                       bool done, bool error, const std::string &starttext)>;

// Runs fn on the main thread (through vx::main_call) and waits until it has run. Called on the
// main thread, fn runs at once. An exception of fn is shown as an error message on the main
// thread. Returns False without running fn when cancel is set first or when
// mcaabandonmaincalls(cancel) gives the call up.
bool mcacallmainthread(const std::function<void()> &fn, const std::atomic<bool> *cancel = nullptr);
// Sets flag under the lock of the pending calls, then gives up every call made with that flag
// that is still waiting to run.
void mcaabandonmaincalls(std::atomic<bool> *flag);

// The window shown while the workers of a stopping or finished job end their last item. The
// executor knows no windows: the window layer installs the maker once at start (the executor
// then waits without a window while none is installed or the maker returns none).
class TMcaWaitWindow {
public:
    virtual ~TMcaWaitWindow() = default;
};
using TMcaWaitWindowMaker = std::unique_ptr<TMcaWaitWindow> (*)();
void mcasetwaitwindow(TMcaWaitWindowMaker maker);

// A worker thread (4 MB stack), started at creation and then idle.
class Tmulticoreexecuter {
public:
    Tmulticoreexecuter();
    // Stops the thread and waits for it.
    ~Tmulticoreexecuter();
    Tmulticoreexecuter(const Tmulticoreexecuter &) = delete;
    Tmulticoreexecuter &operator=(const Tmulticoreexecuter &) = delete;

    // Takes over a job: indices first, first + step, ... up to last. Refused (with a warning)
    // while the worker runs or is stopping.
    bool setup(int32_t first, int32_t last, int32_t step, TMcaWorkFunc work, TMcaSyncFunc sync,
               const Rthreadinitdata &init);
    uint8_t getstate() const { return state_.load(std::memory_order_acquire); }
    void setstate(uint8_t state);
    // Changes the state only when it is expected (10 -> 50 from the status poll).
    bool changestate(uint8_t expected, uint8_t desired);
    int32_t getcurrentindex() const
    {
        return static_cast<int32_t>(current_.load(std::memory_order_relaxed));
    }
    // Asks the thread to end (without waiting); a call into the main thread it waits in is
    // given up.
    void stop();
    // True once the thread has been told to end (it takes no further job).
    bool stopped() const { return stopflag_.load(std::memory_order_acquire); }
    // True once the thread has ended.
    bool ended() const { return ended_.load(std::memory_order_acquire); }

private:
    static void *threadmain(void *self);
    void execute();

    std::atomic<bool> stopflag_{false};
    std::atomic<bool> ended_{false};
    std::atomic<uint8_t> state_{mcastate_idle};
    int64_t first_ = 0, last_ = -1, step_ = 1;
    std::atomic<int64_t> current_{0};
    TMcaWorkFunc work_;
    TMcaSyncFunc sync_;
    Rthreadrundata data_;
    std::mutex wakelock_;
    std::condition_variable wake_;
    pthread_t thread_{};
    bool started_ = false;
};

// One slot of the executor's table.
struct TMcaSlot {
    std::unique_ptr<Tmulticoreexecuter> worker;
    bool jobflag = false;
};
using TMcaSlotTable = std::array<TMcaSlot, 128>;

// The status poll: every 100 ms on the main thread while its state is 10 (a timer source of
// the default main context, made when a job starts and removed after the last report).
class Tstatusthread {
public:
    Tstatusthread() = default;
    ~Tstatusthread();
    Tstatusthread(const Tstatusthread &) = delete;
    Tstatusthread &operator=(const Tstatusthread &) = delete;

    bool setup(int32_t last, TMcaStatusFunc status, TMcaSlotTable *slots,
               const std::string &starttext);
    uint8_t getstate() const { return state_.load(std::memory_order_acquire); }
    // Setting 10 starts the polling.
    void setstate(uint8_t state);
    void stop();

private:
    static int tick(void *self);
    void poll();

    std::atomic<bool> stopflag_{false};
    std::atomic<uint8_t> state_{mcastate_idle};
    int32_t last_ = 0;
    TMcaStatusFunc status_;
    TMcaSlotTable *slots_ = nullptr;
    std::string starttext_;
    unsigned source_ = 0;
};

namespace multicore_internal {
// Tests set these to hold a thread at a given moment. aftersync: on the worker thread, after its
// sync callback ran and before it steps to its next index (a status poll then still reads the
// index of the item it just did). afterpoll: on the main thread, after each status poll.
extern std::atomic<void (*)(int32_t index)> aftersync;
extern std::atomic<void (*)()> afterpoll;
}  // namespace multicore_internal
