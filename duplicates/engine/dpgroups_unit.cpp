/*
 * Implements the last-copy rules over a saved duplicate table. build indexes each path (column 0)
 * to its group numbers (column 3), and each group to its paths in table order. checkremovable and
 * TRemoveChecker::check then ask whether some other path of the same groups is a distinct regular
 * file on disk, compared by device and inode through lstat. structuredtarget and flattargets
 * compute move targets, and folderunder and creatableunder confine folders to a root by comparing
 * resolved paths. A TRemoveChecker keeps a reference to its index, so the index must outlive it.
 */
#include "duplicates/engine/dpgroups_unit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "platform/strutil.h"
#include "table/dyngrid_unit.h"

namespace dpgroups {

namespace {
// realpath with a null buffer allocates the result, which is freed here; any failure, such as a
// missing path or a dangling link, yields an empty string, and callers read that as "not under".
std::string realfolder(const std::string &path)
{
    char *real = realpath(path.c_str(), nullptr);
    if (!real) return "";
    std::string r = real;
    std::free(real);
    return r;
}
}  // namespace

bool regularfileid(const std::string &path, TFileId &id)
{
    struct stat st;
    // lstat means a symbolic link to a regular file is refused here; id is left untouched on every
    // false return.
    if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return true;
}

bool groupnumber(const std::string &cell, int32_t &group)
{
    int32_t g = 0;
    // For example, "3" gives group 3, while "0" or "-2" are refused and leave group unchanged.
    if (!vx::parse_int32(cell, g) || g < 1) return false;
    group = g;
    return true;
}

// Both maps are cleared first, so a rebuild replaces the old index; a table with fewer than four
// columns leaves it empty.
void TDupGroupIndex::build(const TdynGrid &table)
{
    groupsof_.clear();
    paths_.clear();
    const TdynGrid &t = table;
    int rows = t.getrowcount();
    if (t.getcolcount() < 4) return;
    for (int r = 0; r < rows; ++r) {
        std::string path = t.getcell(0, r);
        if (path.empty()) continue;
        // operator[] creates the entry before the group cell is checked, so a path without a valid
        // group number still counts for isrow, with an empty group list.
        auto &groups = groupsof_[path];
        int32_t g = 0;
        if (!groupnumber(t.getcell(3, r), g)) continue;
        if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
        // A path listed twice in one group is kept once in groupsof_ but appears twice in paths_.
        paths_[g].push_back(path);
    }
}

const std::vector<int32_t> &TDupGroupIndex::groupsof(const std::string &path) const
{
    // A static empty vector is returned so the reference stays valid for an unknown key.
    static const std::vector<int32_t> none;
    auto it = groupsof_.find(path);
    return it == groupsof_.end() ? none : it->second;
}

const std::vector<std::string> &TDupGroupIndex::paths(int32_t group) const
{
    static const std::vector<std::string> none;
    auto it = paths_.find(group);
    return it == paths_.end() ? none : it->second;
}

std::vector<std::string> TDupGroupIndex::others(const std::string &path) const
{
    // A path sharing several groups with the same other path yields that path once per group; the
    // checks only need one hit, so repeats cost only extra looks.
    std::vector<std::string> out;
    for (int32_t g : groupsof(path))
        for (const std::string &p : paths(g))
            if (p != path) out.push_back(p);
    return out;
}

TRemoveCheck checkagainst(const std::string &path, const std::vector<std::string> &others)
{
    struct stat st;
    // This first lstat separates "nothing there" from "something that is not a regular file",
    // because regularfileid fails for both.
    if (lstat(path.c_str(), &st) != 0) return TRemoveCheck::missing;
    TFileId self;
    if (!regularfileid(path, self)) return TRemoveCheck::notregular;
    for (const std::string &other : others) {
        TFileId id;
        // A hard link to the same file has the same device and inode, so it does not count as
        // another copy.
        if (other != path && regularfileid(other, id) && !(id == self)) return TRemoveCheck::ok;
    }
    return TRemoveCheck::lastcopy;
}

TRemoveCheck checkremovable(const TDupGroupIndex &index, const std::string &path)
{
    if (path.empty() || path[0] != '/') return TRemoveCheck::notabsolute;
    if (index.groupsof(path).empty()) return TRemoveCheck::notarow;
    return checkagainst(path, index.others(path));
}

// Gives the same answers as checkremovable but starts each group at the copy found last. For
// example, with group paths [A, B, C] and found 1, checking C looks at B first; if B is gone, it
// tries C (skipped as self), then A at (1 + 2) % 3 = 0, and found becomes 0.
TRemoveCheck TRemoveChecker::check(const std::string &path)
{
    if (path.empty() || path[0] != '/') return TRemoveCheck::notabsolute;
    const std::vector<int32_t> &groups = index_.groupsof(path);
    if (groups.empty()) return TRemoveCheck::notarow;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return TRemoveCheck::missing;
    if (!S_ISREG(st.st_mode)) return TRemoveCheck::notregular;
    const TFileId self{st.st_dev, st.st_ino};
    for (int32_t g : groups) {
        const std::vector<std::string> &paths = index_.paths(g);
        size_t &found = found_[g];
        for (size_t k = 0; k < paths.size(); ++k) {
            // paths is never empty here because the group came from this path's own row, so the
            // modulo is defined.
            const size_t at = (found + k) % paths.size();
            TFileId id;
            if (paths[at] != path && regularfileid(paths[at], id) && !(id == self)) {
                found = at;
                return TRemoveCheck::ok;
            }
        }
    }
    return TRemoveCheck::lastcopy;
}

std::string structuredtarget(const std::string &folder, const std::string &path)
{
    if (path.empty() || path[0] != '/') return "";
    size_t slash = path.rfind('/');
    std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return "";
    // For example, folder "/out" and path "/music/a/b.mp3" give the parts "music" and "a", so the
    // result is "/out/music/a/b.mp3"; empty parts from "//" are dropped.
    std::string sub;
    // Every directory part is checked: "." and ".." would lead out of the chosen folder.
    size_t at = 1;
    while (at <= slash) {
        size_t next = path.find('/', at);
        std::string part = path.substr(at, next - at);
        if (part == "." || part == "..") return "";
        if (!part.empty()) sub += part + "/";
        at = next + 1;
    }
    std::string base = folder;
    if (base.empty() || base.back() != '/') base += '/';
    return base + sub + name;
}

std::vector<std::string> flattargets(const std::string &folder, const std::string &path)
{
    std::string base = folder;
    if (base.empty() || base.back() != '/') base += '/';
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    std::vector<std::string> out{base + name};
    // For example, "song.mp3" gives "song.mp3", then "song(2).mp3" up to "song(25).mp3": 25
    // targets in all.
    for (int i = 2; i <= 25; ++i) out.push_back(base + stem + "(" + std::to_string(i) + ")" + ext);
    return out;
}

bool folderunder(const std::string &folder, const std::string &root)
{
    std::string f = realfolder(folder), r = realfolder(root);
    if (f.empty() || r.empty()) return false;
    if (r.back() != '/') r += '/';
    // The "/" added to both keeps "/a/bc" from counting as under "/a/b", since "/a/bc/" does not
    // start with "/a/b/".
    return f + "/" == r || (f + "/").compare(0, r.size(), r) == 0;
}

bool creatableunder(const std::string &folder, const std::string &root)
{
    std::string base = root;
    if (base.empty() || base.back() != '/') base += '/';
    // The textual test comes first, so a folder that is not written beneath the root is refused
    // before the disk is touched.
    if (folder.compare(0, base.size(), base) != 0 && folder + "/" != base) return false;
    // The deepest part that exists (lstat: a dangling link exists too, and realpath then
    // refuses it): resolving it resolves every link on the way, a file as well as a folder, and
    // whatever is made is made inside it. The parts below it are made as they are written, so
    // a "." or ".." among them would lead elsewhere: refused.
    std::string part = folder, rootpath = root;
    while (part.size() > 1 && part.back() == '/') part.pop_back();
    // Without a final "/" also a root that is a file resolves (nothing can be made in it).
    while (rootpath.size() > 1 && rootpath.back() == '/') rootpath.pop_back();
    for (;;) {
        struct stat st;
        // For example, with root "/data" and folder "/data/new/sub", where only "/data" exists,
        // the loop strips "sub" and then "new", and it decides with folderunder("/data", "/data").
        if (lstat(part.c_str(), &st) == 0) return folderunder(part, rootpath);
        const size_t slash = part.rfind('/');
        const std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
        if (name == "." || name == "..") return false;
        // Nothing exists down to the root: all of it is made below the root's own place.
        if (slash == std::string::npos || slash + 1 < base.size()) return true;
        part.erase(slash);
        while (part.size() > 1 && part.back() == '/') part.pop_back();
    }
}

}  // namespace dpgroups
