// RIFF INFO in WAV (made by ffmpeg and crafted), MIDI text events from bytes, WMA refusal.
#include <gtest/gtest.h>

#include "tags/tag_advanced_unit.h"
#include "tags/tag_save_unit.h"
#include "tests/tags/tags_fixtures.h"

using tagtest::be32;
using tagtest::bytes;
using tagtest::le32;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

// Builds one RIFF chunk: the id, the data size as little-endian 32 bits (without the pad), the
// data, then a zero pad byte when the size is odd. For example, 13 bytes of 'j' give 8 + 13 + 1 =
// 22 bytes.
std::string chunk(const std::string &id, const std::string &data)
{
    std::string c = id + le32(static_cast<uint32_t>(data.size())) + data;
    if (data.size() & 1) c += '\0';
    return c;
}

std::string wav(const std::string &chunks)
{
    // The RIFF size field counts "WAVE" and every chunk, which is all of the file after its first
    // 8 bytes.
    std::string body = "WAVE" + chunks;
    return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}

// A 16-byte fmt chunk, so any chunk after it starts at 12 + 8 + 16 = 36. That is the offset named
// in the framelen0 error below.
std::string fmt16() { return chunk("fmt ", std::string(16, '\1')); }

std::string midi(const std::string &track)
{
    // The header length is 6, then format 0, one track and a division of 96.
    std::string hdr = "MThd" + be32(6) + bytes({0, 0, 0, 1, 0, 96});
    std::string f = hdr + "MTrk" + be32(static_cast<uint32_t>(track.size())) + track;
    // Zero padding keeps even a short track well above the 511 bytes that CraftedChunks shows
    // refused with filesizeerror.
    if (f.size() < 600) f += std::string(600 - f.size(), '\0');
    return f;
}

}  // namespace

TEST(WavInfo, ReadsWhatFfmpegWrote)
{
    TempDir d;
    std::string p = d.file("i.wav");
    tagtest::make_tone(p, 1,
                       {"-c:a", "pcm_s16le", "-metadata", "title=Song", "-metadata", "artist=Band",
                        "-metadata", "genre=Jazz"});
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 0)) << t.getlasterror();
    EXPECT_TRUE(t.gettagpresent());
    EXPECT_EQ(t.gettagtyp(), tt_wav);
    EXPECT_EQ(t.gettitle(), "Song");
    EXPECT_EQ(t.getartist(), "Band");
    EXPECT_EQ(t.getgenre(), "Jazz");
    // rfind at position 0 is a starts-with test.
    EXPECT_EQ(t.getencodedby().rfind("Lavf", 0), 0u);
}

TEST(WavInfo, CraftedChunks)
{
    TempDir d;
    std::string p = d.file("c.wav");
    // The lowercase "inam" chunk must not replace the title taken from INAM. The value 0xFC is ü
    // in Latin-1.
    std::string info = "INFO" + chunk("INAM", std::string("Song\0", 5)) +
                       chunk("inam", std::string("lower\0", 6)) +
                       chunk("IART", std::string("Band\0", 5)) +
                       chunk("ICMT", std::string("M\xFCnchen\0", 8));
    std::string filler = std::string(600, '\0');
    // An odd chunk before the list: one pad byte follows it.
    write_file(p, wav(fmt16() + chunk("junk", std::string(13, 'j')) + chunk("LIST", info) +
                      chunk("data", filler)));
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 0)) << t.getlasterror();
    EXPECT_EQ(t.gettitle(), "Song");
    EXPECT_EQ(t.getartist(), "Band");
    // 0xFC comes back as its UTF-8 form C3 BC.
    EXPECT_EQ(t.getcomment(), "M\xC3\xBCnchen") << "Latin-1 read as Latin-1, never as \"?\"";

    // The first LIST holds adtl, so the INFO list behind it is never reached.
    write_file(p, wav(fmt16() + chunk("LIST", "adtl" + chunk("labl", "xxxx")) +
                      chunk("LIST", info) + chunk("data", filler)));
    ASSERT_TRUE(t.readfromfile(p, 0));
    EXPECT_EQ(t.gettitle(), "") << "only the first LIST is looked at";

    // A data chunk of size 0 at offset 36 fails the read, and the error names that offset and the
    // chunk id.
    write_file(p, wav(fmt16() + "data" + le32(0) + filler));
    EXPECT_FALSE(t.readfromfile(p, 0));
    EXPECT_EQ(t.getlasterror(), "framelen0 at frame 36/data");

    // 511 bytes are too few to be read at all.
    write_file(p, std::string(511, 'x'));
    EXPECT_FALSE(t.readfromfile(p, 0));
    EXPECT_EQ(t.getlasterror(), "filesizeerror");

    // A sub-chunk claiming more than its list holds ends the walk.
    write_file(p, wav(fmt16() +
                      chunk("LIST", "INFO" + chunk("INAM", std::string("A\0", 2)) + "IART" +
                                        le32(1000000) + "B") +
                      chunk("data", filler)));
    // The INAM before the oversized IART still counts. Nothing from IART does.
    ASSERT_TRUE(t.readfromfile(p, 0));
    EXPECT_EQ(t.gettitle(), "A");
    EXPECT_EQ(t.getartist(), "");
}

