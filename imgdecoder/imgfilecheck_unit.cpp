/*
 * Checks, before decoding, that a PNG, JPEG, GIF or BMP file is whole in its structure, and for
 * progressive JPEG adds up the coefficient memory the decoder will need. imgcheckfile picks one
 * walker by the type text; an unknown type leaves the facts as constructed. Each walker reads
 * through FileBytes, which keeps one 64 KiB window of the file and gives -1 past the end or when a
 * read brings nothing. A cut file therefore ends its walk with false instead of reading on.
 */
#include "imgdecoder/imgfilecheck_unit.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/fdio.h"

namespace {

// Bounded positioned reads over the file, with a small window for byte-by-byte walks.
class FileBytes {
public:
    FileBytes(int fd, uint64_t size) : fd_(fd), size_(size), buf_(1 << 16) {}
    uint64_t size() const { return size_; }
    // Byte at pos, or -1 past the end or on a read error.
    int at(uint64_t pos)
    {
        if (pos >= size_) return -1;
        // A position outside the window reloads the window starting at pos, so a forward walk
        // reads each block once; any step backwards reloads as well.
        if (pos < start_ || pos >= start_ + len_) {
            start_ = pos;
            len_ = vx::pread_full(fd_, buf_.data(), buf_.size(), static_cast<off_t>(pos));
            if (len_ == 0) return -1;
        }
        return buf_[pos - start_];
    }
    // Written as n <= size - pos so that pos + n cannot overflow: with size 100, pos 90 and n 12,
    // 12 > 10 gives false.
    bool has(uint64_t pos, uint64_t n) const { return pos <= size_ && n <= size_ - pos; }
    // A missing byte (-1) masked with 0xFF reads as 0xFF, so a multi-byte field means something
    // only after has() has confirmed its bytes.
    uint32_t be16(uint64_t p) { return uint32_t(at(p) & 0xFF) << 8 | uint32_t(at(p + 1) & 0xFF); }
    uint32_t be32(uint64_t p) { return be16(p) << 16 | be16(p + 2); }
    uint32_t le16(uint64_t p) { return uint32_t(at(p) & 0xFF) | uint32_t(at(p + 1) & 0xFF) << 8; }
    uint32_t le32(uint64_t p) { return le16(p) | le16(p + 2) << 16; }
    bool starts(uint64_t p, const char *text)
    {
        for (size_t i = 0; text[i]; ++i)
            if (at(p + i) != static_cast<unsigned char>(text[i])) return false;
        return true;
    }

private:
    int fd_;
    uint64_t size_;
    std::vector<unsigned char> buf_;
    uint64_t start_ = 0, len_ = 0;
};

bool png_complete(FileBytes &f)
{
    if (!f.starts(0, "\x89PNG\r\n\x1A\n")) return false;
    uint64_t pos = 8;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte trailer, 12 + len bytes in
    // all: an IHDR of length 13 at 8 moves pos to 33.
    while (f.has(pos, 12)) {
        const uint64_t len = f.be32(pos);
        // Even IEND, with length 0, must have all of its 12 bytes inside the file.
        if (len > 0x7FFFFFFF || !f.has(pos + 12, len)) return false;
        if (f.starts(pos + 4, "IEND")) return true;
        pos += 12 + len;
    }
    return false;
}

// Walks the markers; entropy-coded data after a start of scan is passed over up to the next
// marker (0xFF followed by neither 0x00 nor a restart marker).
bool jpeg_complete(FileBytes &f, uint64_t &coefbytes)
{
    coefbytes = 0;
    if (f.at(0) != 0xFF || f.at(1) != 0xD8) return false;
    uint64_t pos = 2;
    for (;;) {
        if (f.at(pos) != 0xFF) return false;
        while (f.at(pos + 1) == 0xFF) ++pos;
        const int m = f.at(pos + 1);
        if (m < 0) return false;
        if (m == 0xD9) return true;
        // These markers carry no length field: only the two marker bytes are passed.
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (!f.has(pos + 2, 2)) return false;
        const uint64_t len = f.be16(pos + 2);
        if (len < 2 || !f.has(pos + 2, len)) return false;
        const bool progressive = m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE;
        // Frame header: height at pos+5, width at pos+7, component count at pos+9, then three
        // bytes per component with the sampling factors in the second of them.
        if (progressive && len >= 8) {
            // Coefficients of every component for the whole picture: 64 values of 2 bytes per
            // 8x8 block, blocks counted in whole units of the component's sampling.
            const uint64_t h = f.be16(pos + 5), w = f.be16(pos + 7);
            const int n = f.at(pos + 9);
            int hmax = 1, vmax = 1;
            // 10 + 3c < len keeps the whole three-byte entry of component c inside the segment.
            for (int c = 0; c < n && 10 + 3 * uint64_t(c) < len; ++c) {
                const int s = f.at(pos + 11 + 3 * uint64_t(c));
                hmax = std::max(hmax, (s >> 4) & 15);
                vmax = std::max(vmax, s & 15);
            }
            for (int c = 0; c < n && 10 + 3 * uint64_t(c) < len; ++c) {
                const int s = f.at(pos + 11 + 3 * uint64_t(c));
                const uint64_t hs = std::max(1, (s >> 4) & 15), vs = std::max(1, s & 15);
                // Example: 100x75 with hmax = vmax = 2; a component with hs = vs = 2 gives bw =
                // 215/16 + 2 = 15 and bh = 165/16 + 2 = 12, so 180 blocks and 23040 bytes. A
                // component with hs = vs = 1 gives 8 x 6 blocks and 6144 bytes.
                const uint64_t bw = (w * hs + 8 * hmax - 1) / (8 * hmax) + hs;
                const uint64_t bh = (h * vs + 8 * vmax - 1) / (8 * vmax) + vs;
                coefbytes += bw * bh * 128;
            }
        }
        pos += 2 + len;
        // Only a start of scan (0xDA) is followed by entropy-coded data.
        if (m != 0xDA) continue;
        for (;;) {
            int b = f.at(pos);
            if (b < 0) return false;
            if (b == 0xFF) {
                int next = f.at(pos + 1);
                if (next < 0) return false;
                // Any other code after 0xFF is the next marker; pos stays on that 0xFF for the
                // outer loop.
                if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7) && next != 0xFF) break;
                // With 0xFF 0xFF only one byte is passed, so the second 0xFF is examined again as
                // a possible marker start.
                pos += next == 0xFF ? 1 : 2;
                continue;
            }
            ++pos;
        }
    }
}

