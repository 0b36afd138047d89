// Fingerprint comparison: a table of fingerprints under indexes chosen by the user, a reduced
// copy of each at 1:20, and the sliding comparison that decides whether two entries have the
// same content (one may be a cut-out of the other).
//
// Threads. The table is used in two stages that never overlap:
// - Filling (the decode stage): SetCount on one thread before the workers start. Then SetData
//   and Add may run on several threads at once (they take the table's lock), each worker with
//   its own indexes. Appending (index -1) grows the table: only while no other thread reads it.
//   LoadFromMemory (with its MemoryLoadCallback) runs on one thread, as do the settings
//   stoploading and keepfull.
// - Comparing (the comparison stage): count, IsReady, HasDynamic, fullentry, reducedentry,
//   Compare, Matches and ComparePlain may run on several threads at once. They read the table
//   without the lock, so nothing of the filling stage may run meanwhile. One exception: a
//   comparer loaded with keep 0 fetches dropped full data from the store in a comparison with
//   `reduced` false and writes it into the table; such a comparer is used from one thread only.
// CountMatches and PrepareReduced touch no table and may run anywhere.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "duplicates/engine/afpdecode_unit.h"
#include "duplicates/engine/afpmemory_unit.h"
#include "platform/resstring.h"

VX_RESOURCESTRING(rskuerzeredatei, "afpcomp_unit.rskuerzeredatei",
                  "Übereinstimmung durch kleineren Datei bei Position");
VX_RESOURCESTRING(rslaengeredatei, "afpcomp_unit.rslaengeredatei",
                  "Übereinstimmung in größeren Datei bei Position");

// Outputs of one comparison.
struct RAFPCompResult {
    bool match = false;
    std::string texti, textj;
    int32_t offset = 0;
    int32_t score = 0;
    bool operator==(const RAFPCompResult &) const = default;
};

class TAFPComp {
public:
    TAFPComp();
    ~TAFPComp();
    TAFPComp(const TAFPComp &) = delete;
    TAFPComp &operator=(const TAFPComp &) = delete;

    uint8_t stoploading = 0;
    uint8_t keepfull = 1;
    int32_t loadedcount = 0;

    int32_t count() const { return count_; }
    bool SetCount(int32_t n);
    int32_t SetData(int32_t index, const RAFP &r, uint8_t keep);
    int32_t Add(int32_t index, const RAFP &r) { return SetData(index, r, 1); }
    bool IsReady(int32_t index) const;
    bool HasDynamic(int32_t index) const;
    // Attaches a new store opened on folder and fills the tables from it (keep 0: only the
    // reduced copies stay; full data is fetched from the store when a comparison needs it).
    bool LoadFromMemory(const std::string &folder, uint8_t keep);
    void MemoryLoadCallback(int32_t reccount, int32_t recno, const std::string &key, const RAFP &r);
    bool GetMemoryData(int32_t index, std::string &key, RAFP &r);
    bool GetMemoryName(int32_t index, std::string &key);
    static int32_t CountMatches(const RAFPValArray &s, const RAFPValArray &l, int32_t offset,
                                int32_t tolerance);

    // The comparison with all its outputs, computed with vector counting and exact pruning
    // (an offset stops counting once it can no longer beat the best so far).
    bool Compare(int32_t i, int32_t j, bool reduced, bool sliding, int32_t thaudio, int32_t thimage,
                 std::string &texti, std::string &textj, int32_t &offset, int32_t &score);
    // The same decision as Compare's result, without the texts: stops as soon as the
    // thresholds can no longer be reached.
    bool Matches(int32_t i, int32_t j, bool reduced, bool sliding, int32_t thaudio,
                 int32_t thimage);
    // The per-pair algorithm step by step, without any shortcut: the reference for tests and
    // benchmarks.
    bool ComparePlain(int32_t i, int32_t j, bool reduced, bool sliding, int32_t thaudio,
                      int32_t thimage, std::string &texti, std::string &textj, int32_t &offset,
                      int32_t &score);

    const RAFP &fullentry(int32_t i) const { return full_[i]; }
    const RAFP &reducedentry(int32_t i) const { return reduced_[i]; }

    // Builds the 1:20 copy of a fingerprint.
    static void PrepareReduced(const RAFP &full, RAFP &reduced);

private:
    struct Pairing;
    bool pairing(int32_t i, int32_t j, bool reduced, bool sliding, int32_t thaudio, int32_t thimage,
                 Pairing &p);
    RAFPCompResult finish(const Pairing &p, int32_t i, int32_t j, int32_t best1, int32_t off1,
                          int32_t best2, int32_t off2) const;

    mutable std::mutex lock_;
    int32_t count_ = 0;
    RAFPcompdataarray full_;
    RAFPcompdataarray reduced_;
    std::vector<uint8_t> dynamic_;  // HasDynamic of each full entry, kept with it
    std::unique_ptr<TAFPmemory> store_;
};
