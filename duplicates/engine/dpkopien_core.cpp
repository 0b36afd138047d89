/*
 * Finds identical files by size, by content, or by content without tags. In size and content
 * modes, readsize records each row's identity and size, and indexsizes groups rows of equal size.
 * pairsof then compares a row only with later rows of its group, and content mode reads first
 * blocks before whole files, each at most once per file. Without tags, taglesschecksum computes
 * per-row sums on many threads, indexchecksums groups equal CRCs, and checksumpairsof pairs equal
 * sums. dpkopien_run drives these steps through dprunrows and hands each row's pairs to a
 * TDpPairSink; the index must be built before any pair search, since laterbegin reads the group
 * and position it sets.
 */
#include "duplicates/engine/dpkopien_core.h"

#include "duplicates/engine/dpkopien_tagless.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <unordered_map>
#include <utility>

bool TDpRunControl::stopnow() const
{
    // An unset hook counts as not aborted and not paused; abort is checked before the wait and
    // after each 50 ms sleep.
    if (aborted && aborted()) return true;
    while (paused && paused()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (aborted && aborted()) return true;
    }
    return false;
}

TDpCopySearch::TDpCopySearch(TDpCopyMode mode, std::vector<std::string> paths) : mode_(mode)
{
    rows_.resize(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        rows_[i].path = std::move(paths[i]);
        rows_[i].excluded = !dppathfortable(rows_[i].path);
    }
    // One once_flag per row; once flags cannot be reset, so each row's head and full checksums are
    // computed at most once for the life of this object.
    headonce_ = std::make_unique<std::once_flag[]>(rows_.size());
    fullonce_ = std::make_unique<std::once_flag[]>(rows_.size());
}

TDpCopySearch::~TDpCopySearch() = default;

std::vector<size_t> TDpCopySearch::excludedrows() const
{
    std::vector<size_t> v;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].excluded) v.push_back(i);
    return v;
}

