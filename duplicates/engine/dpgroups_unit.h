// The rules that keep the last copy of every duplicate group: which groups a saved result
// holds, whether a file may be deleted, moved away or replaced, and where a moved file goes.
// Plain functions over the duplicate table and the file system, without windows.
//
// A file counts as a copy only when its path names a regular file itself (not a symbolic
// link, folder or device). Two paths of one file (a hard link, a folder reached twice) are one
// copy: files are told apart by device and inode.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TdynGrid;

namespace dpgroups {

// The file's identity when the path names a regular file itself (lstat: a symbolic link is
// not followed); false otherwise.
struct TFileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const TFileId &o) const { return dev == o.dev && ino == o.ino; }
};
bool regularfileid(const std::string &path, TFileId &id);

// The group a group cell (column 3) names: a whole number of 1 or more. Any other text (empty,
// "0", blanks, letters; a table file the user edited) names no group, and its row never counts
// as a copy of anything.
bool groupnumber(const std::string &cell, int32_t &group);

// The groups of a duplicate table (column 0 path, column 3 group), indexed once.
class TDupGroupIndex {
public:
    TDupGroupIndex() = default;
    explicit TDupGroupIndex(const TdynGrid &table) { build(table); }
    void build(const TdynGrid &table);
    // True when the path is a row of the table (compared exactly), with a group or without.
    bool isrow(const std::string &path) const { return groupsof_.count(path) != 0; }
    // The groups the path belongs to (none for a row without a group number).
    const std::vector<int32_t> &groupsof(const std::string &path) const;
    // The paths of every group the path belongs to, other than the path itself.
    std::vector<std::string> others(const std::string &path) const;
    // The paths of one group, in table order.
    const std::vector<std::string> &paths(int32_t group) const;

private:
    std::unordered_map<std::string, std::vector<int32_t>> groupsof_;
    std::unordered_map<int32_t, std::vector<std::string>> paths_;
};

// Why a file may not be removed from its group.
enum class TRemoveCheck {
    ok,           // another existing regular file of its group is a different file
    notabsolute,  // the text is not an absolute path
    notarow,      // the path is no row of a group of the duplicate table
    missing,      // nothing exists at the path
    notregular,   // a symbolic link, folder or other non-regular file
    lastcopy,     // no other copy of the group is left
    tablerow,     // a file beside the listed one is itself a file of the duplicate table
};
// Checks right before a file is deleted, moved away or replaced: walks the file's groups whole.
TRemoveCheck checkremovable(const TDupGroupIndex &index, const std::string &path);

// The same check for every line of a run, with the same answers for the same disk: each group
// keeps the place of the other copy found last and looks there first, then onwards (round the
// group), so a run over the files of one group costs about one look per file instead of a walk
// of the group per file. The disk is still looked at on every check.
class TRemoveChecker {
public:
    explicit TRemoveChecker(const TDupGroupIndex &index) : index_(index) {}
    TRemoveCheck check(const std::string &path);

private:
    const TDupGroupIndex &index_;
    std::unordered_map<int32_t, size_t> found_;
};
// The same for a file among given other files of its group (paths other than it).
TRemoveCheck checkagainst(const std::string &path, const std::vector<std::string> &others);

// Target of a move that keeps the directory structure: folder (with trailing "/") + the
// path's directory without its leading "/" + "/" + file name. Empty when the path is not
// absolute or holds a "." or ".." part, so the result always lies under the folder.
std::string structuredtarget(const std::string &folder, const std::string &path);
// Targets of a move without the structure, in the order they are tried: folder + name, then
// name without extension + "(2)" ... "(25)" + extension.
std::vector<std::string> flattargets(const std::string &folder, const std::string &path);
// True when the real (resolved) folder lies at or under the real root folder.
bool folderunder(const std::string &folder, const std::string &root);
// True when making the folder (root + a relative part) creates nothing outside the root: the
// deepest part of it that exists already, every link on its way resolved, lies at or under the
// real root; the parts that do not exist yet are then made inside it.
bool creatableunder(const std::string &folder, const std::string &root);

}  // namespace dpgroups
