/*
 * Creates the three tables once, keeps them in unique_ptrs until program end, and points the
 * globals ar_Dateien2, ar_Dateien2b and ar_Dateien_copy at them. A repeated ardateien2init keeps
 * the existing tables, sets four columns again and empties all three. ardateien2clear skips any
 * table still null.
 */
#include "table/ar_dateien2_unit.h"

#include <memory>

namespace {
std::unique_ptr<TdynGrid> g_t2, g_t2b, g_copy;

void make(std::unique_ptr<TdynGrid> &owner, TdynGrid *&global, const char *name)
{
    if (!owner) {
        owner = std::make_unique<TdynGrid>(name);
        global = owner.get();
    }
    global->setcolcount(4);
}
}  // namespace

TdynGrid *ar_Dateien2 = nullptr;
TdynGrid *ar_Dateien2b = nullptr;
TdynGrid *ar_Dateien_copy = nullptr;

void ardateien2init()
{
    make(g_t2, ar_Dateien2, "ar_Dateien2");
    make(g_t2b, ar_Dateien2b, "ar_Dateien2");  // the same name as the table above
    make(g_copy, ar_Dateien_copy, "ar_Dateien_copy");
    ardateien2clear();
}

void ardateien2clear()
{
    for (TdynGrid *t : {ar_Dateien2, ar_Dateien2b, ar_Dateien_copy})
        if (t) t->clearrows();
}
