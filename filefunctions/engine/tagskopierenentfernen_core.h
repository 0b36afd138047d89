// Copying and removing tags: per file of the file list, the simple tag (ID3v1) is copied into
// the extended tag or the other way round, either tag is removed, covers are exported as
// picture files or deleted, and one field is deleted, copied, moved or swapped in both tags.
// A tag that could not be read whole is never written back, and a tag is removed after a copy
// only when its copy was written. Runs on the calling thread.
#pragma once

#include <string>

#include "filefunctions/engine/dateijob_unit.h"
#include "platform/resstring.h"

class TdynGrid;

namespace DI_funktion_tagskopierenentfernen_Unit {
VX_RESOURCESTRING(rsnodirselected, "DI_funktion_tagskopierenentfernen_Unit.rsnodirselected",
                  "Es muß mindestens ein zu bearbeitendes Laufwerk angegeben werden!");
VX_RESOURCESTRING(rswrongconfiguration1,
                  "DI_funktion_tagskopierenentfernen_Unit.rswrongconfiguration1",
                  "Fehlerhafte Einstellung: ID3v1 zu ID3v2 kopieren + ID3v2 zu ID3v1 kopieren!");
VX_RESOURCESTRING(rswrongconfiguration2,
                  "DI_funktion_tagskopierenentfernen_Unit.rswrongconfiguration2",
                  "Fehlerhafte Einstellung: ID3v1 zu ID3v2 kopieren + ID3v2 löschen!");
VX_RESOURCESTRING(rswrongconfiguration3,
                  "DI_funktion_tagskopierenentfernen_Unit.rswrongconfiguration3",
                  "Fehlerhafte Einstellung: ID3v2 zu ID3v1 kopieren + ID3v1 löschen!");
VX_RESOURCESTRING(rswrongconfiguration4,
                  "DI_funktion_tagskopierenentfernen_Unit.rswrongconfiguration4",
                  "Einzeltag kopieren falsch ausgefüllt (quelle=ziel)!");
VX_RESOURCESTRING(rswrongconfiguration5,
                  "DI_funktion_tagskopierenentfernen_Unit.rswrongconfiguration5",
                  "Einzeltag kopieren unvollständig ausgefüllt!");
VX_RESOURCESTRING(rswrongconfiguration6,
                  "DI_funktion_tagskopierenentfernen_Unit.rswrongconfiguration6",
                  "Einzeltag kopieren unvollständig ausgefüllt!");
VX_RESOURCESTRING(rsconfirmationstart, "DI_funktion_tagskopierenentfernen_Unit.rsconfirmationstart",
                  "Wollen Sie jetzt wirklich beginnen?");
VX_RESOURCESTRING(rsfinished, "DI_funktion_tagskopierenentfernen_Unit.rsfinished", "Fertig!");
VX_RESOURCESTRING(rsstatcapreading, "DI_funktion_tagskopierenentfernen_Unit.rsstatcapreading",
                  "Lese Dateien - Bitte warten");
VX_RESOURCESTRING(rsstatacttagediting, "DI_funktion_tagskopierenentfernen_Unit.rsstatacttagediting",
                  "Tag-Bearbeitung");
VX_RESOURCESTRING(rsstatactreadtag1, "DI_funktion_tagskopierenentfernen_Unit.rsstatactreadtag1",
                  "Tag laden (V1/simple)");
VX_RESOURCESTRING(rsstatactreadtag2, "DI_funktion_tagskopierenentfernen_Unit.rsstatactreadtag2",
                  "Tag laden (V2/advanced)");
VX_RESOURCESTRING(rsstatactwritetag1, "DI_funktion_tagskopierenentfernen_Unit.rsstatactwritetag1",
                  "Tag schreiben (V1/simple)");
VX_RESOURCESTRING(rsstatactwritetag2, "DI_funktion_tagskopierenentfernen_Unit.rsstatactwritetag2",
                  "Tag schreiben (V2/advanced)");
VX_RESOURCESTRING(rserrorwritingtag1, "DI_funktion_tagskopierenentfernen_Unit.rserrorwritingtag1",
                  "Es ist ein Fehler beim Speichern des Tags V1/simple aufgetreten:");
VX_RESOURCESTRING(rserrorwritingtag2, "DI_funktion_tagskopierenentfernen_Unit.rserrorwritingtag2",
                  "Es ist ein Fehler beim Speichern des Tags V2/advanced aufgetreten:");
// A save that failed after the file's first byte was written (%s: the file with the whole new
// content).
VX_RESOURCESTRING(rsfileincomplete, "DI_funktion_tagskopierenentfernen_Unit.rsfileincomplete",
                  "Die Datei ist nur zum Teil geschrieben und damit unvollständig. Der vollständige "
                  "neue Inhalt steht in der Datei %s.");
VX_RESOURCESTRING(rserrorremovingtag1, "DI_funktion_tagskopierenentfernen_Unit.rserrorremovingtag1",
                  "Es ist ein Fehler beim Entfernen des Tags V1/simple aufgetreten:");
VX_RESOURCESTRING(rserrorremovingtag2, "DI_funktion_tagskopierenentfernen_Unit.rserrorremovingtag2",
                  "Es ist ein Fehler beim Entfernen des Tags V2/advanced aufgetreten:");
VX_RESOURCESTRING(rsnotwrittenunread, "DI_funktion_tagskopierenentfernen_Unit.rsnotwrittenunread",
                  "Das Tag wurde nicht vollständig gelesen und bleibt unverändert:");
VX_RESOURCESTRING(rsnotremovedtag1, "DI_funktion_tagskopierenentfernen_Unit.rsnotremovedtag1",
                  "Das Tag V1/simple wurde nicht gelöscht, da es nicht kopiert wurde:");
VX_RESOURCESTRING(rsnotremovedtag2, "DI_funktion_tagskopierenentfernen_Unit.rsnotremovedtag2",
                  "Das Tag V2/advanced wurde nicht gelöscht, da es nicht kopiert wurde:");
VX_RESOURCESTRING(rsnothingtocopy, "DI_funktion_tagskopierenentfernen_Unit.rsnothingtocopy",
                  "Titel, Artist und Album sind leer");
VX_RESOURCESTRING(rscopynotsaved, "DI_funktion_tagskopierenentfernen_Unit.rscopynotsaved",
                  "die Kopie konnte nicht gespeichert werden");
VX_RESOURCESTRING(rserrorexportingcover,
                  "DI_funktion_tagskopierenentfernen_Unit.rserrorexportingcover",
                  "Das Cover konnte nicht gespeichert werden:");
}  // namespace DI_funktion_tagskopierenentfernen_Unit

