/*
 * Answers where the system, the user and the program keep their directories, and creates a
 * directory when needed. getconfigdir appends "/." and the name to gethomedir's result, so with no
 * usable $HOME it works on a folder directly below "/". forcedir ignores what the GLib call
 * returns and tests again, so only whether the directory exists afterwards counts.
 */
#include "core/syspfadutil_unit.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/messagesink.h"

namespace {

bool isdir(const std::string &path)
{
    return !path.empty() && g_file_test(path.c_str(), G_FILE_TEST_IS_DIR);
}

// Strips every trailing "/", so a $HOME of "/" makes gethomedir return an empty text.
std::string withoutslash(std::string path)
{
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string gettempdir() { return "/tmp"; }

std::string gethomedir()
{
    const char *home = std::getenv("HOME");
    if (!home || !*home || !isdir(home)) return "";
    return withoutslash(home);
}

std::string getdecoderpreset1dir() { return "/usr/bin"; }
std::string getdecoderpreset2dir() { return "/usr/bin"; }

std::string getprogramdir()
{
    std::vector<char> buf(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return "";
        // readlink neither terminates the text nor reports truncation, so a result that fills the
        // whole buffer may be cut; the buffer doubles until the link fits with room left over.
        if (static_cast<size_t>(n) < buf.size()) {
            std::string exe(buf.data(), static_cast<size_t>(n));
            auto slash = exe.rfind('/');
            return slash == std::string::npos ? std::string() : exe.substr(0, slash);
        }
        buf.resize(buf.size() * 2);
    }
}

bool isstorepackage() { return false; }

bool forcedir(const std::string &path)
{
    if (path.empty()) return false;
    std::string dir = path;
    if (dir.back() != '/') dir += '/';
    if (!isdir(dir)) g_mkdir_with_parents(dir.c_str(), 0755);
    return isdir(dir);
}

std::string getconfigdir(const std::string &name, bool create)
{
    std::string dir = gethomedir() + "/." + name;
    if (isdir(dir)) return dir;
    if (!create) return "";
    if (forcedir(dir)) return dir;
    vx::show_warning(dir + "\n\r" + rscreateerror.str());
    return "";
}