// Data sub-blocks from pos up to and including their terminator; false when cut.
bool gif_skip_blocks(FileBytes &f, uint64_t &pos)
{
    for (;;) {
        int n = f.at(pos);
        if (n < 0) return false;
        // A sub-block is one length byte and that many data bytes; the zero-length block ends the
        // run.
        pos += 1 + static_cast<uint64_t>(n);
        if (n == 0) return true;
    }
}

bool gif_complete(FileBytes &f)
{
    if (!f.starts(0, "GIF87a") && !f.starts(0, "GIF89a")) return false;
    int flags = f.at(10);
    if (flags < 0) return false;
    // The 6-byte signature and the 7-byte screen descriptor end at 13; a global colour table
    // follows when bit 0x80 is set, 3 << (k + 1) bytes for k = flags & 7, e.g. 768 for k = 7.
    uint64_t pos = 13 + ((flags & 0x80) ? 3u << ((flags & 7) + 1) : 0);
    for (;;) {
        const int b = f.at(pos);
        if (b == 0x21) {
            // The introducer and the label byte come before the extension's sub-blocks.
            pos += 2;
            if (!gif_skip_blocks(f, pos)) return false;
        } else if (b == 0x2C) {
            const int iflags = f.at(pos + 9);
            if (iflags < 0) return false;
            // The 10-byte image descriptor, an optional local colour table sized like the global
            // one, and one code-size byte come before the data sub-blocks.
            pos += 10 + ((iflags & 0x80) ? 3u << ((iflags & 7) + 1) : 0) + 1;
            // The first picture is what the decoder gives: its data must be whole.
            return gif_skip_blocks(f, pos);
        } else {
            // A trailer or any other byte before the first image means no picture.
            return false;
        }
    }
}

bool bmp_complete(FileBytes &f)
{
    if (!f.starts(0, "BM") || !f.has(0, 26)) return false;
    const uint64_t offbits = f.le32(10), dib = f.le32(14);
    int64_t w, h;
    uint32_t bpp, compression = 0;
    // A 12-byte header holds 16-bit width, height and bit count; a header of 40 bytes or more
    // holds signed 32-bit sizes and the compression field, which has(0, 34) ensures is inside the
    // file.
    if (dib == 12) {
        w = f.le16(18);
        h = f.le16(20);
        bpp = f.le16(24);
    } else if (dib >= 40 && f.has(0, 34)) {
        w = static_cast<int32_t>(f.le32(18));
        h = static_cast<int32_t>(f.le32(22));
        bpp = f.le16(28);
        compression = f.le32(30);
    } else {
        return false;
    }
    // Run-length and embedded formats have no fixed size: their decoder judges them.
    if (compression != 0 && compression != 3 && compression != 6) return true;
    if (w <= 0 || h == 0 || bpp == 0 || bpp > 32) return false;
    // Rows are padded to 4 bytes: width 3 at 24 bits is 72 bits, (72 + 31) / 32 * 4 = 12 bytes. A
    // negative height marks rows stored top-down, so its magnitude is the row count.
    const uint64_t rowbytes = ((uint64_t(w) * bpp + 31) / 32) * 4;
    const uint64_t rows = static_cast<uint64_t>(h < 0 ? -h : h);
    return f.has(offbits, rowbytes * rows);
}

}  // namespace

RImageFileFacts imgcheckfile(int fd, uint64_t size, const std::string &type)
{
    RImageFileFacts r;
    FileBytes f(fd, size);
    // Only the JPEG walker also fills decoderbytes; the other types leave it at its initial value.
    if (type == "png") r.complete = png_complete(f);
    else if (type == "jpeg") r.complete = jpeg_complete(f, r.decoderbytes);
    else if (type == "gif") r.complete = gif_complete(f);
    else if (type == "bmp") r.complete = bmp_complete(f);
    return r;
}
