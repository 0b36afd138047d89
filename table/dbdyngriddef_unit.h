// Types shared by the file-backed table family.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One row's values as passed to and returned by the row operations (one text per column).
using dbrowdata = std::vector<std::string>;
// The cells of one column.
using dbrowdatatype = std::vector<std::string>;
using dbcoldatatype = std::vector<dbrowdatatype>;
// One flag per column: true = the column's values stay in memory.
using Rindexeinstellungen = std::vector<bool>;
// File base names.
using Rdnamen = std::vector<std::string>;

struct dbnamenrecord {
    std::string name;      // base name in lower case, no folder, no extension
    int64_t maxrecno = 0;  // highest record number seen in that file
};

// An opened table file.
struct dbdatei {
    std::string path;
    int fd = -1;
    bool opened = false;
    bool readonly = false;
};

// Called once per record while loading: file index, header record counter, records read so far
// (this one included), values of all columns (empty for a deleted record).
using TDbRecordCallback = std::function<void(int32_t, int32_t, int32_t, const dbrowdata &)>;

// A cell holding only this character has its value in the file only.
inline const std::string dbesc = "\x1b";