TEST(MidiText, FirstTrackEvents)
{
    TempDir d;
    std::string p = d.file("m.mid");
    write_file(p, midi(bytes({0, 0xFF, 3, 4}) + "Song" + bytes({0, 0xFF, 2, 5}) + "(c)Me" +
                       bytes({0, 0xFF, 1, 2}) + "\xE4x" + bytes({0, 0x90, 60, 100}) +
                       bytes({0, 0xFF, 9, 3}) + "Art"));
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 0)) << t.getlasterror();
    EXPECT_TRUE(t.gettagpresent());
    EXPECT_EQ(t.gettitle(), "Song");
    EXPECT_EQ(t.getcopyright(), "(c)Me");
    // In MIDI text the byte 0xE4 becomes "?", unlike the Latin-1 reading of RIFF INFO.
    EXPECT_EQ(t.getcomment(), "?x");
    EXPECT_EQ(t.getartist(), "") << "reading stops at the note";

    // A note before any text event leaves no tag at all.
    write_file(p, midi(bytes({0, 0x90, 60, 100, 0, 0xFF, 3, 1, 'x'})));
    ASSERT_TRUE(t.readfromfile(p, 0));
    EXPECT_FALSE(t.gettagpresent());
    EXPECT_EQ(t.gettitle(), "");

    // A text that reaches beyond the read window.
    std::string track = bytes({0, 0xFF, 3, 200}) + "short";
    // The 600-byte JUNK chunk puts MTrk at offset 622. Its claimed length of 209 equals the 4-byte
    // event head plus the 205 bytes the text event claims, while only 5 text bytes follow before
    // the file ends.
    write_file(p, "MThd" + be32(6) + bytes({0, 0, 0, 1, 0, 96}) + "JUNK" + be32(600) +
                      std::string(600, 'j') + "MTrk" + be32(209) + track);
    ASSERT_TRUE(t.readfromfile(p, 0));
    EXPECT_EQ(t.gettitle(), "");
}

TEST(WmaHandler, NoTagAccess)
{
    TempDir d;
    std::string p = d.file("x.wma");
    write_file(p, std::string(2000, 'w'));
    TAdvancedTag t;
    // The read fails but sets no error text.
    EXPECT_FALSE(t.readfromfile(p, 1));
    EXPECT_EQ(t.getlasterror(), "");
    t.settitle("x");
    // A save or removal is refused with the reason, and nothing is written.
    const std::string reason =
        "TAdvancedWMA.savetofile: the tags of WMA and WMV files are "
        "neither read nor written; the file stays as it is: " +
        p;
    EXPECT_FALSE(t.writetofile(p, nullptr, true));
    EXPECT_EQ(t.getlasterror(), reason);
    EXPECT_FALSE(t.removetags(p, nullptr));
    EXPECT_EQ(t.getlasterror(), reason);
    TSimpleTag simple;
    simple.tags.title = "x";
    t.settitle("x");
    // savetags is given both a simple and an extended tag. The extended part reports refused.
    const vx::tags::RTagSaveResult saved = vx::tags::savetags(p, &simple, &t, nullptr, true);
    EXPECT_EQ(saved.advanced, vx::tags::TagSaveState::refused);
    EXPECT_EQ(t.getlasterror(), reason);
    // The bytes are unchanged and no other file is left in the folder.
    EXPECT_EQ(read_file(p), std::string(2000, 'w'));
    EXPECT_EQ(tagtest::folder_entries(d.path()), std::vector<std::string>{"x.wma"});
    bool r, w, c, ra;
    // supportedtags still reports r, w and ra set and c cleared for a .wma path.
    TAdvancedTag::supportedtags(p, r, w, c, ra);
    EXPECT_TRUE(r && w && ra && !c);

    std::string aiff = d.file("x.aiff");
    write_file(aiff, std::string(2000, 'a'));
    // An .aiff file with no recognisable content reads successfully but without a tag.
    EXPECT_TRUE(t.readfromfile(aiff, 1));
    EXPECT_FALSE(t.gettagpresent());
}

// RIFF INFO texts (written by ffmpeg) that are UTF-8 but for one stray byte, put in place of a
// character: read with their characters, the byte alone as ISO-8859-1; carried into an MP3,
// other readers see the same characters.
TEST(WavInfo, Utf8WithAStrayByteKeepsItsCharacters)
{
    TempDir d;
    const std::string p = d.file("s.wav"), mp3 = d.file("s.mp3");
    // Only the final 0xFF is not valid UTF-8. It is expected back as C3 BF, its ISO-8859-1
    // reading.
    const std::string stray = "Caf\xC3\xA9 \xE2\x80\x93 na\xC3\xAFve \xFF";
    const std::string want = "Caf\xC3\xA9 \xE2\x80\x93 na\xC3\xAFve \xC3\xBF";
    std::string placeholder = stray;
    // ffmpeg gets valid text with '#' in place of the stray byte. The byte is patched into the
    // file afterwards.
    placeholder.back() = '#';
    tagtest::make_tone(p, 0.5,
                       {"-c:a", "pcm_s16le", "-metadata", "title=" + placeholder, "-metadata",
                        "comment=" + placeholder});
    std::string b = read_file(p);
    int replaced = 0;
    // The placeholder and the stray text have the same length, so no chunk size changes. The stray
    // text never matches the placeholder, so the loop ends.
    for (size_t at = b.find(placeholder); at != std::string::npos; at = b.find(placeholder)) {
        b.replace(at, placeholder.size(), stray);
        ++replaced;
    }
    // Two matches are expected: the title and the comment.
    ASSERT_EQ(replaced, 2);
    write_file(p, b);
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 0)) << t.getlasterror();
    EXPECT_EQ(t.gettitle(), want);
    EXPECT_EQ(t.getcomment(), want);

    tagtest::make_mp3_cbr(mp3, 0.5);
    // The same texts, written into an MP3, must show unchanged to other readers.
    ASSERT_TRUE(t.writetofile(mp3, nullptr, true)) << t.getlasterror();
    tagtest::expect_mp3_title_and_comment(mp3, want);
}
