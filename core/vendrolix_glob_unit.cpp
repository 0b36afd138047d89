// Code-page byte buffers and text conversion (see vendrolix_glob_unit.h).
#include "core/vendrolix_glob_unit.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include <iconv.h>

#include "platform/strutil.h"

namespace {

// Appends the UTF-8 form of code point cp (cp must be a valid scalar value).
void put_utf8(std::string &out, uint32_t cp)
{
    // Example: U+00E9 gives 0xC0 | (0xE9 >> 6) = 0xC3 and 0x80 | (0xE9 & 0x3F) = 0xA9, so the
    // bytes are C3 A9.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length (1..4) of the well-formed UTF-8 sequence at p[0..n), with its code point in *cp;
// 0 when p[0] starts no well-formed sequence (stray continuation byte, overlong form,
// surrogate, above U+10FFFF, or cut short).
int utf8_sequence(const uint8_t *p, size_t n, uint32_t *cp)
{
    const auto len = static_cast<int>(
        vx::utf8_sequence_length(std::string_view(reinterpret_cast<const char *>(p), n), 0));
    if (len == 0) return 0;
    // Keeps only the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three
    // and 0x07 for four, while a single byte keeps all of its bits.
    uint32_t v = p[0] & (0xFF >> (len == 1 ? 0 : len + 1));
    for (int i = 1; i < len; ++i) v = (v << 6) | (p[i] & 0x3F);
    *cp = v;
    return len;
}

// Decodes UTF-8 into code points; every byte outside a well-formed sequence gives '?'.
template <typename F> void for_each_code_point(std::string_view s, F &&f)
{
    const auto *p = reinterpret_cast<const uint8_t *>(s.data());
    size_t i = 0;
    while (i < s.size()) {
        uint32_t cp;
        int len = utf8_sequence(p + i, s.size() - i, &cp);
        // Only one byte is passed over, so a well-formed sequence that follows a broken lead byte
        // still decodes.
        if (len == 0) {
            f(uint32_t('?'));
            ++i;
        } else {
            f(cp);
            i += static_cast<size_t>(len);
        }
    }
}

std::string decode_utf8(std::span<const uint8_t> b)
{
    std::string out;
    // Each valid sequence re-encodes to its own length and each bad byte becomes one '?', so the
    // output is never longer than the input.
    out.reserve(b.size());
    for_each_code_point(std::string_view(reinterpret_cast<const char *>(b.data()), b.size()),
                        [&](uint32_t cp) { put_utf8(out, cp); });
    return out;
}

// UTF-16 of either byte order. An unpaired surrogate gives '?'; a dangling odd last byte
// cannot form a code unit and is dropped.
std::string decode_utf16(std::span<const uint8_t> b, bool big_endian)
{
    std::string out;
    out.reserve(b.size());
    const size_t units = b.size() / 2;
    auto unit = [&](size_t i) -> uint32_t {
        return big_endian ? (uint32_t(b[2 * i]) << 8) | b[2 * i + 1]
                          : (uint32_t(b[2 * i + 1]) << 8) | b[2 * i];
    };
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            uint32_t u2 = unit(i + 1);
            if (u2 >= 0xDC00 && u2 <= 0xDFFF) {
                // Example: D83D DE00 gives ((0x3D) << 10) + 0x200 + 0x10000 = 0x1F600.
                put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (u2 - 0xDC00));
                ++i;
                continue;
            }
        }
        // A stray low surrogate, a high surrogate at the end, or a high surrogate not followed by
        // a low one becomes '?'; in the last case the unit after it is handled on its own.
        if (u >= 0xD800 && u <= 0xDFFF) out += '?';
        else put_utf8(out, u);
    }
    return out;
}

// Callers pass units of at most 0xFFFF; any higher bits would be lost by the byte casts.
void put_utf16(TBytes &out, uint32_t unit, bool big_endian)
{
    if (big_endian) {
        out.push_back(static_cast<uint8_t>(unit >> 8));
        out.push_back(static_cast<uint8_t>(unit & 0xFF));
    } else {
        out.push_back(static_cast<uint8_t>(unit & 0xFF));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
}

// Calls f for each UTF-16 code unit of the (UTF-8) text.
template <typename F> void for_each_utf16_unit(std::string_view s, F &&f)
{
    // Example: U+1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
    // 0xDE00.
    for_each_code_point(s, [&](uint32_t cp) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            f(0xD800 + (cp >> 10));
            f(0xDC00 + (cp & 0x3FF));
        } else {
            f(cp);
        }
    });
}

