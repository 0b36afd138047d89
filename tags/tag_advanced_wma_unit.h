// WMA and WMV files: no tag access; reading and writing always fail without a text.
#pragma once

#include <string>

#include "tags/tag_advanced_datahandler_unit.h"

class TAdvancedWMA {
public:
    explicit TAdvancedWMA(TAdvancedDatahandler &dh) : dh_(dh) {}
    bool loadfromfile(const std::string &path, RTagtyp kind);
    bool savetofile(const std::string &path, bool remove, RTagtyp kind,
                    const TTagProgressEvent &progress);

private:
    [[maybe_unused]] TAdvancedDatahandler &dh_;
};
