// The search by file information without windows. Three phases over the rows of the file list
// (0-based):
// 1 keyof: the comparison key (artist + " " + title from the tags, else the file name without
//   extension) and the size of every file;
// 2 smallpairs: a file of at most the size limit gets a group of its own;
// 3 comparepairs, after preparecompare: every file is compared with every later file; a pair
//   needs CharMatchPercent >= the threshold, IsPairMatch, IsNotNumberVariant, the same media
//   kind (audio or video) on both sides, both files still there, and no exclusion word in the
//   key of the earlier file.
// Pairs of a row come out in the order of the later rows, ready for TDpPairSink.
//
// Phase 3 finds exactly the pairs of the plain loop (comparepairsplain) but rejects most rows
// before the letter comparison: by the number of letters and digits (a share of the threshold
// needs lengths within that share) and by a per-key letter histogram.
//
// Only regular files are read, tags are only read, and a path the duplicate table cannot carry
// (dppathfortable) takes no part.
//
// Threading: keyof, smallpairs and comparepairs may run on any number of threads at once (each
// thread with its own tag objects); preparecompare runs alone between phases 2 and 3.
#pragma once

#include "duplicates/engine/dppairorder_unit.h"
#include "duplicates/engine/stringsimilarity_unit.h"

#include <cstdint>
#include <string>
#include <vector>

class TSimpleTag;
class TAdvancedTag;

struct TDpInfoOptions {
    int percent = 90;           // least CharMatchPercent of two keys
    int64_t smallbytes = 3072;  // files of at most this size are too small
    bool usetags = true;
    RExclude words;  // compared as given (the page upper-cases them)
};

class TDpInfoSearch {
public:
    TDpInfoSearch(std::vector<std::string> paths, TDpInfoOptions options);

    size_t count() const { return rows_.size(); }
    const std::string &path(size_t row) const { return rows_[row].path; }
    std::vector<size_t> excludedrows() const;
    const std::string &key(size_t row) const { return rows_[row].key; }
    // The size text, empty for a missing file.
    const std::string &sizetext(size_t row) const { return rows_[row].sizetext; }

    // Phase 1. May throw when a file cannot be read (the row keeps what was set before).
    void keyof(size_t row, TSimpleTag &simple, TAdvancedTag &advanced);
    // Phase 2.
    void smallpairs(size_t row, TDpPairList &out) const;
    // The exclusion words of phase 3 (compared as given).
    void setwords(const RExclude &words) { opt_.words = words; }
    // Between phases 2 and 3: keys trimmed and upper-cased, per-key data for the comparison.
    void preparecompare();
    // Phase 3. comparing, when given, holds the later row being compared (nopartner before
    // the first), for the caption of a failure.
    void comparepairs(size_t row, TDpPairList &out, size_t *comparing = nullptr) const;
    // Phase 3 as a plain loop over every later row (the reference of the fast one).
    void comparepairsplain(size_t row, TDpPairList &out, size_t *comparing = nullptr) const;
    static constexpr size_t nopartner = SIZE_MAX;

private:
    struct Row {
        std::string path;
        bool excluded = false;
        std::string key, sizetext;
        TNameCharCounts counts;
        int kind = 0;
        bool skip = false;  // key holds an exclusion word
    };
    bool pairok(size_t i, size_t j, double similarity) const;
    TDpPair makepair(size_t i, size_t j) const;

    std::vector<Row> rows_;
    TDpInfoOptions opt_;
    // What the comparison reads of a later row, kept contiguous per bucket.
    struct Candidate {
        TNameCharCounts counts;
        uint32_t row = 0;
        int kind = 0;
    };
    // Rows by their number of letters and digits (0..255), ascending in each list.
    std::vector<std::vector<Candidate>> bytotal_;
};

// Media kind of a path: 2 video, 1 audio, 0 other.
int dpmediakind(const std::string &path);
// True when path names an existing regular file.
bool dpregularfile(const std::string &path);
