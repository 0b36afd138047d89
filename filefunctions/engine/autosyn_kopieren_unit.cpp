/*
 * Supports browsing a missing list level by level, moving its paths to a new source prefix and
 * copying each file into a mirrored folder under the target. Every path built here is checked
 * component by component with the rules of bestandpathsafe. A path that fails comes back empty
 * rather than shortened. The copy itself never overwrites, and its errno is turned into a result
 * that tells an existing target, a cancel and a non-regular source apart.
 */
#include "filefunctions/engine/autosyn_kopieren_unit.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/os_api_unit.h"
#include "core/stringutil_unit.h"
#include "filefunctions/engine/autosyn_bestand_unit.h"
#include "filefunctions/engine/ffpathparts.h"

bool ebenenelement(const std::string &path, const std::string &prefix, bool withfolders,
                   std::string &element, std::string &elementpath)
{
    element.clear();
    elementpath.clear();
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
    size_t i = prefix.size();
    if (!prefix.empty()) {
        // Prefix "/music" must not match "/musicx/a": the character after the prefix must be "/".
        if (path[i] != '/') return false;
        ++i;
    }
    if (!withfolders) return true;
    while (i < path.size() && path[i] == '/') ++i;
    const size_t end = path.find('/', i);
    // Example: prefix "/music" and path "/music/a/b.mp3" give "[a]" and "/music/a"; "/music/b.mp3"
    // gives both empty.
    if (end == std::string::npos) return true;
    element.assign(1, '[');
    element += trimctl(std::string_view(path).substr(i, end - i));
    element += ']';
    elementpath = path.substr(0, end);
    return true;
}

bool quellprefixsafe(const std::string &newprefix)
{
    if (newprefix.size() < 2 || newprefix.back() != '/') return false;
    // bestandpathsafe rejects a trailing "/", so the prefix is checked without it: "/mnt/" passes
    // as "/mnt".
    return bestandpathsafe(newprefix.substr(0, newprefix.size() - 1));
}

std::string quellprefixaendern(const std::string &path, const std::string &newprefix)
{
    size_t i = 0;
    while (i < path.size() && path[i] == '/') ++i;
    const size_t slash = path.find('/', i);
    // A path with a single component has nothing to keep after the prefix.
    if (slash == std::string::npos) return {};
    const std::string result = newprefix + path.substr(slash + 1);
    return bestandpathsafe(result) ? result : std::string();
}

std::string strukturziel(const std::string &target, const std::string &sourcedir,
                         const std::string &prefix)
{
    std::string dest = target;
    if (dest.empty() || dest.back() != '/') dest += '/';
    const size_t base = dest.size();
    if (sourcedir.size() > prefix.size() + 1)
        for (char c : std::string_view(sourcedir).substr(prefix.size() + 1)) {
            // Leading slashes of the part are dropped too, so it can never restart at the root:
            // target "/t", prefix "/src" and sourcedir "/src/a//b:c" give "/t/a/bc/".
            if (c == ':' || (c == '/' && dest.back() == '/')) continue;
            dest += c;
        }
    if (dest.back() != '/') dest += '/';
    // Every generated component must name a folder below the target: "x/.:./y" would otherwise
    // become "..". A folder name of blanks is a name like any other.
    for (size_t start = base; start < dest.size();) {
        // dest ends in "/", so find always succeeds here.
        const size_t end = dest.find('/', start);
        const std::string_view part(dest.data() + start, end - start);
        if (part.empty() || part == "." || part == "..") return {};
        for (unsigned char c : part)
            if (c < 32 || c == 127) return {};
        start = end + 1;
    }
    return dest;
}

std::string logpath(const std::string &path)
{
    std::string s = path;
    for (char &c : s)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return s;
}

TSynCopyResult synccopyfile(const std::string &source, const std::string &target,
                            const std::function<bool(int64_t)> &between, int &err)
{
    err = 0;
    if (copyfilenoreplace(source, target, between)) return TSynCopyResult::ok;
    // Saved at once, since stat below may change errno.
    const int e = errno;
    struct stat st;
    switch (e) {
    case EEXIST: return TSynCopyResult::exists;
    case ECANCELED: return TSynCopyResult::aborted;
    case EISDIR:
    case EINVAL:
        if (stat(source.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return TSynCopyResult::notregular;
        break;
    default: break;
    }
    err = e;
    return TSynCopyResult::failed;
}
