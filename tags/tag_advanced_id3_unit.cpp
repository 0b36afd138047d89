#include "tags/tag_advanced_id3_unit.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <unordered_set>

#include "core/vendrolix_glob_unit.h"
#include "platform/strutil.h"

using vx::tags::Bytes;
using vx::tags::ByteView;
using vx::tags::TagFile;

namespace {

constexpr int64_t kMaxTagSize = 5241857;
constexpr size_t kMaxCovers = 99;
constexpr size_t kMaxRawFrames = 798;
constexpr size_t kPadding = 41;

const char *const kBinaryFrames[] = {"UFID", "MCDI", "SYTC", "APIC", "GEOB",
                                     "AENC", "COMR", "ENCR", "GRID", "SIGN"};

std::span<const uint8_t> span_of(ByteView v) { return {v.data(), v.size()}; }

size_t utf8_length(const std::string &s)
{
    size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// A link for a URL frame, which holds ISO-8859-1 only, whatever the encoding of the other
// frames: a character outside it is written as its UTF-8 bytes percent-encoded (the form a
// URI gives an international address; the same link, never "?"). A link ISO-8859-1 holds is
// written as it stands.
std::string url_latin1(const std::string &url)
{
    if (vx::tags::holds_latin1(url)) return vx::tags::utf8_to_latin1(url);
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < url.size();) {
        const auto c = static_cast<unsigned char>(url[i]);
        const size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        const std::string_view one = std::string_view(url).substr(i, len);
        // One character ISO-8859-1 holds as its byte; any other character, or a byte that
        // belongs to no valid sequence, percent-encoded byte by byte.
        const bool whole = one.size() == len && vx::tags::valid_utf8(one);
        if (whole && vx::tags::holds_latin1(one)) {
            out += vx::tags::utf8_to_latin1(one);
            i += len;
            continue;
        }
        const size_t take = whole ? len : 1;
        for (size_t k = 0; k < take; ++k) {
            const auto b = static_cast<unsigned char>(url[i + k]);
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0x0F];
        }
        i += take;
    }
    return out;
}

// Genre references such as "(13)" or "(17)Rock" in TCON.
std::string resolve_genre(const std::string &text)
{
    if (utf8_length(text) < 4 || text[0] != '(') return text;
    if (text.back() == ')') {
        int64_t n;
        if (vx::parse_int64(vx::tags::trim32(text.substr(1, text.size() - 2)), n) && n >= 0 &&
            n <= 147)
            return genreslisttype[static_cast<size_t>(n)];
        return text;
    }
    auto close = text.find(')');
    if (close == std::string::npos) return "";
    std::string rest = text.substr(close);
    rest[0] = ' ';
    return vx::tags::trim32(rest);
}

// Bytes passed over between the encoding byte and the text.
uint64_t bytes_before_text(const std::string &id, ByteView data)
{
    if (id == "WXXX" || id == "WXX") return 1;
    if (id == "COMM" || id == "COM") {
        uint8_t enc = data.u8(0);
        if (enc == 0 || enc == 1) {
            static const uint8_t bom2[6] = {0xFF, 0xFE, 0x00, 0x00, 0xFF, 0xFE};
            if (data.has(4, 6) && std::memcmp(data.data() + 4, bom2, 6) == 0) return 3 + 4;
            // An empty UTF-16 description without mark is its two-byte terminator alone.
            if (enc == 1 && data.has(4, 2) && data.u8(4) == 0 && data.u8(5) == 0) return 3 + 2;
            if (data.has(4, 1) && data.u8(4) == 0) return 3 + 1;
        }
        return 3;
    }
    return 0;
}

void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }
void append(Bytes &b, const char *lit) { b.insert(b.end(), lit, lit + std::strlen(lit)); }

const char kOwnPopmOwner[] = "Windows Media Player 9 Series";

// Encoded strings of a frame, cut at their terminators (one zero byte, or two aligned zero
// bytes for the UTF-16 encodings 1 and 2). At most `max` strings are taken (0: all); `end` is
// the offset after the last terminator taken (or the end), `terminated` whether the last
// string had one.
struct TextPieces {
    std::vector<ByteView> parts;
    uint64_t end = 0;
    bool terminated = false;
};

TextPieces split_text(ByteView d, uint8_t enc, size_t max)
{
    TextPieces r;
    const uint64_t unit = (enc == 1 || enc == 2) ? 2 : 1;
    uint64_t pos = 0, start = 0;
    while (d.has(pos, unit)) {
        const bool term = d.u8(pos) == 0 && (unit == 1 || d.u8(pos + 1) == 0);
        pos += unit;
        if (!term) continue;
        r.parts.push_back(d.sub(start, pos - unit - start));
        start = pos;
        r.terminated = true;
        if (max && r.parts.size() == max) {
            r.end = pos;
            return r;
        }
    }
    if (start < d.size() || r.parts.empty()) {
        r.parts.push_back(d.sub(start, d.size() - start));
        r.terminated = false;
    }
    r.end = d.size();
    return r;
}

// One encoded string as text; every reader of a frame's strings decodes them here. UTF-16
// strings after the first may lack their byte-order mark; they take the byte order of the first
// mark seen. A UTF-8 string (encoding 3), like a string of encoding 0, is decoded sequence by
// sequence: only a byte that belongs to no UTF-8 sequence is read as ISO-8859-1, so one stray
// byte costs no other character its meaning, and no byte ever becomes a "?".
std::string decode_piece(ByteView p, uint8_t enc, bool &bigendian)
{
    const bool bom = p.has(0, 2) &&
                     ((p.u8(0) == 0xFF && p.u8(1) == 0xFE) || (p.u8(0) == 0xFE && p.u8(1) == 0xFF));
    switch (enc) {
    case 1:
        if (bom) {
            bigendian = p.u8(0) == 0xFE;
            return BytesToUnicode(span_of(p.sub(2, p.size())), bigendian ? 1201 : 1200);
        }
        return BytesToUnicode(span_of(p), bigendian ? 1201 : 1200);
    case 2: return BytesToUnicode(span_of(p), 1201);
    case 3:
        return vx::utf8_else_latin1(
            std::string_view(reinterpret_cast<const char *>(p.data()), p.size()));
    default: return vx::tags::decode_cp0(p);
    }
}

std::string decode_frame_text(ByteView data, uint64_t skip)
{
    const uint8_t enc = data.u8(0);
    bool be = false;
    switch (enc) {
    case 0:
    case 1: return vx::tags::decode_cp0(data.sub(1 + skip, data.size()));
    case 2:
    case 3: return decode_piece(data.sub(1 + skip, data.size()), enc, be);
    default: return vx::tags::decode_cp0(data.sub(skip, data.size()));
    }
}

// A comment frame (encoding byte, 3 language bytes, the description with its terminator, the
// text) in its parts. A description that holds no character (a byte-order mark alone, for
// UTF-16) is empty; without its terminator the rest of the frame is description, no text. The
// text may hold several strings: they stay apart, separated by U+0000.
struct CommentParts {
    std::string description, text;
    bool described = false;
};

CommentParts comment_parts(ByteView d)
{
    CommentParts c;
    const uint8_t enc = d.u8(0) > 3 ? 0 : d.u8(0);
    const TextPieces desc = split_text(d.sub(4, d.left(4)), enc, 1);
    bool be = false;
    c.description = decode_piece(desc.parts.front(), enc, be);
    c.described = !c.description.empty();
    if (!desc.terminated) return c;
    const TextPieces text = split_text(d.sub(4 + desc.end, d.left(4 + desc.end)), enc, 0);
    for (size_t i = 0; i < text.parts.size(); ++i) {
        if (i) c.text += '\0';
        c.text += decode_piece(text.parts[i], enc, be);
    }
    return c;
}

