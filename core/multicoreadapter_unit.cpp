#include "core/multicoreadapter_unit.h"

#include "core/os_api_unit.h"

namespace {

void stopall(TMcaSlotTable &slots, Tstatusthread *status)
{
    if (status) status->stop();
    for (auto &slot : slots)
        if (slot.worker) slot.worker->stop();
}

struct Executor {
    TMcaSlotTable slots;
    std::unique_ptr<Tstatusthread> status;
    Executor()
    {
        // What the threads use lives longer than the threads.
        mcacriticalsection();
        mcaabandonmaincalls(nullptr);
    }
    ~Executor()
    {
        // Module end: stop everything, then wait for the threads.
        stopall(slots, status.get());
        try {
            status.reset();
            for (auto &slot : slots) slot.worker.reset();
        } catch (...) {
        }
    }
};

Executor &executor()
{
    static Executor e;
    return e;
}

bool isbusy(uint8_t st) { return st == mcastate_run || st == mcastate_stoprequest; }

}  // namespace

int32_t mcacpucount() { return getcpucount(); }

bool MulticoreStart(int32_t threads, int32_t first, int32_t last, TMcaWorkFunc work,
                    TMcaSyncFunc sync, TMcaStatusFunc status, Rthreadinitdata init,
                    const std::string &starttext)
{
    Executor &e = executor();
    for (auto &slot : e.slots)
        if (slot.worker && !slot.worker->stopped() && isbusy(slot.worker->getstate())) return false;

    int64_t n = threads >= 1 ? threads : mcacpucount();
    if (n < 1) n = 1;
    if (n > 128) n = 128;
    int64_t items = static_cast<int64_t>(last) - first + 1;
    if (items < n) n = 1;

    for (auto &slot : e.slots) slot.jobflag = false;
    for (int64_t k = 1; k <= n; ++k) {
        TMcaSlot &slot = e.slots[static_cast<size_t>(k - 1)];
        // A worker that was told to stop takes no job: a fresh one takes its place (after the
        // old thread has ended).
        if (slot.worker && slot.worker->stopped()) slot.worker.reset();
        if (!slot.worker) slot.worker = std::make_unique<Tmulticoreexecuter>();
        slot.worker->setstate(mcastate_idle);
        slot.jobflag = true;
        int64_t start = first + k - 1;
        // With more than one worker the range holds at least n items, so start <= last.
        slot.worker->setup(static_cast<int32_t>(start), last, static_cast<int32_t>(n), work, sync,
                           init);
    }
    for (int64_t k = 1; k <= n; ++k)
        e.slots[static_cast<size_t>(k - 1)].worker->setstate(mcastate_run);

    if (!e.status) e.status = std::make_unique<Tstatusthread>();
    e.status->setup(last, std::move(status), &e.slots, starttext);
    e.status->setstate(mcastate_run);
    return true;
}

void MulticoreStopAll()
{
    Executor &e = executor();
    stopall(e.slots, e.status.get());
}
