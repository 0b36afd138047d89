#include "tags/tag_advanced_id3_unit.h"

#include <cstring>
#include <span>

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
            if (data.has(4, 1) && data.u8(4) == 0) return 3 + 1;
        }
        return 3;
    }
    return 0;
}

std::string decode_frame_text(ByteView data, uint64_t skip)
{
    uint8_t enc = data.u8(0);
    ByteView text = data.sub(1 + skip, data.size());
    switch (enc) {
    case 0:
    case 1: return vx::tags::decode_cp0(text);
    case 2: return BytesToUnicode(span_of(text), 1201);
    case 3: return BytesToUnicode(span_of(text), 65001);
    default: return vx::tags::decode_cp0(data.sub(skip, data.size()));
    }
}

// A comment frame whose description is empty (for UTF-16, a byte-order mark alone counts as
// empty).
bool empty_comment_description(ByteView d)
{
    if (!d.has(0, 5)) return true;
    const uint8_t enc = d.u8(0);
    if (enc == 0 || enc == 3) return d.u8(4) == 0;
    if (d.has(4, 2) && d.u8(4) == 0 && d.u8(5) == 0) return true;
    return enc == 1 && d.has(4, 4) &&
           ((d.u8(4) == 0xFF && d.u8(5) == 0xFE) || (d.u8(4) == 0xFE && d.u8(5) == 0xFF)) &&
           d.u8(6) == 0 && d.u8(7) == 0;
}

void append(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }
void append(Bytes &b, const char *lit) { b.insert(b.end(), lit, lit + std::strlen(lit)); }

}  // namespace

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
    uint64_t desc = typepos + 1, pic;
    if (enc == 1 || enc == 2) {
        uint64_t p = desc;
        while (d.has(p, 2) && !(d.u8(p) == 0 && d.u8(p + 1) == 0)) p += 2;
        if (!d.has(p, 2)) return false;
        pic = p + 2;
    } else {
        uint64_t p = d.find(0, desc);
        if (p >= d.size()) return false;
        pic = p + 1;
    }
    if (pic >= d.size()) return false;
    RCover c;
    c.picturetype = type;
    c.typename_ = vx::tags::picturetypename(type);
    c.picture = d.copy(pic, d.size() - pic);
    c.mimetype = mime;
    dh_.covers.push_back(std::move(c));
    return true;
}

bool TAdvancedID3::mapframe(const RAdvancedRawTag &f)
{
    RAdvancedTags &t = dh_.tags;
    const std::string &id = f.frameid;
    ByteView d(f.data);
    if (id == "TIT2" || id == "TT2") t.title = f.text;
    else if (id == "TPE1" || id == "TP1") t.artist = f.text;
    else if (id == "TALB" || id == "TAL") t.album = f.text;
    else if (id == "TYER" || id == "TYE") t.year = f.text;
    else if (id == "TCON" || id == "TCO") t.genre = f.text;
    else if (id == "TRCK" || id == "TRK") t.track = f.text;
    else if (id == "TOPE" || id == "TOA") t.origartist = f.text;
    else if (id == "TCOM" || id == "TCM") t.composer = f.text;
    else if (id == "WXXX" || id == "WOAR" || id == "WXX") t.url = f.text;
    else if (id == "COMM" || id == "COM") t.comment = f.text;
    else if (id == "TCOP" || id == "WCP") t.copyright = f.text;
    else if (id == "TENC" || id == "TEN") t.encodedby = f.text;
    else if (id == "TBPM") t.bpm = f.text;
    else if (id == "POSS") {
        if (d.size() != 5 || d.u8(0) != 2) return false;
        t.synpos = bytestointbe(d.u8(1), d.u8(2), d.u8(3), d.u8(4));
    } else if (id == "POPM") {
        if (d.size() <= 1) return false;
        t.rating = popmtorating(d);
    } else if (id == "PRIV") {
        if (d.u8(0) != 0) return false;
        std::string s = vx::tags::trim32(d.chars(1, d.size()));
        if (s.size() <= 8 || s.compare(0, 7, "ZENTRIX") != 0) return false;
        if (s[8] >= '0' && s[8] <= '9') t.rating = s[8] - '0';
        if (s.size() > 10) t.groups = vx::tags::latin1_to_utf8(s.substr(10));
    } else if (id == "APIC") {
        if (d.size() < 100) return false;
        return readapic(f);
    } else {
        return false;
    }
    return true;
}

