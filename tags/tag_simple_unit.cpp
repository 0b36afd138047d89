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
#include "platform/termination.h"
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

// The bytes of an open file, for the container check.
class FdSource : public vx::tags::ByteSource {
public:
    FdSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t size() const override { return size_; }
    int64_t read_at(uint64_t off, uint8_t *dst, uint64_t n) override
    {
        if (off >= size_) return 0;
        n = std::min<uint64_t>(n, size_ - off);
        return static_cast<int64_t>(vx::pread_full(fd_, dst, n, static_cast<off_t>(off)));
    }

private:
    int fd_;
    uint64_t size_;
};

}  // namespace

void TSimpleTag::supportedtags(const std::string &path, bool &readable, bool &writable)
{
    readable = writable = in_simple_lists(path);
}

void TSimpleTag::supportedtagsforkind(RTagtyp kind, bool &readable, bool &writable)
{
    readable = writable = kind == tt_id3v1;
}

void TSimpleTag::clear()
{
    lasterror.clear();
    tags = RSimpleTags{};
    tagtyp = tt_unsupported;
    tagversion = 0;
    tagsize = 0;
    tagpresent = false;
    blockread = false;
    readfailed = false;
    readtags = RSimpleTags{};
}

bool TSimpleTag::readfromfile(const std::string &path)
{
    lasterror.clear();
    clear();
    readprint.clear();
    if (!exists(path)) {
        lasterror = path + " " + rsfilenotfound.str();
        readfailed = true;
        return false;
    }
    if (in_simple_lists(path) && !loadfromfileid3v1(path)) {
        readfailed = true;
        return false;
    }
    return true;
}

bool TSimpleTag::writetofile(const std::string &path)
{
    RSimpleSave save;
    return preparesave(path, save) && commitsave(save);
}

bool TSimpleTag::carriedby(const std::string &path)
{
    if (in_simple_lists(path)) return true;
    lasterror = "the format of this file carries no ID3v1 tag: " + path;
    return false;
}

bool TSimpleTag::preparesave(const std::string &path, RSimpleSave &save)
{
    lasterror.clear();
    if (!exists(path)) {
        lasterror = path + " " + rsfilenotfound.str();
        return false;
    }
    clearreadonly(path);
    if (!carriedby(path)) return false;
    try {
        if (readfailed) throw TTagError("the tag could not be read; it is not written back");
        // The block is written in place, so hard links keep it; a symbolic link is followed to
        // the file it names; a read-only file is refused as every replacement refuses it.
        std::string file;
        struct stat rst {};
        bool found = false;
        if (!vx::resolve_replaceable(path, true, file, rst, found, nullptr))
            throw TTagError(vx::tags::open_error_text(path, errno));
        save.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (save.fd < 0) throw TTagError(vx::tags::open_error_text(path, errno));
        struct stat st {};
        if (fstat(save.fd, &st) != 0 || !S_ISREG(st.st_mode))
            throw TTagError(vx::tags::open_error_text(path, EINVAL));
        std::string err;
        if (!vx::capture_identity(path, save.fd, save.identity, &err)) throw TTagError(err);
        save.path = path;
        save.file = file;
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        if (size <= 200) throw TTagError(path + " <= 200 Bytes!");
        uint8_t last[128];
        if (vx::pread_full(save.fd, last, 128, static_cast<off_t>(size - 128)) != 128)
            throw TTagError("Stream read error");
        bool zero = true;
        for (uint8_t b : last) zero = zero && b == 0;
        std::memcpy(save.last, last, 128);
        save.size = size;
        save.pos = (std::memcmp(last, "TAG", 3) == 0 || zero) ? size - 128 : size;
        save.expect = readprint.of(save.identity, path, false) ? readprint : RTagPrint{};
        // Whatever the file is named, a FLAC, Ogg, RIFF, MIDI, ASF or MP4 stream gets no ID3v1
        // block: other readers would take it for part of the stream.
        FdSource source(save.fd, size);
        std::string container = vx::tags::containerat(source, vx::tags::afterid3v2(source));
        if (container != "" && container != "AIFF")
            throw TTagError("the file holds " + container +
                            " data; no ID3v1 tag is written into it: " + path);
        buildblock(save.block);
        return true;
    } catch (const std::exception &e) {
        if (save.fd >= 0) ::close(save.fd);
        save.fd = -1;
        lasterror = std::string(e.what()) + " (savetofile)";
        return false;
    }
}

namespace {

// Whether the file open at `fd` holds `bytes` (128 of them) at `at`.
bool holds(int fd, off_t at, const uint8_t *bytes)
{
    uint8_t now[128];
    return vx::pread_full(fd, now, 128, at) == 128 && std::memcmp(now, bytes, 128) == 0;
}

}  // namespace

