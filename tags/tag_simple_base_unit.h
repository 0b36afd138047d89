// State that every tag object carries: last error, kind, version, size, presence.
#pragma once

#include <cstdint>
#include <string>

#include "tags/tag_definitions_unit.h"

class TSimpleBaseTag {
public:
    std::string lasterror;
    RTagtyp tagtyp = tt_unsupported;
    uint8_t tagversion = 0;
    int32_t tagsize = 0;
    bool tagpresent = false;
};
