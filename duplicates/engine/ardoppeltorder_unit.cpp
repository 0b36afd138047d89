/*
 * Buffers each finished item's pairs by its index and releases them through flush in item order.
 * finished_ marks each slot 0 (open), 1 (waiting) or 2 (added), and next_ is the first item not
 * yet added.
 */
#include "duplicates/engine/ardoppeltorder_unit.h"

#include <utility>

#include "table/ar_doppelt_unit.h"

void TOrderedPairAdder::begin(int32_t first, int32_t last)
{
    std::lock_guard lk(lock_);
    first_ = first;
    next_ = first;
    const size_t n = last >= first ? static_cast<size_t>(last - first) + 1 : 0;
    finished_.assign(n, 0);
    pending_.assign(n, {});
}

void TOrderedPairAdder::done(int32_t i, std::vector<RDoppeltPair> pairs)
{
    std::lock_guard lk(lock_);
    // Items outside begin's range are ignored.
    if (i < first_ || static_cast<size_t>(i - first_) >= finished_.size()) return;
    const size_t k = static_cast<size_t>(i - first_);
    finished_[k] = 1;
    pending_[k] = std::move(pairs);
    flush(false);
}

void TOrderedPairAdder::finish()
{
    std::lock_guard lk(lock_);
    flush(true);
    finished_.clear();
    pending_.clear();
}

void TOrderedPairAdder::flush(bool skipgaps)
{
    // With first = 10, done(11) only stores; done(10) then adds 10 and 11 and sets next_ to 12.
    for (size_t k = static_cast<size_t>(next_ - first_); k < finished_.size(); ++k) {
        if (!finished_[k]) {
            if (skipgaps) continue;
            break;
        }
        for (const RDoppeltPair &p : pending_[k])
            ardoppeltaddpair(p.path1, p.value1a, p.value1b, p.path2, p.value2a, p.value2b,
                             p.info1, p.info2);
        pending_[k].clear();
        pending_[k].shrink_to_fit();
        finished_[k] = 2;  // added
        next_ = first_ + static_cast<int32_t>(k) + 1;
    }
}