// Operations of the single-field function.
enum TFFFieldOp : int { ffop_delete = 0, ffop_copy = 1, ffop_move = 2, ffop_swap = 3 };

struct RTagCopyOptions {
    bool copy1to2 = false;     // simple tag -> extended tag
    bool copy2to1 = false;     // extended tag -> simple tag
    bool kill1 = false;        // remove the simple tag
    bool kill2 = false;        // remove the extended tag
    bool coverexport = false;  // save every cover as a picture file beside the media file
    bool coverkill = false;    // delete all covers of the extended tag
    bool singlefield = false;  // the single-field operation below
    // Item indexes of the lists: fields 0 Track .. 6 Kommentar, operations TFFFieldOp; -1 none.
    int source = -1;
    int operation = -1;
    int target = -1;
    // Extended tags are written with UTF-16 texts (settings: UnicodeTagsErzeugen).
    bool unicode = true;
    // Replacement of characters not allowed in file names (settings: ReplaceFileChar).
    char replacement = ' ';
};

// The option check of the start: the text of the first failing check, or empty.
std::string checktagcopyoptions(const RTagCopyOptions &o);

// The file name a cover is exported under: the media path without its extension + "_Cover" +
// the picture type's name (+ " " + index from the second cover on) + extension.
std::string coverexportpath(const std::string &mediapath, unsigned picturetype, int index,
                            const std::string &extension, char replacement);

// The run over column 0 of the file list. An exception inside the loop ends it and is logged
// with the path of the current file.
void processtags(const TdynGrid &files, const RTagCopyOptions &o, const RDateijobHooks &hooks);
