/*
 * Reads file stamps from the file system and keeps them in a three-column table held by grid_,
 * keyed by full path. open must succeed before find or put do anything. A table that fails the
 * column or revision check is moved into dir/Backup and recreated once. afpkeyrow is the
 * exact-match look-up shared with the fingerprint store.
 */
#include "duplicates/engine/afpstamp_unit.h"

#include <sys/stat.h>

#include <ctime>

#include "core/os_api_unit.h"
#include "core/settingsfile_unit.h"
#include "core/syspfadutil_unit.h"
#include "platform/strutil.h"
#include "table/dbdyngrid_unit.h"

namespace {

constexpr const char *identifier = "#AFPSTAMP";

std::string withslash(const std::string &dir)
{
    return !dir.empty() && dir.back() == '/' ? dir : dir + "/";
}

// lstat: a symbolic link named like the table counts as present without being followed.
bool exists(const std::string &path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool afpstampof(const std::string &path, RAFPStamp &stamp, dev_t *dev, ino_t *ino)
{
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp.size = static_cast<int64_t>(st.st_size);
    // Seconds and nanoseconds combined: 2 s and 5 ns give 2000000005.
    stamp.mtimens = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (dev) *dev = st.st_dev;
    if (ino) *ino = st.st_ino;
    return true;
}

int64_t afpkeyrow(TDbDynGrid &grid, const std::string &key)
{
    if (key.empty() || grid.getmode() == 0) return -1;
    // findincol matches regardless of case, so each hit is compared exactly and the search resumes
    // after it: looking for "/a" with "/A" at row 2 and "/a" at row 5 returns 5.
    for (int64_t row = 0; row < grid.getrowcount();) {
        row = grid.findincol(key, 0, row);
        if (row < 0) return -1;
        if (grid.getcell(0, row) == key) return row;
        ++row;
    }
    return -1;
}

TAFPStampTable::TAFPStampTable() : grid_(std::make_unique<TDbDynGrid>("TAFPStampTable"))
{
    grid_->close();
}

TAFPStampTable::~TAFPStampTable() { close(); }

std::string TAFPStampTable::path(const std::string &dir)
{
    return withslash(dir) + vafp_memorystamp + TDbDynGrid::getextension();
}

void TAFPStampTable::close()
{
    if (grid_) grid_->close();
}

bool TAFPStampTable::isopen() const { return grid_->getmode() != 0; }

bool TAFPStampTable::open(const std::string &dir)
{
    // Any earlier table is closed first, so a failed open leaves the object closed.
    close();
    if (dir.empty()) return false;
    const std::string file = path(dir);
    auto create = [&] {
        const std::vector<std::string> params = {"AFPSTAMPREV=1"};
        // An existing file is never created over; load then decides whether it is a stamp table.
        return exists(file) ||
               grid_->db_createfile(file, 3, {true, true, true}, identifier, &params);
    };
    auto load = [&] {
        // Requires three columns and a revision of exactly "1".
        return grid_->db_init(dir, {vafp_memorystamp}, 5) && grid_->getcolcount() == 3 &&
               grid_->getparametervalue("AFPSTAMPREV") == "1";
    };
    if (create() && load()) {
        grid_->setupdateonsetcell(false);
        return true;
    }
    // Not a stamp table of ours: keep it, start an empty one.
    close();
    const std::string backup = withslash(dir) + "Backup";
    forcedir(backup);
    // If a wrong file cannot be moved aside, open fails rather than create over it.
    if (exists(file) && !movefile(file,
                                  backup + "/" + vafp_memorystamp + TDbDynGrid::getextension() +
                                      "backup_" + BackupTimeStamp(std::time(nullptr)),
                                  true))
        return false;
    if (create() && load()) {
        grid_->setupdateonsetcell(false);
        return true;
    }
    close();
    return false;
}

bool TAFPStampTable::find(const std::string &key, RAFPStamp &stamp)
{
    const int64_t row = afpkeyrow(*grid_, key);
    if (row < 0) return false;
    int64_t size = 0, mtime = 0;
    // Unparsable cells or a negative size count as no stamp.
    if (!vx::parse_int64(grid_->getcell(1, row), size) ||
        !vx::parse_int64(grid_->getcell(2, row), mtime) || size < 0)
        return false;
    stamp.size = size;
    stamp.mtimens = mtime;
    return true;
}

bool TAFPStampTable::put(const std::string &key, const RAFPStamp &stamp)
{
    if (key.empty() || grid_->getmode() == 0) return false;
    dbrowdata values = {key, std::to_string(stamp.size), std::to_string(stamp.mtimens)};
    const int64_t row = afpkeyrow(*grid_, key);
    // An existing row of the exact key is rewritten in place, so each path keeps one stamp row.
    if (row >= 0) return grid_->updaterow(row, values);
    return grid_->addrow(values) >= 0;
}
