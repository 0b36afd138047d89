/*
 * Reads Vorbis comments from Ogg and FLAC files and pictures from FLAC files, and writes FLAC
 * metadata. loadfromfile_vorbis reads a window of the file into the data handler's work buffer,
 * finds the comment block with findoggcomment or findflacblock, and fills the shared tags, field
 * frames, raw comments and covers through parsecomments and readflacpicture. Writing takes two
 * steps. preparesave builds the new comment and picture blocks from that shared state, plus a
 * rewrite plan that copies the file's other blocks and its audio, and leaves the plan as the
 * handler's pending rewrite. commitsave then writes it. A read marked incomplete makes preparesave
 * refuse, except for a removal.
 */
#include "tags/tag_advanced_vorbis_unit.h"

#include <cstring>
#include <span>

#include "core/vendrolix_glob_unit.h"
#include "platform/strutil.h"
#include "tags/tag_advanced_id3_unit.h"

using vx::tags::Bytes;
using vx::tags::ByteView;
using vx::tags::TagFile;

namespace {

// Bytes read from the start of an Ogg file; the comment header has to lie within them.
constexpr uint64_t kOggWindow = 102400;
// Bytes read from the start of a FLAC file; a comment or picture block that reaches past them
// marks the read incomplete, which blocks writing the tag back.
constexpr uint64_t kFlacWindow = 5241857;
// A block that announces more comments than this is not read at all.
constexpr uint32_t kMaxComments = 250;
constexpr uint32_t kMaxCommentLength = 1048575;
// The largest length the 24-bit field of a FLAC block header can hold; bigger comment or picture
// blocks are refused when writing.
constexpr uint32_t kMaxBlockLength = 0xFFFFFF;
// Padding written after the new blocks, as the last metadata block.
constexpr size_t kPaddingLength = 256;
const char kVendor[] = "reference tag_advanced_vorbis";

// A 0xFF byte followed by 0xF8 to 0xFB is taken as the start of an audio frame, which ends a
// metadata walk that met no last-block flag.
bool is_frame_sync(uint8_t b0, uint8_t b1) { return b0 == 0xFF && b1 >= 0xF8 && b1 <= 0xFB; }

// Least significant byte first, the byte order of Vorbis comment lengths and of the comment count.
void put_le32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_be32(Bytes &b, uint32_t v)
{
    auto a = inttobytesbe(v);
    b.insert(b.end(), a.begin(), a.end());
}

// A FLAC block header: the type byte, whose bit 7 is the last-block flag, then a 24-bit big-endian
// length. For example, put_header(b, 0x04, 300) appends 04 00 01 2C. Only the low 24 bits of
// length are stored, so callers keep length within kMaxBlockLength.
void put_header(Bytes &b, uint8_t type, uint32_t length)
{
    b.push_back(type);
    b.push_back(static_cast<uint8_t>(length >> 16));
    b.push_back(static_cast<uint8_t>(length >> 8));
    b.push_back(static_cast<uint8_t>(length));
}

}  // namespace

// Walks the block headers from byte 4 of the window. It records the comment block's body, where a
// later comment block replaces an earlier one, and the body of every PICTURE block; it returns
// true when any of them was found. Example: a STREAMINFO header at 4 with length 34 puts the next
// header at 42.
bool TAdvancedVORBIS::findflacblock(ByteView w, uint64_t filesize, int64_t &commentstart,
                                    int64_t &commentlength, RFlacCoverFrames &pictures)
{
    commentstart = commentlength = 0;
    pictures.clear();
    if (!w.starts(0, "fLaC")) return false;
    bool found = false;
    uint64_t pos = 4;
    while (true) {
        if (!w.has(pos, 4)) {
            // The metadata goes on past what was read.
            if (w.size() < filesize) dh_.MarkIncomplete("FLAC metadata beyond the read window");
            break;
        }
        uint8_t b0 = w.u8(pos);
        // Type 127 is invalid in FLAC and a frame sync means the audio has begun; either one ends
        // the walk.
        if ((b0 & 0x7F) == 127 || is_frame_sync(b0, w.u8(pos + 1))) break;
        uint32_t len = w.be24(pos + 1);
        uint8_t type = b0 & 0x7F;
        if (type == 4) {
            commentstart = static_cast<int64_t>(pos + 4);
            commentlength = len;
            found = true;
        } else if (type == 6) {
            pictures.push_back({static_cast<int64_t>(pos + 4), len});
            found = true;
        }
        pos += 4 + uint64_t(len);
        if (b0 & 0x80) break;
    }
    return found;
}

