/*
 * Owns the file-list table behind the global ar_Dateien. Init creates it once, sets five columns
 * and empties it. Clear removes all rows, and clearvalues blanks columns 1 onward. Both do nothing
 * before init.
 */
#include "table/ar_dateien_unit.h"

#include <memory>

namespace {
std::unique_ptr<TdynGrid> g_owner;
}

TdynGrid *ar_Dateien = nullptr;

void ardateieninit()
{
    if (!g_owner) {
        g_owner = std::make_unique<TdynGrid>("ar_Dateien");
        ar_Dateien = g_owner.get();
    }
    ar_Dateien->setcolcount(5);
    ar_Dateien->clearrows();
}

void ardateienclear()
{
    if (ar_Dateien) ar_Dateien->clearrows();
}

void ardateienclearvalues()
{
    if (!ar_Dateien) return;
    const int cols = ar_Dateien->getcolcount();
    const int rows = ar_Dateien->getrowcount();
    for (int r = 0; r < rows; ++r)
        for (int c = 1; c < cols; ++c) ar_Dateien->setcell(c, r, "");
}