// The iconv name of a code page number, empty when none is known.
std::string iconv_name(int codepage)
{
    // Code pages 28591 to 28599 become ISO-8859-1 to -9 (28592 gives ISO-8859-2), and any other
    // number from 1 to 1999 is passed on as "CP" plus the number, so whether it opens depends on
    // the iconv in use.
    switch (codepage) {
    case 65000: return "UTF-7";
    case 12000: return "UTF-32LE";
    case 12001: return "UTF-32BE";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 28603: return "ISO-8859-13";
    case 28605: return "ISO-8859-15";
    case 936: return "GBK";
    case 950: return "BIG5";
    case 10000: return "MACINTOSH";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    case 50220: return "ISO-2022-JP";
    default: break;
    }
    if (codepage >= 28591 && codepage <= 28599)
        return "ISO-8859-" + std::to_string(codepage - 28590);
    if (codepage > 0 && codepage < 2000) return "CP" + std::to_string(codepage);
    return {};
}

class Iconv {
public:
    // An empty name gives the same invalid handle that a failing iconv_open returns, so ok()
    // covers both an unknown code page and an encoding that iconv lacks.
    Iconv(const std::string &to, const std::string &from)
        : cd_(to.empty() || from.empty() ? reinterpret_cast<iconv_t>(-1)
                                         : iconv_open(to.c_str(), from.c_str()))
    {
    }
    ~Iconv()
    {
        if (ok()) iconv_close(cd_);
    }
    Iconv(const Iconv &) = delete;
    Iconv &operator=(const Iconv &) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts in[0..n) and appends to out. On an invalid or unconvertible input sequence,
    // `bad` is called (it appends the replacement) and `skip(in, left)` tells how many input
    // bytes to pass over. Returns false on any other failure.
    template <typename Bad, typename Skip>
    bool convert(const char *in, size_t n, std::string &out, Bad &&bad, Skip &&skip)
    {
        // Starts from the initial conversion state, whatever an earlier call on this handle left
        // behind.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char *inp = const_cast<char *>(in);
        size_t left = n;
        char tmp[4096];
        for (;;) {
            char *outp = tmp;
            size_t room = sizeof tmp;
            // Once all input is consumed, the call without input emits any closing shift sequence
            // of a stateful encoding; the loop ends when such a call produces no more output.
            size_t r = left ? iconv(cd_, &inp, &left, &outp, &room)
                            : iconv(cd_, nullptr, nullptr, &outp, &room);
            // errno is saved before append, which may allocate and change it.
            int err = errno;
            // Output is kept even on failure, because iconv has advanced both pointers over what
            // it converted before the bad sequence.
            out.append(tmp, static_cast<size_t>(outp - tmp));
            if (r != static_cast<size_t>(-1)) {
                if (left == 0) {
                    // Flushed the shift state too: done once nothing more came out.
                    if (outp == tmp) return true;
                }
                continue;
            }
            // E2BIG only means tmp was full; its contents were just appended, so the loop goes on
            // with an empty tmp.
            if (err == E2BIG) continue;
            // EINVAL here means an incomplete sequence at the end of the input; both skip
            // callbacks in this file return at least one byte, so the loop keeps moving forward.
            if (err == EILSEQ || err == EINVAL) {
                bad(out);
                size_t k = skip(inp, left);
                inp += k;
                left -= k;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
                continue;
            }
            // Any other error makes the whole conversion fail; the callers then return an empty
            // result.
            return false;
        }
    }

private:
    iconv_t cd_;
};

std::string decode_codepage(std::span<const uint8_t> b, int codepage)
{
    // Each undecodable byte becomes '?' and is passed over alone; an unknown code page or a failed
    // conversion gives an empty text, the same as empty input.
    Iconv cv("UTF-8", iconv_name(codepage));
    if (!cv.ok()) return {};
    std::string out;
    bool ok = cv.convert(
        reinterpret_cast<const char *>(b.data()), b.size(), out, [](std::string &o) { o += '?'; },
        [](const char *, size_t) { return size_t(1); });
    return ok ? out : std::string();
}

