// File-backed table: the rows of one or more ".db" files of a folder, held in memory (the
// columns marked for it) and written into the file at every row change.
//
// Threads. Every row and cell call (addrow, updaterow, getrow, deleterow, getcell, setcell,
// findincol, checkstoredrow, the row and column counts) takes the table's own recursive lock,
// so workers may add, change, read and search rows while other threads do the same. Each call
// is atomic, a sequence of calls is not: a row index obtained by one call may be out of date
// when another thread deletes or clears rows before the next call. Opening and closing
// (db_createfile, db_init, db_initwithcallback, close, clear) run while no other thread uses the
// table: db_init reads its file list outside the lock. The record callback of
// db_initwithcallback runs on the opening thread with the lock held; it must not wait for a
// thread that uses the table.
#pragma once

#include "table/dbdyngridfilehandler_unit.h"

namespace dbdyngrid_unit {
VX_RESOURCESTRING(rsloaderrormissingparam, "dbdyngrid_unit.rsloaderrormissingparam",
                  "Init Fehler (laden): es muss mindestens eine Datei übergeben werden!");
VX_RESOURCESTRING(rsiniterrorcheckheaderrevision, "dbdyngrid_unit.rsiniterrorcheckheaderrevision",
                  "Init Fehler (checkheaderrevision): ");
VX_RESOURCESTRING(
    rsdbfileconversion1, "dbdyngrid_unit.rsdbfileconversion1",
    "Es muss eine Datenkonvertierung durchgeführt werden. Dieser Vorgang passiert voll "
    "automatisch, benötigt aber einige Zeit!");
VX_RESOURCESTRING(rsdbfileconversion2, "dbdyngrid_unit.rsdbfileconversion2",
                  "Nach Abschluss der Konvertierung können Sie wie gewohnt weiter arbeiten.");
VX_RESOURCESTRING(rscolcountmismatch, "dbdyngrid_unit.rscolcountmismatch",
                  "Übergebene Spaltenanzahl stimmt nicht!");
VX_RESOURCESTRING(rsfileupdateerror, "dbdyngrid_unit.rsfileupdateerror",
                  "Fehler beim Updaten der Datei!");
VX_RESOURCESTRING(rsfileloaderror, "dbdyngrid_unit.rsfileloaderror",
                  "Nachladen aus Datei nicht möglich!");
VX_RESOURCESTRING(rsrangeerror, "dbdyngrid_unit.rsrangeerror", "Außerhalb Bereich");
VX_RESOURCESTRING(rsdeleted, "dbdyngrid_unit.rsdeleted", "Zeile wurde gelöscht");
}  // namespace dbdyngrid_unit

class TDbDynGrid : public TDbDynGridFileHandler {
public:
    explicit TDbDynGrid(const std::string &name);
    ~TDbDynGrid() override;

    void clear();
    void clearrows();
    bool close();
    int64_t getmode() const;
    // db_createfile of the file handler, under the table lock.
    bool db_createfile(const std::string &path, int64_t colcount, const Rindexeinstellungen &flags,
                       const std::string &identifier, const std::vector<std::string> *params);
    bool db_init(const std::string &directory, const Rdnamen &names, uint8_t indexmode);
    bool db_initwithcallback(const std::string &directory, const Rdnamen &names,
                             TDbRecordCallback callback);
    // Values are cleaned in place (see cleanvalue). Returns the row index or -1.
    virtual int64_t addrow(dbrowdata &values);
    virtual bool updaterow(int64_t row, dbrowdata &values);
    bool getrow(int64_t row, dbrowdata &values);
    virtual bool deleterow(int64_t row);
    std::string getcell(int64_t col, int64_t row);
    virtual void setcell(int64_t col, int64_t row, const std::string &text);
    void setupdateonsetcell(bool on);
    // First row from startrow on whose in-memory cell equals the text, ASCII case ignored.
    int64_t findincol(const std::string &text, int64_t col, int64_t startrow);
    bool checkstoredrow(int64_t row);
    // Characters below TAB and ESC become blanks.
    static std::string cleanvalue(const std::string &text);

private:
    bool checkstoredrow_nl(int64_t row);
    bool storevalues(size_t row, dbrowdata &values, const char *op);

    bool insync_ = false;
    bool updateonsetcell_ = false;
};