bool TAdvancedVORBIS::findoggcomment(ByteView w, int64_t &start, int64_t &length)
{
    start = length = 0;
    // The first packet must be the identification header: type byte 1 followed by "vorbis" at
    // offset 28.
    if (!w.starts(0, "OggS") || w.u8(28) != 1 || !w.starts(29, "vorbis")) return false;
    // Searches past the identification signature for a byte 3 followed by "vorbis", the comment
    // header. Each candidate comes from w.find(3, p), and ++p steps past a false one.
    for (uint64_t p = 35; w.has(p, 7); ++p) {
        p = w.find(3, p);
        if (!w.has(p, 7)) break;
        if (w.starts(p + 1, "vorbis")) {
            start = static_cast<int64_t>(p + 7);
            // To the last byte but one of the window.
            length = static_cast<int64_t>(w.size()) - 1 - start;
            if (length < 0) length = 0;
            return true;
        }
    }
    return false;
}

// Reads a comment body: the vendor length and text, the comment count, then the length-prefixed
// comments, all little-endian with bit 31 masked off. A length that runs past the block marks the
// read incomplete and stops the parse, keeping the comments already taken.
void TAdvancedVORBIS::parsecomments(ByteView block)
{
    RAdvancedTags &t = dh_.tags;
    uint64_t vlen = block.le32(0) & 0x7FFFFFFF;
    if (!block.has(0, 4) || !block.has(4, vlen) || !block.has(4 + vlen, 4)) {
        dh_.MarkIncomplete("Vorbis comment block cut");
        return;
    }
    uint64_t pos = 4 + vlen;
    uint32_t count = block.le32(pos) & 0x7FFFFFFF;
    pos += 4;
    // With more than 250 comments none is read, not even the first.
    if (count > kMaxComments) {
        dh_.MarkIncomplete("more than 250 Vorbis comments");
        return;
    }
    // Every comment is kept: one under a field's name belongs to that field (a name given
    // again adds a value to it; an empty value adds none but stays in its place among the
    // field's comments, and goes with them when the field changes); any other one or a
    // comment without "=" stays a raw comment, written back byte for byte.
    std::vector<std::string> values[kTextFieldCount];
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t len = block.le32(pos) & 0x7FFFFFFF;
        // A zero-length comment counts as cut too, and so does one longer than kMaxCommentLength
        // bytes.
        if (!block.has(pos, 4) || len < 1 || len > kMaxCommentLength || !block.has(pos + 4, len)) {
            dh_.MarkIncomplete("Vorbis comment cut or too long");
            return;
        }
        ByteView c = block.sub(pos + 4, len);
        // Each comment adds its bytes and its 4-byte length to tagsize; the vendor string adds
        // nothing.
        dh_.tagsize += static_cast<int32_t>(4 + len);
        pos += 4 + uint64_t(len);
        // UTF-8 by definition; a byte of no UTF-8 sequence (Latin-1 from an older tagger, or
        // one stray byte) is read as Latin-1, the rest as UTF-8, never a byte as "?".
        std::string text = vx::utf8_else_latin1(
            std::string_view(reinterpret_cast<const char *>(c.data()), c.size()));
        auto eq = text.find('=');
        RAdvancedRawTag r;
        r.kind = 3;
        // The bytes are kept as read, so an unchanged field or a raw comment can be written back
        // byte for byte.
        r.data = c.copy(0, c.size());
        if (eq == std::string::npos) {
            r.text = text;
            dh_.rawtags.push_back(std::move(r));
            continue;
        }
        // Names are matched trimmed and upper-cased. For example, "artist = A" and "ARTIST=B" give
        // the artist field the values A and B, two field frames and a readvalues count of 2.
        r.frameid = vx::tags::upper_ascii(vx::tags::trim32(text.substr(0, eq)));
        r.text = vx::tags::trim32(text.substr(eq + 1));
        const RTagField field = r.frameid.empty() ? tf_none : fieldofname(r.frameid);
        if (field == tf_none) {
            dh_.rawtags.push_back(std::move(r));
            continue;
        }
        if (!r.text.empty()) values[field].push_back(r.text);
        r.field = field;
        dh_.fieldframes.push_back(std::move(r));
    }
    for (int f = 0; f < kTextFieldCount; ++f) {
        // readvalues holds how many non-empty values each field had when read; it is zero for a
        // field with none.
        dh_.readvalues[f] = static_cast<uint32_t>(values[f].size());
        if (!values[f].empty())
            *tagfield(t, static_cast<RTagField>(f)) = vx::tags::joinvalues(values[f]);
    }
}

