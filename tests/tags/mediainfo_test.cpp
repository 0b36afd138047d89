// Media information: the MPEG frame scan against ffprobe on MP3s made by ffmpeg, the WAV and
// FLAC readers against ffprobe/metaflac, and crafted streams.
#include <gtest/gtest.h>

#include <cmath>

#include "tags/mediainfo_unit.h"
#include "tests/tags/tags_fixtures.h"

using tagtest::bytes;
using tagtest::le16;
using tagtest::le32;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

// Keeps only the value: `nw=1:nk=1` drops the section wrapper and key, so ffprobe prints a bare
// number. std::atof turns that into a double and gives 0.0 on text that is no number.
double probe(const std::string &path, const std::string &entry)
{
    std::string out = tagtest::run_ok(
        {"ffprobe", "-v", "error", "-show_entries", entry, "-of", "default=nw=1:nk=1", path});
    return std::atof(out.c_str());
}

std::string fmt_chunk(int size = 16)
{
    // PCM format 1, 2 channels, 44100 Hz, byte rate 176400 (44100 × 2 channels × 2 bytes), block
    // align 4, 16 bits: 16 bytes in all.
    std::string d = le16(1) + le16(2) + le32(44100) + le32(176400) + le16(4) + le16(16);
    // Any size above 16 is filled with zero bytes, so the extension size the reader sees is 0.
    // With size 18 the chunk is 8 + 18 = 26 bytes.
    d += std::string(size - 16, '\0');
    return "fmt " + le32(size) + d;
}

// An MPEG-1 layer 3 frame of the given bit rate index at 44100 Hz, no padding.
std::string mp3_frame(int bitrate_index, int length)
{
    // The bit rate index sits in the high four bits of the third header byte. The remaining bytes
    // are filler, so a frame is `length` bytes and the next header starts right after it.
    std::string f = bytes({0xFF, 0xFB, bitrate_index << 4, 0xC0});
    f += std::string(length - 4, '\x11');
    return f;
}

}  // namespace

TEST(MpegScan, ConstantBitRateAgainstFfprobe)
{
    TempDir d;
    std::string p = d.file("c.mp3");
    tagtest::make_mp3_cbr(p, 6, 128);
    tagtest::run_ok({"mid3v2", "-t", "Tagged", p});  // an ID3v2 tag in front
    RHeaderinf h;
    ASSERT_TRUE(TMediaInfo::GetInfo(p, false, false, nullptr, h));
    EXPECT_EQ(h.mediatype, 1);
    EXPECT_TRUE(h.valid);
    EXPECT_FALSE(h.vbr);
    // The quick scan is expected to stop after ten matching frames, not count the whole file.
    EXPECT_EQ(h.mpeg.framecount, 10) << "the quick decision after ten frames";
    EXPECT_EQ(h.mpeg.bitrate, 128);
    EXPECT_EQ(h.mpeg.samplerate, 44100);
    EXPECT_EQ(h.mpeg.version, "1");
    EXPECT_EQ(h.mpeg.layer, 3);
    // At 128 kbit/s and 44100 Hz a frame is 144 × 128000 / 44100 ≈ 417.96 bytes, so it holds 417
    // or 418 bytes depending on the padding bit.
    EXPECT_TRUE(h.mpeg.framelength == 417 || h.mpeg.framelength == 418) << h.mpeg.framelength;
    std::string f = read_file(p);
    // The first frame starts right after the ID3v2 tag added by mid3v2. That is the file size
    // minus what follows the tag.
    EXPECT_EQ(h.mpeg.firstframeoffset,
              static_cast<int64_t>(f.size() - tagtest::after_id3v2(f).size()));
    EXPECT_NEAR(h.duration, probe(p, "format=duration"), 1.0);
    // For a constant bit rate the duration comes from the size. For example, about 96000 bytes
    // after the tag × 8 / 128000 gives 6 s, rounded to a whole second.
    EXPECT_EQ(h.duration, std::nearbyint((f.size() - h.mpeg.firstframeoffset) * 8 / 128000.0));

    RHeaderinf full;
    std::vector<std::string> progress;
    ASSERT_TRUE(TMediaInfo::GetInfo(
        p, true, false, [&](const std::string &s) { progress.push_back(s); }, full));
    EXPECT_TRUE(full.fullscan);
    // After a full scan no single frame length is reported.
    EXPECT_EQ(full.mpeg.framelength, -1);
    EXPECT_EQ(full.mpeg.bitrate, 128);
    EXPECT_NEAR(full.duration, probe(p, "format=duration"), 1.0);
    // Six seconds at 1152 samples a frame and 44100 Hz gives about 229.7 frames. The margin of 3
    // allows for encoder priming and padding frames.
    EXPECT_NEAR(static_cast<double>(full.mpeg.framecount), 6 * 44100 / 1152.0, 3);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress[0], "Framescan: 0%");
}

