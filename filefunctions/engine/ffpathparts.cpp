#include "filefunctions/engine/ffpathparts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/movereport.h"
#include "core/os_api_unit.h"
#include "core/stringutil_unit.h"
#include "platform/atomicwrite.h"
#include "platform/fdio.h"
#include "platform/termination.h"

bool ffpathexists(const std::string &path)
{
    struct stat st;
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool ffdirexists(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string fffolderof(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

TFFPart cleanpathpart(std::string_view raw, char replacement, std::string &out)
{
    out = validfilename(raw, replacement);
    if (issafepathpart(out)) return TFFPart::ok;
    out.clear();
    return trimctl(raw).empty() ? TFFPart::empty : TFFPart::refused;
}

namespace {

// Length of the valid UTF-8 character at s[i], or 0.
size_t utf8len(std::string_view s, size_t i)
{
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n;
    unsigned cp;
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) n = 2, cp = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) n = 3, cp = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) n = 4, cp = b & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

}  // namespace

std::vector<std::string> utf8chars(std::string_view s)
{
    std::vector<std::string> v;
    v.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t n = utf8len(s, i);
        if (n == 0) n = 1;
        v.emplace_back(s.substr(i, n));
        i += n;
    }
    return v;
}

std::string firstchar(std::string_view s)
{
    if (s.empty()) return {};
    const size_t n = utf8len(s, 0);
    return std::string(s.substr(0, n == 0 ? 1 : n));
}

bool writenewfile(const std::string &path, std::string_view bytes, std::string &error)
{
    error.clear();
    if (ffpathexists(path)) {
        error = oserrortext(EEXIST);
        return false;
    }
    const std::string dir = fffolderof(path);
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string tmp;
    int fd = -1, openerr = 0;
    // Until it has its name (or is gone again), a termination of the program removes it: made
    // and registered in one step, so that no ending comes in between.
    vx::PendingPath pending;
    {
        vx::WholeStep step;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            tmp = dir + "/.vxnew" + std::to_string(getpid()) + "_" + std::to_string(stamp) + "_" +
                  std::to_string(attempt) + ".tmp";
            fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            openerr = errno;
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd >= 0) pending.set(tmp);
    }
    if (fd < 0) {
        error = oserrortext(openerr);
        return false;
    }
    bool ok = vx::write_full(fd, bytes.data(), bytes.size());
    if (ok && ::fsync(fd) != 0) ok = false;
    if (!ok) error = oserrortext(errno);
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = oserrortext(errno);
    }
    vx::termination_internal::point("newfile-written");
    // The new file as it was made: where it cannot take its name, it is removed only while the
    // name it ends under still names it.
    struct stat made {};
    if (ok && !vx::fresh_stat(AT_FDCWD, tmp.c_str(), AT_SYMLINK_NOFOLLOW, made)) {
        ok = false;
        error = oserrortext(errno);
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    std::string note, keptat;
    if (vx::move_reported(tmp, path, true, note, &keptat)) {
        // Where another program put a file at the temporary name meanwhile, that file is not
        // ours to remove: it stays, and the remark says so.
        pending.forget();
        error = note;
        return true;
    }
    error = oserrortext(getlastoserror());
    removeifsameentry(keptat.empty() ? tmp : keptat, made);
    return false;
}
