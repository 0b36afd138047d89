#include "filefunctions/engine/dateiumbenennen_unit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/movereport.h"
#include "platform/termination.h"

bool dateiumbenennen(const std::string &oldpath, const std::string &newpath, std::string *note)
{
    if (note) note->clear();
    auto tell = [note](const std::string &from, const std::string &to, const RenameReport &how) {
        if (note) *note = vx::both_names_text(from, to, how);
    };
    // A file that could take neither name keeps a private one, which the note gives: nothing is
    // moved on from a name that now holds another program's file.
    auto keptaside = [&](const std::string &to, const RenameReport &how) {
        if (!vx::kept_aside(how)) return false;
        if (note) *note = vx::kept_aside_text(oldpath, to, how);
        return true;
    };
    RenameReport how;
    if (movefile(oldpath, newpath, true, &how)) return true;
    if (how.bothnames) {
        tell(oldpath, newpath, how);
        return true;
    }
    if (keptaside(newpath, how)) return false;
    int err = errno;
    struct stat so {
    }, sn{};
    if (err != EEXIST || lstat(oldpath.c_str(), &so) != 0 || lstat(newpath.c_str(), &sn) != 0)
        return false;
    // Another file, or another link of this file: its name must stay.
    if (so.st_dev != sn.st_dev || so.st_ino != sn.st_ino || so.st_nlink != 1) return false;
    size_t slash = oldpath.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : oldpath.substr(0, slash + 1);
    // The file passes through a name of its own on the way: a termination of the program waits
    // until it has its new name (or its old one again).
    vx::WholeStep step;
    for (int i = 0; i < 100; ++i) {
        std::string tmp = dir + ".vxrename_" + std::to_string(getpid()) + "_" + std::to_string(i) +
                          ".tmp";
        RenameReport out;
        if (!movefile(oldpath, tmp, true, &out) && !out.bothnames) {
            if (errno == EEXIST && !keptaside(newpath, out)) continue;
            return false;
        }
        RenameReport on;
        const bool there = movefile(tmp, newpath, true, &on) || on.bothnames;
        if (!there && keptaside(newpath, on)) return false;
        if (out.bothnames) {
            // Another file took the old name meanwhile. Where the new name is that very name
            // (letter case aside), the file stays at the temporary one.
            tell(oldpath, there ? newpath : tmp, out);
            return there;
        }
        if (there) {
            if (on.bothnames) tell(tmp, newpath, on);
            return true;
        }
        RenameReport back;
        if (!movefile(tmp, oldpath, true, &back)) {
            if (back.bothnames) tell(tmp, oldpath, back);
            else keptaside(newpath, back);
        }
        return false;
    }
    return false;
}
