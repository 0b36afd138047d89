// Adds the pairs that workers find to the duplicate table in the order of the single-thread loop
// (item i ascending, then its partners in the order found), whatever order the items are
// finished in, so the groups and the saved table are the same for any thread count.
//
// Threads: done() may be called from any worker; each item is reported once. Pairs are added
// under the helper's own lock, through ardoppeltaddpair (which takes cs_doppelt).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The eight arguments of one ardoppeltaddpair call.
struct RDoppeltPair {
    std::string path1, value1a, value1b, path2, value2a, value2b, info1, info2;
};

class TOrderedPairAdder {
public:
    // Items first..last; nothing is added before done() reports first.
    void begin(int32_t first, int32_t last);
    // Item i is finished with these pairs (in its own order). Adds every finished item that
    // now follows the last added one without a gap.
    void done(int32_t i, std::vector<RDoppeltPair> pairs);
    // After an aborted run: adds the remaining finished items in their order, passing over the
    // unfinished ones.
    void finish();

private:
    void flush(bool skipgaps);
    std::mutex lock_;
    int32_t first_ = 0, next_ = 0;
    std::vector<uint8_t> finished_;
    std::vector<std::vector<RDoppeltPair>> pending_;
};
