/*
 * Backs the pair order: complete() files an item's pairs in its slot under the mutex, and drain()
 * hands every pair of the completed prefix to add while advancing next_; the table helpers wrap
 * ardoppeltaddpair.
 */
#include "duplicates/engine/dppairorder_unit.h"

#include "table/ar_doppelt_unit.h"

#include <utility>

bool dppathfortable(const std::string &path)
{
    return path.find("\xC2\xA1") == std::string::npos && path.find('\r') == std::string::npos &&
           path.find('\n') == std::string::npos;
}

void dpaddpairtotable(const TDpPair &p)
{
    ardoppeltaddpair(p.path1, p.value1a, p.value1b, p.path2, p.value2a, p.value2b, p.info1,
                     p.info2);
}

TDpPairSink::TDpPairSink(int32_t first, int32_t last, TDpAddPairFunc add)
    : first_(first), last_(last), add_(std::move(add))
{
    // An empty range (last < first) gives no slots, so every complete() is then ignored; the
    // 64-bit sum keeps last - first + 1 from overflowing.
    const int64_t n = last >= first ? int64_t(last) - first + 1 : 0;
    pending_.resize(size_t(n));
    done_.assign(size_t(n), 0);
}

void TDpPairSink::complete(int32_t item, TDpPairList pairs)
{
    std::lock_guard lk(mu_);
    if (item < first_ || item > last_) return;
    const size_t k = size_t(int64_t(item) - first_);
    if (done_[k]) return;
    done_[k] = 1;
    pending_[k] = std::move(pairs);
    drain();
}

void TDpPairSink::flush()
{
    std::lock_guard lk(mu_);
    drain();
}

void TDpPairSink::drain()
{
    const int64_t n = int64_t(done_.size());
    while (next_ < n && done_[size_t(next_)]) {
        TDpPairList list = std::move(pending_[size_t(next_)]);
        // Resets the moved-from slot so that it holds nothing.
        pending_[size_t(next_)] = TDpPairList();
        ++next_;
        for (const TDpPair &p : list) {
            if (add_) add_(p);
            ++added_;
        }
    }
}

int32_t TDpPairSink::addedupto() const
{
    std::lock_guard lk(mu_);
    // For example, first 5 and next_ 3 mean items 5 to 7 were added, so 8 is returned.
    return int32_t(first_ + next_);
}

int64_t TDpPairSink::addedpairs() const
{
    std::lock_guard lk(mu_);
    return added_;
}
