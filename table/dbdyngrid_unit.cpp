/*
 * Keeps the rows of one or more .db files in memory and writes every row change into the file.
 * db_init checks and loads each named file in turn. After that, addrow, updaterow, deleterow and
 * setcell change the memory cells and then call updatefile for the row. Each row carries a
 * tab-separated info string in rowinf_ whose first part is its state (C, U or D as set here);
 * checkstoredrow_nl reads that state and gates every change. A cell holding dbesc has no value in
 * memory, so getrow and getcell load the whole row from the file instead; errors found under the
 * lock are thrown only after the lock scope closes.
 */
#include "table/dbdyngrid_unit.h"

#include "core/stringutil_unit.h"
#include "platform/messagesink.h"
#include "table/dbdyngridimport_unit.h"
#include "table/tablecommon.h"

#include <algorithm>
#include <stdexcept>

using dbdyngridbase_unit::rsmodeerror;
using namespace dbdyngrid_unit;

// Starts from clear(), so a new table has no columns, mode 0 and no rows.
TDbDynGrid::TDbDynGrid(const std::string &name) : TDbDynGridFileHandler(name) { clear(); }

TDbDynGrid::~TDbDynGrid() { closefile(); }

void TDbDynGrid::clear()
{
    std::lock_guard lk(lock_);
    dropindexes();
    cols_.clear();
    resetcapacitystep();
    rowcount_ = 0;
    allocrows_ = 0;
    mode_ = 0;
    insync_ = false;
    updateonsetcell_ = false;
    rowinf_.clear();
    freeslots_.clear();
    freecount_ = -1;
}

// Keeps the column count but drops every row; a table with columns gets back one empty row (empty
// rowinf), which addrow fills instead of appending.
void TDbDynGrid::clearrows()
{
    std::lock_guard lk(lock_);
    const int64_t n = getcolcount();
    clear();
    setcolcount(n);
    if (n > 0) setrowcount(1);
}

// Rows are dropped before the file is closed; always returns true.
bool TDbDynGrid::close()
{
    std::lock_guard lk(lock_);
    clearrows();
    closefile();
    return true;
}

int64_t TDbDynGrid::getmode() const
{
    std::lock_guard lk(lock_);
    return mode_;
}

bool TDbDynGrid::db_createfile(const std::string &path, int64_t colcount,
                               const Rindexeinstellungen &flags, const std::string &identifier,
                               const std::vector<std::string> *params)
{
    std::lock_guard lk(lock_);
    return TDbDynGridFileHandler::db_createfile(path, colcount, flags, identifier, params);
}

bool TDbDynGrid::db_init(const std::string &directory, const Rdnamen &names, uint8_t indexmode)
{
    // A directory of only blanks or control characters is refused without a warning; an empty name
    // list gets one.
    if (trimctl(directory).empty()) return false;
    if (names.empty()) {
        warn("db_init() " + rsloaderrormissingparam.str());
        return false;
    }
    // The table is closed and reset to one column with one empty row before any file of the new
    // list is read.
    close();
    {
        std::lock_guard lk(lock_);
        setcolcount(1);
        clearrows();
    }
    std::string dir = trimctl(directory);
    // The directory always ends in '/' so a file name can be appended directly: "/data" becomes
    // "/data/". The trim check above guarantees it is not empty here.
    if (dir.back() != '/') dir += '/';
    if (!tbl::direxists(dir)) {
        warn(tbl::fmt(dbdyngridfilehandler_unit::rspathnotfound.str(), {dir}));
        return false;
    }
    {
        std::lock_guard lk(lock_);
        indexmode_ = indexmode;
        dir_ = dir;
        files_.clear();
        // File names are kept in ASCII lower case and the path is built from that form, while the
        // messages below show the name as passed in.
        for (const auto &n : names) files_.push_back(dbnamenrecord{tbl::asciilower(n), 0});
        // Mode 1 is the open state that every row call requires.
        mode_ = 1;
        insync_ = true;
        updateonsetcell_ = false;
    }
    try {
        // firstcc holds the column count after the first file; each further file must leave the
        // same count, or the exception below is turned into a warning and false.
        int64_t firstcc = -1;
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string &name = names[i];
            const std::string path = dir + files_[i].name + getextension();
            bool needsconversion = false;
            if (!TDBdyngridimport::checkheader(path, needsconversion)) {
                warn("db_init() " + rsiniterrorcheckheaderrevision.str() + "\r" + name + "!");
                return false;
            }
            // A file whose header asks for conversion is announced to the user, then handed to a
            // TDBdyngridimport built on its path before it is loaded.
            if (needsconversion) {
                vx::show_message(vx::MsgKind::Info, "\"" + name + ".db\"\n\r" +
                                                        rsdbfileconversion1.str() + "\n\r\n\r" +
                                                        rsdbfileconversion2.str());
                TDBdyngridimport conv(path);
            }
            std::lock_guard lk(lock_);
            // Each file is loaded under the lock by its position in files_; a failed load throws
            // so the catch reports it and returns false.
            if (!db_addloadfromfile(i))
                throw std::runtime_error("Init Fehler (laden): " + name + "!");
            if (firstcc < 0) firstcc = getcolcount();
            else if (firstcc != getcolcount())
                throw std::runtime_error(
                    "Sie haben mehrere Dateien mit unterschiedlichem CC geladen, "
                    "laden Sie die Datein einzeln!");
        }
    } catch (const std::exception &e) {
        warn("db_init() Exception: " + std::string(e.what()));
        return false;
    }
    return true;
}