TBytes encode_codepage(const std::string &text, int codepage)
{
    const std::string name = iconv_name(codepage);
    Iconv cv(name, "UTF-8");
    if (!cv.ok()) return {};
    // The replacement "?" in the target encoding.
    std::string question;
    {
        // A separate handle converts the replacement, so cv's state is untouched; for UTF-32LE
        // question becomes four bytes, and a target that cannot express '?' leaves it empty, so
        // unconvertible characters are then dropped.
        Iconv q(name, "UTF-8");
        if (!q.convert(
                "?", 1, question, [](std::string &) {},
                [](const char *, size_t) { return size_t(1); }))
            return {};
    }
    // Well-formed input only, so that an unconvertible sequence is always one character.
    std::string clean;
    clean.reserve(text.size());
    for_each_code_point(text, [&](uint32_t cp) { put_utf8(clean, cp); });
    std::string out;
    bool ok = cv.convert(
        clean.data(), clean.size(), out, [&](std::string &o) { o += question; },
        [](const char *p, size_t left) {
            uint32_t cp;
            // Passes over exactly the one character iconv refused, for example three bytes for
            // U+20AC when the target lacks it.
            int len = utf8_sequence(reinterpret_cast<const uint8_t *>(p), left, &cp);
            return size_t(len > 0 ? len : 1);
        });
    if (!ok) return {};
    return TBytes(out.begin(), out.end());
}

// True when [pos, pos + count) lies within a buffer of `size` bytes.
bool in_buffer(size_t size, int64_t pos, int64_t count)
{
    // Both signs are checked before the unsigned compare, and a subtraction replaces pos + count
    // so nothing can overflow: size 10, pos 8, count 3 fails because 3 > 10 - 8.
    return pos >= 0 && count >= 0 && static_cast<uint64_t>(pos) <= size &&
           static_cast<uint64_t>(count) <= size - static_cast<uint64_t>(pos);
}

// Writes take bytes of src at pos, pads the rest of width with fill and moves pos past the field;
// callers keep take at or below both width and src.size(). When the field does not fit, nothing is
// written and pos stays unchanged.
bool write_field(std::span<const uint8_t> src, size_t take, std::span<uint8_t> buf, int32_t &pos,
                 int32_t width, uint8_t fill)
{
    if (!in_buffer(buf.size(), pos, width)) return false;
    uint8_t *dst = buf.data() + pos;
    if (take > 0) std::memmove(dst, src.data(), take);
    std::memset(dst + take, fill, static_cast<size_t>(width) - take);
    pos += width;
    return true;
}

}  // namespace

std::string BytesToUnicode(std::span<const uint8_t> b, int codepage)
{
    // Empty input gives an empty text for every code page, before any mark is checked.
    if (b.empty()) return {};
    // With no code page, a byte-order mark selects UTF-16 LE, UTF-16 BE or UTF-8 and is dropped;
    // without a mark the bytes are read as UTF-8.
    if (codepage <= 0) {
        if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) return decode_utf16(b.subspan(2), false);
        if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) return decode_utf16(b.subspan(2), true);
        if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
            return decode_utf8(b.subspan(3));
        return decode_utf8(b);
    }
    // With an explicit code page no mark is looked for, so for 1200, 1201 and 65001 a mark in the
    // data stays in the text as U+FEFF.
    switch (codepage) {
    case 1200: return decode_utf16(b, false);
    case 1201: return decode_utf16(b, true);
    case 65001: return decode_utf8(b);
    default: return decode_codepage(b, codepage);
    }
}

TBytes UnicodeToBytes(const std::string &text, int codepage, bool withbom)
{
    if (text.empty()) return {};
    // Code page 0 is treated as 1252 here, whereas BytesToUnicode reads 0 as detection by
    // byte-order mark.
    if (codepage == 0) codepage = 1252;
    TBytes out;
    switch (codepage) {
    case 1200:
    case 1201: {
        const bool be = codepage == 1201;
        // Each UTF-8 sequence of one to four bytes gives two or four UTF-16 bytes, so twice the
        // input plus two for the mark is enough.
        out.reserve(text.size() * 2 + 2);
        if (withbom) put_utf16(out, 0xFEFF, be);
        for_each_utf16_unit(text, [&](uint32_t u) { put_utf16(out, u, be); });
        return out;
    }
    case 65001:
    case 1252: {
        if (codepage == 65001 && withbom) out = {0xEF, 0xBB, 0xBF};
        std::string clean;
        clean.reserve(text.size());
        for_each_code_point(text, [&](uint32_t cp) { put_utf8(clean, cp); });
        out.insert(out.end(), clean.begin(), clean.end());
        return out;
    }
    default: return encode_codepage(text, codepage);
    }
}

