/*
 * Moves one file into its target folder, or queues the move in ar_sortlist under key until the
 * folder is justified. Once it is, the folder is made, the moves queued under key run first, and
 * then this file moves. Every outcome and failure goes to hooks.log.
 */
#include "filefunctions/engine/ffsortmove.h"

#include <sys/stat.h>

#include <mutex>

#include "core/movereport.h"
#include "core/stringutil_unit.h"
#include "core/syspfadutil_unit.h"
#include "filefunctions/engine/ffpathparts.h"
#include "table/ar_sortlist_unit.h"

void sortmovefile(const std::string &key, const std::string &folder, const std::string &path,
                  const std::string &target, bool singlefiles, bool createparents,
                  const RFFSortMoveTexts &texts, const RDateijobHooks &hooks)
{
    // Example: with no folder yet and single files off, the first file for a key only waits; a
    // second file for the same key finds the queue holding that key and carries both.
    if (!(arsortlistcontains(key) || singlefiles || ffdirexists(folder))) {
        arsortlistadd(key, path, target);
        return;
    }
    hooks.aktion(texts.creatingdir);
    if (!ffdirexists(folder)) {
        const bool made = createparents ? forcedir(folder) : ::mkdir(folder.c_str(), 0777) == 0;
        if (!made) hooks.log(folder, texts.errorcreatingdir);
    }
    // A folder that still cannot be made leaves this file where it is and the queued moves
    // waiting.
    if (!ffdirexists(folder)) return;
    hooks.aktion(texts.movingfile);
    std::string message;
    std::vector<std::pair<std::string, std::string>> moved;
    const bool queued = arsortlistexecute(key, message, &moved);
    for (const auto &[source, note] : moved) hooks.log(source, note);
    if (!queued) {
        hooks.log(key, message);
        // The queued moves of this folder that did not go through keep their source: each
        // one is reported by name.
        std::lock_guard lk(cs_sortlist);
        for (int r = 0; r < ar_sortlist->getrowcount(); ++r) {
            const std::string source = ar_sortlist->getcell(1, r);
            if (source.empty() || ar_sortlist->getcell(0, r) != key) continue;
            hooks.log(source, fmt(texts.errormovingfile, {source, ar_sortlist->getcell(2, r)}));
        }
    }
    std::string note;
    // A note is logged whether or not the move went through; the generic error text is used only
    // for a failure that came without one.
    if (!vx::move_reported(path, target, true, note) && note.empty())
        hooks.log(path, fmt(texts.errormovingfile, {path, target}));
    else if (!note.empty()) hooks.log(path, note);
}
