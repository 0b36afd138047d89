// Sorting by name parts: files are grouped by the part of their file name before a separator
// character, and each group moves into a folder of that name, made in the file's own folder or
// under a common root. Runs on the calling thread; no window needed.
#pragma once

#include <array>
#include <string>

#include "filefunctions/engine/dateijob_unit.h"
#include "platform/resstring.h"

class TdynGrid;

namespace DI_funktion_sortierennachdateinamen_Unit {
VX_RESOURCESTRING(rsnodirselected, "DI_funktion_sortierennachdateinamen_Unit.rsnodirselected",
                  "Es muß mindestens ein zu bearbeitendes Laufwerk angegeben werden!");
VX_RESOURCESTRING(rsnoseparator, "DI_funktion_sortierennachdateinamen_Unit.rsnoseparator",
                  "Es muss mindestens ein Trennzeichen eingegeben werden!");
VX_RESOURCESTRING(rsnocharlimit, "DI_funktion_sortierennachdateinamen_Unit.rsnocharlimit",
                  "Es muss die Mindestanzahl der Zeichen vor dem Trennzeichen angegeben werden !");
VX_RESOURCESTRING(rsdestdirnotexisting,
                  "DI_funktion_sortierennachdateinamen_Unit.rsdestdirnotexisting",
                  "Das von Ihnen angegebene Zielverzeichnis existiert nicht!");
VX_RESOURCESTRING(rsstartconfirmation,
                  "DI_funktion_sortierennachdateinamen_Unit.rsstartconfirmation",
                  "Wollen die gewählte Funktion jetzt starten?");
VX_RESOURCESTRING(rsfinished, "DI_funktion_sortierennachdateinamen_Unit.rsfinished", "Fertig!");
VX_RESOURCESTRING(rsstatcapreading, "DI_funktion_sortierennachdateinamen_Unit.rsstatcapreading",
                  "Lese Dateien - Bitte warten");
VX_RESOURCESTRING(rsstatactsorting, "DI_funktion_sortierennachdateinamen_Unit.rsstatactsorting",
                  "Dateien sortieren");
VX_RESOURCESTRING(rsstatactcreatingdir,
                  "DI_funktion_sortierennachdateinamen_Unit.rsstatactcreatingdir",
                  "Verzeichnis erstellen");
VX_RESOURCESTRING(rsstatlogerrorcreatingdir,
                  "DI_funktion_sortierennachdateinamen_Unit.rsstatlogerrorcreatingdir",
                  "Fehler beim Anlegen des Verzeichnisses!");
VX_RESOURCESTRING(rsstatactmovingfile,
                  "DI_funktion_sortierennachdateinamen_Unit.rsstatactmovingfile",
                  "Datei verschieben");
VX_RESOURCESTRING(rserrormovingfile, "DI_funktion_sortierennachdateinamen_Unit.rserrormovingfile",
                  "Fehler beim Verschieben der Datei %s nach %s");
VX_RESOURCESTRING(rslogunsafefolder, "DI_funktion_sortierennachdateinamen_Unit.rslogunsafefolder",
                  "Aus dem Dateinamen ergibt sich kein gültiger Verzeichnisname, die Datei bleibt "
                  "an ihrem Platz.");
}  // namespace DI_funktion_sortierennachdateinamen_Unit

struct RSortByNamesOptions {
    // Separator characters; an empty one matches nothing.
    std::array<std::string, 4> separators{"-", "_", "", ""};
    // A separator counts only after this many characters (a text that is no number: 0).
    std::string minchars = "3";
    // A separator counts only with a blank right before and right after it.
    bool blanksaround = false;
    bool singlefiles = false;
    // Folders are made in each file's own folder; else under `root` (ending in "/").
    bool usesourcedir = true;
    std::string root;
    char replacement = ' ';
};

// The group name of a file name (with extension): the characters before the first valid
// separator, cleaned as a file name; empty when no separator is valid. raw (when given) gets
// the characters before the separator as they stand.
std::string namegroup(const std::string &filename, const RSortByNamesOptions &o,
                      std::string *raw = nullptr);

// The run over column 0 of the file list; uses ar_sortlist.
void sortbynames(const TdynGrid &files, const RSortByNamesOptions &o, const RDateijobHooks &hooks);
