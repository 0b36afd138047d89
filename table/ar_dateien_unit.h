// The file list: the chosen files (column 0 = full path; columns 1-4 scratch values of the
// function that runs).
#pragma once

#include "table/dyngrid_unit.h"

// Created by ardateieninit, freed at program end; callers never free it.
extern TdynGrid *ar_Dateien;

void ardateieninit();
void ardateienclear();
// Empties columns 1 .. column count - 1 of every row; column 0 stays.
void ardateienclearvalues();
