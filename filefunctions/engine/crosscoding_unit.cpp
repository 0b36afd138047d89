#include "filefunctions/engine/crosscoding_unit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/os_api_unit.h"
#include "core/syspfadutil_unit.h"
#include "filefunctions/engine/ffpathparts.h"
#include "platform/fdio.h"
#include "platform/strutil.h"

std::vector<std::string> encoderlistitems(const std::string &list)
{
    std::vector<std::string> items;
    std::string text = vx::trim(list);
    if (text.empty()) return items;
    if (text.back() != ';') text += ';';
    size_t start = 0;
    for (size_t p = text.find(';'); p != std::string::npos; p = text.find(';', start)) {
        items.push_back(text.substr(start, p - start));
        start = p + 1;
    }
    return items;
}

int encoderlistdefault(const std::vector<std::string> &items, const std::string &def)
{
    if (items.empty()) return -1;
    int found = 0;
    const std::string key = vx::ascii_lower(def);
    for (size_t i = 0; i < items.size(); ++i)
        if (vx::ascii_lower(items[i]) == key) found = int(i);
    return found;
}

std::string crosscodingtemplate(const std::string &cmd, const std::string &frei,
                                const std::string &in,
                                const std::vector<RCrosscodingOption> &options,
                                const std::string &out)
{
    std::string t = cmd + " " + frei + " " + in + " ";
    for (const RCrosscodingOption &o : options) {
        if (!o.sw.empty()) t += o.sw + " ";
        t += o.value + " ";
    }
    return t + out;
}

std::string crosscodingoutput(const std::string &source, const std::string &format,
                              const std::string &destdir)
{
    const size_t slash = source.rfind('/');
    const size_t namestart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = source.rfind('.');
    const size_t stem = dot == std::string::npos || dot < namestart ? source.size() : dot;
    std::string ext(1, '.');
    ext += vx::trim(format);
    if (destdir.empty()) return source.substr(0, stem) + ext;
    std::string dir = destdir;
    if (dir.back() != '/') dir += '/';
    return dir + source.substr(namestart, stem - namestart) + ext;
}

bool TCrosscodingNames::take(const std::string &name)
{
    std::lock_guard lk(lock_);
    return names_.insert(name).second;
}

namespace {

// Levels of folders inside a private folder that are removed (one descriptor open per level).
constexpr int kmaxprivatedepth = 64;

// Removes everything in the folder open at fd (which this takes over); true when all of it went.
// Everything in a private folder is ours to remove: a folder without read, write or search
// permission (the encoder may leave one so) is given it first. Links are removed, never
// followed.
bool emptyfolder(int fd, int depth)
{
    DIR *dp = fdopendir(fd);
    if (!dp) {
        close(fd);
        return false;
    }
    // All names first: removing entries while the folder is read may skip some.
    std::vector<std::string> names;
    while (const struct dirent *e = readdir(dp)) {
        const char *n = e->d_name;
        if (!(n[0] == '.' && (!n[1] || (n[1] == '.' && !n[2])))) names.emplace_back(n);
    }
    const int dfd = dirfd(dp);
    bool ok = true;
    for (const std::string &name : names) {
        struct stat st;
        if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = ok && errno == ENOENT;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            ok = unlinkat(dfd, name.c_str(), 0) == 0 && ok;
            continue;
        }
        if ((st.st_mode & S_IRWXU) != S_IRWXU) fchmodat(dfd, name.c_str(), S_IRWXU, 0);
        const int sub = depth < kmaxprivatedepth
                            ? openat(dfd, name.c_str(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                            : -1;
        ok = sub >= 0 && emptyfolder(sub, depth + 1) &&
             unlinkat(dfd, name.c_str(), AT_REMOVEDIR) == 0 && ok;
    }
    closedir(dp);
    return ok;
}

// Removes the private folder with everything in it (it holds only what the encoder or the help
// made).
void removeprivatefolder(const std::string &dir)
{
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if ((st.st_mode & S_IRWXU) != S_IRWXU) chmod(dir.c_str(), S_IRWXU);
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && emptyfolder(fd, 0)) rmdir(dir.c_str());
}

// A new folder only this user may enter, inside parent; empty on failure (errno tells why).
std::string makeprivatefolder(const std::string &parent, const char *prefix)
{
    std::string tmpl = parent + (parent.back() == '/' ? "" : "/") + prefix + "XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return "";
    return std::string(buf.data());
}

}  // namespace

