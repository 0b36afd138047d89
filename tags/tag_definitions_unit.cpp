/*
 * Holds the shared tables and helpers of the tag code. It has the genre table, the tag-kind and
 * picture-type names, and tagtyptostr, which formats a tag's kind, version and size. Other helpers
 * convert integers to and from big-endian and synchsafe bytes and format seconds as minutes and
 * seconds. Text helpers convert between Latin-1 and UTF-8, cut UTF-8 text safely and join or split
 * multi-value fields. A last group looks at file starts: it names the container from its first
 * bytes and finds where a leading ID3v2 tag ends.
 */
#include "tags/tag_definitions_unit.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/vendrolix_glob_unit.h"

// The genre names in order of their number (0..147); genre_index searches this table.
const std::array<const char *, 148> genreslisttype = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk",
    "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave",
    "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American",
    "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock",
    // 80..147: the Winamp extensions
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival",
    "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour",
    "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Brass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhytmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella",
    "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie",
    "BritPop", "Afro-Punk", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "Jpop", "Synthpop"};

namespace {

// Indexed by the RTagtyp value; tagtyptostr refuses tt_unsupported and any kind past tt_wav before
// it indexes.
const char *const kTagtypNames[] = {"-", "ID3v1", "ID3v2", "Vorbis", "Flac", "WMA", "MIDI", "WAV"};

// Names of picture types 0..20; picturetypename gives "Other" for higher numbers.
const char *const kPictureTypes[21] = {"Other",
                                       "32x32 pixels 'file icon' (PNG only)",
                                       "Other file icon",
                                       "Cover (front)",
                                       "Cover (back)",
                                       "Leaflet page",
                                       "Media (e.g. lable side of CD)",
                                       "Lead artist/lead performer/soloist",
                                       "Artist/performer",
                                       "Conductor",
                                       "Band/Orchestra",
                                       "Composer",
                                       "Lyricist/text writer",
                                       "Recording Location",
                                       "During recording",
                                       "During performance",
                                       "Movie/video screen capture",
                                       "A bright coloured fish",
                                       "Illustration",
                                       "Band/artist logotype",
                                       "Publisher/Studio logotype"};

// Fixed two decimals without the locale.
std::string fixed2(double v)
{
    char buf[64];
    // to_chars always writes '.' as the decimal point, whatever the locale.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

}  // namespace

std::string tagtyptostr(RTagtyp kind, uint8_t version, int32_t size)
{
    if (kind == tt_unsupported || kind > tt_wav) return "-";
    // Appended piece by piece (GCC 12 warns falsely on "." + std::string temporaries).
    std::string s = kTagtypNames[kind];
    if (version > 0) {
        s += '.';
        s += std::to_string(version);
    }
    // Sizes up to 1024 are shown in bytes, up to 1048576 in kB, and beyond that in MB: kind ID3v2,
    // version 4 and size 2048 give "ID3v2.4 (2.00 kB)".
    if (size > 0) {
        s += " (";
        if (size <= 1024) {
            s += std::to_string(size);
            s += " Bytes)";
        } else if (size <= 1048576) {
            s += fixed2(size / 1024.0);
            s += " kB)";
        } else {
            s += fixed2(size / 1048576.0);
            s += " MB)";
        }
    }
    return s;
}

std::string stripcontrolchars(const std::string &text, bool keeplinebreaks)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        // Bytes from 32 up stay, including DEL and every byte of a UTF-8 sequence, so "a\tb"
        // becomes "ab"; CR and LF stay only with keeplinebreaks.
        if (u >= 32 || (keeplinebreaks && (u == 13 || u == 10))) out += c;
    }
    return vx::tags::trim32(out);
}

void clearreadonly(const std::string &path)
{
    // There is no separate read-only attribute on this platform: the permission bits decide,
    // and they are the user's. A file the user may not write stays so; the write then fails
    // with the open error.
    (void)path;
}

int32_t bytestointbe(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    // The top bit of b0 is masked off, so the result is never negative: FF FF FF FF gives
    // 0x7FFFFFFF.
    return static_cast<int32_t>(uint32_t(b0 & 0x7F) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 |
                                b3);
}