TEST(MpegScan, VariableBitRateAgainstFfprobe)
{
    TempDir d;
    std::string p = d.file("v.mp3");
    tagtest::make_mp3_vbr(p, 8);
    RHeaderinf h;
    ASSERT_TRUE(TMediaInfo::GetInfo(p, false, false, nullptr, h));
    EXPECT_TRUE(h.vbr);
    // With a variable bit rate the reader reports no per-frame length or duration (-1).
    EXPECT_EQ(h.mpeg.framelength, -1);
    EXPECT_EQ(h.mpeg.frameduration, -1);
    EXPECT_NEAR(h.duration, probe(p, "format=duration"), 1.0);
    double kbps = probe(p, "format=bit_rate") / 1000;
    // The mean bit rate must be within 5 % of ffprobe's figure, which it gives in bit/s.
    EXPECT_NEAR(h.mpeg.bitrate, kbps, kbps * 0.05);

    // 64 kbit/s counts as variable: the scan reads to the end.
    std::string q = d.file("low.mp3");
    tagtest::make_mp3_cbr(q, 4, 64);
    RHeaderinf l;
    ASSERT_TRUE(TMediaInfo::GetInfo(q, false, false, nullptr, l));
    EXPECT_TRUE(l.vbr);
    EXPECT_EQ(l.mpeg.bitrate, 64);
    EXPECT_NEAR(l.duration, probe(q, "format=duration"), 1.0);
}

TEST(MpegScan, HeaderDecoding)
{
    RHeaderinf h;
    // MPEG-2 layer 3, 22050 Hz, 64 kbit/s: 208 bytes, 209 with padding.
    ASSERT_TRUE(TMediaInfoMP3::DecodeHeader({0xFF, 0xF3, 0x80, 0xC4}, h));
    EXPECT_EQ(h.mpeg.version, "2");
    EXPECT_EQ(h.mpeg.samplerate, 22050);
    // 72 × 64000 / 22050 ≈ 208.98, cut to 208. The header at the next check sets the padding bit
    // and gives 209.
    EXPECT_EQ(h.mpeg.framelength, 208);
    EXPECT_EQ(h.mpeg.channelmode, "Single channel");
    EXPECT_EQ(h.mpeg.channels, 1);
    EXPECT_FALSE(h.mpeg.crc) << "protection bit set: no CRC";
    EXPECT_TRUE(h.mpeg.firstgeneration);
    ASSERT_TRUE(TMediaInfoMP3::DecodeHeader({0xFF, 0xF3, 0x82, 0x00}, h));
    EXPECT_EQ(h.mpeg.framelength, 209);
    EXPECT_EQ(h.mpeg.channelmode, "Stereo");
    const std::array<uint8_t, 4> bad[] = {{0, 0, 0, 0},          {0xFF, 0xEB, 0x90, 0},
                                          {0xFF, 0xF9, 0x90, 0}, {0xFF, 0xFB, 0xF0, 0},
                                          {0xFF, 0xFB, 0x9C, 0}, {0xFE, 0xFB, 0x90, 0}};
    // The same `h` is reused here, so each rejection must hold even after the successful decodes
    // above.
    for (const auto &b : bad) EXPECT_FALSE(TMediaInfoMP3::DecodeHeader(b, h));
    // 160000 bytes × 8 / 128000 bit/s = 10 s. The test expects 0 when the second argument is -1.
    EXPECT_EQ(TMediaInfoMP3::DurationFromSize(160000, 0, 128), 10);
    EXPECT_EQ(TMediaInfoMP3::DurationFromSize(160000, -1, 128), 0);
}

