// The automatic choice of the evaluation step: per duplicate group it decides which file to
// keep (the lowest priority from the directory lists, then the largest file, then the first in
// table order) and writes the other files into the list of removable files
// "dp_autowahl_log.txt", which the user may read, edit, and then have moved or deleted.
//
// Priorities (cell 4 of the duplicate table, in memory only): 0 neutral; n .. 1 from the
// preferred-deletion folders (the first entry highest); -1 from the keep-if-possible folders;
// -99 from the never-delete folders, whose files are never listed.
//
// Main thread only. Nothing here deletes or moves a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/resstring.h"

class TdynGrid;

namespace auswerten_auto_unit {
VX_RESOURCESTRING(rscantstart, "auswerten_auto_unit.rscantstart",
                  "Automatische Auswahl konnte nicht gestartet werden!");
VX_RESOURCESTRING(rscantdeletefile, "auswerten_auto_unit.rscantdeletefile",
                  "Fehler beim Löschen der Datei %s");
VX_RESOURCESTRING(rserrorwritinglog, "auswerten_auto_unit.rserrorwritinglog",
                  "Fehler beim Schreiben des Log");
VX_RESOURCESTRING(rsexecuteselect, "auswerten_auto_unit.rsexecuteselect", "automatische Auswahl");
VX_RESOURCESTRING(rsfinished, "auswerten_auto_unit.rsfinished",
                  "Automatische Auswahl abgeschlossen!");
VX_RESOURCESTRING(rspreset2, "auswerten_auto_unit.rspreset2", "vorbereiten 2");
VX_RESOURCESTRING(rspreset3, "auswerten_auto_unit.rspreset3", "vorbereiten 3");
VX_RESOURCESTRING(rslog1, "auswerten_auto_unit.rslog1",
                  "Folgende Dateien wurden als löschbare Duplikate vorhandener Dateien erkannt.");
VX_RESOURCESTRING(rslog2, "auswerten_auto_unit.rslog2",
                  "Es wurde jeweils die besste Datei behalten (unter Berücksichtigung aller "
                  "Einstellungen)");
VX_RESOURCESTRING(rslog3, "auswerten_auto_unit.rslog3",
                  "Sie können all diese Dateien im Aufräumfunktionen-Menü automatisch löschen "
                  "oder verschieben lassen.");
VX_RESOURCESTRING(rslog4, "auswerten_auto_unit.rslog4",
                  "Wollen Sie einzelne Dateien nicht löschen, entfernen Sie diese einfach aus "
                  "diesem LOG,");
VX_RESOURCESTRING(rslog5, "auswerten_auto_unit.rslog5", "oder starten Sie die manuelle Auswahl.");
VX_RESOURCESTRING(rslog6, "auswerten_auto_unit.rslog6",
                  "Zusammenfassung der Funktion finden Sie am Ende dieses Logs. (Anzahl der "
                  "Dateien und Datenmenge)");
VX_RESOURCESTRING(rslog7, "auswerten_auto_unit.rslog7", "Behaltene Datei: %s");
VX_RESOURCESTRING(rsposition, "auswerten_auto_unit.rsposition", "Position:");
VX_RESOURCESTRING(rslogend1, "auswerten_auto_unit.rslogend1", "Anzahl löschbare Duplikate:");
VX_RESOURCESTRING(rslogend2, "auswerten_auto_unit.rslogend2", "Datenmenge der Dateien:");
VX_RESOURCESTRING(rspathwithlinebreak, "auswerten_auto_unit.rspathwithlinebreak",
                  "Pfad mit Zeilenumbruch, nicht in die Liste geschrieben:");
}  // namespace auswerten_auto_unit

namespace autoselect {

// Kinds of list lines.
inline constexpr int kpath = 0, kcomment = 1, kempty = 2;

// The list file in a configuration folder.
std::string listpath(const std::string &configdir);

// The text of one list line: kind 1 "# " + text, kind 2 empty, kind 0 the text. Line breaks in
// a comment become blanks. False for a path holding CR or LF: as a line it would name other
// files.
bool listline(int kind, const std::string &text, std::string &line);
// Appends one line to the list (the file is created when missing), opening and closing the
// file for it. False with the reason in error.
bool appendlistline(const std::string &file, int kind, const std::string &text, std::string &error);

// Whether a line of the list names a file: not empty after trimming, not beginning with "#".
bool islistpath(const std::string &line);
// The number of path lines of the list (at least one read, also of an empty file). Throws
// EInOutError when the list cannot be read.
int32_t countlistlines(const std::string &file);

// MB with two decimals and a decimal point, whatever the locale ("3.00").
std::string formatmb(int64_t bytes);

// The three directory lists of the option dialog, entries with their trailing "/".
struct RAutoSelectDirs {
    std::vector<std::string> bevorzugt, moeglichstnicht, nicht;
};

// Stages of the choice: 1 to 3 the directory lists (only those with entries), 4 the groups.
class IAutoSelectHost {
public:
    // Shows the stage's progress window.
    virtual void stagestart(int stage) = 0;
    // One step of the stage (row or group); false stops the choice.
    virtual bool step(int stage, int32_t done, int32_t total, const std::string &text) = 0;
    virtual void stageend(int stage) = 0;
    virtual void writeline(int kind, const std::string &text) = 0;
    virtual void log(const std::string &text) = 0;
    // A file that would be listed but whose path cannot be a line of the list.
    virtual void unlistable(const std::string &path) = 0;

protected:
    ~IAutoSelectHost() = default;
};

struct RAutoSelectResult {
    int stoppedstage = 0;  // 0: ran to its end
    int32_t count = 0;     // listed files
    int64_t bytes = 0;     // their sizes
};

// The choice over groups 1 .. maxgroup of the duplicate table (column 0 path, 2 size, 3 group,
// 4 priority, which it overwrites; sizes it has to read from disk are written back into
// column 2, "-1" for a file whose size cannot be read). Writes the head of the list, each
// group, and the summary when it was not stopped.
RAutoSelectResult autoselectgroups(TdynGrid &table, int32_t maxgroup, const RAutoSelectDirs &dirs,
                                   IAutoSelectHost &host);

// Steps 1 to 3 (priorities) alone; false when stopped (stage in stoppedstage).
bool setpriorities(TdynGrid &table, const RAutoSelectDirs &dirs, IAutoSelectHost &host,
                   int &stoppedstage);
// The eleven comment lines at the head of the list, and the summary at its end.
void writehead(IAutoSelectHost &host);
void writesummary(IAutoSelectHost &host, const RAutoSelectResult &result);
// One group: its rows of the table in table order. Adds to count and bytes.
void selectgroup(TdynGrid &table, const std::vector<int> &rows, IAutoSelectHost &host,
                 RAutoSelectResult &result);

}  // namespace autoselect