void TAdvancedID3::parseframes(ByteView body, uint8_t version, uint8_t option)
{
    if (version < 2 || version > 4) {
        dh_.MarkIncomplete("ID3v2." + std::to_string(version) + " is not read");
        return;
    }
    const uint64_t hdr = version == 2 ? 6 : 10, idlen = version == 2 ? 3 : 4;
    uint64_t pos = 0;
    // Comment frames are sorted out after the walk: one of them is the comment the program
    // edits, the others (other languages or descriptions) are kept as they are.
    std::vector<RAdvancedRawTag> comments;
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
        if (!binary) {
            f.text = vx::tags::trim32(decode_frame_text(data, skip));
            if (id == "TCON" || id == "TCO") f.text = resolve_genre(f.text);
        }
        f.dataoffset = static_cast<int32_t>(dstart - hdr + 10);
        f.datasize = static_cast<int32_t>(size);
        if (!f.skip && (id == "COMM" || id == "COM")) {
            comments.push_back(std::move(f));
            continue;
        }
        if (!f.skip && mapframe(f)) continue;
        if (version >= 3 && id.size() == 4) dh_.rawtags.push_back(std::move(f));
        else dh_.MarkIncomplete("ID3v2.2 frame " + id + " is not kept");
    }
    // The program's comment is the one without description in the language it writes (deu),
    // else the first one without description, else the first one. A further comment without
    // description in deu would clash with the frame written for it and is dropped.
    auto own = [](ByteView d) {
        return empty_comment_description(d) && d.has(1, 3) &&
               std::memcmp(d.data() + 1, "deu", 3) == 0;
    };
    size_t edited = comments.size();
    for (size_t i = 0; i < comments.size() && edited == comments.size(); ++i)
        if (own(ByteView(comments[i].data))) edited = i;
    for (size_t i = 0; i < comments.size() && edited == comments.size(); ++i)
        if (empty_comment_description(ByteView(comments[i].data))) edited = i;
    if (edited == comments.size()) edited = 0;
    for (size_t i = 0; i < comments.size(); ++i) {
        RAdvancedRawTag &c = comments[i];
        ByteView d(c.data);
        if (i == edited) {
            mapframe(c);
        } else if (own(d)) {
            continue;
        } else if (version >= 3) {
            dh_.rawtags.push_back(std::move(c));
        } else {
            dh_.MarkIncomplete("ID3v2.2 frame COM is not kept");
        }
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
        if (std::memcmp(h, "ID3", 3) != 0) return true;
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
    } catch (const std::exception &e) {
        dh_.lasterror = std::string(e.what()) + " (loadfromfileid3v2)";
        dh_.tags = RAdvancedTags{};
        return false;
    }
    parseframes(ByteView(dh_.workbuffer.data(), bodysize), version, option);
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

std::optional<Bytes> TAdvancedID3::buildapic(size_t index) const
{
    if (index >= dh_.covers.size()) return std::nullopt;
    const RCover &c = dh_.covers[index];
    if (c.picture.empty() || c.mimetype.empty()) return std::nullopt;
    Bytes b{0};
    append(b, UnicodeToLowBytes(c.mimetype));
    b.push_back(0);
    b.push_back(c.picturetype);
    b.push_back(0);
    append(b, c.picture);
    return b;
}