bool TSimpleTag::commitsave(RSimpleSave &save)
{
    lasterror.clear();
    save.restored = vx::FileIdentity{};
    try {
        if (save.fd < 0) throw TTagError("no ID3v1 write was prepared");
        // The block goes at an offset taken from the file as it was read.
        std::string err;
        if (!vx::check_identity(save.path, save.identity, &err)) {
            save.changed = errno == ESTALE;
            throw TTagError(err + "; nothing was written");
        }
        // Read as well: the block read is compared through this open, which is the file
        // written (on overlayfs the held open may still show the lower layer's bytes), and the
        // old block is at hand should its overwrite fail. A file the writer may only write is
        // written without them where nothing is to be compared.
        bool readable = true;
        int out = ::open(save.file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (out < 0 && errno == EACCES && !save.expect.known) {
            readable = false;
            out = ::open(save.file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        }
        if (out < 0) throw TTagError(vx::tags::open_error_text(save.path, errno));
        vx::UniqueFd outfd(out);
        // On overlayfs this open copies a lower layer's file up: it must be the held file.
        struct stat base {};
        if (!vx::opened_as_read(save.fd, out, save.path, save.identity, &err, &base)) {
            save.changed = errno == ESTALE;
            throw TTagError(err + "; nothing was written");
        }
        if (vx::atomicwrite_internal::beforeroom) vx::atomicwrite_internal::beforeroom(save.file);
        const off_t size = static_cast<off_t>(save.size), at = static_cast<off_t>(save.pos);
        const bool append = at == size;
        auto writeerror = [&](int e) {
            return TTagError(std::string("Stream write error: ") + std::strerror(e));
        };
        auto changed = [&](const std::string &how) {
            save.changed = true;
            return TTagError(save.path + " changed since it was read: " + how +
                             "; nothing was written");
        };
        // An appended block is not given room beforehand: a reservation would move the file's
        // times, which then could not show another program's change made meanwhile. The append
        // touches no old byte, and one that finds no room is taken off again below.
        uint8_t old[128] = {};
        const bool haveold = !append && readable && vx::pread_full(out, old, 128, at) == 128;
        vx::WholeStep step;
        // The last look right before the write, through the same open: the tag bytes read, the
        // bytes the block goes over as they were when it was built, and no change of the file
        // since it was read (another program's append shows in the size).
        if (save.expect.known && !save.expect.matches(out, save.path, &err, size)) {
            save.changed = errno == ESTALE;
            throw TTagError(err + "; nothing was written");
        }
        if (!append && readable && (!haveold || std::memcmp(old, save.last, 128) != 0))
            throw changed("another program changed its ID3v1 block");
        struct stat now {};
        if (!vx::fresh_stat(out, "", AT_EMPTY_PATH, now) || now.st_dev != base.st_dev ||
            now.st_ino != base.st_ino || now.st_size != base.st_size ||
            (now.st_mode & 07777) != (base.st_mode & 07777) ||
            now.st_mtim.tv_sec != base.st_mtim.tv_sec ||
            now.st_mtim.tv_nsec != base.st_mtim.tv_nsec ||
            (!save.identity.ctimeopen && (now.st_ctim.tv_sec != base.st_ctim.tv_sec ||
                                          now.st_ctim.tv_nsec != base.st_ctim.tv_nsec)))
            throw changed("another program changed it while it was written");
        if (!vx::pwrite_full(out, save.block, 128, at) || ::fsync(out) != 0) {
            const int e = errno;
            // An appended block that did not fit is taken off again; an overwritten one gets
            // its old bytes back. The file, its last bytes compared, is then given back with
            // its modification time as read where that can be set.
            bool restored = false;
            if (append) restored = ::ftruncate(out, size) == 0 && ::fsync(out) == 0;
            else if (haveold) restored = vx::pwrite_full(out, old, 128, at) && ::fsync(out) == 0;
            if (restored) {
                const struct timespec times[2] = {{0, UTIME_OMIT}, save.identity.mtime};
                if (vx::atomicwrite_internal::futimenscall(out, times) == 0) ::fsync(out);
                vx::FileIdentity back;
                if (readable && holds(out, size - 128, save.last) &&
                    vx::capture_identity(save.path, -1, back, nullptr) &&
                    back.dev == save.identity.dev && back.ino == save.identity.ino &&
                    back.size == size && back.mode == save.identity.mode &&
                    back.link == save.identity.link)
                    save.restored = back;
                throw TTagError(std::string("Stream write error: ") + std::strerror(e) +
                                "; nothing was written");
            }
            throw writeerror(e);
        }
        if (::close(outfd.release()) != 0) throw writeerror(errno);
        // Taken after the close (a network file system may set the times when the data
        // arrives), from the held open, which is the file written.
        if (!vx::capture_identity(save.path, save.fd, save.written, nullptr))
            save.written = vx::FileIdentity{};
        readprint.restart(save.written, save.path);
        // The block is the file's last 128 bytes now, written over the old ones or after them.
        readprint.add("ID3v1 block", 128, ByteView(save.block, 128), true);
        ::close(save.fd);
        save.fd = -1;
        return true;
    } catch (const std::exception &e) {
        lasterror = std::string(e.what()) + " (savetofile)";
        return false;
    }
}

RSimpleSave::~RSimpleSave()
{
    if (fd >= 0) ::close(fd);
}

bool TSimpleTag::removetags(const std::string &path)
{
    clear();
    // Nothing to remove from a format that carries no block: no error either.
    if (!in_simple_lists(path) && exists(path)) return false;
    return writetofile(path);
}

void TSimpleTag::parseblock(ByteView b)
{
    tagpresent = true;
    const bool v10 = b.u8(125) != 0;
    tags.title = field(b, 3, 30);
    tags.artist = field(b, 33, 30);
    tags.album = field(b, 63, 30);
    tags.year = field(b, 93, 4);
    tags.comment = field(b, 97, v10 ? 30 : 28);
    // ID3v1.1 keeps track 0 for a block without track: bytes 125 and 126 both 0.
    tags.track = v10 || b.u8(126) == 0 ? std::string() : std::to_string(b.u8(126));
    uint8_t g = b.u8(127);
    tags.genre = g <= 147 ? genreslisttype[g] : "";
    blockread = b.size() == 128;
    if (blockread) std::memcpy(readblock, b.data(), 128);
    readtags = tags;
}

bool TSimpleTag::loadfromfileid3v1(const std::string &path)
{
    tagtyp = tt_id3v1;
    tagversion = 1;
    tagsize = 128;
    tagpresent = false;
    readprint.clear();
    try {
        vx::tags::TagFile f;
        if (!f.open(path)) throw TTagError(f.error());
        if (f.size() <= 200) throw TTagError(path + " <= 200 Bytes!");
        uint8_t block[128];
        if (!f.read_exact(f.size() - 128, block, 128)) throw TTagError(f.error());
        readprint.begin(f.fd(), path);
        readprint.add("ID3v1 block", 128, ByteView(block, 128), true);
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

namespace {

// A field still holds what was read: as read, trimmed, or as a display without control
// characters shows it.
bool same_field(const std::string &now, const std::string &read)
{
    const std::string n = vx::tags::trim32(now);
    return now == read || n == read || n == stripcontrolchars(read, false);
}

}  // namespace

void TSimpleTag::buildblock(uint8_t block[128]) const
{
    // Start from the block as read, so that every unchanged field keeps its bytes.
    if (blockread) std::memcpy(block, readblock, 128);
    else std::memset(block, 0, 128);
    std::memcpy(block, "TAG", 3);
    const bool trackkept = blockread && same_field(tags.track, readtags.track);
    // An ID3v1.0 block stays one while its (missing) track is not set.
    const bool v10 = trackkept && readblock[125] != 0;
    const struct {
        const std::string *text, *read;
        int pos, width;
    } fields[] = {{&tags.title, &readtags.title, 3, 30},
                  {&tags.artist, &readtags.artist, 33, 30},
                  {&tags.album, &readtags.album, 63, 30},
                  {&tags.year, &readtags.year, 93, 4},
                  {&tags.comment, &readtags.comment, 97, v10 ? 30 : 28}};
    // An ID3v1.0 comment that must make room for a track is written anew in 28 bytes.
    const bool tov11 = blockread && !v10 && readblock[125] != 0;
    for (const auto &f : fields) {
        if (blockread && same_field(*f.text, *f.read) && !(tov11 && f.pos == 97)) continue;
        // ISO-8859-1, one byte a character: cut at the width, padded with zero bytes.
        const std::string l = vx::tags::utf8_to_latin1(*f.text);
        std::memset(block + f.pos, 0, static_cast<size_t>(f.width));
        std::memcpy(block + f.pos, l.data(), std::min<size_t>(l.size(), size_t(f.width)));
    }
    if (!trackkept) {
        uint8_t track = 0;
        std::string t = vx::tags::trim32(tags.track);
        int64_t n;
        // "n/total", the usual form of an ID3v2 track, gives n.
        const size_t slash = t.find('/');
        if (slash != std::string::npos && slash > 0 && t.find_first_not_of("0123456789") == slash)
            t.resize(slash);
        if (!t.empty() && vx::parse_int64(t, n) && n <= 255) track = static_cast<uint8_t>(n & 0xFF);
        block[125] = 0;
        block[126] = track;
    }
    if (!(blockread && same_field(tags.genre, readtags.genre))) {
        std::string g = vx::tags::trim32(tags.genre);
        int gi = g.empty() ? -1 : vx::tags::genre_index(g);
        block[127] = gi < 0 ? 255 : static_cast<uint8_t>(gi);
    }
}

bool TSimpleTag::savetofile(const std::string &path) { return writetofile(path); }