void TDpCopySearch::readid(Row &r)
{
    struct stat st {};
    r.haveid = false;
    // A size of -1 marks an excluded, missing or non-regular row, which indexsizes leaves
    // ungrouped; stat follows links, so two paths to one file share device and inode.
    r.size = -1;
    if (r.excluded || stat(r.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    r.dev = st.st_dev;
    r.ino = st.st_ino;
    r.haveid = true;
    r.size = st.st_size;
}

int64_t TDpCopySearch::readsize(size_t row)
{
    readid(rows_[row]);
    return rows_[row].size;
}

bool TDpCopySearch::samefile(const Row &a, const Row &b) const
{
    return a.haveid && b.haveid && a.dev == b.dev && a.ino == b.ino;
}

// Rows with the same key form a group in ascending row order, and a key with a single row forms
// none. For example, sizes [100, 50, 100, 100] give the group {0, 2, 3}; row 2 has at = 1, so its
// later rows are just {3}.
template <class K, class F> void TDpCopySearch::indexby(F keyof)
{
    std::unordered_map<K, std::vector<uint32_t>> bykey;
    for (size_t i = 0; i < rows_.size(); ++i) {
        rows_[i].group = nogroup;
        rows_[i].at = 0;
        if (const std::optional<K> k = keyof(rows_[i])) bykey[*k].push_back(uint32_t(i));
    }
    groups_.clear();
    for (auto &entry : bykey) {
        std::vector<uint32_t> &list = entry.second;
        if (list.size() < 2) continue;
        for (size_t k = 0; k < list.size(); ++k) {
            rows_[list[k]].group = uint32_t(groups_.size());
            rows_[list[k]].at = uint32_t(k);
        }
        groups_.push_back(std::move(list));
    }
}

const uint32_t *TDpCopySearch::laterbegin(const Row &r) const
{
    // A row without a group gets null for both begin and end, so loops over its later rows do
    // nothing.
    return r.group == nogroup ? nullptr : groups_[r.group].data() + r.at + 1;
}

const uint32_t *TDpCopySearch::laterend(const Row &r) const
{
    return r.group == nogroup ? nullptr : groups_[r.group].data() + groups_[r.group].size();
}

void TDpCopySearch::indexsizes()
{
    indexby<int64_t>(
        [](const Row &r) { return r.size >= 0 ? std::optional<int64_t>(r.size) : std::nullopt; });
}

// The first block: the whole file when it is no longer than a block (then it is the full
// checksum as well).
const TDpCopySearch::Sum &TDpCopySearch::headof(size_t row, TCRC32 &crc)
{
    Row &r = rows_[row];
    // call_once makes concurrent callers for the same row wait for a single read and then share
    // its result.
    std::call_once(headonce_[row], [&] {
        if (r.size <= headbytes) {
            r.head = fullof(row, crc);
            return;
        }
        headreads_.fetch_add(1);
        logread(r.path);
        uint32_t c = 0;
        r.head.ok = crc.FilePartCRC(r.path, 0, r.size - headbytes, c);
        r.head.crc = c;
        r.head.hash = crc.lasthash();
    });
    return r.head;
}

const TDpCopySearch::Sum &TDpCopySearch::fullof(size_t row, TCRC32 &crc)
{
    Row &r = rows_[row];
    std::call_once(fullonce_[row], [&] {
        fullreads_.fetch_add(1);
        logread(r.path);
        uint32_t c = 0;
        // A CRC of 0 is treated as a failed read.
        r.full.ok = crc.FileCRC(r.path, c) && c != 0;
        r.full.crc = c;
        r.full.hash = crc.lasthash();
        // The file changed size since its size was read: it is no copy of its old partners.
        if (r.full.ok && r.full.hash.length != r.size) r.full.ok = false;
    });
    return r.full;
}

void TDpCopySearch::logread(const std::string &path) const
{
    if (log_) log_("gleiche Dateien suchen: (Inhalt ermitteln)\n\r" + path);
}

TDpPair TDpCopySearch::makepair(const Row &a, const Row &b) const
{
    if (mode_ == TDpCopyMode::withouttags) return TDpPair{a.path, "", "", b.path, "", "", "", ""};
    return TDpPair{a.path, "", std::to_string(a.size), b.path, "", std::to_string(b.size), "", ""};
}

bool TDpCopySearch::pairsof(size_t row, TCRC32 &crc, const TDpRunControl &ctl, TDpPairList &out,
                            size_t *comparing)
{
    out.clear();
    size_t unused;
    // at names the partner being compared, for the caption of a failure; unused absorbs the writes
    // when no caller pointer is given.
    size_t &at = comparing ? *comparing : unused;
    at = nopartner;
    Row &r = rows_[row];
    const uint32_t *later = laterbegin(r), *end = laterend(r);
    if (r.size < 0 || later == end) return true;
    // The file's own checksum is read for its first partner.
    at = *later;
    // In size mode, every later row of equal size that is a different file pairs, and nothing is
    // read.
    if (mode_ == TDpCopyMode::sizes) {
        for (; later != end; ++later) {
            at = *later;
            if (!samefile(r, rows_[*later])) out.push_back(makepair(r, rows_[*later]));
        }
        return true;
    }
    // Content: first blocks, then whole files, each at most once per file.
    const Sum &hi = headof(row, crc);
    // An unreadable row yields no pairs but returns true; only a stop request returns false.
    if (!hi.ok) return true;
    for (; later != end; ++later) {
        const uint32_t j = *later;
        at = j;
        if (samefile(r, rows_[j])) continue;
        if (ctl.stopnow()) return false;
        if (!(headof(j, crc) == hi)) continue;
        // The row's whole-file sum is read only once some partner's first block matches.
        const Sum &fi = fullof(row, crc);
        if (!fi.ok) return true;
        if (fullof(j, crc) == fi) out.push_back(makepair(r, rows_[j]));
    }
    return true;
}

void TDpCopySearch::taglesschecksum(size_t row, TCRC32 &crc)
{
    Row &r = rows_[row];
    if (log_) log_("Inhalt ohne Tags vergelichen: offset ermitteln: " + r.path);
    // The sum is reset first, so a missing or non-regular file keeps an invalid sum and stays out
    // of indexchecksums.
    r.full = Sum();
    readid(r);
    r.size = -1;  // not read in this mode: the pair rows carry no size
    int64_t head = 0, tail = 0;
    if (r.haveid) dptaglessrange(r.path, head, tail);
    if (log_) log_("Inhalt ohne Tags vergelichen: inhalt ermitteln: " + r.path);
    if (!r.haveid) return;
    fullreads_.fetch_add(1);
    uint32_t c = 0;
    r.full.ok = crc.FilePartCRC(r.path, head, tail, c);
    r.full.crc = c;
    r.full.hash = crc.lasthash();
}

std::string TDpCopySearch::checksumtext(size_t row) const
{
    // The text is empty for a row without a valid checksum.
    return rows_[row].full.ok ? std::to_string(rows_[row].full.crc) : std::string();
}

void TDpCopySearch::indexchecksums()
{
    indexby<uint32_t>([](const Row &r) {
        return r.full.ok ? std::optional<uint32_t>(r.full.crc) : std::nullopt;
    });
}

void TDpCopySearch::checksumpairsof(size_t row, TDpPairList &out, size_t *comparing) const
{
    out.clear();
    if (comparing) *comparing = nopartner;
    const Row &r = rows_[row];
    if (!r.full.ok) return;
    for (const uint32_t *later = laterbegin(r), *end = laterend(r); later != end; ++later) {
        if (comparing) *comparing = *later;
        const Row &o = rows_[*later];
        // The whole sums are compared, not only the CRC that formed the group.
        if (o.full == r.full && !samefile(r, o)) out.push_back(makepair(r, o));
    }
}

// Rows are handed out by an atomic counter, so each row runs once, in the order threads become
// free. The calling thread works too, so only threads - 1 are started, and the count is clamped to
// 1..128. A false from fn stops new rows from starting, but rows already running finish. The
// result is true when no call returned false, including when count is 0.
bool dprunrows(size_t count, int threads, const std::function<bool(size_t row)> &fn)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    auto body = [&] {
        for (;;) {
            if (stop.load()) return;
            const size_t k = next.fetch_add(1);
            if (k >= count) return;
            if (!fn(k)) stop.store(true);
        }
    };
    threads = std::max(1, std::min(threads, 128));
    std::vector<std::thread> th;
    for (int t = 1; t < threads; ++t) th.emplace_back(body);
    body();
    for (auto &t : th) t.join();
    return !stop.load();
}

bool dpkopien_run(TDpCopySearch &search, int threads, const TDpRunControl &ctl,
                  const TDpAddPairFunc &add)
{
    const size_t n = search.count();
    // The pool uses the same 1..128 clamp as dprunrows, and each worker holds at most one object
    // at a time, so take never finds the pool empty.
    std::vector<std::unique_ptr<TCRC32>> crcs(size_t(std::max(1, std::min(threads, 128))));
    std::mutex crcmu;
    // One TCRC32 per thread, taken from a pool for the length of a row.
    std::vector<TCRC32 *> pool;
    for (auto &c : crcs) {
        c = std::make_unique<TCRC32>();
        pool.push_back(c.get());
    }
    auto take = [&] {
        std::lock_guard lk(crcmu);
        TCRC32 *c = pool.back();
        pool.pop_back();
        return c;
    };
    auto give = [&](TCRC32 *c) {
        std::lock_guard lk(crcmu);
        pool.push_back(c);
    };
    if (search.mode() == TDpCopyMode::withouttags) {
        // A stop during the checksum pass returns before indexing.
        if (!dprunrows(n, threads, [&](size_t row) {
                if (ctl.stopnow()) return false;
                TCRC32 *c = take();
                search.taglesschecksum(row, *c);
                give(c);
                return true;
            }))
            return false;
        search.indexchecksums();
    } else {
        // Sizes are read on the calling thread, one row after another, before indexsizes groups
        // them.
        for (size_t row = 0; row < n; ++row) {
            if (ctl.stopnow()) return false;
            search.readsize(row);
        }
        search.indexsizes();
    }
    TDpPairSink sink(0, int32_t(n) - 1, add);
    // Rows finish in any order; each is passed to the sink with its row number.
    const bool done = dprunrows(n, threads, [&](size_t row) {
        if (ctl.stopnow()) return false;
        TDpPairList pairs;
        if (search.mode() == TDpCopyMode::withouttags) {
            search.checksumpairsof(row, pairs);
        } else {
            TCRC32 *c = take();
            const bool ok = search.pairsof(row, *c, ctl, pairs);
            give(c);
            if (!ok) return false;
        }
        sink.complete(int32_t(row), std::move(pairs));
        return true;
    });
    sink.flush();
    return done;
}