// Matches the already upper-cased name exactly, and both ENCODER and ENCODED_USING fill encodedby.
RTagField TAdvancedVORBIS::fieldofname(const std::string &name)
{
    // ORGANIZATION (the label) is not the composer: it stays a comment of its own.
    static const std::pair<const char *, RTagField> map[] = {
        {"TITLE", tf_title},         {"ARTIST", tf_artist},
        {"ALBUM", tf_album},         {"TRACKNUMBER", tf_track},
        {"GENRE", tf_genre},         {"DATE", tf_year},
        {"COPYRIGHT", tf_copyright}, {"PERFORMER", tf_origartist},
        {"COMMENT", tf_comment},     {"BPM", tf_bpm},
        {"ENCODER", tf_encodedby},   {"ENCODED_USING", tf_encodedby},
        {"COMPOSER", tf_composer}};
    for (const auto &[n, f] : map)
        if (name == n) return f;
    return tf_none;
}

// Reads a PICTURE block body, all big-endian: the picture type (only the low byte of its 32-bit
// field is used), the MIME type, the description, 16 bytes of width, height, depth and colour
// count, then the data length and the data. Everything before the data is kept as the cover's
// origin, so that CreateCoverFrame can write an unchanged picture back with the same head.
void TAdvancedVORBIS::readflacpicture(ByteView b)
{
    uint8_t type = b.u8(3);
    uint64_t mimelen = b.be32(4) & 0x7FFFFFFF;
    uint64_t p = 8;
    bool ok = b.has(0, 8) && b.has(p, mimelen);
    std::string mime;
    if (ok) {
        mime = vx::tags::ascii_or_question(b.chars(p, mimelen));
        p += mimelen;
        ok = b.has(p, 4);
    }
    std::string description;
    if (ok) {
        uint64_t desclen = b.be32(p) & 0x7FFFFFFF;
        p += 4;
        // The 20 bytes after the description are the four 32-bit size and colour fields plus the
        // data length.
        ok = b.has(p, desclen) && b.has(p + desclen, 20);
        if (ok) description = vx::utf8_else_latin1(b.chars(p, desclen));
        p += desclen + 16;
    }
    if (!ok) {
        dh_.MarkIncomplete("FLAC picture block cut");
        return;
    }
    uint32_t datalen = b.be32(p);
    p += 4;
    // A picture with no data adds no cover and is not counted as cut.
    if (datalen == 0) return;
    if ((datalen & 0x80000000u) || !b.has(p, datalen)) {
        dh_.MarkIncomplete("FLAC picture data cut");
        return;
    }
    RCover c;
    c.picturetype = type;
    c.typename_ = vx::tags::picturetypename(type);
    c.picture = b.copy(p, datalen);
    c.mimetype = mime;
    c.description = std::move(description);
    c.setorigin(tt_flac, b.sub(0, p), {});
    dh_.covers.push_back(std::move(c));
}

