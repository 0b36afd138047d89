/*
 * Records which file a tag read came from and an XXH3-128 hash of each byte range the reader took,
 * then rechecks those ranges before a save. begin takes the identity from fstat, and add or
 * addcontent append hashed ranges. follow and restart move the print onto the file the program
 * itself wrote, and `of` decides whether a print speaks for a given file. matches re-reads and
 * compares the ranges, and uncovered reports what several prints leave unhashed.
 */
#include "tags/tag_print_unit.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fdio.h"

void RTagPrint::begin(int fd, const std::string &file)
{
    // The old print is dropped first, so when fstat fails the print stays unknown and add later
    // stores nothing.
    clear();
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return;
    known = true;
    path = file;
    dev = st.st_dev;
    ino = st.st_ino;
    size = st.st_size;
    mtime = st.st_mtim;
    // Keeps the permission, set-id and sticky bits and masks off the file type bits.
    mode = st.st_mode & 07777;
}

void RTagPrint::add(const char *what, uint64_t offset, vx::tags::ByteView bytes, bool fromend)
{
    if (!known) return;
    const XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
    ranges.push_back({what, fromend, offset, bytes.size(), h.low64, h.high64});
}

void RTagPrint::addcontent(const char *what, uint64_t offset, vx::tags::ByteView bytes)
{
    add(what, offset, bytes);
    // Marks the range just stored as content, so a mismatch is reported as a content change
    // instead of a tag change.
    if (!ranges.empty()) ranges.back().tag = false;
}

std::vector<std::pair<uint64_t, uint64_t>> RTagPrint::uncovered(
    const std::vector<const RTagPrint *> &prints, uint64_t size)
{
    std::vector<std::pair<uint64_t, uint64_t>> covered;  // [from, to)
    for (const RTagPrint *p : prints)
        for (const Range &r : p->ranges) {
            // A range starting at or past the end is skipped; one counted from the end may start
            // exactly at 0 (offset equal to size) but never before it.
            if (r.fromend ? r.offset > size : r.offset >= size) continue;
            const uint64_t from = r.fromend ? size - r.offset : r.offset;
            // The end is clipped to size. For example, size 1000 with a range of 128 bytes counted
            // from the end gives [872,1000).
            covered.emplace_back(from, from + std::min(r.length, size - from));
        }
    std::sort(covered.begin(), covered.end());
    std::vector<std::pair<uint64_t, uint64_t>> gaps;
    uint64_t at = 0;
    for (const auto &[from, to] : covered) {
        // Ranges are sorted by start and `at` is the furthest end seen so far, so overlaps merge.
        // With [0,100) and [872,1000) in a file of 1000 bytes, the one gap is (100, 772).
        if (from > at) gaps.emplace_back(at, from - at);
        at = std::max(at, to);
    }
    if (at < size) gaps.emplace_back(at, size - at);
    return gaps;
}

void RTagPrint::follow(const vx::FileIdentity &id)
{
    // An unknown identity drops the whole print, ranges too; otherwise the path and ranges stay
    // and only the identity moves.
    if (!known || !id.known) {
        clear();
        return;
    }
    dev = id.dev;
    ino = id.ino;
    size = id.size;
    mtime = id.mtime;
    mode = id.mode;
}

void RTagPrint::restart(const vx::FileIdentity &id, const std::string &file)
{
    clear();
    known = id.known;
    path = file;
    follow(id);
}

bool RTagPrint::of(const vx::FileIdentity &id, const std::string &file, bool renamed) const
{
    if (!known) return false;
    if (!path.empty() && file == path) return true;
    if (!id.known || id.dev != dev) return false;
    if (id.ino == ino) return true;
    if (!renamed || id.size != size || id.mtime.tv_sec != mtime.tv_sec ||
        id.mtime.tv_nsec != mtime.tv_nsec || id.mode != mode)
        return false;
    // The file read is not where it was read any more (renamed away): a file that still is,
    // read and saved into another of the same size and time (a copy), is another file.
    struct stat st {};
    // True when the read path is gone or now names another file; if it still names the file read,
    // the file of `id` is a copy and is not compared.
    return ::stat(path.c_str(), &st) != 0 || st.st_dev != dev || st.st_ino != ino;
}

bool RTagPrint::matches(int fd, const std::string &path, std::string *error, off_t size) const
{
    struct stat st {};
    if (size >= 0) st.st_size = size;
    else if (::fstat(fd, &st) != 0) {
        const int e = errno;
        if (error) *error = "cannot read " + path + ": " + std::strerror(e);
        // errno is put back after the message is built, because the string and strerror calls may
        // change it.
        errno = e;
        return false;
    }
    const uint64_t filesize = static_cast<uint64_t>(st.st_size);
    std::vector<uint8_t> buf;
    for (const Range &r : ranges) {
        // A range that no longer fits in the file counts as changed without any read. For example,
        // the 128 bytes counted from the end of a 5000-byte file are read at 4872.
        bool same = r.fromend ? r.offset <= filesize : r.offset + r.length <= filesize;
        if (same) {
            const uint64_t at = r.fromend ? filesize - r.offset : r.offset;
            XXH3_state_t state;
            XXH3_128bits_reset(&state);
            // Hashing streams through a buffer of at most 1 MiB, so a large content range never
            // needs its whole length in memory.
            buf.resize(static_cast<size_t>(std::min<uint64_t>(r.length, 1 << 20)));
            for (uint64_t done = 0; done < r.length;) {
                const size_t want = static_cast<size_t>(
                    std::min<uint64_t>(buf.size(), r.length - done));
                // errno is cleared so that a short read at end of file (errno still 0) can be told
                // apart from a read error.
                errno = 0;
                const size_t n = vx::pread_full(fd, buf.data(), want,
                                                static_cast<off_t>(at + done));
                if (n < want && errno != 0) {
                    const int e = errno;
                    if (error) *error = "cannot read " + path + ": " + std::strerror(e);
                    errno = e;
                    return false;
                }
                if (n < want) {
                    same = false;
                    break;
                }
                XXH3_128bits_update(&state, buf.data(), n);
                done += n;
            }
            const XXH128_hash_t h = XXH3_128bits_digest(&state);
            same = same && h.low64 == r.low && h.high64 == r.high;
        }
        if (!same) {
            if (error)
                *error = path + " changed since it was read: another program changed its " +
                         (r.tag ? "tags (" : "content (") + r.what + ")";
            // ESTALE marks a mismatch, while the read failures above keep the read's own errno.
            errno = ESTALE;
            return false;
        }
    }
    return true;
}
