/*
 * Keeps fingerprints in a four-column file table held by grid_ (key, kind and two value strings),
 * and moves outdated or unwanted store files into a Backup folder. afpdatamemoryvorbereiten is the
 * entry point. It sets folder and the load callback, creates the file when missing and loads it;
 * when CheckRevision fails, it backs the file up and starts over with an empty store. Entries are
 * then looked up, added and replaced by exact path, with afpkeyrow finding their rows.
 */
#include "duplicates/engine/afpmemory_unit.h"

#include <sys/stat.h>

#include <ctime>
#include <stdexcept>

#include "core/os_api_unit.h"
#include "core/settingsfile_unit.h"
#include "core/syspfadutil_unit.h"
#include "duplicates/engine/afpstamp_unit.h"
#include "platform/messagesink.h"
#include "table/dbdyngrid_unit.h"

namespace {

// Identifier written into a newly created store file.
constexpr const char *identifier = "#AFPINF";

std::string withslash(const std::string &dir)
{
    return !dir.empty() && dir.back() == '/' ? dir : dir + "/";
}

void rowtofingerprint(const dbrowdata &v, RAFP &r)
{
    // Column 1 holds the kind as its first character; a short row or an empty cell gives ' ', and
    // missing value columns are passed on as empty strings.
    const char kind = v.size() > 1 && !v[1].empty() ? v[1][0] : ' ';
    afpstringtodata(kind, v.size() > 2 ? v[2] : std::string(), v.size() > 3 ? v[3] : std::string(),
                    r);
}

bool fileexists(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

// The grid starts closed; nothing is readable until LoadStore opens the file.
TAFPmemory::TAFPmemory() : grid_(std::make_unique<TDbDynGrid>("TAFPmemory")) { grid_->close(); }

TAFPmemory::~TAFPmemory()
{
    if (grid_) grid_->close();
}

std::string TAFPmemory::storepath(const std::string &dir)
{
    return withslash(dir) + vafp_memory + TDbDynGrid::getextension();
}

bool TAFPmemory::StoreExists(const std::string &dir) { return fileexists(storepath(dir)); }

bool TAFPmemory::CreateStore(const std::string &path)
{
    // An existing file is accepted as it stands; its revision is checked only after loading.
    if (fileexists(path)) return true;
    const std::vector<std::string> params = {"AFPREV=6"};
    // Four columns, the identifier and AFPREV=6 as a file parameter.
    if (!grid_->db_createfile(path, 4, {true, false, false, false}, identifier, &params)) {
        vx::show_warning(rserrorcreatingdb.str());
        return false;
    }
    return true;
}

bool TAFPmemory::CheckRevision()
{
    // The parameter is compared as a string, so a store written by CreateStore with "6" passes and
    // one with "4" does not.
    return grid_->getcolcount() == 4 && grid_->getparametervalue("AFPREV") >= "5";
}

void TAFPmemory::LoadStore()
{
    bool ok;
    if (loadcallback_) {
        // With a callback, every record read is also decoded and handed on with its counters and
        // key.
        ok = grid_->db_initwithcallback(
            folder, {vafp_memory},
            [this](int32_t, int32_t reccount, int32_t recno, const dbrowdata &values) {
                if (values.empty()) return;  // a deleted record
                RAFP r;
                rowtofingerprint(values, r);
                loadcallback_(reccount, recno, values[0], r);
            });
    } else {
        ok = grid_->db_init(folder, {vafp_memory}, 5);
    }
    // Failure throws rather than returning, so that afpdatamemoryvorbereiten reports it in its
    // catch.
    if (!ok) throw std::runtime_error(rserrordbinit.str());
    grid_->setupdateonsetcell(false);
}

int64_t TAFPmemory::FindRow(const std::string &key) { return afpkeyrow(*grid_, key); }

bool TAFPmemory::FindEntry(const std::string &key, RAFP &r)
{
    // Cleared first so that a miss leaves a default fingerprint.
    r = RAFP{};
    const int64_t row = FindRow(key);
    dbrowdata values;
    if (row < 0 || !grid_->getrow(row, values) || values.empty()) return false;
    rowtofingerprint(values, r);
    return true;
}

namespace {
dbrowdata entryrow(const std::string &key, const RAFP &r)
{
    char kind = ' ';
    dbrowdata values(4);
    values[0] = key;
    afpdatatostring(r, kind, values[2], values[3]);
    values[1] = std::string(1, kind);
    return values;
}
}  // namespace

int64_t TAFPmemory::AddEntry(const std::string &key, const RAFP &r)
{
    // A closed grid (mode 0) or an empty key adds nothing; count relies on keys never being empty.
    if (key.empty() || grid_->getmode() == 0) return -1;
    dbrowdata values = entryrow(key, r);
    return grid_->addrow(values);
}

bool TAFPmemory::ReplaceEntry(int64_t row, const std::string &key, const RAFP &r)
{
    // The row must still hold exactly this key, so a stale row index cannot overwrite another
    // file's entry.
    if (key.empty() || grid_->getmode() == 0 || row < 0 || row >= grid_->getrowcount() ||
        grid_->getcell(0, row) != key)
        return false;
    dbrowdata values = entryrow(key, r);
    return grid_->updaterow(row, values);
}

bool TAFPmemory::GetEntry(int64_t index, std::string &key, RAFP &r)
{
    if (index < 0 || index >= grid_->getrowcount()) return false;
    dbrowdata values;
    // A row that cannot be read or is empty counts as no entry.
    if (!grid_->getrow(index, values) || values.empty()) return false;
    key = values[0];
    rowtofingerprint(values, r);
    return true;
}

bool TAFPmemory::GetKey(int64_t index, std::string &key)
{
    if (index < 0 || index >= grid_->getrowcount()) return false;
    key = grid_->getcell(0, index);
    return true;
}

int64_t TAFPmemory::count()
{
    // An empty table holds one blank row; keys are never empty.
    const int64_t rc = grid_->getrowcount();
    // E.g. a table of 3 rows whose last key cell is blank reports 2.
    return rc > 0 && grid_->getcell(0, rc - 1).empty() ? rc - 1 : rc;
}

bool TAFPmemory::BackupStore(const std::string &dir, bool ask, const TAFPConfirm &confirm)
{
    const std::string path = storepath(dir);
    if (!fileexists(path)) {
        vx::show_message(vx::MsgKind::Info, rsnodbfile.str());
        return false;
    }
    // With ask set, a missing confirm handler counts as No; without ask nothing is asked.
    if (ask && !(confirm && confirm(rsconfirmationdeletedb.str()))) return false;
    const std::string backup = withslash(dir) + "Backup";
    // A failed folder creation only warns; the move below then decides the result.
    if (!forcedir(backup)) vx::show_warning(rserrorcreatingbackupdir.str());
    // The same suffix is used for the store and stamp files, so the pair can be matched in Backup.
    const std::string stamp = "backup_" + BackupTimeStamp(std::time(nullptr));
    const std::string target = backup + "/" + vafp_memory + TDbDynGrid::getextension() + stamp;
    // Never over an existing file: a second backup within the same second fails instead.
    if (!movefile(path, target, true)) {
        vx::show_warning(rserrordeletingdb.str());
        return false;
    }
    // The sizes and times recorded for the entries go with them.
    const std::string stamps = TAFPStampTable::path(dir);
    // The stamp file's move result is ignored, because the store backup has already succeeded.
    if (fileexists(stamps))
        movefile(stamps, backup + "/" + vafp_memorystamp + TDbDynGrid::getextension() + stamp,
                 true);
    return true;
}

bool afpdatamemoryvorbereiten(TAFPmemory *store, const std::string &dir,
                              TAFPMemoryCallback callback)
{
    if (!store) return false;
    // folder is set before any check, so it holds dir even when preparation fails.
    store->folder = dir;
    if (dir.empty() || !store->grid_) return false;
    store->loadcallback_ = std::move(callback);
    // Closed before creating or moving, so the file is not held open while it is replaced.
    store->grid_->close();
    const std::string path = TAFPmemory::storepath(dir);
    if (!store->CreateStore(path)) {
        vx::show_warning(rserrorcreatingdbadvanced.str());
        return false;
    }
    try {
        store->LoadStore();
        if (!store->CheckRevision()) {
            store->grid_->close();
            vx::show_message(vx::MsgKind::Info, rsafpchanged.str());
            // The outdated store is moved without asking; if that fails, the old file would stand
            // where the fresh one goes, so the run aborts with the path named.
            if (!TAFPmemory::BackupStore(dir, false)) {
                std::string msg = rserrorrenamingfile.str();
                size_t at = msg.find("%s");
                if (at != std::string::npos) msg.replace(at, 2, path);
                throw std::runtime_error(msg);
            }
            if (!store->CreateStore(path))
                throw std::runtime_error(rserrorcreatingdbadvanced.str());
            // The fresh store is loaded again without a second revision check.
            store->LoadStore();
        }
        return true;
    } catch (const std::exception &e) {
        vx::show_warning(std::string("Exception afpdatamemoryvorbereiten(): ") + e.what());
        return false;
    }
}