bool TDbDynGrid::db_initwithcallback(const std::string &directory, const Rdnamen &names,
                                     TDbRecordCallback callback)
{
    {
        // The callback is set only for the length of db_init and cleared on both the normal and
        // the exception path, so a later open does not see it.
        std::lock_guard lk(lock_);
        reccallback_ = std::move(callback);
    }
    bool ok = false;
    try {
        ok = db_init(directory, names, 0);
    } catch (...) {
        std::lock_guard lk(lock_);
        reccallback_ = nullptr;
        throw;
    }
    std::lock_guard lk(lock_);
    reccallback_ = nullptr;
    return ok;
}

std::string TDbDynGrid::cleanvalue(const std::string &text)
{
    std::string r = text;
    // Only bytes below TAB and ESC itself are replaced; TAB, LF and CR stay. Example: a, byte
    // 0x01, b becomes "a b".
    for (char &c : r)
        if (static_cast<unsigned char>(c) < 0x09 || c == '\x1b') c = ' ';
    return r;
}

bool TDbDynGrid::storevalues(size_t row, dbrowdata &values, const char *op)
{
    // insync_ is false while the cells are stored and back to true on both the normal and the
    // exception path.
    insync_ = false;
    try {
        for (size_t c = 0; c < values.size(); ++c) {
            // Values are cleaned in place, so the caller's vector ends up holding exactly what was
            // stored.
            values[c] = cleanvalue(values[c]);
            storecell(c, row, values[c]);
        }
    } catch (const std::exception &e) {
        insync_ = true;
        warn(std::string("TDbDynGrid: ") + op + ": Exception: " + e.what());
        return false;
    }
    insync_ = true;
    return true;
}

int64_t TDbDynGrid::addrow(dbrowdata &values)
{
    std::lock_guard lk(lock_);
    if (mode_ != 1) {
        warn("TDbDynGrid: addrow: " + tbl::fmt(rsmodeerror.str(), {std::to_string(mode_)}));
        return -1;
    }
    if (static_cast<int64_t>(values.size()) != getcolcount()) {
        warn("TDbDynGrid: addrow: " + rscolcountmismatch.str());
        return -1;
    }
    const int64_t rc = getrowcount();
    int64_t row = rc;
    // The trailing empty row left by clearrows is reused, otherwise one row is added. Example:
    // with 5 rows and row 4 empty the result is row 4; with row 4 in use it is row 5 and there are
    // 6 rows.
    if (rc > 0 && rowinf_[size_t(rc - 1)].empty()) row = rc - 1;
    else setrowcount(rc + 1);
    // The new row starts in state C, which checkstoredrow_nl treats as not stored; a failed file
    // write only warns and the row index is still returned.
    rowinf_[size_t(row)] = "C\tx\tx\tx\tx\tx\t";
    storevalues(size_t(row), values, "addrow");
    if (!updatefile(row))
        warn("TDbDynGrid: addrow: row (" + std::to_string(row) + ") " + rsfileupdateerror.str() +
             source());
    return row;
}