// The values of a text frame (encoding byte, strings separated by terminators), trimmed,
// empty ones left out.
std::vector<std::string> text_values(ByteView data)
{
    const uint8_t enc = data.u8(0);
    std::vector<std::string> values;
    bool be = false;
    if (enc > 3) {
        std::string v = vx::tags::trim32(vx::tags::decode_cp0(data));
        if (!v.empty()) values.push_back(std::move(v));
        return values;
    }
    for (ByteView p : split_text(data.sub(1, data.size()), enc, 0).parts) {
        std::string v = vx::tags::trim32(decode_piece(p, enc, be));
        if (!v.empty()) values.push_back(std::move(v));
    }
    return values;
}

// A text frame that the program maps into a field (every T... frame but TXXX/TXX).
bool is_text_frame(const std::string &id)
{
    return !id.empty() && id[0] == 'T' && id != "TXXX" && id != "TXX";
}

// The URL of a WXXX frame: after the encoding byte and the description with its terminator,
// in ISO-8859-1.
std::string wxxx_url(ByteView data)
{
    const uint8_t enc = data.u8(0);
    TextPieces desc = split_text(data.sub(1, data.size()), enc > 3 ? 0 : enc, 1);
    if (!desc.terminated) return "";
    ByteView url = data.sub(1 + desc.end, data.size());
    return vx::tags::trim32(vx::tags::latin1_to_utf8(
        std::string_view(reinterpret_cast<const char *>(url.data()), url.size())));
}

bool is_own_popm(ByteView d)
{
    const uint64_t z = d.find(0, 0);
    return z == sizeof kOwnPopmOwner - 1 && d.starts(0, kOwnPopmOwner);
}

// The frame flags of an ID3v2.4 frame in the ID3v2.3 layout: tag and file alter preservation,
// read only, grouping identity, compression, encryption. (Frames that need unsynchronisation
// or a data length indicator are not read completely and never written back.)
std::pair<uint8_t, uint8_t> flags_24_to_23(const Bytes &f)
{
    if (f.size() != 2) return {0, 0};
    const uint8_t s = f[0], e = f[1];
    uint8_t s3 = 0, e3 = 0;
    if (s & 0x40) s3 |= 0x80;
    if (s & 0x20) s3 |= 0x40;
    if (s & 0x10) s3 |= 0x20;
    if (e & 0x40) e3 |= 0x20;
    if (e & 0x08) e3 |= 0x80;
    if (e & 0x04) e3 |= 0x40;
    return {s3, e3};
}

// Strings in encoding 2 (UTF-16BE without mark) or 3 (UTF-8), which ID3v2.3 does not have,
// re-encoded as UTF-16 with byte-order mark (encoding 1), separators and terminators kept.
// UTF-16BE changes only its byte order, code unit by code unit, so even a unit that is no
// character (a lone surrogate) stays; none when a string has an odd number of bytes.
std::optional<Bytes> reencode_strings(const TextPieces &t, uint8_t enc)
{
    Bytes out;
    bool be = false;
    for (size_t i = 0; i < t.parts.size(); ++i) {
        if (i) append(out, Bytes{0, 0});
        const ByteView p = t.parts[i];
        // An empty string keeps its mark too: readers such as ffmpeg skip the frame without it.
        append(out, Bytes{0xFF, 0xFE});
        if (enc == 2) {
            if (p.size() % 2) return std::nullopt;
            for (uint64_t k = 0; k < p.size(); k += 2) {
                out.push_back(p.u8(k + 1));
                out.push_back(p.u8(k));
            }
        } else {
            append(out, UnicodeToBytes(decode_piece(p, enc, be), 1200, false));
        }
    }
    if (t.terminated) append(out, Bytes{0, 0});
    return out;
}

// Where the encoded strings of a frame with a text-encoding byte lie, one letter per part after
// the encoding byte: 'b' a byte, 'l' an ISO-8859-1 string with its terminator, 's' an encoded
// string with its terminator, 'S' encoded strings to the end, 'y' pairs of an encoded string
// and a 4-byte time stamp to the end, 'r' bytes to the end. Empty for frames without one.
std::string_view text_layout(const std::string &id)
{
    static const std::pair<const char *, const char *> layouts[] = {
        {"COMM", "bbbS"},           {"USLT", "bbbS"}, {"USER", "bbbS"},    {"WXXX", "sr"},
        {"APIC", "lbsr"},           {"GEOB", "lssr"}, {"SYLT", "bbbbbsy"}, {"OWNE", "lbbbbbbbbS"},
        {"COMR", "lbbbbbbbblbssr"}, {"IPLS", "S"}};
    if (!id.empty() && id[0] == 'T') return "S";
    for (const auto &[name, layout] : layouts)
        if (id == name) return layout;
    return {};
}

// A frame read from an ID3v2.4 tag, in the form ID3v2.3 readers understand: its strings in
// encoding 2 or 3, which ID3v2.3 does not have, become UTF-16 with byte-order mark (several
// values stay separate values); everything else keeps its bytes. A frame whose strings are
// not where its layout puts them, or whose UTF-16 is cut inside a code unit, stays as it is.
Bytes data_24_to_23(const std::string &id, const Bytes &data)
{
    ByteView d(data);
    const uint8_t enc = d.u8(0);
    const std::string_view layout = text_layout(id);
    if (d.empty() || (enc != 2 && enc != 3) || layout.empty()) return data;
    Bytes out{1};
    uint64_t pos = 1;
    auto copy = [&](uint64_t n) {
        out.insert(out.end(), d.data() + pos, d.data() + pos + n);
        pos += n;
    };
    // One terminated string (or, with max 0, all strings to the end) re-encoded.
    auto strings = [&](size_t max) {
        const TextPieces t = split_text(d.sub(pos, d.left(pos)), enc, max);
        if (max && !t.terminated) return false;
        const std::optional<Bytes> r = reencode_strings(t, enc);
        if (!r) return false;
        append(out, *r);
        pos += t.end;
        return true;
    };
    for (const char part : layout) {
        switch (part) {
        case 'b':
            if (!d.has(pos, 1)) return data;
            copy(1);
            break;
        case 'l': {
            const uint64_t z = d.find(0, pos);
            if (z >= d.size()) return data;
            copy(z - pos + 1);
            break;
        }
        case 's':
            if (!strings(1)) return data;
            break;
        case 'S':
            if (!strings(0)) return data;
            break;
        case 'y':
            while (pos < d.size()) {
                if (!strings(1) || !d.has(pos, 4)) return data;
                copy(4);
            }
            break;
        default: copy(d.left(pos)); break;
        }
    }
    return out;
}

// An ID3v2.4 timestamp, yyyy[-MM[-dd[THH[:mm[:ss]]]]] (some writers put a blank in place of
// the "T"), in its parts (empty when absent); none for any other text.
struct Timestamp {
    std::string year, month, day, hour, minute, second;
};