std::array<uint8_t, 4> inttobytesbe(uint32_t value)
{
    // Writes all 32 bits with no mask; it is the inverse of bytestointbe only below 2^31.
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

uint16_t bytestowordbe(uint8_t b0, uint8_t b1) { return static_cast<uint16_t>(b0 << 8 | b1); }

int32_t synchsafetoint(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    // Seven bits per byte give 28 bits: 00 00 02 01 gives 2*128 + 1 = 257.
    return (b0 & 0x7F) << 21 | (b1 & 0x7F) << 14 | (b2 & 0x7F) << 7 | (b3 & 0x7F);
}

std::array<uint8_t, 4> inttosynchsafe(uint32_t value)
{
    // Bits above the lowest 28 are dropped.
    return {uint8_t((value >> 21) & 0x7F), uint8_t((value >> 14) & 0x7F),
            uint8_t((value >> 7) & 0x7F), uint8_t(value & 0x7F)};
}

std::string secondstominsec(double seconds)
{
    // Rounds to whole seconds; NaN, infinities and negative values become 0, and the clamp keeps
    // the cast inside int64_t.
    double r = std::nearbyint(seconds);
    if (!std::isfinite(r) || r < 0) r = 0;
    if (r > 9.2e18) r = 9.2e18;
    auto total = static_cast<int64_t>(r);
    // Minutes are not wrapped into hours: 3725 seconds give "62:05", and 125.6 gives "02:06".
    int64_t m = total / 60, s = total % 60;
    std::string ms = std::to_string(m), ss = std::to_string(s);
    if (ms.size() < 2) ms = "0" + ms;
    if (ss.size() < 2) ss = "0" + ss;
    return ms + ":" + ss;
}

namespace vx::tags {

bool valid_utf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        const size_t len = vx::utf8_sequence_length(s, i);
        // A zero length marks a byte that starts no valid sequence; an empty string is valid.
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string latin1_to_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // Bytes from 0x80 become two bytes: 0xE9 gives C3 A9.
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string utf8_to_latin1(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte alone fixes the sequence length; a bad or cut-off sequence gives one '?'
        // and moves on by one byte.
        size_t len = c < 0x80             ? 1
                     : (c & 0xE0) == 0xC0 ? 2
                     : (c & 0xF0) == 0xE0 ? 3
                     : (c & 0xF8) == 0xF0 ? 4
                                          : 0;
        if (len == 0 || i + len > text.size() || !valid_utf8(text.substr(i, len))) {
            out += '?';
            ++i;
            continue;
        }
        // The lead byte keeps 5, 4 or 3 payload bits for lengths 2, 3 and 4 (masks 0x1F, 0x0F,
        // 0x07).
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (size_t k = 1; k < len; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        // C3 A9 gives 0xE9, and a code point above 0xFF, such as E2 82 AC, gives '?'.
        out += cp <= 0xFF ? static_cast<char>(cp) : '?';
        i += len;
    }
    return out;
}

// True when the text comes back the same from a Latin-1 round trip, that is, when it is valid
// UTF-8 with no code point above 0xFF.
bool holds_latin1(std::string_view text) { return latin1_to_utf8(utf8_to_latin1(text)) == text; }

std::string ascii_or_question(std::string_view bytes)
{
    std::string out(bytes);
    for (char &c : out)
        if (static_cast<unsigned char>(c) > 0x7F) c = '?';
    return out;
}

std::string cut_utf8(std::string_view s, size_t max)
{
    if (s.size() <= max) return std::string(s);
    size_t end = max;
    // Step back over continuation bytes to the start of the character that does not fit.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return std::string(s.substr(0, end));
}

int genre_index(std::string_view name)
{
    // The match is ASCII case-insensitive and ignores outer spaces, so " rock " gives 17; -1 means
    // no match.
    std::string key = upper_ascii(trim32(name));
    for (size_t i = 0; i < genreslisttype.size(); ++i)
        if (upper_ascii(trim32(genreslisttype[i])) == key) return static_cast<int>(i);
    return -1;
}

const char *picturetypename(unsigned type) { return type <= 20 ? kPictureTypes[type] : "Other"; }

}  // namespace vx::tags

namespace vx::tags {

std::string decode_cp0(ByteView b)
{
    // A UTF-16 byte-order mark in either order sends the whole buffer, mark included, to
    // BytesToUnicode.
    if ((b.u8(0) == 0xFF && b.u8(1) == 0xFE) || (b.u8(0) == 0xFE && b.u8(1) == 0xFF))
        return BytesToUnicode(std::span<const uint8_t>(b.data(), b.size()), 0);
    // After a UTF-8 mark too, a byte of no UTF-8 sequence is read as Latin-1.
    const uint64_t from = b.u8(0) == 0xEF && b.u8(1) == 0xBB && b.u8(2) == 0xBF ? 3 : 0;
    const ByteView text = b.sub(from, b.left(from));
    return vx::utf8_else_latin1(
        std::string_view(reinterpret_cast<const char *>(text.data()), text.size()));
}

}  // namespace vx::tags

namespace vx::tags {

std::string joinvalues(const std::vector<std::string> &values)
{
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        // The separator goes only between values, so an empty list gives "" and one value stays as
        // it is.
        if (i) out += kValueSeparator;
        out += values[i];
    }
    return out;
}

std::vector<std::string> splitvalues(std::string_view text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(kValueSeparator, start);
        // Each piece is trimmed and empty pieces are dropped, so splitting is not an exact inverse
        // of joinvalues for empty or padded values.
        std::string v = trim32(
            text.substr(start, at == std::string_view::npos ? text.npos : at - start));
        if (!v.empty()) out.push_back(std::move(v));
        if (at == std::string_view::npos) break;
        // The search continues past the whole separator, which may be longer than one character.
        start = at + kValueSeparator.size();
    }
    return out;
}

std::string containerat(ByteSource &file, uint64_t offset)
{
    uint8_t h[16] = {};
    const int64_t n = file.read_at(offset, h, sizeof h);
    // Fewer than 4 bytes read give "", as does an unknown start.
    if (n < 4) return "";
    ByteView v(h, static_cast<uint64_t>(n));
    if (v.starts(0, "fLaC")) return "FLAC";
    if (v.starts(0, "OggS")) return "Ogg";
    if (v.starts(0, "RIFF")) return "RIFF";
    if (v.starts(0, "MThd")) return "MIDI";
    if (v.starts(0, "FORM")) return "AIFF";
    // This signature sits after a 4-byte box size, so it is checked at offset 4.
    if (v.has(4, 4) && v.starts(4, "ftyp")) return "MP4";
    static const uint8_t asf[8] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11};
    if (v.has(0, 8) && std::memcmp(h, asf, 8) == 0) return "ASF";
    return "";
}

uint64_t afterid3v2(ByteSource &file)
{
    uint8_t h[10];
    if (file.read_at(0, h, 10) != 10 || std::memcmp(h, "ID3", 3) != 0) return 0;
    // The synchsafe size leaves out the 10-byte header: size bytes 00 00 02 01 give 257 + 10 =
    // 267.
    const uint64_t len = static_cast<uint64_t>(synchsafetoint(h[6], h[7], h[8], h[9])) + 10;
    // A tag that declares size 0 gives 0, the same as no tag.
    return len > 10 ? len : 0;
}

}  // namespace vx::tags