// kind tt_vorbis reads an Ogg file; any other kind reads a FLAC stream. If the file cannot be
// opened or read, or is 512 bytes or smaller, lasterror is set with the routine's name and the
// result is false. A block that is missing or cut only marks the read incomplete, and the result
// is still true.
bool TAdvancedVORBIS::loadfromfile_vorbis(const std::string &path, RTagtyp kind)
{
    dh_.BeginRead(kind);
    try {
        TagFile f;
        if (!f.open(path)) throw TTagError(f.error());
        if (f.size() <= 512) throw TTagError(path + " < 512");
        uint64_t n = std::min<uint64_t>(kind == tt_vorbis ? kOggWindow : kFlacWindow, f.size());
        if (!f.read_exact(0, dh_.workbuffer.data(), n)) throw TTagError(f.error());
        ByteView w(dh_.workbuffer.data(), n);
        if (kind == tt_vorbis) {
            int64_t start, len;
            if (findoggcomment(w, start, len)) {
                dh_.tagpresent = true;
                parsecomments(w.sub(static_cast<uint64_t>(start), static_cast<uint64_t>(len)));
            }
        } else {
            // The metadata blocks, padding included, as far as they were read.
            uint64_t end = w.starts(0, "fLaC") ? 4 : 0;
            while (end > 0 && w.has(end, 4)) {
                const uint8_t b0 = w.u8(end);
                if ((b0 & 0x7F) == 127 || is_frame_sync(b0, w.u8(end + 1))) break;
                end += 4 + uint64_t(w.be24(end + 1));
                if (b0 & 0x80) break;
            }
            // This is the print of the metadata read, which a prepared rewrite later compares with
            // the file before replacing it. The min keeps it inside the window when a block length
            // runs past it.
            dh_.PrintRead(f.fd(), path, "FLAC metadata", 0, w.sub(0, std::min<uint64_t>(end, n)));
            int64_t start, len;
            RFlacCoverFrames pics;
            if (findflacblock(w, f.size(), start, len, pics)) {
                dh_.tagpresent = true;
                // A comment block of length 0 that was found is left unparsed.
                if (start > 0 && len > 0) {
                    if (w.has(static_cast<uint64_t>(start), static_cast<uint64_t>(len)))
                        parsecomments(
                            w.sub(static_cast<uint64_t>(start), static_cast<uint64_t>(len)));
                    else dh_.MarkIncomplete("FLAC comment block beyond the read window");
                }
                for (const RFlacCoverFrame &p : pics) {
                    if (p.start <= 0 || p.length <= 0) continue;
                    if (w.has(static_cast<uint64_t>(p.start), static_cast<uint64_t>(p.length)))
                        readflacpicture(
                            w.sub(static_cast<uint64_t>(p.start), static_cast<uint64_t>(p.length)));
                    else dh_.MarkIncomplete("FLAC picture block beyond the read window");
                }
            }
        }
        dh_.FinishRead();
        return true;
    } catch (const std::exception &e) {
        dh_.lasterror = std::string(e.what()) + " (loadfromfile_vorbis)";
        return false;
    }
}

// Builds a complete VORBIS_COMMENT block with its header. It holds the vendor, a count patched in
// after the loop, the field comments in the order of fields below, and then the kept raw comments.
Bytes TAdvancedVORBIS::CreateTagFrame()
{
    const RAdvancedTags &t = dh_.tags;
    Bytes d;
    d.reserve(1024);
    put_le32(d, sizeof kVendor - 1);
    d.insert(d.end(), kVendor, kVendor + sizeof kVendor - 1);
    const size_t countpos = d.size();
    put_le32(d, 0);
    uint32_t count = 0;
    auto add = [&](const Bytes &c) {
        // The 24-bit limit is checked against the body without its header. Throwing here makes
        // preparesave fail before any file is written.
        if (d.size() + 4 + c.size() > kMaxBlockLength)
            throw TTagError("Vorbis comment block larger than a FLAC block can hold");
        put_le32(d, static_cast<uint32_t>(c.size()));
        d.insert(d.end(), c.begin(), c.end());
        ++count;
    };
    // An unchanged field keeps its comments as they were read; a changed one is written
    // from its text, one comment per value (the comment itself is one value).
    const bool originals = dh_.keepsoriginals(tt_flac);
    // URL and groups have no entry, so they are never written to FLAC. A field read as
    // ENCODED_USING is written back as ENCODER once it has changed.
    const std::pair<const char *, RTagField> fields[] = {
        {"TITLE=", tf_title},         {"ARTIST=", tf_artist},
        {"ALBUM=", tf_album},         {"TRACKNUMBER=", tf_track},
        {"GENRE=", tf_genre},         {"DATE=", tf_year},
        {"COPYRIGHT=", tf_copyright}, {"PERFORMER=", tf_origartist},
        {"COMMENT=", tf_comment},     {"BPM=", tf_bpm},
        {"ENCODER=", tf_encodedby},   {"COMPOSER=", tf_composer}};
    for (const auto &[name, field] : fields) {
        if (originals && dh_.fieldunchanged(field)) {
            for (const RAdvancedRawTag &r : dh_.fieldframes)
                if (r.field == field && !r.data.empty()) add(r.data);
            continue;
        }
        // An unchanged date read from ID3v2 (TYER with TDAT and TIME, or a TDRC) shows only
        // its year in the field; DATE holds it whole.
        if (field == tf_year && dh_.tagtyp == tt_id3v2 && dh_.fieldunchanged(field)) {
            const std::vector<std::string> dates = TAdvancedID3::wholedate(dh_.fieldframes);
            for (const std::string &v : dates)
                add(UnicodeToBytes(std::string(name) + v, 65001, false));
            if (!dates.empty()) continue;
        }
        const std::string &value = *tagfield(t, field);
        if (value.empty()) continue;
        // Each value becomes a comment of its own, for example ARTIST=A and ARTIST=B.
        for (const std::string &v : dh_.valuesofchanged(field, value))
            add(UnicodeToBytes(std::string(name) + v, 65001, false));
    }
    // Kept comments are Vorbis comments read from FLAC or Ogg (kind 3); frames kept from an
    // ID3v2 tag are not comments and would make the block invalid.
    for (const RAdvancedRawTag &r : dh_.rawtags)
        if (r.kind == 3 && !r.data.empty()) add(r.data);
    // No zero bytes after the last comment: readers that take the block length at its word
    // expect the next block there.
    for (int i = 0; i < 4; ++i) d[countpos + i] = static_cast<uint8_t>(count >> (8 * i));
    // Type 4 with bit 7 clear, because the padding added by preparesave carries the last-block
    // flag.
    Bytes block;
    put_header(block, 0x04, static_cast<uint32_t>(d.size()));
    block.insert(block.end(), d.begin(), d.end());
    return block;
}

