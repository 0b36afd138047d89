#include "tags/tag_advanced_wma_unit.h"

bool TAdvancedWMA::loadfromfile(const std::string &, RTagtyp) { return false; }

bool TAdvancedWMA::savetofile(const std::string &, bool, RTagtyp, const TTagProgressEvent &)
{
    return false;
}