TEST(MpegScan, CraftedStreams)
{
    TempDir d;
    std::string p = d.file("x.mp3");
    // Frames of 417 bytes from offset 9821: the second header crosses the first window end.
    std::string s = std::string(9821, '\0');
    for (int i = 0; i < 12; ++i) s += mp3_frame(9, 417);
    write_file(p, s);
    RHeaderinf h;
    ASSERT_TRUE(TMediaInfo::GetInfo(p, false, false, nullptr, h));
    EXPECT_EQ(h.mpeg.firstframeoffset, 9821);
    // Twelve frames are written, but the quick decision stops the count at ten.
    EXPECT_EQ(h.mpeg.framecount, 10);
    EXPECT_FALSE(h.vbr);

    // Bytes of 0xFF alone hold no frame the reader accepts. The file still counts as valid, with
    // no duration.
    write_file(p, std::string(99, '\xFF'));
    ASSERT_TRUE(TMediaInfo::GetInfo(p, false, false, nullptr, h));
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.duration, 0);
    EXPECT_EQ(h.mpeg.framecount, 0);

    // A tag size far beyond the file: nothing to scan, no failure.
    write_file(p, "ID3" + bytes({3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}) + std::string(200, '\xFF'));
    ASSERT_TRUE(TMediaInfo::GetInfo(p, false, false, nullptr, h));
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.mpeg.framecount, 0);

    std::string mp2 = d.file("x.mp2");
    write_file(mp2, s);
    // The same MPEG bytes under `.mp2` give the MPEG media type but are not valid. Under `.ogg`
    // GetInfo fails and sets no media type, so the extension picks the reader.
    ASSERT_TRUE(TMediaInfo::GetInfo(mp2, false, false, nullptr, h));
    EXPECT_EQ(h.mediatype, 1);
    EXPECT_FALSE(h.valid);

    std::string ogg = d.file("x.ogg");
    write_file(ogg, s);
    EXPECT_FALSE(TMediaInfo::GetInfo(ogg, false, false, nullptr, h));
    EXPECT_EQ(h.mediatype, 0);
}

TEST(MpegScan, FreeFormatFramesEndTheScan)
{
    // Free-format headers (bit rate index 0) advance one byte at a time; the back-step after the
    // misses between them must not lead back to a header already counted.
    TempDir d;
    std::string p = d.file("free.mp3");
    std::string s;
    for (int i = 0; i < 64; ++i) s += bytes({0xFF, 0xFB, 0x00, 0x00});
    write_file(p, s);
    struct Case {
        bool fullscan, quickstop;
        int64_t frames;
    } cases[] = {{false, false, 64}, {true, false, 64}, {false, true, 10}};
    for (const Case &c : cases) {
        RHeaderinf h;
        ASSERT_TRUE(TMediaInfo::GetInfo(p, c.fullscan, c.quickstop, nullptr, h));
        // Without the quick stop every one of the 64 headers is counted once. With it the count
        // ends at ten.
        EXPECT_EQ(h.mpeg.framecount, c.frames) << c.fullscan << c.quickstop;
        EXPECT_EQ(h.mpeg.firstframeoffset, 0);
        EXPECT_TRUE(h.vbr);
    }
}

