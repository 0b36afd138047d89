// The two runs of the synchronisation on the executor with the status window: the inventory
// of the file list (saved as <name>.Bestand in the data folder) and the missing list of one
// inventory against another (saved as <name>.Fehlbestand). The options (match percentage,
// minimum size, tags, threads) are those of the search by file information.
#pragma once

#include <string>

#include "platform/resstring.h"

// The status window's action texts of the two runs.
namespace autosyn_bestand_texts {
VX_RESOURCESTRING(rsstatactreadingfiles,
                  "di_funktion_autosyn_bestanderstellen_unit.rsstatactreadingfiles",
                  "Daten einlesen");
VX_RESOURCESTRING(rsstatactcomparingfiles,
                  "di_funktion_autosyn_fehlbestanderstellen_unit.rsstatactcomparingfiles",
                  "Daten Vergleichen");
}  // namespace autosyn_bestand_texts

// Starts the inventory run over the file list; True when the executor took the job.
bool AutoSyn_Bestanderstellen(const std::string &name);
// Asks the name of the missing list, loads both inventories and starts the comparison
// (direction 1: the files of inventory 2 that inventory 1 lacks; 2: the reverse); True when the
// executor took the job.
bool AutoSyn_FehlBestanderstellen(const std::string &path1, const std::string &path2, int direction,
                                  bool complex);
