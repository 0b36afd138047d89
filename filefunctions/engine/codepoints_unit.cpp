/*
 * Turns byte strings into code points and back without losing any byte, trims, and case-folds per
 * character. to_codepoints decodes UTF-8 and keeps each byte it cannot decode as an escape code
 * point, which to_utf8 writes back unchanged. upper and lower pass each code point alone through
 * the program's byte-string folds.
 */
#include "filefunctions/engine/codepoints_unit.h"

#include "core/stringutil_unit.h"

namespace vx::ff {

namespace {
// Only bytes 0x80..0xFF are ever escaped, because ASCII is pushed directly, so escapes lie in
// U+DC80..U+DCFF.
constexpr char32_t kescape = 0xDC80;  // U+DC80 + byte: a byte outside valid UTF-8
}  // namespace

std::u32string to_codepoints(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = 0;
        char32_t cp = 0, min = 0;
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        // Continuation bytes, 0xC0, 0xC1 and 0xF5..0xFF leave n at 0 and are escaped as single
        // bytes.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
            min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
            min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
            min = 0x10000;
        }
        // Requires n more bytes after the lead byte: with two bytes left and n = 2, the check 2 <
        // 2 fails and the lead byte is escaped.
        bool ok = n > 0 && n < s.size() - i;
        for (size_t k = 1; ok && k <= n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (d & 0x3F);
        }
        // Rejects overlong forms (E0 80 80 yields 0 < 0x800) and surrogates, so a decoded
        // character never matches an escape.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.push_back(cp);
            i += n + 1;
        } else {
            // Only the lead byte is consumed; its followers are examined again as lead bytes.
            out.push_back(kescape + c);
            ++i;
        }
    }
    return out;
}

std::string to_utf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) {
        // Tested before the ranges below, since escapes would otherwise be written as three-byte
        // surrogate sequences.
        if (cp >= kescape + 0x80 && cp <= kescape + 0xFF) {
            out.push_back(static_cast<char>(cp - kescape));
        } else if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u32string trim32(std::u32string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && s[b] <= 32) ++b;
    while (e > b && s[e - 1] <= 32) --e;
    return std::u32string(s.substr(b, e - b));
}

namespace {
// One code point through the program's fold; escaped bytes and all other characters stay.
std::u32string fold(std::u32string_view s, std::string (*f)(std::string_view))
{
    std::u32string out(s);
    for (char32_t &cp : out) {
        if (cp >= kescape + 0x80 && cp <= kescape + 0xFF) continue;
        std::u32string one = to_codepoints(f(to_utf8(std::u32string_view(&cp, 1))));
        // A fold giving zero or several code points keeps the original, so the length never
        // changes.
        if (one.size() == 1) cp = one[0];
    }
    return out;
}
}  // namespace

std::u32string upper(std::u32string_view s) { return fold(s, uppercaseumlaut); }
std::u32string lower(std::u32string_view s) { return fold(s, lowercaseumlaut); }

}  // namespace vx::ff
