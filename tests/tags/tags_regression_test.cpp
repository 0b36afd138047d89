// Crafted files, each named after the fault it catches: sizes that lie, walks that could run
// forever, frames cut short.
#include <gtest/gtest.h>

#include "tags/mediainfo_unit.h"
#include "tags/tag_advanced_unit.h"
#include "tests/tags/tags_fixtures.h"

using tagtest::be24;
using tagtest::be32;
using tagtest::bytes;
using tagtest::le32;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

// A version 2.3 header with no flags and the given size in synchsafe form, independent of the
// body's length, so that a test can make the size lie.
std::string id3(const std::string &body, uint32_t size)
{
    return "ID3" +
           bytes({3, 0, 0, int((size >> 21) & 127), int((size >> 14) & 127), int((size >> 7) & 127),
                  int(size & 127)}) +
           body;
}

// STREAMINFO: type 0 without the last-block flag, length 34, 34 zero bytes, so a further block
// must follow.
std::string streaminfo() { return bytes({0}) + be24(34) + std::string(34, '\0'); }

}  // namespace

// 0x0FFFFFFF is the largest synchsafe size, far more than the 5.3 MB in the file; the reader cuts
// the tag, still finds the title, and flags the tag as incomplete.
TEST(TagsRegression, HugeId3SizeIsCutToTheBuffer)
{
    TempDir d;
    std::string p = d.file("huge.mp3");
    std::string frame = "TIT2" + be32(2) + bytes({0, 0, 0}) + "x";
    // Size 2 = encoding byte + "x".
    write_file(p, id3(frame, 0x0FFFFFFF) + std::string(5300000, '\0'));
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 1));
    EXPECT_EQ(t.getlasterror(), "ID3v2-Tag header len error [>buffer]");
    EXPECT_EQ(t.gettagsize(), 5241857);
    EXPECT_EQ(t.gettitle(), "x");
    EXPECT_TRUE(t.gettagincomplete());
    EXPECT_FALSE(t.writetofile(p, nullptr, true)) << "a cut tag is not written back";

    // The same header in a small file: the announced body is not there.
    std::string q = d.file("short.mp3");
    // Here the read fails, and the error names the loading step.
    write_file(q, id3(frame, 0x0FFFFFFF) + std::string(1000, '\0'));
    EXPECT_FALSE(t.readfromfile(q, 1));
    EXPECT_NE(t.getlasterror().find("(loadfromfileid3v2)"), std::string::npos);
}

TEST(TagsRegression, Id3FrameSizeBeyondTheTagEndsTheWalk)
{
    TempDir d;
    std::string p = d.file("frame.mp3");
    // TPE1 holds 5 bytes (encoding + "Band"); TIT2 declares 0x7FFFFFF0 bytes, far past the tag, so
    // the artist survives while the title stays empty.
    std::string body = "TPE1" + be32(5) + bytes({0, 0, 0}) + "Band" + "TIT2" + be32(0x7FFFFFF0) +
                       bytes({0, 0, 0}) + "x" + std::string(30, '\0');
    // The tag size matches the body exactly; only the frame size lies.
    write_file(p, id3(body, static_cast<uint32_t>(body.size())) + std::string(600, 'A'));
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 1));
    EXPECT_EQ(t.getartist(), "Band");
    EXPECT_EQ(t.gettitle(), "");
    EXPECT_TRUE(t.gettagincomplete());
}

TEST(TagsRegression, TruncatedFrameHeaderAtTheTagEnd)
{
    TempDir d;
    std::string p = d.file("cut.mp3");
    // After TPE1 only 6 bytes are left, fewer than a 10-byte frame header.
    std::string body = "TPE1" + be32(5) + bytes({0, 0, 0}) + "Band" + "TIT2" + bytes({0, 0});
    write_file(p, id3(body, static_cast<uint32_t>(body.size())) + std::string(600, 'A'));
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 1));
    EXPECT_EQ(t.getartist(), "Band");
    EXPECT_TRUE(t.gettagincomplete());
}

TEST(TagsRegression, EndlessWavChunkWalk)
{
    TempDir d;
    std::string p = d.file("loop.wav");
    // A chunk size of 0xFFFFFFF8 would bring a 32-bit offset back to the same chunk.
    std::string f = "RIFF" + le32(0) + "WAVE" + "junk" + le32(0xFFFFFFF8) + std::string(600, 'x');
    write_file(p, f);
    RHeaderinf h;
    // GetInfo itself succeeds, but the header it fills is not valid.
    ASSERT_TRUE(TMediaInfo::GetInfo(p, false, false, nullptr, h));
    EXPECT_FALSE(h.valid);
    TAdvancedTag t;
    EXPECT_TRUE(t.readfromfile(p, 0));
    EXPECT_FALSE(t.gettagpresent());
}

