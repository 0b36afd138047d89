// The three tables of the synchronisation: the two inventories and the missing list.
#pragma once

#include "table/dyngrid_unit.h"

extern TdynGrid *ar_Dateien2;
extern TdynGrid *ar_Dateien2b;
extern TdynGrid *ar_Dateien_copy;

// Creates the three tables when missing (4 columns each) and clears them.
void ardateien2init();
void ardateien2clear();
