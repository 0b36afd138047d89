// The run of the tags-from-names page: file names split into tag fields by a pattern of
// separator characters, fixed values (album, year, genre, rating and groups, a cover), merged
// with the tags in the file or replacing them. Main thread; the hooks report to the status
// window.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "filefunctions/engine/dateijob_unit.h"
#include "platform/resstring.h"

// The status window's action texts of the run.
namespace tagsausdateinamen_texts {
VX_RESOURCESTRING(rsstatactworking, "DI_funktion_tagsausdateinamen_unit.rsstatactworking",
                  "Verarbeitung");
VX_RESOURCESTRING(rsstatactreadingtag1, "DI_funktion_tagsausdateinamen_unit.rsstatactreadingtag1",
                  "Lese Tag (V1/simple)");
VX_RESOURCESTRING(rsstatactreadingtag2, "DI_funktion_tagsausdateinamen_unit.rsstatactreadingtag2",
                  "Lese Tag (V2/advanced)");
VX_RESOURCESTRING(rsstatactwritingtag1, "DI_funktion_tagsausdateinamen_unit.rsstatactwritingtag1",
                  "Schreibe Tag (V1/simple)");
VX_RESOURCESTRING(rsstatactwritingtag2, "DI_funktion_tagsausdateinamen_unit.rsstatactwritingtag2",
                  "Schreibe Tag (V2/advanced)");
VX_RESOURCESTRING(rsstatactdeletingtag2, "DI_funktion_tagsausdateinamen_unit.rsstatactdeletingtag2",
                  "Tag (V2/advanced) löschen");
}  // namespace tagsausdateinamen_texts

// The seven values of a file, by field: 0 track, 1 title, 2 artist, 3 album, 4 year, 5 genre,
// 6 comment. A field list's item index k (1 "Track" .. 7 "Kommentar") names value k - 1; item 0
// names none.
using RTagwerte = std::array<std::string, 7>;

struct RDateinamenschema {
    std::string separator1 = "-", separator2 = "-", separator3 = "-";
    int wahl1 = 2, wahl2 = 3, wahl3 = 0, wahl4 = 0;  // field of name parts 1 to 4
    int wahlsonst = 2;               // field of the whole name when it holds no separator
    bool nurmitleerzeichen = false;  // a separator counts only with blanks around it
};

// Splits a name (without folder and extension) into the values. True when a separator was
// found; otherwise the whole trimmed name went to the field `wahlsonst`.
bool dateinamezerlegen(const RDateinamenschema &schema, const std::string &name, RTagwerte &werte);

struct RTagsausdateinamen {
    bool id3ausdateiname = false;
    RDateinamenschema schema;
    bool verzalsalbumeintragen = false;
    bool album_eintragen = false;
    std::string album;
    bool jahr_eintragen = false;
    std::string jahr;
    bool genre_eintragen = false;
    std::string genre;
    bool gruppewertung_eintragen = false;
    int wertung = 1;
    std::string gruppe;
    bool cover_eintragen = false;
    std::string cover = "<firstimageinfolder>";
    bool tagmerge = true;
    bool id3v2erstellen = true;
    bool id3v2loeschen = false;
    bool unicode = true;
};

// Works through the files in their order. Write failures are logged and the next file follows;
// an exception ends the run (logged with the current path); hooks.pos returning false ends it.
void tagsnachtragen(const RTagsausdateinamen &options, const std::vector<std::string> &paths,
                    const RDateijobHooks &hooks);