TEST(WavInfoReader, AgainstFfprobeAndCrafted)
{
    TempDir d;
    std::string p = d.file("w.wav");
    tagtest::make_wav(p, 3);
    RHeaderinf h;
    ASSERT_TRUE(TMediaInfo::GetInfo(p, false, false, nullptr, h));
    EXPECT_EQ(h.mediatype, 3);
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.wFormatTag, 1);
    EXPECT_EQ(h.nChannels, 2);
    EXPECT_EQ(h.nSamplesPerSec, 44100u);
    EXPECT_EQ(h.wBitsPerSample, 16);
    EXPECT_NEAR(h.duration, probe(p, "format=duration"), 0.01);

    struct Case {
        std::string chunks;
        int64_t dataoffset;
    } cases[] = {
        {fmt_chunk() + "data" + le32(1764000), 44},
        {fmt_chunk() + "LIST" + le32(25) + std::string(26, 'l') + "data" + le32(100), 44 + 34},
        {fmt_chunk(18) + "data" + le32(100), 46},
    };
    for (const Case &c : cases) {
        // The RIFF size field is 0 here. The 12-byte RIFF/WAVE header plus a 24-byte fmt chunk
        // plus the 8-byte data header give the data offset of 44.
        std::string f = "RIFF" + le32(0) + "WAVE" + c.chunks;
        // The file is sized so that 1764000 bytes follow the data offset, which is 10 s at 176400
        // bytes/s. The test expects 10 s even where the data chunk's size field says 100.
        f += std::string(1764044 - f.size() + (c.dataoffset - 44), '\0');
        write_file(p, f);
        RHeaderinf w;
        ASSERT_TRUE(TMediaInfo::GetInfo(p, false, false, nullptr, w));
        EXPECT_TRUE(w.valid);
        EXPECT_EQ(w.wavdataoffset, c.dataoffset);
        EXPECT_EQ(w.cbSize, 0);
        // An odd chunk size (LIST of 25) is followed by one pad byte, so that chunk spans 8 + 26 =
        // 34 bytes.
        EXPECT_DOUBLE_EQ(w.duration, 10.0);
    }
    // The same reader over bytes in memory (the decoder's pipe output).
    std::string mem = read_file(p);
    vx::tags::MemorySource src(
        vx::tags::ByteView(reinterpret_cast<const uint8_t *>(mem.data()), mem.size()));
    RHeaderinf m;
    ASSERT_TRUE(TMediaInfoWAV::ReadWaveHeader(src, m));
    EXPECT_EQ(m.wavdataoffset, 46);

    write_file(p, std::string(200, 'x'));
    ASSERT_TRUE(TMediaInfo::GetInfo(p, false, false, nullptr, h));
    EXPECT_FALSE(h.valid);
    // The WAV reader called on its own throws for a missing file, where TMediaInfo::GetInfo
    // reports through its return value.
    EXPECT_THROW(TMediaInfoWAV::GetInfo(d.file("missing.wav"), h), std::runtime_error);
}

TEST(FlacInfoReader, AgainstMetaflac)
{
    TempDir d;
    std::string p = d.file("f.flac");
    tagtest::make_flac(p, 2, 96000, 1, "s32");
    tagtest::run_ok({"metaflac", "--set-tag=TITLE=x", "--add-padding=1000", p});
    RHeaderinf h;
    ASSERT_TRUE(TMediaInfo::GetInfo(p, false, false, nullptr, h));
    EXPECT_EQ(h.mediatype, 2);
    EXPECT_TRUE(h.valid);
    EXPECT_EQ(h.flacchannels, 1);
    EXPECT_EQ(h.flacbitspersample, 24);
    EXPECT_EQ(h.flacsamplerate, 96000);
    EXPECT_EQ(std::to_string(h.flactotalsamples) + "\n",
              tagtest::run_ok({"metaflac", "--show-total-samples", p}));
    std::string md5;
    // Two lowercase hex digits a byte, the form `metaflac --show-md5sum` prints.
    for (uint8_t b : h.flacmd5) {
        char x[3];
        snprintf(x, sizeof x, "%02x", b);
        md5 += x;
    }
    EXPECT_EQ(md5 + "\n", tagtest::run_ok({"metaflac", "--show-md5sum", p}));
    EXPECT_NEAR(h.duration, probe(p, "format=duration"), 0.01);
    std::string f = read_file(p);
    // The audio starts after the `fLaC` marker and all metadata blocks, the padding added by
    // metaflac included.
    EXPECT_EQ(h.flacaudiooffset, static_cast<int64_t>(f.size() - tagtest::flac_audio(f).size()));

    // More than 2^32 samples keep all 36 bits.
    std::string si = bytes({0x10, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0xC4, 0x42, 0xF3, 0, 0, 0,
                            0x01}) +
                     std::string(16, '\x5A');
    write_file(p, "fLaC" + bytes({0x80, 0, 0, 34}) + si + std::string(200, '\0'));
    ASSERT_TRUE(TMediaInfo::GetInfo(p, false, false, nullptr, h));
    EXPECT_EQ(h.flactotalsamples, (int64_t(3) << 32) + 1);
    EXPECT_EQ(h.flacsamplerate, 44100);
    // The offset is 4 bytes of `fLaC` + a 4-byte block header + 34 bytes of STREAMINFO = 42.
    EXPECT_EQ(h.flacaudiooffset, 42);
}