bool StringToBuf(const std::string &text, std::span<uint8_t> buf, int32_t &pos, int32_t width,
                 uint8_t fill)
{
    if (pos < 0) return false;
    // Empty text writes nothing and leaves pos unchanged, even when width asks for padding.
    if (text.empty()) return true;
    const TBytes bytes = UnicodeToBytes(text, 1252, false);
    // A width of zero or less makes the field exactly as wide as the encoded text.
    if (width <= 0) {
        if (bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
        width = static_cast<int32_t>(bytes.size());
    }
    // Take whole characters only: a character that does not fit completely is filled.
    size_t take = 0;
    while (take < bytes.size()) {
        uint32_t cp;
        int len = utf8_sequence(bytes.data() + take, bytes.size() - take, &cp);
        size_t step = static_cast<size_t>(len > 0 ? len : 1);
        // Example: width 4 with the bytes 'a', 'b', 'c' followed by a two-byte character stops at
        // take 3, and byte 4 is filled.
        if (take + step > static_cast<size_t>(width)) break;
        take += step;
    }
    return write_field(bytes, take, buf, pos, width, fill);
}

bool BytesToBuf(std::span<const uint8_t> bytes, std::span<uint8_t> buf, int32_t &pos, int32_t width,
                uint8_t fill)
{
    if (pos < 0) return false;
    if (bytes.empty()) return true;
    if (width <= 0) {
        if (bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
        width = static_cast<int32_t>(bytes.size());
    }
    size_t take = std::min(bytes.size(), static_cast<size_t>(width));
    // The source may be a part of the same buffer: write_field copies with memmove.
    return write_field(bytes, take, buf, pos, width, fill);
}

TBytes CopyFromBuffer(std::span<const uint8_t> buf, int32_t pos, int32_t count)
{
    // A count of zero or less, or a range that leaves the buffer, gives an empty result; nothing
    // is copied partially.
    if (count <= 0 || !in_buffer(buf.size(), pos, count)) return {};
    return TBytes(buf.begin() + pos, buf.begin() + pos + count);
}

std::string ReadUnicodeFromBuffer(std::span<const uint8_t> buf, int32_t pos, int32_t count,
                                  int codepage)
{
    if (count <= 0 || !in_buffer(buf.size(), pos, count)) return {};
    return BytesToUnicode(buf.subspan(static_cast<size_t>(pos), static_cast<size_t>(count)),
                          codepage);
}

std::string ReadCharsFromBuffer(std::span<const uint8_t> buf, int32_t pos, int32_t count)
{
    if (count <= 0 || !in_buffer(buf.size(), pos, count)) return {};
    std::string out;
    out.reserve(static_cast<size_t>(count));
    // Each byte is taken as the code point of the same value, so 0xE9 becomes C3 A9 and 0x41 stays
    // 'A'.
    for (int32_t i = 0; i < count; ++i) put_utf8(out, buf[static_cast<size_t>(pos + i)]);
    return out;
}

TBytes ConcatBytes(const TBytes &a, const TBytes &b)
{
    TBytes out;
    out.reserve(a.size() + b.size());
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Mode 0 puts value in front and mode 1 puts it at the end; any other mode returns an empty
// vector, not a copy of bytes.
TBytes AddByteToBytes(uint8_t value, const TBytes &bytes, int mode)
{
    TBytes out;
    if (mode == 0) {
        out.reserve(bytes.size() + 1);
        out.push_back(value);
        out.insert(out.end(), bytes.begin(), bytes.end());
    } else if (mode == 1) {
        out = bytes;
        out.push_back(value);
    }
    return out;
}

TBytes UnicodeToLowBytes(const std::string &text)
{
    TBytes out;
    out.reserve(text.size());
    // Keeps only the low byte of each UTF-16 unit: U+00E9 gives 0xE9, U+20AC gives 0xAC, and a
    // character above U+FFFF gives the low bytes of its two surrogates.
    for_each_utf16_unit(text, [&](uint32_t u) { out.push_back(static_cast<uint8_t>(u & 0xFF)); });
    return out;
}
