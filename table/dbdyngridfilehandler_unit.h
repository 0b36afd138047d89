// The ".db" table file format and its file layer: creating files, loading them into the
// in-memory columns, reading single rows back, and writing each row change in place.
//
// File layout: a 1024-byte header ("#DB", revision "C", record counter, column count, index
// flags, identifier, parameter text), then record slots: 0x02, then field 0 (10-digit record
// number, TAB, delete flag, 0x05), then per column the marker CF BB C2 BF, the UTF-8 value and
// 0x05; a reused slot is padded with NUL bytes.
#pragma once

#include "table/dbdyngridbase_unit.h"

#include <functional>
#include <string>
#include <vector>

namespace dbdyngridfilehandler_unit {
VX_RESOURCESTRING(rsfilenotfound, "dbdyngridfilehandler_unit.rsfilenotfound",
                  "Datei %s existiert nicht!");
VX_RESOURCESTRING(rspathnotfound, "dbdyngridfilehandler_unit.rspathnotfound",
                  "Pfad %s existiert nicht!");
VX_RESOURCESTRING(rsopening, "dbdyngridfilehandler_unit.rsopening", "Fehler beim Öffnen von %s");
VX_RESOURCESTRING(rsclosefile, "dbdyngridfilehandler_unit.rsclosefile",
                  "TDbDynGrid: Fehler beim Schließen von %s");
VX_RESOURCESTRING(rserrorextension, "dbdyngridfilehandler_unit.rserrorextension",
                  "Aufruffehler: falsche Dateierweiterung!");
VX_RESOURCESTRING(rserrorindexsetup, "dbdyngridfilehandler_unit.rserrorindexsetup",
                  "Aufruffehler: falsche Indexeinstellung!");
VX_RESOURCESTRING(rsoverwritefile, "dbdyngridfilehandler_unit.rsoverwritefile",
                  "db_createfile: %s existiert bereits, überschreiben?!");
VX_RESOURCESTRING(rserrorcreatingfile, "dbdyngridfilehandler_unit.rserrorcreatingfile",
                  "Fehler beim Erstellen von %s");
VX_RESOURCESTRING(
    rsfilereadonly, "dbdyngridfilehandler_unit.rsfilereadonly",
    "Achtung: ein anderer Prozess blockiert den Schreibzugriff auf %s! Die Datei wurde "
    "im Lesemodus geöffnet (Rückschreiben von Daten ist nicht möglich)!");
VX_RESOURCESTRING(rsdscounterror, "dbdyngridfilehandler_unit.rsdscounterror",
                  "Warnung beim Laden von %s: Datenanzahl stimmt nicht! (ist/sol) %d %d");
VX_RESOURCESTRING(rssolved, "dbdyngridfilehandler_unit.rssolved", "Fehler wurde korrigiert!");
VX_RESOURCESTRING(rsnotsaved, "dbdyngridfilehandler_unit.rsnotsaved",
                  "Datenladen von ungespeichertem Datensatz nicht möglich!");
VX_RESOURCESTRING(rsdbdataerror, "dbdyngridfilehandler_unit.rsdbdataerror",
                  "dbdaten in %d ungültig! (datei)");
VX_RESOURCESTRING(rsloaderror, "dbdyngridfilehandler_unit.rsloaderror",
                  "Nachladen von Datensatz %d aus Datei nicht möglich!");
VX_RESOURCESTRING(rsdberrornotbuffered, "dbdyngridfilehandler_unit.rsdberrornotbuffered",
                  "Interner dbfehler: insrow daten beinhaltet nicht gepuffertes feld!");
VX_RESOURCESTRING(rsfilenameunknown, "dbdyngridfilehandler_unit.rsfilenameunknown",
                  "Dateiname unbekannt!");
VX_RESOURCESTRING(rsheaderparametersize, "dbdyngridfilehandler_unit.rsheaderparametersize",
                  "Zu viele Parameter angegeben!");
VX_RESOURCESTRING(rsskippedrecords, "dbdyngridfilehandler_unit.rsskippedrecords",
                  "Warnung beim Laden von %s: %d beschädigte Datensätze wurden übersprungen "
                  "(erster bei %d)!");
}  // namespace dbdyngridfilehandler_unit

class TDbDynGridFileHandler : public TDbDynGridBase {
public:
    static constexpr size_t headersize = 1024;
    static constexpr size_t recordbuffersize = 102400;
    static constexpr int64_t maxcolumns = 60;

    explicit TDbDynGridFileHandler(const std::string &name);
    ~TDbDynGridFileHandler() override;

    // Answers the overwrite question of db_createfile (true = Yes). Without a handler the
    // answer is No.
    using ConfirmHandler = std::function<bool(const std::string &)>;
    static ConfirmHandler setconfirmhandler(ConfirmHandler h);

    bool db_createfile(const std::string &path, int64_t colcount, const Rindexeinstellungen &flags,
                       const std::string &identifier, const std::vector<std::string> *params);
    bool openfile(const std::string &path, int &fd, bool &readonly);
    bool closefile();
    bool db_addloadfromfile(size_t fileindex);
    bool getrowfile(int64_t row, dbrowdata &values);
    bool updatefile(int64_t row);

    static bool hasutf8marker(std::string_view bytes);
    static std::string_view striputf8marker(std::string_view bytes);

    // Header of the file loaded last.
    std::string getidentifier() const;
    std::vector<std::string> getparameters() const;
    // Value of the first "name=value" parameter line whose name matches (ASCII case ignored).
    std::string getparametervalue(const std::string &name) const;
    Rindexeinstellungen getindexflags() const;
    int64_t getfreeslotcount() const;

protected:
    enum class InsResult { ok, nothingwritten, failed };
    InsResult updatefile_ins(const std::string &file, int64_t recno, const dbrowdata &values,
                             size_t row, std::string &err);
    bool updatefile_del(size_t row, std::string &olddata);
    void releasecells(size_t row);

    Rindexeinstellungen indexflags_;
    std::vector<dbdatei> openfiles_;
    TDbRecordCallback reccallback_;
    std::string identifier_;
    std::vector<std::string> params_;

private:
    struct LoadState;
    void checkheader(const std::string &bytes, LoadState &st);
    void dsverarbeiten(const std::string &bytes, LoadState &st);
    void finishpiece(LoadState &st);
};
