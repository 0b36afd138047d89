#include "filefunctions/engine/autosyn_kopieren_unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <vector>

#include "core/os_api_unit.h"
#include "core/stringutil_unit.h"
#include "filefunctions/engine/autosyn_bestand_unit.h"
#include "filefunctions/engine/ffpathparts.h"
#include "platform/fdio.h"

bool ebenenelement(const std::string &path, const std::string &prefix, bool withfolders,
                   std::string &element, std::string &elementpath)
{
    element.clear();
    elementpath.clear();
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
    size_t i = prefix.size();
    if (!prefix.empty()) {
        if (path[i] != '/') return false;
        ++i;
    }
    if (!withfolders) return true;
    while (i < path.size() && path[i] == '/') ++i;
    const size_t end = path.find('/', i);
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
    return bestandpathsafe(newprefix.substr(0, newprefix.size() - 1));
}

std::string quellprefixaendern(const std::string &path, const std::string &newprefix)
{
    size_t i = 0;
    while (i < path.size() && path[i] == '/') ++i;
    const size_t slash = path.find('/', i);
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
            if (c == ':' || (c == '/' && dest.back() == '/')) continue;
            dest += c;
        }
    if (dest.back() != '/') dest += '/';
    // Every generated component must be a plain name: "x/.:./y" would otherwise become "..".
    for (size_t start = base; start < dest.size();) {
        const size_t end = dest.find('/', start);
        const std::string_view part(dest.data() + start, end - start);
        if (!issafepathpart(part)) return {};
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
    auto failed = [&err](int e) {
        err = e;
        return TSynCopyResult::failed;
    };
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    vx::UniqueFd in(open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0) return failed(errno);
    struct stat st;
    if (fstat(in.get(), &st) != 0) return failed(errno);
    if (!S_ISREG(st.st_mode)) return TSynCopyResult::notregular;
    fcntl(in.get(), F_SETFL, fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);
    struct stat ts;
    if (lstat(target.c_str(), &ts) == 0) return TSynCopyResult::exists;

    const std::string folder = fffolderof(target);
    std::string temp = folder + "/.vxsync-XXXXXX";
    vx::UniqueFd out(g_mkstemp_full(temp.data(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) return failed(errno);
    auto dropped = [&](TSynCopyResult r, int e) {
        out.reset();
        unlink(temp.c_str());
        err = e;
        return r;
    };
    std::vector<char> buf(size_t(1) << 20);
    int64_t done = 0;
    for (;;) {
        const ssize_t n = vx::read_retry(in.get(), buf.data(), buf.size());
        if (n < 0) return dropped(TSynCopyResult::failed, errno);
        if (n == 0) break;
        if (!vx::write_full(out.get(), buf.data(), size_t(n)))
            return dropped(TSynCopyResult::failed, errno);
        done += n;
        if (between && !between(done)) return dropped(TSynCopyResult::aborted, 0);
    }
    // A copy carries the source's times and its permissions as copiedmode gives them.
    fchmod(out.get(), copiedmode(st.st_mode));
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(out.get(), times);
    if (fsync(out.get()) != 0) return dropped(TSynCopyResult::failed, errno);
    if (close(out.release()) != 0) return dropped(TSynCopyResult::failed, errno);
    if (!movefile(temp, target, true)) {
        const int e = errno;
        unlink(temp.c_str());
        err = e;
        return e == EEXIST ? TSynCopyResult::exists : TSynCopyResult::failed;
    }
    vx::UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) fsync(dir.get());
    return TSynCopyResult::ok;
}