bool TAdvancedID3::createtagbuf(int32_t &length, bool pad, bool unicode)
{
    length = 0;
    try {
        const uint8_t enc = unicode ? 1 : 0;
        // Encoding byte 0 means Latin-1 to every reader: the text is written so, characters
        // outside it as "?".
        auto encode = [&](const std::string &v) {
            if (unicode) return UnicodeToBytes(v, 1200, true);
            const std::string l = vx::tags::utf8_to_latin1(v);
            return Bytes(l.begin(), l.end());
        };
        RAdvancedTags &t = dh_.tags;
        for (std::string *s :
             {&t.track, &t.title, &t.artist, &t.album, &t.year, &t.genre, &t.comment, &t.origartist,
              &t.composer, &t.url, &t.copyright, &t.encodedby, &t.bpm})
            *s = vx::tags::trim32(*s);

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
        auto text = [&](const char *id, const std::string &value) {
            if (value.empty()) return;
            Bytes d{enc};
            append(d, encode(value));
            frame(id, d, 0, 0);
        };
        text("TIT2", t.title);
        text("TPE1", t.artist);
        text("TALB", t.album);
        text("TYER", t.year);
        text("TCON", t.genre);
        text("TRCK", t.track);
        text("TOPE", t.origartist);
        text("TCOM", t.composer);
        // URL frames have no encoding byte: Latin-1 by definition.
        if (!t.url.empty()) {
            const std::string l = vx::tags::utf8_to_latin1(t.url);
            frame("WOAR", Bytes(l.begin(), l.end()), 0, 0);
        }
        if (!t.comment.empty()) {
            Bytes d{enc};
            append(d, commlanguage());
            if (unicode) append(d, Bytes{0xFF, 0xFE, 0x00, 0x00});
            else d.push_back(0);
            append(d, encode(t.comment));
            frame("COMM", d, 0, 0);
        }
        text("TCOP", t.copyright);
        text("TENC", t.encodedby);
        text("TBPM", t.bpm);
        const bool rated = t.rating >= 1 && t.rating <= 5;
        if (rated || !t.groups.empty()) {
            Bytes d{0};
            append(d, UnicodeToLowBytes("ZENTRIX\u00A1" + std::to_string(t.rating) + "\u00A1" +
                                        t.groups));
            frame("PRIV", d, 0, 0);
        }
        if (rated) frame("POPM", buildpopm(t.rating), 0, 0);
        if (t.synpos > 0) {
            Bytes d{0x02};
            auto v = inttobytesbe(static_cast<uint32_t>(t.synpos));
            d.insert(d.end(), v.begin(), v.end());
            frame("POSS", d, 0, 0);
        }
        for (size_t i = 0; i < dh_.covers.size() && i < kMaxCovers; ++i)
            if (auto d = buildapic(i)) frame("APIC", *d, 0, 0);
        size_t raw = 0;
        for (const RAdvancedRawTag &r : dh_.rawtags) {
            if (r.kind != 2) continue;
            if (raw++ >= kMaxRawFrames) break;
            if (r.frameid.size() != 4 || r.flags.size() != 2) continue;
            frame(r.frameid, r.data, r.flags[0], r.flags[1]);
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
    dh_.lasterror.clear();
    TTagTempFile temp;
    try {
        if (progress) progress(0, 0, "Preset");
        dh_.ZeroWorkBuffer();
        if (!remove && dh_.incomplete)
            throw TTagError("the tag was not read completely (" + dh_.incompletereason +
                            "); it is not written back");
        TagFile src;
        if (!src.open(path)) throw TTagError(src.error());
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
        if (remove && oldlen == 0) return true;
        if (!remove) {
            uint8_t box[8];
            if (src.read_at(oldlen, box, 8) == 8 && std::memcmp(box + 4, "ftyp", 4) == 0)
                throw TTagError("an ID3v2 tag in front of an MP4 container breaks the file " +
                                path);
        }
        dh_.OpenTargetStream(temp, path);
        if (!remove) {
            if (progress) progress(0, 0, "tagcreate");
            int32_t len = 0;
            if (!createtagbuf(len, true, unicode)) throw TTagError(dh_.lasterror);
            if (len > 0) temp.write(dh_.workbuffer.data(), static_cast<uint64_t>(len));
        }
        if (progress) progress(0, 0, "copydata");
        dh_.CopyData(src, temp, "(copy data)", progress, oldlen, 0);
        src.close();
        if (progress) progress(0, 0, "movefile");
        dh_.MoveFile(temp, path);
        return true;
    } catch (const std::exception &e) {
        temp.discard();
        dh_.lasterror = "savtofileid3v2: " + std::string(e.what());
        return false;
    }
}