std::optional<Timestamp> parse_timestamp(const std::string &v)
{
    auto digits = [&](size_t at, size_t n) {
        if (at + n > v.size()) return false;
        for (size_t i = at; i < at + n; ++i)
            if (v[i] < '0' || v[i] > '9') return false;
        return true;
    };
    if (!digits(0, 4)) return std::nullopt;
    Timestamp t;
    t.year = v.substr(0, 4);
    // Each further part follows its separator; the first part that is not there ends the
    // date.
    std::string *parts[] = {&t.month, &t.day, &t.hour, &t.minute, &t.second};
    const char seps[] = {'-', '-', 'T', ':', ':'};
    size_t at = 4;
    for (size_t i = 0; i < 5 && at < v.size(); ++i) {
        const bool sep = v[at] == seps[i] || (seps[i] == 'T' && v[at] == ' ');
        if (!sep || !digits(at + 1, 2)) return std::nullopt;
        *parts[i] = v.substr(at + 1, 2);
        at += 3;
    }
    if (at < v.size()) return std::nullopt;
    return t;
}

// The ID3v2.3 frames for a date of the ID3v2.4 form (also found in ID3v2.3 tags that scripts
// saved without converting them): TDRC gives TYER (the year of each value), and TDAT and TIME
// where its first value has day and time; TDOR gives TORY. None when a value is not a
// timestamp: such a frame is carried over as it is.
std::vector<std::pair<std::string, Bytes>> date_24_to_23(const std::string &id, const Bytes &data)
{
    std::vector<Timestamp> dates;
    for (const std::string &v : text_values(ByteView(data))) {
        const std::optional<Timestamp> t = parse_timestamp(v);
        if (!t) return {};
        dates.push_back(*t);
    }
    if (dates.empty()) return {};
    // Digits only: ISO-8859-1 (encoding 0) says it exactly.
    auto text = [](const std::string &digits) {
        Bytes b{0};
        append(b, digits.c_str());
        return b;
    };
    Bytes years{0};
    for (size_t i = 0; i < dates.size(); ++i) {
        if (i) years.push_back(0);
        append(years, dates[i].year.c_str());
    }
    std::vector<std::pair<std::string, Bytes>> out;
    out.emplace_back(id == "TDRC" ? "TYER" : "TORY", years);
    const Timestamp &first = dates[0];
    if (id == "TDRC" && !first.day.empty()) out.emplace_back("TDAT", text(first.day + first.month));
    if (id == "TDRC" && !first.minute.empty())
        out.emplace_back("TIME", text(first.hour + first.minute));
    return out;
}

// Which of the forms of one date a tag holds is the one that counts, where it holds two: the
// last TDRC (TDOR) whose every value is a timestamp, else the TYER (TORY), else the last TDRC
// (TDOR) as it stands. The year field shows that form, and a save that keeps the year writes
// that form alone: a timestamp becomes TYER (+ TDAT, TIME) or TORY, and the TYER, TDAT and TIME
// (the TORY) beside it give way; beside a TYER that counts, a TDRC that is no timestamp gives
// way, as other readers would take it in place of the TYER. A further TDRC (TDOR) gives way
// too: a tag holds one date of each kind.
class DateForm {
public:
    // Over the frames of `field` in `frames`; `dateid` is TDRC or TDOR.
    DateForm(const RAdvancedRawTags &frames, RTagField field, const std::string &dateid)
        : dateid_(dateid), yearid_(dateid == "TDRC" ? "TYER" : "TORY")
    {
        const RAdvancedRawTag *other = nullptr;
        bool year = false;
        for (const RAdvancedRawTag &r : frames) {
            // A compressed or encrypted frame is no date that can be read; it stays as it is.
            if (r.kind != 2 || r.field != field || r.skip) continue;
            year = year || r.frameid == yearid_;
            if (r.frameid != dateid_) continue;
            if (!date_24_to_23(dateid_, r.data).empty()) date_ = &r;
            else other = &r;
        }
        timestamp_ = date_ != nullptr;
        if (!date_ && !year) date_ = other;
    }

    // The TDRC (TDOR) that counts; none when the TYER (TORY) counts or there is no date.
    const RAdvancedRawTag *date() const { return date_; }
    // Whether a frame is written back (a date that counts converted where it is a timestamp).
    bool keeps(const RAdvancedRawTag &f) const
    {
        const bool part = dateid_ == "TDRC" && (f.frameid == "TDAT" || f.frameid == "TIME");
        if (f.frameid == yearid_ || part) return !timestamp_;
        return f.frameid != dateid_ || &f == date_;
    }

private:
    std::string dateid_, yearid_;
    const RAdvancedRawTag *date_ = nullptr;
    bool timestamp_ = false;
};

// The one IPLS frame of ID3v2.3 for the lists of people of a tag (IPLS, and TIPL and TMCL of
// ID3v2.4): their pairs of involvement (or instrument) and name, one list after the other; a
// pair that an earlier list holds already is not repeated.
Bytes people_24_to_23(const std::vector<const RAdvancedRawTag *> &frames)
{
    std::vector<Bytes> lists;
    bool latin1 = true;
    for (const RAdvancedRawTag *f : frames) {
        lists.push_back(data_24_to_23(f->frameid, f->data));
        latin1 = latin1 && !lists.back().empty() && lists.back()[0] == 0;
    }
    if (lists.size() == 1) return lists[0];
    struct Person {
        ByteView role, name;             // as stored (written so when every list is ISO-8859-1)
        std::string roletext, nametext;  // decoded
    };
    std::vector<Person> pairs;
    for (const Bytes &l : lists) {
        const uint8_t enc = l.empty() ? 0 : l[0];
        std::vector<ByteView> parts = split_text(ByteView(l).sub(1, l.size()), enc, 0).parts;
        // A list whose last name is empty and unterminated still counts as pairs.
        if (parts.size() % 2) parts.emplace_back();
        bool bigendian = false;
        const size_t earlier = pairs.size();
        for (size_t i = 0; i + 1 < parts.size(); i += 2) {
            Person p{parts[i], parts[i + 1], decode_piece(parts[i], enc, bigendian),
                     decode_piece(parts[i + 1], enc, bigendian)};
            bool seen = false;
            for (size_t j = 0; j < earlier; ++j)
                seen = seen || (pairs[j].roletext == p.roletext && pairs[j].nametext == p.nametext);
            if (!seen) pairs.push_back(std::move(p));
        }
    }
    Bytes out{static_cast<uint8_t>(latin1 ? 0 : 1)};
    bool first = true;
    auto add = [&](ByteView stored, const std::string &text) {
        if (!first) append(out, latin1 ? Bytes{0} : Bytes{0, 0});
        first = false;
        if (latin1) {
            out.insert(out.end(), stored.data(), stored.data() + stored.size());
            return;
        }
        TBytes u = UnicodeToBytes(text, 1200, true);
        if (u.empty()) u = {0xFF, 0xFE};
        append(out, u);
    };
    for (const Person &p : pairs) {
        add(p.role, p.roletext);
        add(p.name, p.nametext);
    }
    return out;
}

}  // namespace

