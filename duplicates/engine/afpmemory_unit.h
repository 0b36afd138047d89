// Fingerprint store: every fingerprint made by the content analysis, kept in a file-backed table
// in the configuration folder under the file's full path, so that later runs reuse it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "duplicates/engine/afpdecode_unit.h"
#include "platform/resstring.h"

class TDbDynGrid;

VX_RESOURCESTRING(rserrorcreatingdbadvanced, "afpmemory_unit.rserrorcreatingdbadvanced",
                  "Fehler beim Anlegen der Datamemory Datei, erstellte AFPs können nicht für "
                  "Folgevorgänge gespeichert werden!");
VX_RESOURCESTRING(rserrordbinit, "afpmemory_unit.rserrordbinit",
                  "datamemory Datenbank konnte nicht initialisiert werden!");
VX_RESOURCESTRING(
    rsafpchanged, "afpmemory_unit.rsafpchanged",
    "Bereits gespeicherte Informationen müssen leider verworfen und alle Dateien neun "
    "eingelesen werden. Dies ist leider nötig da etwas gändert/verbessert wurde.");
VX_RESOURCESTRING(rserrorrenamingfile, "afpmemory_unit.rserrorrenamingfile",
                  "Fehler beim Umbenennen der Datei %s");
VX_RESOURCESTRING(rsnodbfile, "afpmemory_unit.rsnodbfile",
                  "Keine Informationen zum Löschen vorhanden!");
VX_RESOURCESTRING(rsconfirmationdeletedb, "afpmemory_unit.rsconfirmationdeletedb",
                  "Sind Sie wirklich sicher? Alle Informationen müssen dann erneut eingelesen "
                  "werden!");
VX_RESOURCESTRING(rserrorcreatingbackupdir, "afpmemory_unit.rserrorcreatingbackupdir",
                  "Fehler beim Anlegen des Backupverzeichnis");
VX_RESOURCESTRING(rserrordeletingdb, "afpmemory_unit.rserrordeletingdb",
                  "Fehler beim Löschen der Datei!");
VX_RESOURCESTRING(rserrorcreatingdb, "afpmemory_unit.rserrorcreatingdb",
                  "datamemory Datenbank konnte nicht angelegt werden!");

// Base name of the store file (".db" is added) in the configuration folder.
inline const std::string vafp_memory = "afp_memory";

// Called for every stored entry while the store loads: the file's record counter, the number
// of this record counted from 1, key, fingerprint.
using TAFPMemoryCallback =
    std::function<void(int32_t reccount, int32_t recno, const std::string &key, const RAFP &)>;
// Answers a Yes/No question (true = Yes).
using TAFPConfirm = std::function<bool(const std::string &question)>;

class TAFPmemory {
public:
    TAFPmemory();
    ~TAFPmemory();
    TAFPmemory(const TAFPmemory &) = delete;
    TAFPmemory &operator=(const TAFPmemory &) = delete;

    std::string folder;

    bool CreateStore(const std::string &path);
    bool CheckRevision();
    // Opens the store file of folder; raises std::runtime_error(rserrordbinit) on failure.
    void LoadStore();
    // The entry stored under exactly this path (the first one when there are several).
    // Paths that differ only in case are different files and never share an entry.
    bool FindEntry(const std::string &key, RAFP &r);
    // Appends (key, kind, values1, values2); the row index or -1.
    int64_t AddEntry(const std::string &key, const RAFP &r);
    // The row of FindEntry's entry, or -1.
    int64_t FindRow(const std::string &key);
    // Writes a new fingerprint into the row of an existing entry of the same key.
    bool ReplaceEntry(int64_t row, const std::string &key, const RAFP &r);
    bool GetEntry(int64_t index, std::string &key, RAFP &r);
    bool GetKey(int64_t index, std::string &key);
    // Number of stored entries.
    int64_t count();

    static bool StoreExists(const std::string &dir);
    // Moves the store file into dir/Backup (name + "backup_" + time stamp). With ask set, the
    // question must be answered Yes through confirm (no handler: No).
    static bool BackupStore(const std::string &dir, bool ask, const TAFPConfirm &confirm = {});

    static std::string storepath(const std::string &dir);

private:
    friend bool afpdatamemoryvorbereiten(TAFPmemory *store, const std::string &dir,
                                         TAFPMemoryCallback callback);
    std::unique_ptr<TDbDynGrid> grid_;
    TAFPMemoryCallback loadcallback_;
};

// Opens the store file of dir (created when missing), checks its revision (an outdated store
// is moved to Backup and replaced by an empty one) and loads it, handing every entry to the
// callback when one is given. False after a message box on failure.
bool afpdatamemoryvorbereiten(TAFPmemory *store, const std::string &dir,
                              TAFPMemoryCallback callback);
