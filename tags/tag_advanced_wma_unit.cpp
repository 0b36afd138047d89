#include "tags/tag_advanced_wma_unit.h"

bool TAdvancedWMA::loadfromfile(const std::string &, RTagtyp) { return false; }

bool TAdvancedWMA::preparesave(const std::string &path)
{
    // Clears the data handler's pending rewrite, so nothing is left to write.
    dh_.pending.reset();
    dh_.lasterror =
        "TAdvancedWMA.savetofile: the tags of WMA and WMV files are neither read "
        "nor written; the file stays as it is: " +
        path;
    return false;
}

bool TAdvancedWMA::savetofile(const std::string &path, bool, RTagtyp, const TTagProgressEvent &)
{
    return preparesave(path);
}
