#include "filefunctions/engine/dateiumbenennen_unit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_api_unit.h"
#include "platform/termination.h"

bool dateiumbenennen(const std::string &oldpath, const std::string &newpath)
{
    if (movefile(oldpath, newpath, true)) return true;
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
        if (!movefile(oldpath, tmp, true)) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (movefile(tmp, newpath, true)) return true;
        movefile(tmp, oldpath, true);
        return false;
    }
    return false;
}