// Builds the PICTURE block, header included, for cover n; at() throws for an index out of range.
Bytes TAdvancedVORBIS::CreateCoverFrame(size_t n)
{
    const RCover &c = dh_.covers.at(n);
    // A picture as read keeps its block: description, size and colour data included.
    if (c.unchanged(tt_flac) && c.orighead.size() + c.picture.size() <= kMaxBlockLength) {
        Bytes b;
        put_header(b, 0x06, static_cast<uint32_t>(c.orighead.size() + c.picture.size()));
        b.insert(b.end(), c.orighead.begin(), c.orighead.end());
        b.insert(b.end(), c.picture.begin(), c.picture.end());
        return b;
    }
    Bytes mime = UnicodeToLowBytes(c.mimetype);
    // The description as UTF-8, whichever format it was read from.
    const std::string &description = c.description;
    // The 32 bytes are eight 32-bit fields: type, MIME length, description length, width, height,
    // depth, colour count and data length. For example, image/jpeg, an empty description and 5000
    // bytes of data give 5042.
    uint64_t length = 32 + mime.size() + description.size() + c.picture.size();
    if (length > kMaxBlockLength)
        throw TTagError("picture larger than a FLAC PICTURE block can hold (" +
                        std::to_string(c.picture.size()) + " bytes)");
    int width = 0, height = 0, depth = 0;
    // Width, height and depth stay 0 when the picture cannot be decoded.
    if (auto pic = DecodeCoverPicture(c.picture)) {
        width = pic->width();
        height = pic->height();
        depth = pic->depth();
    }
    Bytes b;
    b.reserve(4 + length);
    put_header(b, 0x06, static_cast<uint32_t>(length));
    put_be32(b, c.picturetype);
    put_be32(b, static_cast<uint32_t>(mime.size()));
    b.insert(b.end(), mime.begin(), mime.end());
    put_be32(b, static_cast<uint32_t>(description.size()));
    b.insert(b.end(), description.begin(), description.end());
    put_be32(b, static_cast<uint32_t>(width));
    put_be32(b, static_cast<uint32_t>(height));
    put_be32(b, static_cast<uint32_t>(depth));
    // The colour count is written as 0.
    put_be32(b, 0);
    put_be32(b, static_cast<uint32_t>(c.picture.size()));
    b.insert(b.end(), c.picture.begin(), c.picture.end());
    return b;
}

// Both steps in one call, with no ID3v1 tail.
bool TAdvancedVORBIS::savetofile(const std::string &path, bool remove, RTagtyp kind,
                                 const TTagProgressEvent &progress)
{
    return preparesave(path, remove, kind, progress) && commitsave(progress);
}

namespace {

const char kSaveRoutine[] = "TAdvancedVORBIS.savetofile: ";

}  // namespace

