// Inventories and missing lists of two collections. An inventory lists every file of one
// collection with its comparison key (as the search by file information makes it) and its
// size; the missing list of one inventory holds its files that the other inventory lacks.
//
// Inventory files may come from another machine or a shared disk. The comparison works on keys
// and sizes only (a size that is not a number counts as 0), so it reads every row; a missing
// list opened for copying leaves out the rows whose path is not absolute, holds a "." or ".."
// component or a control character, and the copy checks every entry again.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "duplicates/engine/stringsimilarity_unit.h"

class TSimpleTag;
class TAdvancedTag;

// One row of an inventory or missing list: path, key and size as their cells hold them.
struct RBestandRow {
    std::string path, key, size;
};

// The key and the size text of one file for its inventory row; False (nothing set) when the
// path names no regular file or cannot be stored in a table row.
bool bestandkeyof(const std::string &path, bool usetags, TSimpleTag &simple, TAdvancedTag &advanced,
                  std::string &key, std::string &size);

// True when path is absolute and holds no "." or ".." component, no empty component and no
// control character.
bool bestandpathsafe(const std::string &path);

// The size cell as a signed 64-bit number; 0 when it is not one.
int64_t bestandsize(const std::string &cell);

// Reads an inventory ("#BESTAND") or missing list ("#FEHLBESTAND"); empty rows are dropped.
// With `checkpaths`, rows whose path fails bestandpathsafe go to `skipped` (their path cell)
// instead of `rows`. False when the file cannot be read or is not of that kind.
bool readbestand(const std::string &file, const std::string &identifier, bool checkpaths,
                 std::vector<RBestandRow> &rows, std::vector<std::string> &skipped);

struct RFehlbestandOptions {
    int percent = 90;      // least CharMatchPercent of the complex comparison
    int64_t minbytes = 0;  // files of at most this size take no part
    bool usetags = true;   // the keys came from the tags (else the file names are compared)
    bool complex = false;  // similar keys instead of equal keys
};

// The missing list of `items` against `others`.
class TFehlbestand {
public:
    TFehlbestand(std::vector<RBestandRow> items, const std::vector<RBestandRow> &others,
                 RFehlbestandOptions options);

    size_t count() const { return items_.size(); }
    // The row as it goes into the missing list (key upper-cased and trimmed).
    const RBestandRow &item(size_t i) const { return items_[i].row; }
    // True when item i belongs to the missing list. Safe on any number of threads.
    bool missing(size_t i) const;
    // The same answer from the literal loop over every row of the other inventory.
    bool missingplain(size_t i) const;

private:
    struct Prepared {
        RBestandRow row;
        int64_t size = 0;
        std::string namekey;  // the key of the letter share
        TNameCharCounts counts;
    };
    bool complexmatch(const Prepared &a, const Prepared &b) const;

    std::vector<Prepared> items_, others_;
    RFehlbestandOptions opt_;
    std::unordered_set<std::string> keys_;
    // Rows of the other inventory above the size limit by their number of letters and digits.
    std::vector<std::vector<uint32_t>> bytotal_;
};
