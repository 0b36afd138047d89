// The search for copies without windows: files of equal size (sizes mode), of equal size and
// equal content (content mode), or of equal content without their tags (without-tags mode).
//
// Rows are the rows of the file list (0-based). Each row is compared with every later row, and
// its pairs come out in the order of the later rows, ready for TDpPairSink. Pairs are those of
// the plain loop "for every row i, for every later row j of equal size/checksum", with these
// rules on top:
// - content and without tags: two files pair only when their CRC-32, the 128-bit hash of the
//   same byte range and the length of that range are all equal (content: a CRC-32 of 0 counts
//   as no checksum, as the table shows no such value);
// - every file's checksum is computed at most once per run, and in content mode only for files
//   with an equal-sized partner whose first block matches; files are read in full only then;
// - a file that is missing, not a regular file or cannot be read is never paired;
// - the same file reached through two paths (hard link, directory added twice) never pairs
//   with itself;
// - a path the duplicate table cannot carry (dppathfortable) takes no part.
//
// Threading: the row routines (readsize, pairsof, taglesschecksum, checksumpairsof) may run on
// any number of threads at once, each thread with its own TCRC32; indexsizes and indexchecksums
// run alone, between the phases.
#pragma once

#include "duplicates/engine/checksum_unit.h"
#include "duplicates/engine/dppairorder_unit.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class TDpCopyMode { sizes, content, withouttags };

// How a worker learns that the user stopped or paused the run (both may be empty).
struct TDpRunControl {
    std::function<bool()> aborted;
    std::function<bool()> paused;
    // Waits out a pause (50 ms steps); True when the run was stopped.
    bool stopnow() const;
};

class TDpCopySearch {
public:
    TDpCopySearch(TDpCopyMode mode, std::vector<std::string> paths);
    ~TDpCopySearch();
    TDpCopySearch(const TDpCopySearch &) = delete;
    TDpCopySearch &operator=(const TDpCopySearch &) = delete;

    TDpCopyMode mode() const { return mode_; }
    size_t count() const { return rows_.size(); }
    const std::string &path(size_t row) const { return rows_[row].path; }
    // Rows whose path the duplicate table cannot carry.
    std::vector<size_t> excludedrows() const;

    // Sizes and content: the size of the row's file, -1 when it is missing, no regular file or
    // left out. Reads the file's identity too.
    int64_t readsize(size_t row);
    int64_t size(size_t row) const { return rows_[row].size; }
    // Sizes and content: groups the rows by size once every size has been read.
    void indexsizes();
    // Sizes and content: the pairs of row with later rows. False (out incomplete) when the
    // run was stopped inside the row. comparing, when given, holds the later row being
    // compared (nopartner before the first), for the caption of a failure.
    bool pairsof(size_t row, TCRC32 &crc, const TDpRunControl &ctl, TDpPairList &out,
                 size_t *comparing = nullptr);

    // Without tags: the checksum of the row's audio data (tags at head and tail left out).
    void taglesschecksum(size_t row, TCRC32 &crc);
    // Its unsigned decimal text, empty when it could not be computed.
    std::string checksumtext(size_t row) const;
    // Without tags: groups the rows by checksum once every checksum has been computed.
    void indexchecksums();
    // Without tags: the pairs of row with later rows (comparing as in pairsof).
    void checksumpairsof(size_t row, TDpPairList &out, size_t *comparing = nullptr) const;
    static constexpr size_t nopartner = SIZE_MAX;

    // The last-actions log of the reads: before every checksum it computes (content: the text
    // "gleiche Dateien suchen: (Inhalt ermitteln)\n\r" + path; without tags: the offset and
    // the content lines). Called on the worker threads; empty: no log.
    void setlog(std::function<void(const std::string &)> log) { log_ = std::move(log); }

    // Files read to compute a checksum of the whole file / of a first block, so far.
    int64_t fullreads() const { return fullreads_.load(); }
    int64_t headreads() const { return headreads_.load(); }

    // The number of bytes of the first block compared before whole files are read.
    static constexpr int64_t headbytes = 4096;

private:
    struct Sum {
        bool ok = false;
        uint32_t crc = 0;
        RContentHash hash;
        bool operator==(const Sum &o) const { return ok && o.ok && crc == o.crc && hash == o.hash; }
    };
    struct Row {
        std::string path;
        bool excluded = false;
        int64_t size = -1;
        dev_t dev = 0;
        ino_t ino = 0;
        bool haveid = false;
        Sum head, full;
        // The row's list of rows of equal size / checksum (nogroup: it has no partner) and
        // its place in that list; the rows after it are its later partners.
        uint32_t group = nogroup;
        uint32_t at = 0;
    };
    static constexpr uint32_t nogroup = UINT32_MAX;

    bool samefile(const Row &a, const Row &b) const;
    void readid(Row &r);
    const Sum &headof(size_t row, TCRC32 &crc);
    const Sum &fullof(size_t row, TCRC32 &crc);
    TDpPair makepair(const Row &a, const Row &b) const;
    void logread(const std::string &path) const;
    // Lists the rows of equal key, ascending, for every key held by two rows or more; keyof
    // gives a row's key, or nothing when the row takes no part.
    template <class K, class F> void indexby(F keyof);
    // The rows after the row in its list.
    const uint32_t *laterbegin(const Row &r) const;
    const uint32_t *laterend(const Row &r) const;

    TDpCopyMode mode_;
    std::vector<Row> rows_;
    // One list per size (or checksum) held by two rows or more: memory linear in the rows.
    std::vector<std::vector<uint32_t>> groups_;
    std::unique_ptr<std::once_flag[]> headonce_, fullonce_;
    std::atomic<int64_t> fullreads_{0}, headreads_{0};
    std::function<void(const std::string &)> log_;
};

// Runs a whole search on plain threads (tests, benchmarks, anything without the executor):
// sizes or checksums, then the comparison; pairs go to add in row order. False when stopped
// (add then got the pairs of a prefix of rows).
bool dpkopien_run(TDpCopySearch &search, int threads, const TDpRunControl &ctl,
                  const TDpAddPairFunc &add = dpaddpairtotable);

// Runs fn(row) for rows 0..count-1 on threads plain threads (rows handed out in order); a row
// for which fn returns False stops the handing out. False when some row returned False.
bool dprunrows(size_t count, int threads, const std::function<bool(size_t row)> &fn);
