// WMA and WMV files: no tag access. Reading fails without a text; writing and removing are
// refused with the reason.
#pragma once

#include <string>

#include "tags/tag_advanced_datahandler_unit.h"

class TAdvancedWMA {
public:
    explicit TAdvancedWMA(TAdvancedDatahandler &dh) : dh_(dh) {}
    bool loadfromfile(const std::string &path, RTagtyp kind);
    // The save's first step: the refusal, with the reason in lasterror; nothing is written.
    bool preparesave(const std::string &path);
    bool savetofile(const std::string &path, bool remove, RTagtyp kind,
                    const TTagProgressEvent &progress);

private:
    TAdvancedDatahandler &dh_;
};