TEST(TagsRegression, FlacBlockLengthPastTheEnd)
{
    TempDir d;
    std::string p = d.file("block.flac");
    // 0x84 = last block + type 4 (Vorbis comment) with length 0xFFFFF0, far beyond the file; the
    // content starts with the vendor length 4 and "test".
    std::string f = "fLaC" + streaminfo() + bytes({0x84}) + be24(0xFFFFF0) + le32(4) + "test" +
                    std::string(600, '\0');
    write_file(p, f);
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 1));
    EXPECT_TRUE(t.gettagincomplete()) << "the comment block lies beyond what was read";
    EXPECT_FALSE(t.writetofile(p, nullptr, true));
    TAdvancedTag r;
    EXPECT_FALSE(r.removetags(p, nullptr)) << "the rewrite refuses a block past the end";
    EXPECT_EQ(r.getlasterror(),
              "TAdvancedVORBIS.savetofile: FLAC metadata block beyond the end of the file");
    EXPECT_TRUE(read_file(p) == f);
    // The refused rewrite leaves no extra file in the folder.
    EXPECT_EQ(tagtest::folder_entries(d.path()), std::vector<std::string>{"block.flac"});
}

TEST(TagsRegression, FlacPictureFieldsThatLie)
{
    TempDir d;
    std::string p = d.file("pic.flac");
    // PICTURE bodies with picture type 3, each with one lying field: the MIME length, the
    // description length, the data length after the 16 bytes of width, height, depth and colours,
    // and a data length of 1000 with one byte present.
    std::string pics[] = {
        be32(3) + be32(0x7FFFFFFF) + "image/png",
        be32(3) + be32(9) + "image/png" + be32(0xFFFFFFF0),
        be32(3) + be32(9) + "image/png" + be32(0) + std::string(16, '\0') + be32(0x80000010) + "x",
        be32(3) + be32(9) + "image/png" + be32(0) + std::string(16, '\0') + be32(1000) + "x",
    };
    for (const std::string &pic : pics) {
        write_file(p, "fLaC" + streaminfo() + bytes({0x86}) +
                          be24(static_cast<uint32_t>(pic.size())) + pic + std::string(600, '\0'));
        TAdvancedTag t;
        ASSERT_TRUE(t.readfromfile(p, 1));
        EXPECT_TRUE(t.getcovers().empty());
        EXPECT_TRUE(t.gettagincomplete());
    }
}

TEST(TagsRegression, VorbisCommentLengthsThatLie)
{
    TempDir d;
    std::string p = d.file("c.flac");
    // Little-endian lengths that lie: the vendor length, a second comment of length 0xFFFFFFFF,
    // and one comment announcing 1 MiB over 7 bytes.
    std::string blocks[] = {
        le32(0x7FFFFFFF),
        le32(4) + "test" + le32(2) + le32(6) + "TITLE=" + le32(0xFFFFFFFF) + "A=B",
        le32(4) + "test" + le32(1) + le32(1048576) + "TITLE=x",
    };
    for (const std::string &b : blocks) {
        write_file(p, "fLaC" + streaminfo() + bytes({0x84}) +
                          be24(static_cast<uint32_t>(b.size())) + b + std::string(600, '\0'));
        TAdvancedTag t;
        ASSERT_TRUE(t.readfromfile(p, 1));
        EXPECT_TRUE(t.gettagincomplete());
    }
}

TEST(TagsRegression, MidiChunkOfLengthZeroEndsTheWalk)
{
    TempDir d;
    std::string p = d.file("z.mid");
    // The header chunk has length 0; the track after it holds a name event (FF 03, length 1, "x"),
    // and still no tag is found.
    write_file(p, "MThd" + be32(0) + "MTrk" + be32(8) + bytes({0, 0xFF, 3, 1, 'x'}) +
                      std::string(600, '\0'));
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 0));
    EXPECT_FALSE(t.gettagpresent());
}

TEST(TagsRegression, MpegFrameCutAtTheFileEnd)
{
    TempDir d;
    std::string p = d.file("cut.mp3");
    std::string s(200, '\0');
    // FF FB 90 C0 is MPEG-1 Layer III at 128 kbps and 44100 Hz without padding: 144 * 128000 /
    // 44100 = 417 bytes, which is 4 header bytes + 413.
    for (int i = 0; i < 3; ++i) s += bytes({0xFF, 0xFB, 0x90, 0xC0}) + std::string(413, '\x11');
    // A fourth header of only two bytes, which must not be counted.
    s += bytes({0xFF, 0xFB});
    write_file(p, s);
    RHeaderinf h;
    ASSERT_TRUE(TMediaInfo::GetInfo(p, true, false, nullptr, h));
    EXPECT_EQ(h.mpeg.framecount, 3);
    EXPECT_EQ(h.mpeg.bitrate, 128);
}
