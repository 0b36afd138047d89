// Another module's text under a short name that translation_test.cpp uses too (both at global
// scope, as two modules' headers would declare them).
#include <string>

#include "platform/resstring.h"

VX_RESOURCESTRING(rsgleichername, "othermodule_unit.rsgleichername", "aus dem anderen Modul");

std::string gleichername_othermodule() { return rsgleichername; }
