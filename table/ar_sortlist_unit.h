// The pending moves (key = target folder, source path, target path) of the sort functions:
// moves wait until a target folder has at least two files.
#pragma once

#include "platform/resstring.h"
#include "table/dyngrid_unit.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ar_sortlist_unit {
VX_RESOURCESTRING(rscreatepath, "ar_sortlist_unit.rscreatepath", "Pfad anlegen:");
VX_RESOURCESTRING(rsmovefile, "ar_sortlist_unit.rsmovefile", "Verschieben:");
}  // namespace ar_sortlist_unit

extern TdynGrid *ar_sortlist;
extern std::recursive_mutex cs_sortlist;

void arsortlistinit();
void arsortlistclear();
void arsortlistreset();
void arsortlistadd(const std::string &key, const std::string &source, const std::string &target);
// Keys are compared exactly (case and blanks count, as in folder names on the disk).
bool arsortlistcontains(const std::string &key);
// Moves the queued files of the key (never replacing an existing file). A row that cannot be
// moved is named in the message and stays queued; the other rows are moved all the same.
// False when any row failed. A file that was moved while another file took its old name is
// moved (its row done); `moved` then gets its source and the sentence for the user.
bool arsortlistexecute(const std::string &key, std::string &message,
                       std::vector<std::pair<std::string, std::string>> *moved = nullptr);
