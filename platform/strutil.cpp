/*
 * Trims, changes ASCII case and parses whole decimal numbers byte by byte, and checks or repairs
 * UTF-8. Signed parsing strips one sign, then hands the digits to digits_upto with the type's
 * maximum, or one more when the sign is '-'. utf8_else_latin1 copies runs of well-formed sequences
 * whole and widens each stray byte to two bytes.
 */
#include "platform/strutil.h"

#include <limits>

namespace vx {

namespace {

// The digits of s as a number of at most lim; false for an empty text, any other character or a
// larger value.
bool digits_upto(std::string_view s, uint64_t lim, uint64_t &out)
{
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        const unsigned d = static_cast<unsigned>(c - '0');
        // The check comes before the step, so v * 10 + d never exceeds lim and never wraps. For
        // example, with lim 127, v 12 and d 8: (127 - 8) / 10 is 11, which is less than 12, so 128
        // is refused.
        if (v > (lim - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

template <class T> bool parse_signed(std::string_view s, T &out)
{
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    const uint64_t max = static_cast<uint64_t>(std::numeric_limits<T>::max());
    uint64_t v = 0;
    // A negative value may be one larger. For int32 the limit becomes 2147483648, so "-2147483648"
    // is accepted while "+2147483648" fails.
    if (!digits_upto(s, neg ? max + 1 : max, v)) return false;
    // 0 - v wraps in unsigned arithmetic, and the cast to int64_t then gives the negative value;
    // for v = 2^63 this is INT64_MIN.
    out = neg ? static_cast<T>(static_cast<int64_t>(0 - v)) : static_cast<T>(v);
    return true;
}

}  // namespace

std::string_view trim_view(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && is_ctl_or_blank(s[b])) ++b;
    while (e > b && is_ctl_or_blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string trim(std::string_view s) { return std::string(trim_view(s)); }

std::string ascii_lower(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

std::string ascii_upper(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

bool parse_int64(std::string_view s, int64_t &out) { return parse_signed(s, out); }

bool parse_int32(std::string_view s, int32_t &out) { return parse_signed(s, out); }

bool parse_uint64(std::string_view s, uint64_t &out)
{
    return digits_upto(s, std::numeric_limits<uint64_t>::max(), out);
}

int64_t int64_or(std::string_view s, int64_t def)
{
    // parse_int64 leaves def as it was on failure, so def serves as the fallback without a
    // separate branch.
    parse_int64(s, def);
    return def;
}

int32_t int32_or(std::string_view s, int32_t def)
{
    parse_int32(s, def);
    return def;
}

size_t utf8_sequence_length(std::string_view s, size_t at)
{
    if (at >= s.size()) return 0;
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[at + i]); };
    const unsigned char b0 = b(0);
    if (b0 < 0x80) return 1;
    size_t len;
    // The second byte's range rules out overlong forms (E0, F0), surrogates (ED) and values
    // above U+10FFFF (F4); every further byte is a plain continuation byte.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // The length is checked before any further byte is read, so b(i) never reads past the end of
    // s.
    if (s.size() - at < len) return 0;
    if (b(1) < lo || b(1) > hi) return 0;
    for (size_t i = 2; i < len; ++i)
        if ((b(i) & 0xC0) != 0x80) return 0;
    return len;
}

std::string utf8_else_latin1(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    size_t run = 0, i = 0;  // bytes[run, i) are well-formed and not yet copied
    while (i < bytes.size()) {
        const size_t len = utf8_sequence_length(bytes, i);
        if (len > 0) {
            i += len;
            continue;
        }
        out.append(bytes.substr(run, i - run));
        const auto c = static_cast<unsigned char>(bytes[i]);
        // A stray byte c becomes the two-byte encoding of the code point c. For example, 0xE9
        // gives 0xC3 0xA9.
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
        // run restarts right after the widened byte, so the next well-formed run is copied with a
        // single append.
        run = ++i;
    }
    out.append(bytes.substr(run));
    return out;
}

}  // namespace vx