RCrosscodingFile crosscodefile(const std::string &source, const std::string &format,
                               const std::string &destdir, const std::string &cmdtemplate,
                               TCrosscodingNames &names, int32_t timeout_ms,
                               const std::function<bool()> &stop)
{
    RCrosscodingFile r;
    r.output = crosscodingoutput(source, format, destdir);
    struct stat src {
    }, dst{};
    if (r.output == source ||
        (stat(source.c_str(), &src) == 0 && stat(r.output.c_str(), &dst) == 0 &&
         src.st_dev == dst.st_dev && src.st_ino == dst.st_ino)) {
        r.result = TCrosscodingResult::sameasinput;
        return r;
    }
    if (!names.take(r.output)) {
        r.result = TCrosscodingResult::nametaken;
        return r;
    }
    if (lstat(r.output.c_str(), &dst) == 0) {
        r.result = TCrosscodingResult::outputexists;
        return r;
    }
    r.result = TCrosscodingResult::failed;
    const std::string tmpdir = makeprivatefolder(fffolderof(r.output), ".vxconv-");
    if (tmpdir.empty()) {
        r.errtext = oserrortext(errno);
        return r;
    }
    const size_t slash = r.output.rfind('/');
    const std::string tmpout = tmpdir + "/" +
                               (slash == std::string::npos ? r.output : r.output.substr(slash + 1));
    const std::vector<std::string> argv = buildcommand(cmdtemplate, source, tmpout);
    if (argv.empty()) {
        r.errtext = oserrortext(ENOENT);
    } else if (runprocesswait(argv, r.errtext, timeout_ms, stop)) {
        if (lstat(tmpout.c_str(), &dst) != 0 || !S_ISREG(dst.st_mode)) {
            r.errtext = oserrortext(ENOENT);
        } else if (movefile(tmpout, r.output, true)) {
            r.result = TCrosscodingResult::ok;
        } else {
            const int e = getlastoserror();
            if (e == EEXIST) r.result = TCrosscodingResult::outputexists;
            r.errtext = oserrortext(e);
        }
    } else if (stop && stop()) {
        r.result = TCrosscodingResult::aborted;
    }
    removeprivatefolder(tmpdir);
    return r;
}

TEncoderHelpFolder::~TEncoderHelpFolder()
{
    if (!dir_.empty()) removeprivatefolder(dir_);
}

std::string TEncoderHelpFolder::path()
{
    std::lock_guard lk(lock_);
    struct stat st {};
    // Only the folder this object made, still a folder of this user that no one else may enter.
    if (!dir_.empty() && !(lstat(dir_.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                           st.st_uid == geteuid() && (st.st_mode & 0077) == 0))
        dir_.clear();
    if (dir_.empty()) dir_ = makeprivatefolder(gettempdir(), "vxhelp-");
    return dir_;
}

TEncoderHelpFolder &encoderhelpfolder()
{
    static TEncoderHelpFolder folder;
    return folder;
}

std::string encoderhelpfile(const std::string &cmd, const std::string &helpswitches,
                            int32_t timeout_ms, TEncoderHelpFolder &folder)
{
    std::string out, err;
    if (!runprocesstostreams(cmd + " " + helpswitches, out, err, timeout_ms)) return "";
    const std::string dir = folder.path();
    if (dir.empty()) return "";
    const std::string path = dir + "/helpfile.txt";
    // The file is made anew: whatever has the name now is removed first.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) return "";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return "";
    const bool written = vx::write_full(fd, out.data(), out.size());
    const bool ok = close(fd) == 0 && written;
    if (!ok) {
        unlink(path.c_str());
        return "";
    }
    return path;
}
