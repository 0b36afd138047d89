/*
 * Turns a picture into a fingerprint. Decode runs the external decoder program on the file, and
 * the program's output must be a 24-bit uncompressed BMP with one side of afpimagesaize pixels.
 * CreateAfp checks that BMP and fills values1 with grey levels and values2 with each pixel's
 * difference to its left neighbour. Normalize then rescales both planes by the grey plane's sum,
 * and SetValidByStructure marks the fingerprint valid only when the difference plane carries
 * enough structure. Every failing step returns false with a text in error, and Decode resets valid
 * to 0 first.
 */
#include "duplicates/engine/afpdecoder_img_unit.h"

#include <sys/stat.h>

#include <cmath>

#include "core/os_api_unit.h"

namespace {

// Reads four bytes at at as an unsigned little-endian number, the byte order of BMP header fields;
// the caller keeps at + 3 inside b.
uint32_t le32(const std::string &b, size_t at)
{
    return static_cast<uint8_t>(b[at]) |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

uint16_t le16(const std::string &b, size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1])
                                                                   << 8);
}

// std::nearbyint in the default rounding mode sends halves to the even neighbour, e.g. 2.5 to 2
// and 3.5 to 4.
int32_t round_even(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

bool TAFPDecoder_img::Decode(const std::string &path, RAFP &r, std::string &error)
{
    error.clear();
    // Reset first so that every early return leaves an invalid fingerprint.
    r.valid = 0;
    if (imgdecoderdir.empty()) return false;
    std::string program = imgdecoderdir;
    if (program.back() != '/') program += '/';
    program += "vendroliximgdecoder";
    struct stat st {};
    // A missing entry or one that is not a regular file ends here with the not-found text, its %s
    // replaced by the program name.
    if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::string msg = rsdecodernotfound.str();
        size_t at = msg.find("%s");
        if (at != std::string::npos) msg.replace(at, 2, "vendroliximgdecoder");
        error = msg;
        return false;
    }
    std::string out, err;
    // The path travels as one argument, whatever characters it holds.
    if (!runprocesstostreams({program, path, std::to_string(afpimagesaize), "pipe:1"}, out, err,
                             60000)) {
        // A failed run reports the process's error stream through afperrorlines.
        error = afperrorlines(err);
        return false;
    }
    if (out.empty()) {
        error = "decoderoutputstream error (empty)";
        return false;
    }
    return CreateAfp(out, r, error);
}

bool TAFPDecoder_img::CreateAfp(const std::string &bmp, RAFP &r, std::string &error)
{
    auto fail = [&](const char *why) {
        error = std::string("CreateAfp(img): ") + why;
        return false;
    };
    // Larger outputs are refused before copying; smaller ones are padded with zeros to buffersize,
    // so the fixed header offsets below can be read without a length check.
    if (bmp.size() > static_cast<size_t>(buffersize)) return fail("BMP>Buffersize");
    // The buffer is zero-filled: header fields read past a short output read as 0.
    std::string b(buffersize, '\0');
    b.replace(0, bmp.size(), bmp);
    if (b[0] != 'B' || b[1] != 'M') return fail("BMP Header");
    // Offsets 10, 14, 18, 22, 28 and 30 are the BMP pixel-data offset, info header size, width,
    // height, bits per pixel and compression; only the plain 54-byte header layout is accepted.
    if (le32(b, 10) != 54) return fail("BMP Header (offset)");
    if (le32(b, 14) != 40) return fail("BMP Header (infoblocksize)");
    const int32_t w = static_cast<int32_t>(le32(b, 18)), h = static_cast<int32_t>(le32(b, 22));
    if (w <= 0 || h <= 0) return fail("BMP Header (h/w=0)");
    // Only one side has to equal afpimagesaize; the other may be any positive length.
    if (w != afpimagesaize && h != afpimagesaize) return fail("BMP Header (h/w<>afpimagesaize)");
    if (le16(b, 28) != 24) return fail("BMP Header (pixelformat)");
    if (le32(b, 30) != 0) return fail("BMP Header (compression)");
    const int64_t rowbytes = 3 * static_cast<int64_t>(w);
    // Each BMP row is padded to a multiple of 4 bytes: for w = 15, rowbytes is 45 and padding 3,
    // so a 15-row picture needs 54 + 48 * 15 = 774 bytes of real output.
    const int64_t padding = rowbytes % 4 == 0 ? 0 : 4 - rowbytes % 4;
    if (54 + (rowbytes + padding) * h > static_cast<int64_t>(bmp.size()))
        return fail("BMP>Buffersize");
    const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
    r.values1.assign(count, 0);
    r.values2.assign(count, 0);
    size_t pos = 54;
    for (int32_t row = 0; row < h; ++row) {
        int32_t left = 0;
        for (int32_t x = 0; x < w; ++x, pos += 3) {
            const int32_t blue = static_cast<uint8_t>(b[pos]);
            const int32_t green = static_cast<uint8_t>(b[pos + 1]);
            const int32_t red = static_cast<uint8_t>(b[pos + 2]);
            // Weighted luminance of the pixel; BMP stores each pixel as blue, green, red.
            const int32_t grey = round_even(0.3 * red + 0.59 * green + 0.11 * blue);
            int32_t diff = 0;
            if (x > 0) {
                const int32_t t = grey + 128 - left;
                // The first pixel of a row has no left neighbour and keeps 0; otherwise the
                // difference is shifted by 128 so that equal neighbours give 128, and a result
                // outside 0..255 becomes 255.
                diff = (t >= 0 && t <= 255) ? t : 255;
            }
            left = grey;
            // BMP rows run bottom-up, so the first row read fills the last row of the planes.
            const size_t index = static_cast<size_t>(h - 1 - row) * w + x;
            // Scales 0..255 down to 0..127 by integer division: 255 gives 127, 128 gives 63.
            r.values1[index] = static_cast<uint8_t>(grey * 127 / 255);
            r.values2[index] = static_cast<uint8_t>(diff * 127 / 255);
        }
        pos += static_cast<size_t>(padding);
    }
    Normalize(r);
    SetValidByStructure(r);
    return true;
}

void TAFPDecoder_img::Normalize(RAFP &r)
{
    int64_t s = 0;
    for (uint8_t v : r.values1) s += v;
    // An all-black grey plane (sum 0) is left unscaled.
    if (s <= 0) return;
    for (RAFPValArray *p : {&r.values1, &r.values2}) {
        if (p->empty()) continue;
        // m is twice the grey sum divided by one less than the plane size, rounded; for 225 values
        // summing to 4480 that is 2 * 20 = 40, so a value of 20 becomes 63.5, rounded to 64, and
        // any value from 40 up is capped at 127.
        const int64_t m = 2 * static_cast<int64_t>(
                                  std::nearbyint(static_cast<double>(s) / (p->size() - 1.0)));
        for (auto &v : *p) {
            // m is 0 only when the rounded quotient is 0; then the whole plane becomes 0.
            if (m == 0) {
                v = 0;
                continue;
            }
            const int64_t nv = static_cast<int64_t>(
                std::nearbyint(static_cast<double>(v) / static_cast<double>(m) * 127));
            v = static_cast<uint8_t>(std::min<int64_t>(nv, 127));
        }
    }
}

void TAFPDecoder_img::SetValidByStructure(RAFP &r)
{
    if (r.values1.empty() || r.values2.empty()) return;
    int64_t sum = 0;
    for (uint8_t v : r.values2) sum += v;
    // After normalisation each value is at most 127; a 225-value plane needs an average above
    // about 4.4 to pass.
    r.valid = sum > 1000 ? 1 : 0;
}
