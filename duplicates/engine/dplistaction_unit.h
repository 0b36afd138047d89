// Moving or deleting the files named in the list of removable duplicates. The list is a text
// file the user may edit, so every line is outside input: a line is acted on only when it is
// an absolute path of a regular file that is a row of the saved duplicate table, and, checked
// right before the file is touched, its group still holds another existing regular file that
// is a different file. Every other line is reported and its file stays.
//
// Moves never replace a file: the structured target must lie under the chosen folder; a move
// across file systems copies, syncs, renames without replacing and then removes the source.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "duplicates/engine/dpgroups_unit.h"

namespace dplistaction {

enum class TListAction { move, remove };

struct RListOptions {
    TListAction action = TListAction::remove;
    std::string folder;         // move target, with trailing "/"
    bool withstructure = true;  // move: keep the directory structure below the folder
    // Every check walks the file's groups whole (the plain form, for comparisons): the same
    // files are acted on, in time growing with the square of a group's size.
    bool plaincheck = false;
};

enum class TLineOutcome {
    done,       // moved or deleted
    missing,    // delete: nothing there any more (skipped without a line)
    refused,    // a rule of the group kept the file (reason)
    badtarget,  // move: the generated target would not lie under the folder
    dirfailed,  // move: the target folder could not be made (target holds it)
    failed,     // the operation failed (error holds errno)
};

struct RLineResult {
    std::string path;
    TLineOutcome outcome = TLineOutcome::done;
    dpgroups::TRemoveCheck reason = dpgroups::TRemoveCheck::ok;
    int error = 0;
    std::string target;      // where the file went, or the folder that could not be made
    bool companion = false;  // the "(D)" file beside a deleted file
    // done: the file was moved while another file took its old name, which stays; failed: another
    // program changed the file while it was copied to another file system, and it stays where it
    // is. The sentence for the user that says so (empty otherwise).
    std::string note;
};

class IListActionHost {
public:
    // One outcome; a line can have several (a folder error and then the failed move; the
    // deleted file and then its companion).
    virtual void result(const RLineResult &r) = 0;
    // After each line (comments too), with the count of lines so far: false stops the run.
    virtual bool lineend(int32_t position) = 0;

protected:
    ~IListActionHost() = default;
};

// Works through the list. True when it reached the end, false when the host stopped it.
// Throws EInOutError when the list cannot be read.
bool runlistaction(const std::string &listfile, const dpgroups::TDupGroupIndex &index,
                   const RListOptions &options, IListActionHost &host);

// The "(D)" file beside a file, when it may go with it: a regular file (not a symbolic link)
// that is no row of the duplicate table.
bool companionremovable(const dpgroups::TDupGroupIndex &index, const std::string &companion,
                        dpgroups::TRemoveCheck &reason);

}  // namespace dplistaction
