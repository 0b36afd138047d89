/*
 * Reads the title, artist and other text fields of a RIFF WAVE file into the data handler's tags.
 * loadfromfile walks the top-level chunks from offset 12 until the first chunk whose trimmed,
 * lower-cased ID is "list", reads that chunk's data into the handler's work buffer and hands it to
 * parseinfo. parseinfo then walks the INFO sub-chunks and maps each known four-character ID to one
 * tag field. Errors are thrown as TTagError, and loadfromfile turns them into lasterror and false.
 */
#include "tags/tag_advanced_wav_unit.h"

#include <span>

#include "core/vendrolix_glob_unit.h"
#include "platform/strutil.h"

using vx::tags::ByteView;
using vx::tags::TagFile;

void TAdvancedWav::parseinfo(ByteView list)
{
    RAdvancedTags &t = dh_.tags;
    if (!list.starts(0, "INFO")) return;
    dh_.tagpresent = true;
    uint64_t pos = 4;
    // The size check before size() - 1 keeps the subtraction from wrapping on an empty view.
    while (list.size() >= 1 && pos < list.size() - 1) {
        if (!list.has(pos, 8)) break;
        std::string id = list.chars(pos, 4);
        // Only 31 bits of the length are used, so pos + 8 + len cannot overflow.
        uint64_t len = list.le32(pos + 4) & 0x7FFFFFFF;
        if (!list.has(pos + 8, len)) break;
        if (len > 0) {
            // The value leaves out the sub-chunk's last byte, the terminating zero of a RIFF INFO
            // string.
            ByteView v = list.sub(pos + 8, len - 1);
            // UTF-8; a byte of no UTF-8 sequence is Latin-1 (as many writers of RIFF INFO use).
            std::string value = vx::utf8_else_latin1(
                std::string_view(reinterpret_cast<const char *>(v.data()), v.size()));
            if (id == "ITRK") t.track = value;
            else if (id == "INAM") t.title = value;
            else if (id == "IART") t.artist = value;
            else if (id == "IALB") t.album = value;
            else if (id == "IYER") t.year = value;
            else if (id == "IGNR") t.genre = value;
            else if (id == "ICMT") t.comment = value;
            else if (id == "ICOM") t.composer = value;
            else if (id == "IURL") t.url = value;
            else if (id == "BCPR") t.copyright = value;
            else if (id == "ISFT") t.encodedby = value;
            else if (id == "IPBM") t.bpm = value;
        }
        // Odd lengths are followed by one pad byte: a 5-byte value moves pos by 8 + 5 + 1 = 14.
        pos += 8 + len + (len & 1);
    }
}

bool TAdvancedWav::loadfromfile(const std::string &path, RTagtyp kind)
{
    dh_.BeginRead(kind);
    try {
        TagFile f;
        if (!f.open(path)) throw TTagError(f.error());
        const uint64_t size = f.size();
        if (size < 512) throw TTagError("filesizeerror");
        uint8_t head[12];
        if (!f.read_exact(0, head, 12)) throw TTagError(f.error());
        ByteView hv(head, 12);
        // A file that is not RIFF/WAVE is no error; it just has no tags.
        if (!hv.starts(0, "RIFF") || !hv.starts(8, "WAVE")) return true;
        uint64_t c = 12;
        uint64_t listpos = 0, listlen = 0;
        while (c + 8 <= size) {
            uint8_t ch[8];
            if (!f.read_exact(c, ch, 8)) throw TTagError(f.error());
            ByteView cv(ch, 8);
            std::string id = cv.chars(0, 4);
            uint64_t len = cv.le32(4) & 0x7FFFFFFF;
            // A zero length would stop the walk from advancing, so it is treated as a corrupt
            // file.
            if (len == 0) throw TTagError("framelen0 at frame " + std::to_string(c) + "/" + id);
            if (vx::tags::lower_ascii(vx::tags::trim32(id)) == "list") {
                listpos = c;
                listlen = len;
                break;
            }
            c += 8 + len + (len & 1);
            // The walk stops once fewer than 8 bytes remain for another chunk header.
            if (c >= size || size - c < 8) break;
        }
        if (listpos > 0 && listlen > 4) {
            // The read is clamped to the LIST length, the work buffer and the bytes left after the
            // LIST header.
            uint64_t n = std::min<uint64_t>(
                {listlen, dh_.workbuffer.size(), size > listpos + 8 ? size - listpos - 8 : 0});
            int64_t r = f.read_at(listpos + 8, dh_.workbuffer.data(), n);
            if (r < 0) throw TTagError(f.error());
            parseinfo(ByteView(dh_.workbuffer.data(), static_cast<uint64_t>(r)));
        }
        return true;
    } catch (const std::exception &e) {
        dh_.lasterror = e.what();
        return false;
    }
}