// Builds the plan in this order: the fLaC marker; every old block except padding (type 1),
// VORBIS_COMMENT (4) and PICTURE (6), copied from the source; the new comment block; the pictures;
// 256 bytes of padding marked last; then the audio from the end of the old metadata. kind is not
// used.
bool TAdvancedVORBIS::preparesave(const std::string &path, bool remove, RTagtyp kind,
                                  const TTagProgressEvent &progress)
{
    (void)kind;
    dh_.lasterror.clear();
    dh_.pending.reset();
    RAdvancedTags &t = dh_.tags;
    // Every text field is trimmed in place, so after a save the caller sees the trimmed text.
    for (std::string *s : {&t.track, &t.title, &t.artist, &t.album, &t.year, &t.genre, &t.comment,
                           &t.origartist, &t.composer, &t.url, &t.copyright, &t.encodedby, &t.bpm})
        *s = vx::tags::trim32(*s);
    try {
        if (progress) progress(0, 0, "Preset");
        dh_.ZeroWorkBuffer();
        // A removal writes no field, so a tag that was read only in part can still be removed.
        if (!remove && dh_.incomplete)
            throw TTagError("the tag was not read completely (" + dh_.incompletereason +
                            "); it is not written back");
        auto plan = std::make_unique<RTagRewrite>();
        plan->open(path);
        TagFile &src = plan->source;
        const uint64_t size = src.size();
        if (size <= 512) throw TTagError(path + " < 512");
        uint8_t marker[4];
        if (!src.read_exact(0, marker, 4)) throw TTagError(src.error());
        if (std::memcmp(marker, "fLaC", 4) != 0) throw TTagError(path + " is no FLAC stream");
        TAdvancedDatahandler::CheckReplaceable(path);
        // The new blocks are built and the old ones walked before anything is written: a tag
        // that cannot be written fails before any file is created.
        Bytes comments = CreateTagFrame();
        std::vector<Bytes> pictures;
        for (size_t i = 0; i < dh_.covers.size(); ++i) pictures.push_back(CreateCoverFrame(i));

        std::vector<RTagRewrite::Piece> &out = plan->pieces;
        out.push_back(RTagRewrite::newbytes("CopyMetaBlockData", Bytes(marker, marker + 4)));
        uint64_t pos = 4;
        while (pos < size) {
            uint8_t h[4];
            // A header that cannot be read ends the walk just as the last-block flag does;
            // whatever follows is copied as audio.
            if (src.read_at(pos, h, 4) != 4) break;
            if ((h[0] & 0x7F) == 127 || is_frame_sync(h[0], h[1])) break;
            uint64_t len = ByteView(h, 4).be24(1);
            // Written as size - pos - 4 so the bound cannot overflow, because pos stays below size
            // inside the loop.
            if (len > size - pos - 4)
                throw TTagError("FLAC metadata block beyond the end of the file");
            uint8_t type = h[0] & 0x7F;
            if (type != 1 && type != 4 && type != 6) {
                // The type byte is stored without bit 7, because the padding added at the end is
                // the last block.
                out.push_back(RTagRewrite::newbytes("", Bytes{type, h[1], h[2], h[3]}));
                if (len > 0)
                    out.push_back(RTagRewrite::sourcerange("", pos + 4, static_cast<int64_t>(len),
                                                           "CopyMetaBlockData"));
            }
            // Example: a 34-byte STREAMINFO followed by a last comment block of 200 bytes leaves
            // pos at 4 + 38 + 204 = 246, where the audio starts.
            pos += 4 + len;
            if (h[0] & 0x80) break;
        }
        out.push_back(RTagRewrite::newbytes("CreateTagFrame", std::move(comments)));
        out.push_back(RTagRewrite::newbytes("CreateCoverFrame", {}));
        for (Bytes &p : pictures) out.push_back(RTagRewrite::newbytes("", std::move(p)));
        Bytes padding;
        put_header(padding, 0x81, kPaddingLength);
        padding.resize(4 + kPaddingLength, 0);
        out.push_back(RTagRewrite::newbytes("", std::move(padding)));
        // When the metadata runs to the end of the file there is no audio to copy.
        if (pos < size)
            out.push_back(RTagRewrite::sourcerange("CopyAudioData", pos, 0, "CopyAudioData"));
        else out.push_back(RTagRewrite::newbytes("CopyAudioData", {}));
        dh_.pending = std::move(plan);
        return true;
    } catch (const std::exception &e) {
        // No partial plan is left behind when a step fails.
        dh_.pending.reset();
        dh_.lasterror = kSaveRoutine + std::string(e.what());
        return false;
    }
}

// Writes the plan that preparesave left in the data handler; a FLAC stream takes no tail, so none
// is passed.
bool TAdvancedVORBIS::commitsave(const TTagProgressEvent &progress)
{
    try {
        dh_.WriteRewrite(progress, nullptr);
        return true;
    } catch (const std::exception &e) {
        dh_.lasterror = kSaveRoutine + std::string(e.what());
        return false;
    }
}
