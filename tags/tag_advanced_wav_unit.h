// RIFF INFO text chunks of WAV files (read only).
#pragma once

#include <string>

#include "tags/tag_advanced_datahandler_unit.h"

class TAdvancedWav {
public:
    explicit TAdvancedWav(TAdvancedDatahandler &dh) : dh_(dh) {}
    bool loadfromfile(const std::string &path, RTagtyp kind);
    // Walks the sub-chunks of LIST data that begins with "INFO".
    void parseinfo(vx::tags::ByteView list);

private:
    TAdvancedDatahandler &dh_;
};