// Out of range, a closed table or an empty rowinf mean no stored row; a non-empty rowinf whose
// first part is blank throws. Any state other than C counts as stored.
bool TDbDynGrid::checkstoredrow_nl(int64_t row)
{
    if (mode_ != 1 || row < 0 || row >= getrowcount()) return false;
    const std::string &inf = rowinf_[size_t(row)];
    if (inf.empty()) return false;
    const std::string state = getrowinfpart(inf, 1);
    if (state.empty())
        throw std::runtime_error("TDbDynGrid: delrow: row (" + std::to_string(row) +
                                 ") interne dbrowsinf ungültig!" + source());
    return state != "C";
}

// Locking wrapper of checkstoredrow_nl, which the other members call with the lock already held.
bool TDbDynGrid::checkstoredrow(int64_t row)
{
    std::lock_guard lk(lock_);
    return checkstoredrow_nl(row);
}

bool TDbDynGrid::updaterow(int64_t row, dbrowdata &values)
{
    std::string error;
    {
        std::lock_guard lk(lock_);
        if (mode_ != 1) {
            warn("TDbDynGrid: updaterow: " + tbl::fmt(rsmodeerror.str(), {std::to_string(mode_)}));
            return false;
        }
        if (!checkstoredrow_nl(row)) {
            warn("TDbDynGrid: updaterow: " + rsdeleted.str());
            return false;
        }
        if (static_cast<int64_t>(values.size()) != getcolcount()) {
            warn("TDbDynGrid: updaterow: " + rscolcountmismatch.str());
            return false;
        }
        std::string &inf = rowinf_[size_t(row)];
        // A row in state C keeps it; any other stored row is marked U before its values are
        // written.
        if (getrowinfpart(inf, 1) != "C" && !setrowinfpart(inf, 1, "U")) {
            error = "TDbDynGrid: updaterow: row (" + std::to_string(row) +
                    ") interne dbrowsinf nicht setzbar!" + source();
        } else {
            storevalues(size_t(row), values, "updaterow");
            if (!updatefile(row))
                warn("TDbDynGrid: updaterow: row (" + std::to_string(row) + ") " +
                     rsfileupdateerror.str() + source());
        }
    }
    // Thrown only after the lock scope has closed, so the lock is released first.
    if (!error.empty()) throw std::runtime_error(error);
    return true;
}

bool TDbDynGrid::getrow(int64_t row, dbrowdata &values)
{
    std::lock_guard lk(lock_);
    // Out of range, an empty rowinf or a closed table are all reported as a deleted row.
    if (row < 0 || row >= getrowcount() || rowinf_[size_t(row)].empty() || mode_ != 1) {
        warn("TDbDynGrid: getrow: " + rsdeleted.str());
        return false;
    }
    // A row not yet written (read-only file, failed write) is served from memory.
    const bool unsaved = !checkstoredrow_nl(row);
    values.assign(cols_.size(), std::string());
    bool esc = false;
    for (size_t c = 0; c < cols_.size(); ++c) {
        // A cell equal to dbesc means that column is not held in memory; one such cell makes the
        // whole row come from the file.
        values[c] = cols_[c][size_t(row)];
        esc = esc || values[c] == dbesc;
    }
    // A row not stored in the file cannot be reloaded, so a dbesc cell in it makes the call fail.
    if (esc && !unsaved) {
        if (!getrowfile(row, values)) {
            warn("TDbDynGrid: db_getrow: " + rsfileloaderror.str() + source());
            return false;
        }
    } else if (esc) {
        warn("TDbDynGrid: db_getrow: " + rsfileloaderror.str() + source());
        return false;
    }
    return true;
}

bool TDbDynGrid::deleterow(int64_t row)
{
    std::string error;
    {
        std::lock_guard lk(lock_);
        if (mode_ != 1) {
            warn("TDbDynGrid: deleterow: " + tbl::fmt(rsmodeerror.str(), {std::to_string(mode_)}));
            return false;
        }
        if (row < 0 || row >= getrowcount()) {
            warn("TDbDynGrid: deleterow " + rsrangeerror.str());
            return false;
        }
        if (!checkstoredrow_nl(row)) {
            warn("TDbDynGrid: deleterow: " + rsdeleted.str());
            return false;
        }
        const std::string rs = std::to_string(row);
        std::string &inf = rowinf_[size_t(row)];
        // The old info is kept so a failed file write can put it back.
        const std::string before = inf;
        if (!setrowinfpart(inf, 1, "D")) {
            error = "TDbDynGrid: delrow: row (" + rs + ") interne dbrowsinf nicht setzbar!" +
                    source();
        } else if (!updatefile(row)) {
            // The record is still live in the file: so is the row.
            rowinf_[size_t(row)] = before;
            error = "TDbDynGrid: delrow: row (" + rs + ") Fehler beim Updaten der Datei!" +
                    source();
        } else {
            // Cells are blanked only after the file write succeeded, and through storecell so the
            // column indexes drop the row.
            for (size_t c = 0; c < cols_.size(); ++c) storecell(c, size_t(row), std::string());
        }
    }
    if (!error.empty()) throw std::runtime_error(error);
    return true;
}

