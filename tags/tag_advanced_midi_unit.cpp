/*
 * Reads text meta events from the start of a standard MIDI file's first track into the shared
 * tags, and writes nothing. loadfromfile_midi reads at most the first 10240 bytes into the data
 * handler's work buffer and hands them to parse, which skips every chunk before the first MTrk.
 */
#include "tags/tag_advanced_midi_unit.h"

using vx::tags::ByteView;
using vx::tags::TagFile;

namespace {
constexpr uint64_t kMidiWindow = 10240;
}

void TAdvancedMIDI::parse(ByteView w)
{
    RAdvancedTags &t = dh_.tags;
    uint64_t pos = 0;
    while (w.has(pos, 8)) {
        std::string id = w.chars(pos, 4);
        // Bit 31 of the chunk length is masked off, and a zero length ends the whole scan.
        uint64_t len = w.be32(pos + 4) & 0x7FFFFFFF;
        if (len == 0) return;
        if (id != "MTrk") {
            pos += 8 + len;
            continue;
        }
        uint64_t p = pos + 8;
        // Only events with delta time zero are read, so the first note or delay ends the scan. The
        // one-byte length caps a text at 255 bytes: 00 FF 03 05 followed by Hello sets the title
        // and moves p on by 9.
        while (w.has(p, 4) && w.u8(p) == 0x00 && w.u8(p + 1) == 0xFF) {
            uint8_t type = w.u8(p + 2);
            uint64_t l = w.u8(p + 3);
            if (!w.has(p + 4, l)) return;
            std::string text = vx::tags::ascii_or_question(w.chars(p + 4, l));
            if (type <= 10) {
                dh_.tagpresent = true;
                switch (type) {
                case 1: t.comment = text; break;
                case 2:
                case 10: t.copyright = text; break;
                case 3:
                case 8: t.title = text; break;
                case 9: t.artist = text; break;
                default: break;
                }
            }
            p += 4 + l;
        }
        return;  // only the first track
    }
}

bool TAdvancedMIDI::loadfromfile_midi(const std::string &path, RTagtyp kind)
{
    dh_.BeginRead(kind);
    try {
        TagFile f;
        if (!f.open(path)) throw TTagError(f.error());
        if (f.size() <= 512) throw TTagError(path + " < 512");
        uint64_t n = std::min<uint64_t>(kMidiWindow, f.size());
        if (!f.read_exact(0, dh_.workbuffer.data(), n)) throw TTagError(f.error());
        parse(ByteView(dh_.workbuffer.data(), n));
        return true;
    } catch (const std::exception &e) {
        dh_.lasterror = std::string(e.what()) + " (loadfromfile_midi)";
        return false;
    }
}
