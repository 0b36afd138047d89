/*
 * Helpers that convert between byte encodings and UTF-8, format numbers at a fixed width and test
 * paths on the file system. The three converters share pututf8, which writes one code point as one
 * to three UTF-8 bytes. latin1toutf8 and cp1252toutf8 turn one byte per character into UTF-8, and
 * utf8tolowbytes goes back by keeping the low byte of each decoded code point.
 */
#include "table/tablecommon.h"

#include <sys/stat.h>

namespace tbl {

std::string zeropad10(int64_t v)
{
    // Negative values and values with more than ten digits give all zeros, never a longer or
    // signed text; 42 gives "0000000042".
    if (v < 0 || v > 9999999999LL) return "0000000000";
    std::string s = std::to_string(v);
    return std::string(10 - s.size(), '0') + s;
}

static void pututf8(std::string &r, uint32_t cp)
{
    if (cp < 0x80) {
        r += static_cast<char>(cp);
    } else if (cp < 0x800) {
        r += static_cast<char>(0xC0 | (cp >> 6));
        r += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        r += static_cast<char>(0xE0 | (cp >> 12));
        r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        r += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string latin1toutf8(std::string_view bytes)
{
    std::string r;
    r.reserve(bytes.size());
    for (unsigned char c : bytes) pututf8(r, c);
    return r;
}

std::string utf8tolowbytes(std::string_view t)
{
    std::string r;
    r.reserve(t.size());
    for (size_t i = 0; i < t.size();) {
        unsigned char c = static_cast<unsigned char>(t[i]);
        uint32_t cp = c;
        size_t n = 1;
        if (c >= 0xC0 && c < 0xE0) n = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c < 0xF0) n = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c < 0xF8) n = 4, cp = c & 0x07;
        // A lead byte whose sequence would run past the end is copied as one byte; continuation
        // bytes are not checked. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        if (n > 1 && i + n <= t.size()) {
            for (size_t k = 1; k < n; ++k)
                cp = (cp << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
        } else {
            n = 1, cp = c;
        }
        r += static_cast<char>(cp & 0xFF);
        i += n;
    }
    return r;
}

std::string cp1252toutf8(std::string_view bytes)
{
    static const uint16_t hi[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    std::string r;
    r.reserve(bytes.size());
    // Only bytes 0x80 to 0x9F go through the table; every other byte maps to the same code point
    // as in Latin-1.
    for (unsigned char c : bytes) pututf8(r, (c >= 0x80 && c < 0xA0) ? hi[c - 0x80] : c);
    return r;
}

bool fileexists(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool direxists(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace tbl