std::string TDbDynGrid::getcell(int64_t col, int64_t row)
{
    std::lock_guard lk(lock_);
    if (col < 0 || col >= getcolcount()) {
        warn("TDbDynGrid: getcell: col (" + std::to_string(col) + ")  " + rsrangeerror.str() +
             source());
        return {};
    }
    if (row < 0 || row >= getrowcount()) {
        warn("TDbDynGrid: getcell: row (" + std::to_string(row) + ")  " + rsrangeerror.str() +
             source());
        return {};
    }
    const std::string &cell = cols_[size_t(col)][size_t(row)];
    // A dbesc cell is served by reading the whole row through getrow, which takes the recursive
    // lock again.
    if (cell != dbesc) return cell;
    dbrowdata values;
    if (getrow(row, values)) return values[size_t(col)];
    warn("TDbDynGrid: getcell: " + rsfileloaderror.str() + source());
    return {};
}

void TDbDynGrid::setcell(int64_t col, int64_t row, const std::string &text)
{
    std::string error;
    {
        std::lock_guard lk(lock_);
        if (col < 0 || col >= getcolcount()) {
            warn("TDbDynGrid: setcell: col (" + std::to_string(col) + ")  " + rsrangeerror.str() +
                 source());
            return;
        }
        if (row < 0 || row >= getrowcount()) {
            warn("TDbDynGrid: setcell: row (" + std::to_string(row) + ")  " + rsrangeerror.str() +
                 source());
            return;
        }
        // The cleaned text is stored first; the file is written only when update on setcell is on,
        // the table is open and insync_ is true.
        storecell(size_t(col), size_t(row), cleanvalue(text));
        if (updateonsetcell_ && mode_ == 1 && insync_) {
            const std::string rs = std::to_string(row);
            if (checkstoredrow_nl(row)) {
                std::string &inf = rowinf_[size_t(row)];
                if (getrowinfpart(inf, 1) != "C" && !setrowinfpart(inf, 1, "U"))
                    error = "TdynGrid: setcell: row (" + rs + ") interne dbrowsinf nicht setzbar!" +
                            source();
                else if (!updatefile(row))
                    error = "TdynGrid: setcell: row (" + rs + ") Fehler beim Updaten der Datei!" +
                            source();
            } else {
                // For a row not stored in the file, the new value stays in memory only.
                warn("TDbDynGrid: updaterowonsetcell: " + rsdeleted.str());
            }
        }
    }
    if (!error.empty()) throw std::runtime_error(error);
}

void TDbDynGrid::setupdateonsetcell(bool on)
{
    std::lock_guard lk(lock_);
    updateonsetcell_ = on;
}

int64_t TDbDynGrid::findincol(const std::string &text, int64_t col, int64_t startrow)
{
    std::lock_guard lk(lock_);
    const int64_t rc = getrowcount();
    // An empty table returns -1 without a warning.
    if (rc == 0) return -1;
    if (col < 0 || col >= getcolcount() || startrow < 0 || startrow >= rc) {
        warn("TDbDynGrid: findincol: col (" + std::to_string(col) + ") row (" +
             std::to_string(startrow) + ") " + rsrangeerror.str() + source());
        return -1;
    }
    // Hash look-up: the same first match as testing the rows from startrow in order.
    const ColIndex &ix = columnindex(size_t(col));
    // The index maps lower-cased cell text to its rows in ascending order, and lower_bound finds
    // the first at or after startrow. Example: rows {2, 5, 9} with startrow 3 give 5; with 8 rows
    // in use and startrow 6, row 9 lies in allocated space past the count and -1 is returned.
    auto it = ix.find(tbl::asciilower(text));
    if (it == ix.end()) return -1;
    auto p = std::lower_bound(it->second.begin(), it->second.end(), startrow);
    if (p == it->second.end() || *p >= rc) return -1;
    return *p;
}
