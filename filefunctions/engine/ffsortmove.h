// The move step shared by the two sort functions: a file goes into its target folder only when
// the folder is justified (a move for it is queued already, single files may be moved, or the
// folder exists); until then the move waits in the pending-move table ar_sortlist under the
// folder as key. Moves never replace an existing file.
#pragma once

#include <string>

#include "filefunctions/engine/dateijob_unit.h"

struct RFFSortMoveTexts {
    std::string creatingdir;       // action while the folder is made
    std::string errorcreatingdir;  // log text of a folder that cannot be made
    std::string movingfile;        // action while the file is moved
    std::string errormovingfile;   // "... %s ... %s" filled with source and target
};

// key: the target folder as the queue knows it; folder: the folder to make (all missing
// levels with createparents, else only the last one).
void sortmovefile(const std::string &key, const std::string &folder, const std::string &path,
                  const std::string &target, bool singlefiles, bool createparents,
                  const RFFSortMoveTexts &texts, const RDateijobHooks &hooks);
