// The run of the editing page: the editing rules applied to the file name or to one tag field
// of every file of a list. Main thread; the hooks report to the status window.
#pragma once

#include <string>
#include <vector>

#include "filefunctions/engine/bearbeitungsregeln_unit.h"
#include "filefunctions/engine/dateijob_unit.h"
#include "platform/resstring.h"

namespace dateinamentagsbearbeiten_texts {
VX_RESOURCESTRING(rserrorchangingname,
                  "DI_funktion_dateinamentagsbearbeiten_unit.rserrorchangingname",
                  "Fehler beim Ändern des Dateinamens! (%s)");
// The status window's action texts of the run.
VX_RESOURCESTRING(rsstatactworking, "DI_funktion_dateinamentagsbearbeiten_unit.rsstatactworking",
                  "Verarbeitung");
VX_RESOURCESTRING(rsstatactreadingtag1,
                  "DI_funktion_dateinamentagsbearbeiten_unit.rsstatactreadingtag1",
                  "Lese Tag (V1/simple)");
VX_RESOURCESTRING(rsstatactreadingtag2,
                  "DI_funktion_dateinamentagsbearbeiten_unit.rsstatactreadingtag2",
                  "Lese Tag (V2/advanced)");
VX_RESOURCESTRING(rsstatactwritingtag1,
                  "DI_funktion_dateinamentagsbearbeiten_unit.rsstatactwritingtag1",
                  "Schreibe Tag (V1/simple)");
VX_RESOURCESTRING(rsstatactwritingtag2,
                  "DI_funktion_dateinamentagsbearbeiten_unit.rsstatactwritingtag2",
                  "Schreibe Tag (V2/advanced)");
}  // namespace dateinamentagsbearbeiten_texts

// What the run edits: the file name, or the tag field "Titel", "Artist", "Album", "Kommentar".
enum class TBearbeitungsziel { Dateiname = 0, Titel = 1, Artist = 2, Album = 3, Kommentar = 4 };

struct RDateienbearbeiten {
    RBearbeitungsregeln regeln;
    TBearbeitungsziel ziel = TBearbeitungsziel::Dateiname;
    bool immerrueckschreiben = false;  // write a tag back even when its field stayed the same
    char replacechar = ' ';            // for validfilename
    bool unicode = true;               // extended tags in Unicode
};

// The new path of a file by the rules: folder + cleaned new name + the old extension. Empty
// when the name is to stay (no name, nothing changes); false when the rules fail or the new
// name is no safe path part (then `why` holds the log line's detail).
bool neuerdateiname(const RDateienbearbeiten &options, const std::string &path,
                    std::string &newpath, std::string &why);

// Works through the files in their order. Per-file failures are logged and the next file
// follows; the run ends early when hooks.pos returns false.
void dateienbearbeiten(const RDateienbearbeiten &options, const std::vector<std::string> &paths,
                       const RDateijobHooks &hooks);