namespace {

// The first four digits of a text that stand alone (no digit right before or after them).
std::string year_in_text(const std::string &v)
{
    for (size_t at = 0; at < v.size();) {
        if (v[at] < '0' || v[at] > '9') {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < v.size() && v[end] >= '0' && v[end] <= '9') ++end;
        if (end - at == 4) return v.substr(at, 4);
        at = end;
    }
    return "";
}

bool two_digits_in(const std::string &s, size_t at, int low, int high)
{
    if (at + 2 > s.size() || s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9')
        return false;
    const int n = (s[at] - '0') * 10 + (s[at + 1] - '0');
    return n >= low && n <= high;
}

bool four_digits(const std::string &s)
{
    return s.size() == 4 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<std::pair<std::string, Bytes>> TAdvancedID3::yearfromother(
    const std::vector<std::string> &values, bool &whole)
{
    // In the order read; a set keeps this linear for a value split into very many.
    std::vector<std::string> distinct;
    std::unordered_set<std::string> seen;
    for (const std::string &v : values) {
        std::string t = vx::tags::trim32(v);
        if (!t.empty() && seen.insert(t).second) distinct.push_back(std::move(t));
    }
    whole = distinct.size() <= 1;
    if (distinct.empty()) return {};
    const std::string &first = distinct[0];
    if (const std::optional<Timestamp> t = parse_timestamp(first)) {
        // TDAT and TIME hold the day and the time to the minute.
        whole = whole && (t->month.empty() || !t->day.empty()) &&
                (t->hour.empty() || !t->minute.empty()) && t->second.empty();
        Bytes data{0};
        append(data, first.c_str());
        return date_24_to_23("TDRC", data);
    }
    const std::string year = year_in_text(first);
    whole = whole && year == first;
    if (year.empty()) return {};
    Bytes data{0};
    append(data, year.c_str());
    return {{"TYER", data}};
}

std::vector<std::string> TAdvancedID3::wholedate(const RAdvancedRawTags &frames,
                                                 std::vector<const RAdvancedRawTag *> *held)
{
    std::vector<std::string> dates;
    const RAdvancedRawTag *date = DateForm(frames, tf_year, "TDRC").date();
    if (date) {
        // A TDRC that counts and is no time stamp is shown as it stands.
        if (date_24_to_23("TDRC", date->data).empty()) return {};
        for (std::string v : text_values(ByteView(date->data))) {
            if (v.size() > 10 && v[10] == ' ') v[10] = 'T';
            dates.push_back(std::move(v));
        }
    } else {
        // The TYER that counts (the last one, which the field shows), with the day of the last
        // TDAT and the time of the last TIME on its first value.
        const RAdvancedRawTag *year = nullptr, *day = nullptr, *time = nullptr;
        for (const RAdvancedRawTag &r : frames) {
            if (r.kind != 2 || r.field != tf_year || r.skip) continue;
            if (r.frameid == "TYER") year = &r;
            if (r.frameid == "TDAT") day = &r;
            if (r.frameid == "TIME") time = &r;
        }
        if (!year || !day) return {};
        dates = text_values(ByteView(year->data));
        const std::string ddmm = vx::tags::trim32(day->text);
        if (dates.empty() || !four_digits(dates[0]) || !four_digits(ddmm) ||
            !two_digits_in(ddmm, 0, 1, 31) || !two_digits_in(ddmm, 2, 1, 12))
            return {};
        dates[0] += "-" + ddmm.substr(2, 2) + "-" + ddmm.substr(0, 2);
        const std::string hhmm = time ? vx::tags::trim32(time->text) : std::string();
        if (four_digits(hhmm) && two_digits_in(hhmm, 0, 0, 23) && two_digits_in(hhmm, 2, 0, 59))
            dates[0] += "T" + hhmm.substr(0, 2) + ":" + hhmm.substr(2, 2);
    }
    if (held) {
        // Every frame of the field whose content the date holds: the frames it is made of, and
        // frames beside them that say the same.
        const std::optional<Timestamp> first = parse_timestamp(dates[0]);
        // Sets: a frame may hold very many values.
        const std::unordered_set<std::string> dateset(dates.begin(), dates.end());
        std::unordered_set<std::string> years;
        for (const std::string &v : dates)
            if (const std::optional<Timestamp> t = parse_timestamp(v)) years.insert(t->year);
        for (const RAdvancedRawTag &r : frames) {
            if (r.kind != 2 || r.field != tf_year || r.skip) continue;
            const std::string text = vx::tags::trim32(r.text);
            bool holds = &r == date;
            if (r.frameid == "TDAT") holds = first && text == first->day + first->month;
            if (r.frameid == "TIME")
                holds = first && !first->minute.empty() && text == first->hour + first->minute;
            if (r.frameid == "TYER" || r.frameid == "TDRC") {
                holds = true;
                for (const std::string &v : text_values(ByteView(r.data))) {
                    std::string s = v;
                    if (s.size() > 10 && s[10] == ' ') s[10] = 'T';
                    holds = holds &&
                            (dateset.count(s) != 0 || (r.frameid == "TYER" && years.count(s) != 0));
                }
            }
            if (holds) held->push_back(&r);
        }
    }
    return dates;
}

bool TAdvancedID3::isbinaryframe(const std::string &id)
{
    for (const char *b : kBinaryFrames)
        if (id == b) return true;
    return false;
}

int32_t TAdvancedID3::popmtorating(ByteView data)
{
    uint64_t z = data.find(0, 0);
    if (z + 1 >= data.size()) return 0;
    switch (data.u8(z + 1)) {
    case 0: return 0;
    case 1: return 1;
    case 64: return 2;
    case 128: return 3;
    case 196: return 4;
    case 255: return 5;
    default: return 0;
    }
}

bool TAdvancedID3::readapic(const RAdvancedRawTag &frame)
{
    ByteView d(frame.data);
    uint8_t enc = d.u8(0);
    uint64_t mimeend = d.find(0, 1);
    if (mimeend >= d.size()) return false;
    std::string mime = vx::tags::ascii_or_question(d.chars(1, mimeend - 1));
    uint64_t typepos = mimeend + 1;
    if (!d.has(typepos, 1)) return false;
    uint8_t type = d.u8(typepos);
    uint64_t desc = typepos + 1, pic, descend;
    if (enc == 1 || enc == 2) {
        uint64_t p = desc;
        while (d.has(p, 2) && !(d.u8(p) == 0 && d.u8(p + 1) == 0)) p += 2;
        if (!d.has(p, 2)) return false;
        descend = p;
        pic = p + 2;
    } else {
        uint64_t p = d.find(0, desc);
        if (p >= d.size()) return false;
        descend = p;
        pic = p + 1;
    }
    if (pic >= d.size()) return false;
    RCover c;
    c.picturetype = type;
    c.typename_ = vx::tags::picturetypename(type);
    c.picture = d.copy(pic, d.size() - pic);
    c.mimetype = mime;
    bool bigendian = false;
    c.description = decode_piece(d.sub(desc, descend - desc), enc > 3 ? 0 : enc, bigendian);
    c.setorigin(tt_id3v2, d.sub(0, pic), frame.flags);
    dh_.covers.push_back(std::move(c));
    return true;
}

RTagField TAdvancedID3::textfieldof(const std::string &id)
{
    static const std::pair<const char *, RTagField> map[] = {
        {"TIT2", tf_title},      {"TT2", tf_title},      {"TPE1", tf_artist},
        {"TP1", tf_artist},      {"TALB", tf_album},     {"TAL", tf_album},
        {"TYER", tf_year},       {"TYE", tf_year},       {"TCON", tf_genre},
        {"TCO", tf_genre},       {"TRCK", tf_track},     {"TRK", tf_track},
        {"TOPE", tf_origartist}, {"TOA", tf_origartist}, {"TCOM", tf_composer},
        {"TCM", tf_composer},    {"TCOP", tf_copyright}, {"WCP", tf_copyright},
        {"TENC", tf_encodedby},  {"TEN", tf_encodedby},  {"TBPM", tf_bpm}};
    for (const auto &[name, f] : map)
        if (id == name) return f;
    return tf_none;
}

RTagField TAdvancedID3::mapframe(const RAdvancedRawTag &f)
{
    RAdvancedTags &t = dh_.tags;
    const std::string &id = f.frameid;
    ByteView d(f.data);
    if (const RTagField tf = textfieldof(id); tf != tf_none) {
        *tagfield(t, tf) = f.text;
        return tf;
    }
    if (id == "COMM" || id == "COM") {
        t.comment = f.text;
        return tf_comment;
    }
    if (id == "POSS") {
        if (d.size() != 5 || d.u8(0) != 2) return tf_none;
        t.synpos = bytestointbe(d.u8(1), d.u8(2), d.u8(3), d.u8(4));
        return tf_synpos;
    }
    if (id == "PRIV") {
        if (d.u8(0) != 0) return tf_none;
        std::string s = vx::tags::trim32(d.chars(1, d.size()));
        if (s.size() <= 8 || s.compare(0, 7, "ZENTRIX") != 0) return tf_none;
        if (s[8] >= '0' && s[8] <= '9') t.rating = s[8] - '0';
        if (s.size() > 10) t.groups = vx::tags::latin1_to_utf8(s.substr(10));
        return tf_rating;
    }
    return tf_none;
}

void TAdvancedID3::parseframes(ByteView body, uint8_t version, uint8_t option)
{
    if (version < 2 || version > 4) {
        dh_.MarkIncomplete("ID3v2." + std::to_string(version) + " is not read");
        return;
    }
    const uint64_t hdr = version == 2 ? 6 : 10, idlen = version == 2 ? 3 : 4;
    uint64_t pos = 0;
    // Comment, URL and popularimeter frames are sorted out after the walk: one comment and one
    // URL are the fields the program edits, the others are kept as they are; the rating comes
    // from the program's private frame, else from its own popularimeter, else from another's.
    std::vector<RAdvancedRawTag> comments, urls;
    std::optional<int32_t> privrating, ownrating, otherrating;
    auto keep = [&](RAdvancedRawTag &&f, RTagField field) {
        // A described comment of a 2.2 tag stays as the COMM frame of the same layout.
        if (version == 2 && field == tf_none && f.frameid == "COM") f.frameid = "COMM";
        else if (version < 3 || f.frameid.size() != 4) {
            if (field == tf_none) dh_.MarkIncomplete("ID3v2.2 frame " + f.frameid + " is not kept");
            return;
        }
        f.field = field;
        if (field == tf_none) dh_.rawtags.push_back(std::move(f));
        else dh_.fieldframes.push_back(std::move(f));
    };
    while (pos < body.size()) {
        if (!body.has(pos, hdr)) {
            for (uint64_t i = pos; i < body.size(); ++i)
                if (body.u8(i) != 0) {
                    dh_.MarkIncomplete("ID3v2 frame header cut at the end of the tag");
                    break;
                }
            break;
        }
        std::string id = vx::tags::upper_ascii(vx::tags::trim32(body.chars(pos, idlen)));
        if (id.empty()) break;
        RAdvancedRawTag f;
        uint64_t size;
        if (version == 2) {
            size = body.be24(pos + 3);
            f.flags = {0, 0};
        } else {
            uint8_t b0 = body.u8(pos + 4), b1 = body.u8(pos + 5), b2 = body.u8(pos + 6),
                    b3 = body.u8(pos + 7);
            size = static_cast<uint64_t>(version == 3 ? bytestointbe(b0, b1, b2, b3)
                                                      : synchsafetoint(b0, b1, b2, b3));
            f.flags = {body.u8(pos + 8), body.u8(pos + 9)};
            uint8_t fl = f.flags[1];
            f.skip = version == 3 ? (fl & 0xC0) != 0 : (fl & 0x0C) != 0;
            // Unsynchronised, compressed, encrypted or length-prefixed 2.4 frames: their
            // data is not read as it is meant, and their flags mean something else in 2.3.
            if (version == 4 && (fl & 0x0F))
                dh_.MarkIncomplete("ID3v2.4 frame " + id + " is encoded (flags " +
                                   std::to_string(fl) + ")");
        }
        const uint64_t dstart = pos + hdr;
        if (!body.has(dstart, size)) {
            dh_.MarkIncomplete("ID3v2 frame " + id + " reaches beyond the tag");
            break;
        }
        ByteView data = body.sub(dstart, size);
        const uint64_t skip = bytes_before_text(id, data);
        const bool binary = isbinaryframe(id);
        pos = dstart + size;
        if (size <= skip) continue;
        if (binary && option != 1) {
            dh_.MarkIncomplete("binary ID3v2 frames were not read");
            continue;
        }
        f.kind = 2;
        f.frameid = id;
        f.data = data.copy(0, size);
        size_t nvalues = 0;
        if (is_text_frame(id)) {
            // Several values (2.4 separates them by zero characters) are shown joined.
            std::vector<std::string> values = text_values(data);
            if (id == "TCON" || id == "TCO")
                for (std::string &v : values) v = resolve_genre(v);
            nvalues = values.size();
            f.text = vx::tags::joinvalues(values);
        } else if (id == "WXXX" || id == "WXX") {
            f.text = wxxx_url(data);
        } else if (id == "COMM" || id == "COM") {
            // A described comment's text is its description, U+0000, then its text.
            const CommentParts c = comment_parts(data);
            f.text = vx::tags::trim32(c.described ? c.description + '\0' + c.text : c.text);
        } else if (!binary) {
            f.text = vx::tags::trim32(decode_frame_text(data, skip));
        }
        f.dataoffset = static_cast<int32_t>(dstart - hdr + 10);
        f.datasize = static_cast<int32_t>(size);
        if (f.skip) {
            keep(std::move(f), tf_none);
            continue;
        }
        if (id == "COMM" || id == "COM") {
            comments.push_back(std::move(f));
            continue;
        }
        if (id == "WOAR" || id == "WXXX" || id == "WXX") {
            urls.push_back(std::move(f));
            continue;
        }
        if (id == "POPM" && data.size() > 1) {
            // The program's own popularimeter belongs to the rating; any other owner's frame
            // is kept as it is, counters and all.
            const bool own = is_own_popm(data);
            (own ? ownrating : otherrating) = popmtorating(data);
            keep(std::move(f), own ? tf_rating : tf_none);
            continue;
        }
        if (id == "APIC" && data.size() >= 100 && readapic(f)) continue;
        if (version >= 3 && id == "TDRC") {
            // The recording date belongs to the year field, in a 2.3 tag as in a 2.4 one; which
            // date the field shows is settled after the walk.
            keep(std::move(f), tf_year);
            continue;
        }
        if (version >= 3 && (id == "TDAT" || id == "TIME")) {
            // Day and time of the year field's date: written back with an unchanged year, gone
            // with a changed one (a new year must not keep another date's day).
            keep(std::move(f), tf_year);
            continue;
        }
        const RTagField field = mapframe(f);
        if (field >= 0 && field < kTextFieldCount && is_text_frame(id))
            dh_.readvalues[field] = static_cast<uint32_t>(nvalues);
        if (field == tf_rating && version >= 3) privrating = dh_.tags.rating;
        keep(std::move(f), field);
    }
    // The year field shows the date that counts: a TDRC as the year of each value (a value that
    // does not start with one shown whole); a TYER that counts is there already.
    if (const RAdvancedRawTag *date = DateForm(dh_.fieldframes, tf_year, "TDRC").date()) {
        std::vector<std::string> years;
        for (const std::string &v : text_values(ByteView(date->data))) {
            const std::optional<Timestamp> ts = parse_timestamp(v);
            years.push_back(ts ? ts->year : v);
        }
        dh_.tags.year = vx::tags::joinvalues(years);
        dh_.readvalues[tf_year] = static_cast<uint32_t>(years.size());
    }
    dh_.tags.rating = privrating    ? *privrating
                      : ownrating   ? *ownrating
                      : otherrating ? *otherrating
                                    : 0;
    // The URL field is the first WOAR, else the first WXXX (its URL without the description);
    // the other link frames are kept as they are.
    size_t url = urls.size();
    for (size_t i = 0; i < urls.size() && url == urls.size(); ++i)
        if (urls[i].frameid == "WOAR") url = i;
    if (url == urls.size() && !urls.empty()) url = 0;
    for (size_t i = 0; i < urls.size(); ++i) {
        if (i == url) dh_.tags.url = urls[i].text;
        keep(std::move(urls[i]), i == url ? tf_url : tf_none);
    }
    // The comment field is a comment without description: the one in the language the program
    // writes (deu), else the first one. A further comment without description in deu would
    // clash with the frame written for it: it belongs to the field too, written back as it was
    // while the comment is unchanged. A described comment is another program's data (iTunes
    // keeps its gapless-playback values so): it never fills the field and is kept as it is.
    std::vector<bool> plain;
    for (const RAdvancedRawTag &c : comments)
        plain.push_back(!comment_parts(ByteView(c.data)).described);
    auto own = [&](size_t i) {
        return plain[i] && comments[i].data.size() >= 4 &&
               std::memcmp(comments[i].data.data() + 1, "deu", 3) == 0;
    };
    size_t edited = comments.size();
    for (size_t i = 0; i < comments.size() && edited == comments.size(); ++i)
        if (own(i)) edited = i;
    for (size_t i = 0; i < comments.size() && edited == comments.size(); ++i)
        if (plain[i]) edited = i;
    for (size_t i = 0; i < comments.size(); ++i) {
        RAdvancedRawTag &c = comments[i];
        if (i == edited) mapframe(c);
        const bool field = i == edited || own(i);
        keep(std::move(c), field ? tf_comment : tf_none);
    }
}

bool TAdvancedID3::loadfromfileid3v2(const std::string &path, RTagtyp kind, uint8_t option)
{
    dh_.BeginRead(kind);
    uint64_t bodysize = 0;
    uint8_t version = 0;
    try {
        TagFile f;
        if (!f.open(path)) throw TTagError(f.error());
        if (f.size() <= 512) throw TTagError(path + " < 512");
        uint8_t h[10];
        if (!f.read_exact(0, h, 10)) throw TTagError(f.error());
        dh_.PrintRead(f.fd(), path, "ID3v2 tag", 0, ByteView(h, 10));
        if (std::memcmp(h, "ID3", 3) != 0) {
            dh_.FinishRead();
            return true;
        }
        dh_.tagpresent = true;
        version = h[3];
        dh_.tagversion = version;
        int64_t size = int64_t(synchsafetoint(h[6], h[7], h[8], h[9])) + 10;
        if (size <= 10) throw TTagError("id3v2 header len error [<10Bytes]");
        if (size > kMaxTagSize) {
            size = kMaxTagSize;
            dh_.lasterror = "ID3v2-Tag header len error [>buffer]";
            dh_.MarkIncomplete(dh_.lasterror);
        }
        dh_.tagsize = static_cast<int32_t>(size);
        // Unsynchronisation and an extended header are not undone: the frames read are then
        // not all there is.
        if (h[5] & 0x80) dh_.MarkIncomplete("ID3v2 unsynchronisation is not undone");
        if (version >= 3 && (h[5] & 0x40)) dh_.MarkIncomplete("ID3v2 extended header");
        if (version == 2 && (h[5] & 0x40)) dh_.MarkIncomplete("compressed ID3v2.2 tag");
        bodysize = static_cast<uint64_t>(size - 10);
        if (!f.read_exact(10, dh_.workbuffer.data(), bodysize)) throw TTagError(f.error());
        dh_.PrintRead(f.fd(), path, "ID3v2 tag", 10, ByteView(dh_.workbuffer.data(), bodysize));
    } catch (const std::exception &e) {
        dh_.lasterror = std::string(e.what()) + " (loadfromfileid3v2)";
        dh_.tags = RAdvancedTags{};
        return false;
    }
    parseframes(ByteView(dh_.workbuffer.data(), bodysize), version, option);
    dh_.FinishRead();
    return true;
}

Bytes TAdvancedID3::commlanguage() { return {0x64, 0x65, 0x75}; }

Bytes TAdvancedID3::buildpopm(int32_t rating)
{
    Bytes b;
    b.reserve(32);
    append(b, "Windows Media Player 9 Series");
    b.push_back(0);
    static const uint8_t map[6] = {0, 1, 64, 128, 196, 255};
    b.push_back(rating >= 1 && rating <= 5 ? map[rating] : 0);
    return b;
}

std::optional<Bytes> TAdvancedID3::buildapic(size_t index, const std::string &description,
                                             bool unicode) const
{
    if (index >= dh_.covers.size()) return std::nullopt;
    const RCover &c = dh_.covers[index];
    if (c.picture.empty() || c.mimetype.empty()) return std::nullopt;
    // The description in ISO-8859-1 where that holds it (and unicode is off), else in UTF-16:
    // it is never cut or turned into "?".
    const std::string latin1 = vx::tags::utf8_to_latin1(description);
    const bool wide = unicode || !vx::tags::holds_latin1(description);
    Bytes b{static_cast<uint8_t>(wide ? 1 : 0)};
    append(b, UnicodeToLowBytes(c.mimetype));
    b.push_back(0);
    b.push_back(c.picturetype);
    if (wide) {
        TBytes u = UnicodeToBytes(description, 1200, true);
        if (u.empty()) u = {0xFF, 0xFE};
        append(b, u);
        append(b, Bytes{0, 0});
    } else {
        b.insert(b.end(), latin1.begin(), latin1.end());
        b.push_back(0);
    }
    append(b, c.picture);
    return b;
}

bool TAdvancedID3::createtagbuf(int32_t &length, bool pad, bool unicode)
{
    length = 0;
    try {
        // Encoding byte 0 means ISO-8859-1 to every reader. Without unicode a frame is written
        // so when ISO-8859-1 holds all its values; one value it cannot hold makes the frame
        // UTF-16 with byte-order mark (encoding 1), as with unicode: no character is ever
        // written as "?".
        auto wide = [&](const std::vector<std::string> &values) {
            return unicode || !std::all_of(values.begin(), values.end(), [](const std::string &v) {
                       return vx::tags::holds_latin1(v);
                   });
        };
        auto encode = [&](const std::string &v, bool w) {
            if (w) return UnicodeToBytes(v, 1200, true);
            const std::string l = vx::tags::utf8_to_latin1(v);
            return Bytes(l.begin(), l.end());
        };
        RAdvancedTags &t = dh_.tags;
        for (std::string *s :
             {&t.track, &t.title, &t.artist, &t.album, &t.year, &t.genre, &t.comment, &t.origartist,
              &t.composer, &t.url, &t.copyright, &t.encodedby, &t.bpm})
            *s = vx::tags::trim32(*s);

        // A tag holds at most 99 pictures and 798 other frames: one with more is refused, never
        // written without the rest.
        size_t pictures = 0, others = 0;
        for (const RCover &c : dh_.covers)
            if (c.unchanged(tt_id3v2) || (!c.picture.empty() && !c.mimetype.empty())) ++pictures;
        for (const RAdvancedRawTag &r : dh_.rawtags)
            if (r.kind == 2 && r.frameid.size() == 4 && r.flags.size() == 2) ++others;
        if (pictures > kMaxCovers)
            throw TTagError("the tag holds " + std::to_string(pictures) +
                            " pictures; an ID3v2 tag is written with at most " +
                            std::to_string(kMaxCovers) + ", so it is not written");
        if (others > kMaxRawFrames)
            throw TTagError("the tag holds " + std::to_string(others) +
                            " further frames; an ID3v2 tag is written with at most " +
                            std::to_string(kMaxRawFrames) + ", so it is not written");

        std::span<uint8_t> buf(dh_.workbuffer);
        int32_t pos = 0;
        const uint8_t header[10] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
        std::memcpy(buf.data(), header, 10);
        pos = 10;
        int frames = 0;
        auto frame = [&](const std::string &id, const Bytes &data, uint8_t f0, uint8_t f1) {
            if (data.empty()) return;
            if (static_cast<uint64_t>(pos) + 10 + data.size() + kPadding > buf.size())
                throw TTagError("TagSize error " + id);
            auto size = inttobytesbe(static_cast<uint32_t>(data.size()));
            Bytes head(id.begin(), id.end());
            head.insert(head.end(), size.begin(), size.end());
            head.push_back(f0);
            head.push_back(f1);
            if (!BytesToBuf(head, buf, pos, 0, 0)) throw TTagError("BytesToBuf() error");
            if (!BytesToBuf(data, buf, pos, 0, 0)) throw TTagError("BytesToBuf() error");
            ++frames;
        };
        // A frame kept from the tag that was read; frames of an ID3v2.4 tag are carried over
        // into the 2.3 form, and a date of the 2.4 form becomes the 2.3 frames for it, whatever
        // the version of the tag it was read from.
        const bool from24 = dh_.tagversion == 4;
        auto flags23 = [&](const Bytes &flags) {
            return from24 ? flags_24_to_23(flags) : std::pair{flags[0], flags[1]};
        };
        auto keptframe = [&](const std::string &id, const Bytes &data, const Bytes &flags) {
            if (id.size() != 4 || flags.size() != 2) return;
            const auto [f0, f1] = flags23(flags);
            // (Not when the frame is compressed or encrypted: its data is no text then.)
            if ((id == "TDRC" || id == "TDOR") && !(f1 & 0xC0)) {
                const auto dates = date_24_to_23(id, data);
                for (const auto &[id23, data23] : dates) frame(id23, data23, f0, f1);
                if (!dates.empty()) return;
            }
            frame(id, from24 ? data_24_to_23(id, data) : data, f0, f1);
        };
        // An unchanged field is written as it was read: its frames, byte for byte; of the forms
        // of the recording date only the one the year field showed.
        const bool originals = dh_.keepsoriginals(tt_id3v2) && dh_.tagversion >= 3;
        const DateForm recorded(dh_.fieldframes, tf_year, "TDRC");
        auto unchanged = [&](RTagField f) {
            if (!originals || !dh_.fieldunchanged(f)) return false;
            for (const RAdvancedRawTag &r : dh_.fieldframes)
                if (r.field == f && (f != tf_year || recorded.keeps(r)))
                    keptframe(r.frameid, r.data, r.flags);
            return true;
        };
        // A changed text field: its values (split at the separator shown) as strings separated
        // by a terminator, the form ID3v2.3 readers take as several values.
        auto text = [&](RTagField f, const char *id, const std::string &value) {
            if (unchanged(f) || value.empty()) return;
            const std::vector<std::string> values = dh_.valuesofchanged(f, value);
            const bool w = wide(values);
            Bytes d{static_cast<uint8_t>(w ? 1 : 0)};
            for (size_t i = 0; i < values.size(); ++i) {
                if (i) append(d, w ? Bytes{0, 0} : Bytes{0});
                append(d, encode(values[i], w));
            }
            frame(id, d, 0, 0);
        };
        text(tf_title, "TIT2", t.title);
        text(tf_artist, "TPE1", t.artist);
        text(tf_album, "TALB", t.album);
        // A year that is a date with more than the year (a FLAC's DATE, a date typed in full)
        // goes into the frames ID3v2.3 has for it, as a kept TDRC does: TYER holds four digits,
        // TDAT the day and TIME the time. A year read from another format goes in as far as
        // those frames hold it (TAdvancedTag::notcarried names the rest): one date of several,
        // and text that is no time stamp as the year it holds. A year typed into an ID3v2 tag
        // that is no time stamp is written as it stands. (unchanged() writes an unchanged
        // field's frames: it is asked once.)
        const bool yearchanged = !unchanged(tf_year) && !t.year.empty();
        if (yearchanged && dh_.tagtyp != tt_id3v2) {
            bool whole = true;
            for (const auto &[id23, data23] :
                 yearfromother(dh_.valuesofchanged(tf_year, t.year), whole))
                frame(id23, data23, 0, 0);
        } else if (yearchanged) {
            const std::vector<std::string> values = dh_.valuesofchanged(tf_year, t.year);
            bool longer = false;
            Bytes asdate{0};
            for (size_t i = 0; i < values.size(); ++i) {
                longer = longer || values[i].size() > 4;
                if (i) asdate.push_back(0);
                append(asdate, vx::tags::utf8_to_latin1(values[i]).c_str());
            }
            const auto dates = longer ? date_24_to_23("TDRC", asdate)
                                      : std::vector<std::pair<std::string, Bytes>>{};
            for (const auto &[id23, data23] : dates) frame(id23, data23, 0, 0);
            if (dates.empty()) text(tf_year, "TYER", t.year);
        }
        text(tf_genre, "TCON", t.genre);
        text(tf_track, "TRCK", t.track);
        text(tf_origartist, "TOPE", t.origartist);
        text(tf_composer, "TCOM", t.composer);
        // URL frames have no encoding byte: ISO-8859-1 by definition (url_latin1). A link read
        // from a WXXX frame keeps that frame's description.
        if (!unchanged(tf_url) && !t.url.empty()) {
            const std::string l = url_latin1(t.url);
            const RAdvancedRawTag *wxxx = nullptr;
            if (originals)
                for (const RAdvancedRawTag &r : dh_.fieldframes)
                    if (r.field == tf_url && r.frameid == "WXXX") wxxx = &r;
            TextPieces desc;
            if (wxxx)
                desc = split_text(ByteView(wxxx->data).sub(1, wxxx->data.size()),
                                  wxxx->data[0] > 3 ? 0 : wxxx->data[0], 1);
            if (wxxx && desc.terminated) {
                Bytes d(wxxx->data.begin(),
                        wxxx->data.begin() + static_cast<std::ptrdiff_t>(1 + desc.end));
                d.insert(d.end(), l.begin(), l.end());
                keptframe("WXXX", d, wxxx->flags);
            } else {
                frame("WOAR", Bytes(l.begin(), l.end()), 0, 0);
            }
        }
        if (!unchanged(tf_comment) && !t.comment.empty()) {
            const bool w = wide({t.comment});
            Bytes d{static_cast<uint8_t>(w ? 1 : 0)};
            append(d, commlanguage());
            if (w) append(d, Bytes{0xFF, 0xFE, 0x00, 0x00});
            else d.push_back(0);
            append(d, encode(t.comment, w));
            frame("COMM", d, 0, 0);
        }
        text(tf_copyright, "TCOP", t.copyright);
        text(tf_encodedby, "TENC", t.encodedby);
        text(tf_bpm, "TBPM", t.bpm);
        // The program's own private frame and popularimeter are written only when rating or
        // groups were set or changed; another owner's popularimeter stays as it is (a raw
        // frame), and the play counter of the program's own one is kept.
        if (!unchanged(tf_rating)) {
            const bool rated = t.rating >= 1 && t.rating <= 5;
            if (rated || !t.groups.empty()) {
                Bytes d{0};
                append(d, UnicodeToLowBytes("ZENTRIX\u00A1" + std::to_string(t.rating) + "\u00A1" +
                                            t.groups));
                frame("PRIV", d, 0, 0);
            }
            if (rated) {
                Bytes popm = buildpopm(t.rating);
                if (originals)
                    for (const RAdvancedRawTag &r : dh_.fieldframes)
                        if (r.field == tf_rating && r.frameid == "POPM" &&
                            r.data.size() > popm.size())
                            popm.insert(popm.end(),
                                        r.data.begin() + static_cast<std::ptrdiff_t>(popm.size()),
                                        r.data.end());
                frame("POPM", popm, 0, 0);
            }
        }
        if (!unchanged(tf_synpos) && t.synpos > 0) {
            Bytes d{0x02};
            auto v = inttobytesbe(static_cast<uint32_t>(t.synpos));
            d.insert(d.end(), v.begin(), v.end());
            frame("POSS", d, 0, 0);
        }
        // A cover as read keeps its frame (description included); a new or changed one is
        // built with its description. ID3v2 holds one picture per description: a built one
        // whose description another picture has already is told apart by a number, and only
        // such a one.
        std::vector<std::string> descriptions;
        for (const RCover &c : dh_.covers)
            if (c.unchanged(tt_id3v2)) descriptions.push_back(c.description);
        for (size_t i = 0; i < dh_.covers.size(); ++i) {
            const RCover &c = dh_.covers[i];
            if (c.unchanged(tt_id3v2)) {
                keptframe("APIC", c.original(), c.origflags);
                continue;
            }
            std::string description = c.description;
            auto taken = [&](const std::string &d) {
                return std::find(descriptions.begin(), descriptions.end(), d) != descriptions.end();
            };
            for (int n = 2; taken(description); ++n)
                description = c.description + (c.description.empty() ? "" : " ") + "(" +
                              std::to_string(n) + ")";
            if (auto d = buildapic(i, description, unicode)) {
                descriptions.push_back(description);
                frame("APIC", *d, 0, 0);
            }
        }
        // The original date likewise: one TORY, from the TDOR where that is a timestamp.
        const DateForm original(dh_.rawtags, tf_none, "TDOR");
        // All lists of people (2.3's IPLS, 2.4's TIPL and TMCL) go into the one IPLS frame 2.3
        // has, where the first was: the involvements first, then the musicians.
        auto involvements = [](const std::string &id) { return id == "IPLS" || id == "TIPL"; };
        std::vector<const RAdvancedRawTag *> people;
        for (const bool musicians : {false, true})
            for (const RAdvancedRawTag &r : dh_.rawtags)
                if (r.kind == 2 && !r.skip &&
                    (musicians ? r.frameid == "TMCL" : involvements(r.frameid)))
                    people.push_back(&r);
        const bool mergepeople = people.size() > 1 ||
                                 (people.size() == 1 && people[0]->frameid != "IPLS");
        bool peoplewritten = false;
        for (const RAdvancedRawTag &r : dh_.rawtags) {
            if (r.kind != 2 || !original.keeps(r)) continue;
            if (mergepeople && !r.skip && (involvements(r.frameid) || r.frameid == "TMCL")) {
                if (peoplewritten || r.flags.size() != 2) continue;
                peoplewritten = true;
                const auto [f0, f1] = flags23(r.flags);
                frame("IPLS", people_24_to_23(people), f0, f1);
                continue;
            }
            keptframe(r.frameid, r.data, r.flags);
        }
        if (frames == 0) return true;
        if (pad) pos += static_cast<int32_t>(kPadding) - 1;
        length = pos + 1;
        auto ss = inttosynchsafe(static_cast<uint32_t>(length - 10));
        std::memcpy(buf.data() + 6, ss.data(), 4);
        return true;
    } catch (const std::exception &e) {
        dh_.lasterror = std::string(e.what()) + " (createtagbuf)";
        length = 0;
        return false;
    }
}

bool TAdvancedID3::savtofileid3v2(const std::string &path, bool remove,
                                  const TTagProgressEvent &progress, bool unicode)
{
    return preparesave(path, remove, progress, unicode) && commitsave(progress, nullptr);
}

bool TAdvancedID3::preparesave(const std::string &path, bool remove,
                               const TTagProgressEvent &progress, bool unicode)
{
    dh_.lasterror.clear();
    dh_.pending.reset();
    try {
        if (progress) progress(0, 0, "Preset");
        dh_.ZeroWorkBuffer();
        if (!remove && dh_.incomplete)
            throw TTagError("the tag was not read completely (" + dh_.incompletereason +
                            "); it is not written back");
        auto plan = std::make_unique<RTagRewrite>();
        plan->open(path);
        TagFile &src = plan->source;
        if (src.size() <= 512) throw TTagError(path + " < 512");
        uint8_t h[10];
        if (!src.read_exact(0, h, 10)) throw TTagError(src.error());
        uint64_t oldlen = 0;
        if (std::memcmp(h, "ID3", 3) == 0) {
            oldlen = static_cast<uint64_t>(synchsafetoint(h[6], h[7], h[8], h[9])) + 10;
            if (oldlen <= 10) oldlen = 0;
            // An ID3v2.4 footer belongs to the tag as well, but only when it is there: the
            // flag alone must not cost the audio its first bytes.
            uint8_t foot[3];
            if (oldlen > 0 && h[3] == 4 && (h[5] & 0x10) && src.read_at(oldlen, foot, 3) == 3 &&
                std::memcmp(foot, "3DI", 3) == 0)
                oldlen += 10;
        }
        if (oldlen > src.size()) throw TTagError("the ID3v2 tag is larger than the file " + path);
        if (remove && oldlen == 0) {
            plan->nothing = true;
            dh_.pending = std::move(plan);
            return true;
        }
        TAdvancedDatahandler::CheckReplaceable(path);
        if (!remove) {
            // Whatever the file is named, an ID3v2 tag goes only in front of MPEG audio: in
            // front of a FLAC, Ogg, RIFF or MP4 stream it breaks the file for other readers.
            const std::string container = vx::tags::containerat(src, oldlen);
            if (container == "MP4")
                throw TTagError("an ID3v2 tag in front of an MP4 container breaks the file " +
                                path);
            if (!container.empty())
                throw TTagError("the file holds " + container +
                                " data; no ID3v2 tag is written into it: " + path);
            if (progress) progress(0, 0, "tagcreate");
            int32_t len = 0;
            if (!createtagbuf(len, true, unicode)) throw TTagError(dh_.lasterror);
            // The copy of the media data goes through the work buffer: the tag leaves it.
            if (len > 0)
                plan->pieces.push_back(RTagRewrite::newbytes(
                    "", Bytes(dh_.workbuffer.begin(), dh_.workbuffer.begin() + len)));
        }
        plan->pieces.push_back(RTagRewrite::sourcerange("copydata", oldlen, 0, "(copy data)"));
        dh_.pending = std::move(plan);
        return true;
    } catch (const std::exception &e) {
        dh_.pending.reset();
        dh_.lasterror = "savtofileid3v2: " + std::string(e.what());
        return false;
    }
}

bool TAdvancedID3::commitsave(const TTagProgressEvent &progress, const RTagTail *tail)
{
    try {
        dh_.WriteRewrite(progress, tail);
        return true;
    } catch (const std::exception &e) {
        dh_.lasterror = "savtofileid3v2: " + std::string(e.what());
        return false;
    }
}
