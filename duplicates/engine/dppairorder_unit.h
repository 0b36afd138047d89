// Pairs for the duplicate table in the order of the single-thread search loop.
//
// The searches compare item i with every later item j. Run on one thread they call
// ardoppeltaddpair in the order i ascending, then j ascending, and the groups of ar_doppelt
// depend on that order. Workers finish items in any order; TDpPairSink collects each item's
// pairs and adds them in item order, so the table comes out the same for any thread count.
//
// Use: a worker gathers the pairs of one item (in its own j order) and hands them over with
// complete(item, pairs) once the item is done. Every call of complete() adds, in item order,
// the pairs of all items of the completed prefix that were not added yet. An item that is never
// completed (the run was stopped inside it) blocks all later items: after a stopped run the
// table holds exactly the pairs of the items before the first item that was not completed.
// flush() does the same as complete() without a new item; call it at the end of a run.
//
// Threading: complete(), flush() and addedupto() may be called from any thread at the same
// time. The add callback runs under the sink's lock, so it is never entered twice at once and
// always sees the pairs in order.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// One call of ardoppeltaddpair. path2 may be empty (a file put into a group of its own).
struct TDpPair {
    std::string path1, value1a, value1b;
    std::string path2, value2a, value2b;
    std::string info1, info2;
};

using TDpPairList = std::vector<TDpPair>;
using TDpAddPairFunc = std::function<void(const TDpPair &)>;

// False for a path the duplicate table's text form cannot carry (it holds U+00A1, CR or LF):
// a saved list could name another file. The searches leave such files out and log them.
bool dppathfortable(const std::string &path);

// Hands the pair to ardoppeltaddpair (the duplicate table, under its own lock).
void dpaddpairtotable(const TDpPair &p);

// The status-log caption of a failure while comparing the file of path i with the file of
// path j (empty when no later file was compared yet).
inline std::string dppaircaption(const std::string &pathi, const std::string &pathj)
{
    return pathi + " / " + pathj;
}

class TDpPairSink {
public:
    // Items first..last (inclusive), as the executor hands them. add defaults to the
    // duplicate table.
    TDpPairSink(int32_t first, int32_t last, TDpAddPairFunc add = dpaddpairtotable);
    TDpPairSink(const TDpPairSink &) = delete;
    TDpPairSink &operator=(const TDpPairSink &) = delete;

    // Item is done; pairs are its pairs in the loop's order (may be empty). An item outside
    // the range, or one completed twice, is ignored.
    void complete(int32_t item, TDpPairList pairs);
    // Adds what the completed prefix still holds.
    void flush();
    // First item whose pairs have not been added (last + 1 when all have).
    int32_t addedupto() const;
    // Number of pairs added so far.
    int64_t addedpairs() const;

private:
    void drain();  // with mu_ held

    const int32_t first_, last_;
    TDpAddPairFunc add_;
    mutable std::mutex mu_;
    std::vector<TDpPairList> pending_;
    std::vector<uint8_t> done_;
    int64_t next_ = 0;  // offset of the first item not added
    int64_t added_ = 0;
};
