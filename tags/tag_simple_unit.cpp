#include "tags/tag_simple_unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "core/dateitypen_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "platform/atomicwrite.h"
#include "platform/fdio.h"
#include "platform/resstring.h"
#include "platform/strutil.h"
#include "tags/tag_advanced_datahandler_unit.h"

VX_RESOURCESTRING(rsfilenotfound, "tag_simple_unit.rsfilenotfound", "Datei nicht gefunden");

using vx::tags::ByteView;

namespace {

bool in_simple_lists(const std::string &path)
{
    return extinlist(path, ext_mp3) || extinlist(path, ext_mp2) || extinlist(path, ext_aiff) ||
           extinlist(path, ext_aac);
}

bool exists(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// A field of the block: its bytes without the trailing zero padding, as text.
std::string field(ByteView block, uint64_t off, uint64_t len)
{
    ByteView f = block.sub(off, len);
    uint64_t n = f.size();
    while (n > 0 && f.u8(n - 1) == 0) --n;
    return vx::tags::trim32(vx::tags::decode_cp0(f.sub(0, n)));
}

}  // namespace

void TSimpleTag::supportedtags(const std::string &path, bool &readable, bool &writable)
{
    readable = writable = in_simple_lists(path);
}

void TSimpleTag::clear()
{
    lasterror.clear();
    tags = RSimpleTags{};
    tagtyp = tt_unsupported;
    tagversion = 0;
    tagsize = 0;
    tagpresent = false;
}

bool TSimpleTag::readfromfile(const std::string &path)
{
    lasterror.clear();
    clear();
    if (!exists(path)) {
        lasterror = path + " " + rsfilenotfound.str();
        return false;
    }
    if (in_simple_lists(path)) return loadfromfileid3v1(path);
    return true;
}

bool TSimpleTag::writetofile(const std::string &path)
{
    lasterror.clear();
    if (!exists(path)) {
        lasterror = path + " " + rsfilenotfound.str();
        return false;
    }
    clearreadonly(path);
    if (in_simple_lists(path)) return savetofile(path);
    return false;
}

bool TSimpleTag::removetags(const std::string &path)
{
    clear();
    return writetofile(path);
}

void TSimpleTag::parseblock(ByteView b)
{
    tagpresent = true;
    tags.title = field(b, 3, 30);
    tags.artist = field(b, 33, 30);
    tags.album = field(b, 63, 30);
    tags.year = field(b, 93, 4);
    tags.comment = field(b, 97, 28);
    tags.track = std::to_string(b.u8(126));
    uint8_t g = b.u8(127);
    tags.genre = g <= 147 ? genreslisttype[g] : "";
}

bool TSimpleTag::loadfromfileid3v1(const std::string &path)
{
    tagtyp = tt_id3v1;
    tagversion = 1;
    tagsize = 128;
    tagpresent = false;
    try {
        vx::tags::TagFile f;
        if (!f.open(path)) throw TTagError(f.error());
        if (f.size() <= 200) throw TTagError(path + " <= 200 Bytes!");
        uint8_t block[128];
        if (!f.read_exact(f.size() - 128, block, 128)) throw TTagError(f.error());
        if (std::memcmp(block, "TAG", 3) != 0) return true;
        parseblock(ByteView(block, 128));
        return true;
    } catch (const std::exception &e) {
        tags = RSimpleTags{};
        tagpresent = false;
        lasterror = std::string(e.what()) + " (loadfromfileid3v1)";
        return false;
    }
}

void TSimpleTag::buildblock(uint8_t block[128]) const
{
    std::memset(block, 0, 128);
    std::span<uint8_t> buf(block, 128);
    std::memcpy(block, "TAG", 3);
    const std::pair<const std::string *, std::pair<int32_t, int32_t>> fields[] = {
        {&tags.title, {3, 30}},
        {&tags.artist, {33, 30}},
        {&tags.album, {63, 30}},
        {&tags.year, {93, 4}},
        {&tags.comment, {97, 28}}};
    for (const auto &[text, at] : fields) {
        int32_t pos = at.first;
        // Cut at a character boundary and padded with zero bytes.
        StringToBuf(*text, buf, pos, at.second, 0);
    }
    uint8_t track = 0;
    std::string t = vx::tags::trim32(tags.track);
    int64_t n;
    if (!t.empty() && vx::parse_int64(t, n) && n <= 255) track = static_cast<uint8_t>(n & 0xFF);
    block[125] = 0;
    block[126] = track;
    std::string g = vx::tags::trim32(tags.genre);
    int gi = g.empty() ? -1 : vx::tags::genre_index(g);
    block[127] = gi < 0 ? 255 : static_cast<uint8_t>(gi);
}

bool TSimpleTag::savetofile(const std::string &path)
{
    int fd = -1;
    try {
        // The block is written in place, so hard links keep it; a symbolic link is followed to
        // the file it names; a read-only file is refused as every replacement refuses it.
        std::string file;
        struct stat rst {};
        bool exists = false;
        if (!vx::resolve_replaceable(path, true, file, rst, exists, nullptr))
            throw TTagError(vx::tags::open_error_text(path, errno));
        fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) throw TTagError(vx::tags::open_error_text(path, errno));
        struct stat st {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            throw TTagError(vx::tags::open_error_text(path, EINVAL));
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        if (size <= 200) throw TTagError(path + " <= 200 Bytes!");
        uint8_t last[128];
        if (vx::pread_full(fd, last, 128, static_cast<off_t>(size - 128)) != 128)
            throw TTagError("Stream read error");
        bool zero = true;
        for (uint8_t b : last) zero = zero && b == 0;
        uint64_t pos = (std::memcmp(last, "TAG", 3) == 0 || zero) ? size - 128 : size;
        uint8_t block[128];
        buildblock(block);
        if (!vx::pwrite_full(fd, block, 128, static_cast<off_t>(pos))) {
            int e = errno;
            // An appended block that did not fit is taken off again.
            if (pos == size && ftruncate(fd, static_cast<off_t>(size)) != 0) {
            }
            throw TTagError(std::string("Stream write error: ") + std::strerror(e));
        }
        if (::close(fd) != 0) {
            fd = -1;
            throw TTagError(std::string("Stream write error: ") + std::strerror(errno));
        }
        return true;
    } catch (const std::exception &e) {
        if (fd >= 0) ::close(fd);
        lasterror = std::string(e.what()) + " (savetofile)";
        return false;
    }
}
