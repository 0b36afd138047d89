// Names from tags: every file of a file list gets a name built from up to four of its tag
// values, joined by one-character separators, with a fixed text before and after. Renames
// never replace an existing file; a name already taken gets "(1)", "(2)", ... before the
// extension. Runs on the calling thread; no window needed.
#pragma once

#include <array>
#include <string>

#include "filefunctions/engine/dateijob_unit.h"
#include "filefunctions/engine/fftagfields.h"
#include "platform/resstring.h"

class TdynGrid;

namespace DI_funktion_dateinamenaustags_Unit {
VX_RESOURCESTRING(rsnodirselected, "DI_funktion_dateinamenaustags_Unit.rsnodirselected",
                  "Es muß mindestens ein zu bearbeitendes Laufwerk angegeben werden!");
VX_RESOURCESTRING(rsmissingseparator, "DI_funktion_dateinamenaustags_Unit.rsmissingseparator",
                  "Einer der benötigten Separatoren wurde nicht angegeben !");
VX_RESOURCESTRING(rsmissingfilelimitation,
                  "DI_funktion_dateinamenaustags_Unit.rsmissingfilelimitation",
                  "Für die Option \"Nur Dateinamensreparatur\" müssen Sie genau ein Zeichen "
                  "wählen!");
VX_RESOURCESTRING(rsconfirmationstart, "DI_funktion_dateinamenaustags_Unit.rsconfirmationstart",
                  "Wollen Sie jetzt wirklich beginnen?");
VX_RESOURCESTRING(rsfinished, "DI_funktion_dateinamenaustags_Unit.rsfinished", "Fertig!");
VX_RESOURCESTRING(rsstatcaprunning, "DI_funktion_dateinamenaustags_Unit.rsstatcaprunning",
                  "Lese Dateien - Bitte warten");
VX_RESOURCESTRING(rsstatactrunning, "DI_funktion_dateinamenaustags_Unit.rsstatactrunning",
                  "Dateinamen nachtragen");
VX_RESOURCESTRING(rsstatactprocessing, "DI_funktion_dateinamenaustags_Unit.rsstatactprocessing",
                  "Daten verarbeiten");
VX_RESOURCESTRING(rsstatactrenaming, "DI_funktion_dateinamenaustags_Unit.rsstatactrenaming",
                  "Datei umbenennen");
VX_RESOURCESTRING(rslogerrorrenamingfile,
                  "DI_funktion_dateinamenaustags_Unit.rslogerrorrenamingfile",
                  "Fehler beim Umbenennen der Datei!");
VX_RESOURCESTRING(rslogunsafename, "DI_funktion_dateinamenaustags_Unit.rslogunsafename",
                  "Aus den Tags ergibt sich kein gültiger Dateiname, die Datei bleibt "
                  "unverändert.");
}  // namespace DI_funktion_dateinamenaustags_Unit

struct RNamesFromTagsOptions {
    std::string starttext;
    std::string stoptext;
    // Field of each slot (TFFField item index; 0 = empty ends the name).
    std::array<int, 4> fields{fffield_artist, fffield_title, fffield_none, fffield_none};
    // Separator before slot 2, 3 and 4.
    std::array<std::string, 3> separators{"-", "-", "-"};
    // A separator is written with a blank before and after it.
    bool separatorblanks = false;
    // Rename also when a chosen field is empty.
    bool evenifincomplete = false;
    // Only files whose path holds `onlychar` are renamed.
    bool onlywithchar = false;
    std::string onlychar = "~";
    // Replacement of characters not allowed in file names (settings: ReplaceFileChar).
    char replacement = ' ';
};

// The name (without folder and extension) for the tag values: values trimmed, a track padded
// with "0" to two characters, slots joined until the first empty slot, start and stop text
// around it, then cleaned as a file name. complete is false when a chosen field was empty
// (unless evenifincomplete). refused (when given) tells that the composed text held something
// but no safe file name is left of it after the cleaning.
std::string namefromtags(RFFTagValues values, const RNamesFromTagsOptions &o, bool &complete,
                         bool *refused = nullptr);

// Renames the file to its folder + "/" + name + its extension; when that is taken, to name +
// "(n)" + extension with the first free n. A candidate that is the file itself (letter case
// aside) counts as free: then nothing is renamed. Never replaces a file. The target path, or
// empty when the file stays; ok is false when the rename failed. Where another program put a
// file at the old name while the file was renamed, both stay (the file renamed, ok true), and
// `note` (when given) gets the sentence for the user that says so; so it does, with ok false,
// where the file could take neither name and keeps a private one; otherwise note is empty.
std::string renametoname(const std::string &oldpath, const std::string &name, bool &ok,
                         std::string *note = nullptr);

// The run over column 0 of the file list.
void renamefromtags(const TdynGrid &files, const RNamesFromTagsOptions &o,
                    const RDateijobHooks &hooks);
