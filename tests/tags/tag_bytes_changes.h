// Another program's change that only the tag bytes show: one byte of the title changed in place
// where one tag holds it (the ID3v2 tag, the ID3v1 block, the FLAC comment block), the size
// kept and the times put back to the nanosecond; on a file system whose status-change time is
// its modification time (as sshfs shows it), so that no attribute shows the change.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

#include "platform/atomicwrite.h"
#include "tests/tags/fs_other_programs.h"

namespace tagtest {

// Where the change is made: "id3v2", "id3v1" or "flac" (title_by_mutagen's names).
inline void change_title_byte(const std::string &path, const std::string &where)
{
    python(R"(
import os, sys
p, where = sys.argv[1], sys.argv[2]
st = os.stat(p)
with open(p, 'r+b') as f:
    data = f.read()
    i = data.rindex(b'Alter Titel') if where == 'id3v1' else data.index(b'Alter Titel')
    if where == 'id3v1':
        assert i >= len(data) - 128
    elif where == 'id3v2':
        assert i < 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9])
    f.seek(i + 10)
    f.write(b'X')
os.utime(p, ns=(st.st_atime_ns, st.st_mtime_ns))
)",
           {path, where});
}

inline bool title_byte_changed(const std::string &path, const std::string &where)
{
    return title_by_mutagen(path, where) == "Alter TiteX";
}

// While it lives, every look at a file's identity sees its status-change time as its
// modification time (as sshfs shows it), and `before` (when set) is called with the path looked
// at first.
class CtimeAsMtime {
public:
    explicit CtimeAsMtime(std::function<void(const char *path)> before = {})
        : was_(vx::atomicwrite_internal::statxcall)
    {
        hook() = std::move(before);
        vx::atomicwrite_internal::statxcall = &call;
    }
    ~CtimeAsMtime()
    {
        vx::atomicwrite_internal::statxcall = was_;
        hook() = {};
    }
    CtimeAsMtime(const CtimeAsMtime &) = delete;
    CtimeAsMtime &operator=(const CtimeAsMtime &) = delete;

private:
    static std::function<void(const char *)> &hook()
    {
        static std::function<void(const char *)> h;
        return h;
    }
    static int call(int dirfd, const char *path, int flags, unsigned int mask, struct statx *buf)
    {
        if (hook()) hook()(path);
        const int r = ::statx(dirfd, path, flags, mask, buf);
        if (r == 0) buf->stx_ctime = buf->stx_mtime;
        return r;
    }
    decltype(vx::atomicwrite_internal::statxcall) was_;
};

}  // namespace tagtest
