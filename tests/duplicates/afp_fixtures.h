// A valid fingerprint record of the given kind and planes, for the comparison and store tests.
#pragma once

#include <utility>

#include "duplicates/afpdecode_unit.h"

inline RAFP fp(char kind, RAFPValArray v1, RAFPValArray v2)
{
    RAFP r;
    r.kind = kind;
    r.values1 = std::move(v1);
    r.values2 = std::move(v2);
    r.valid = 1;
    return r;
}
