// Sorting by tags: each file of the file list moves into a folder named after one or two of
// its tag values (optionally with a sub-folder named after a third), made in the file's own
// folder or under a common root. Runs on the calling thread; no window needed.
#pragma once

#include <array>
#include <string>

#include "filefunctions/engine/dateijob_unit.h"
#include "filefunctions/engine/fftagfields.h"
#include "platform/resstring.h"

class TdynGrid;

namespace DI_funktion_sortierennachtags_Unit {
VX_RESOURCESTRING(rsnodirselected, "DI_funktion_sortierennachtags_Unit.rsnodirselected",
                  "Es muß mindestens ein zu bearbeitendes Laufwerk angegeben werden!");
VX_RESOURCESTRING(rsnosortfield, "DI_funktion_sortierennachtags_Unit.rsnosortfield",
                  "Es muss mindestens ein Sortierfeld angegeben werden!");
VX_RESOURCESTRING(rsdestdirnotexists, "DI_funktion_sortierennachtags_Unit.rsdestdirnotexists",
                  "Das von Ihnen angegebene Zielverzeichnis existiert nicht!");
VX_RESOURCESTRING(rsconfirmationstart, "DI_funktion_sortierennachtags_Unit.rsconfirmationstart",
                  "Achtung: Diese Funktion benötigt etwas Zeit, wollen Sie jetzt beginnen ?");
VX_RESOURCESTRING(rsfinished, "DI_funktion_sortierennachtags_Unit.rsfinished", "Fertig!");
VX_RESOURCESTRING(rsstatcapsorting, "DI_funktion_sortierennachtags_Unit.rsstatcapsorting",
                  "Lese Dateien - Bitte warten");
VX_RESOURCESTRING(rsstatactsorting, "DI_funktion_sortierennachtags_Unit.rsstatactsorting",
                  "Dateien sortieren");
VX_RESOURCESTRING(rsstatactreadingtag, "DI_funktion_sortierennachtags_Unit.rsstatactreadingtag",
                  "Tag lesen");
VX_RESOURCESTRING(rsstatactcreatingdir, "DI_funktion_sortierennachtags_Unit.rsstatactcreatingdir",
                  "Verzeichnis anlegen");
VX_RESOURCESTRING(rsstatlogerrorcreatingdir,
                  "DI_funktion_sortierennachtags_Unit.rsstatlogerrorcreatingdir",
                  "Fehler beim Anlegen des Verzeichnisses!");
VX_RESOURCESTRING(rsstatactmovingfile, "DI_funktion_sortierennachtags_Unit.rsstatactmovingfile",
                  "Datei verschieben");
VX_RESOURCESTRING(rserrormovingfile, "DI_funktion_sortierennachtags_Unit.rserrormovingfile",
                  "Fehler beim Verschieben der Datei %s nach %s");
VX_RESOURCESTRING(rslogunsafefolder, "DI_funktion_sortierennachtags_Unit.rslogunsafefolder",
                  "Aus den Tags ergibt sich kein gültiger Verzeichnisname, die Datei bleibt an "
                  "ihrem Platz.");
}  // namespace DI_funktion_sortierennachtags_Unit

struct RSortByTagsOptions {
    // Fields (TFFField item index) of the first and second name part and of the sub-folder.
    std::array<int, 3> fields{fffield_artist, fffield_none, fffield_none};
    // Only the first character of each.
    std::array<bool, 3> firstletter{false, false, false};
    // Every file is moved at once (else moves wait until a folder is justified).
    bool singlefiles = false;
    // Folders are made in each file's own folder; else under `root` (ending in "/").
    bool usesourcedir = true;
    std::string root;
    char replacement = ' ';
};

// The folder name and sub-folder for the values (not trimmed), each cleaned as a file name.
// Empty folder name: the file stays. False when a value held something but no safe name is
// left of it (the file stays too).
bool tagfoldernames(const RFFTagValues &values, const RSortByTagsOptions &o, std::string &folder,
                    std::string &subfolder);

// The run over column 0 of the file list; uses ar_sortlist.
void sortbytags(const TdynGrid &files, const RSortByTagsOptions &o, const RDateijobHooks &hooks);
