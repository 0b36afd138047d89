// The duplicate table: one row per file (path, two values, group number, priority, match text),
// filled pair by pair through ardoppeltaddpair. While it is being filled it ends with one empty
// row.
#pragma once

#include "table/dyngrid_unit.h"

#include <mutex>
#include <string>

extern TdynGrid *ar_doppelt;
// Guards ar_doppelt; ardoppeltaddpair holds it for the whole group search and append.
extern std::recursive_mutex cs_doppelt;

void ardoppeltinit();
void ardoppeltclear();
// Puts an ungrouped file into its partner's group, opens a new group for two ungrouped files,
// adds nothing when both are grouped. Either path may be empty.
void ardoppeltaddpair(const std::string &path1, const std::string &value1a,
                      const std::string &value1b, const std::string &path2,
                      const std::string &value2a, const std::string &value2b,
                      const std::string &info1, const std::string &info2);
