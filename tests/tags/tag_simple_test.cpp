// The simple tag (ID3v1.1): the block's exact bytes, reading what ffmpeg wrote, and what
// ffprobe reads back from ours.
#include <gtest/gtest.h>

#include "tags/tag_simple_unit.h"
#include "tests/tags/tags_fixtures.h"

using tagtest::bytes;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

std::string block_of(const std::string &file) { return file.substr(file.size() - 128); }

std::string raw_block(const std::string &title, int track, int genre,
                      const std::string &comment = "")
{
    std::string b(128, '\0');
    b.replace(0, 3, "TAG");
    b.replace(3, title.size(), title);
    b.replace(97, comment.size(), comment);
    b[126] = static_cast<char>(track);
    b[127] = static_cast<char>(genre);
    return b;
}

}  // namespace

TEST(SimpleTag, BlockBytesAreExact)
{
    TempDir d;
    std::string p = d.file("a.mp3");
    write_file(p, std::string(1000, 'x'));
    TSimpleTag t;
    t.tags = {"7", "Song", "Band", "Album", "2001", "  other ", "Hi"};
    ASSERT_TRUE(t.writetofile(p)) << t.lasterror;
    std::string f = read_file(p);
    ASSERT_EQ(f.size(), 1128u);  // appended after other data
    std::string want(128, '\0');
    want.replace(0, 3, "TAG");
    want.replace(3, 4, "Song");
    want.replace(33, 4, "Band");
    want.replace(63, 5, "Album");
    want.replace(93, 4, "2001");
    want.replace(97, 2, "Hi");
    want[126] = 7;
    want[127] = 12;
    EXPECT_EQ(block_of(f), want);
}

TEST(SimpleTag, TrackAndGenreBytes)
{
    struct Case {
        std::string track, genre;
        int trackbyte, genrebyte;
    } cases[] = {{"7", "Pop", 7, 13},         {"256", "", 0, 255},       {"3/12", "Rock", 0, 17},
                 {"", "NoSuchGenre", 0, 255}, {" 12 ", "JPOP", 12, 146}, {"-1", "Blues", 255, 0}};
    TempDir d;
    for (const Case &c : cases) {
        std::string p = d.file("t.mp3");
        write_file(p, std::string(300, 'x') + std::string(128, '\0'));
        TSimpleTag t;
        t.tags.track = c.track;
        t.tags.genre = c.genre;
        ASSERT_TRUE(t.writetofile(p));
        std::string f = read_file(p);
        ASSERT_EQ(f.size(), 428u) << "128 zero bytes at the end are overwritten";
        EXPECT_EQ(static_cast<unsigned char>(f[428 - 2]), c.trackbyte) << c.track;
        EXPECT_EQ(static_cast<unsigned char>(f[428 - 1]), c.genrebyte) << c.genre;
    }
}

TEST(SimpleTag, ReadsBlockFields)
{
    TempDir d;
    std::string p = d.file("r.mp3");
    // Latin-1 text from a foreign writer, track 0, genre byte above the table.
    write_file(
        p, std::string(300, 'x') + raw_block(" M\xFCller \x01", 0, 200, std::string("c\0x", 3)));
    TSimpleTag t;
    ASSERT_TRUE(t.readfromfile(p)) << t.lasterror;
    EXPECT_TRUE(t.tagpresent);
    EXPECT_EQ(t.tags.title, "M\xC3\xBCller");
    EXPECT_EQ(t.tags.track, "0");
    EXPECT_EQ(t.tags.genre, "");
    EXPECT_EQ(t.tags.comment, std::string("c\0x", 3)) << "inner zero bytes are kept";

    write_file(p, std::string(300, 'x') + raw_block("\xC3\xBC\x62", 5, 12));
    ASSERT_TRUE(t.readfromfile(p));
    EXPECT_EQ(t.tags.title,
              "\xC3\xBC"
              "b")
        << "valid UTF-8 stays UTF-8";
    EXPECT_EQ(t.tags.genre, "Other");
    EXPECT_EQ(t.tags.track, "5");
}

TEST(SimpleTag, NoBlockAndShortFiles)
{
    TempDir d;
    std::string p = d.file("n.mp3");
    write_file(p, std::string(201, 'x'));
    TSimpleTag t;
    ASSERT_TRUE(t.readfromfile(p));
    EXPECT_FALSE(t.tagpresent);
    EXPECT_EQ(t.tagtyp, tt_id3v1);
    EXPECT_EQ(t.tagversion, 1);
    EXPECT_EQ(t.tagsize, 128);

    write_file(p, std::string(200, 'x'));
    EXPECT_FALSE(t.readfromfile(p));
    EXPECT_EQ(t.lasterror, p + " <= 200 Bytes! (loadfromfileid3v1)");
    EXPECT_FALSE(t.writetofile(p));
    EXPECT_EQ(read_file(p), std::string(200, 'x'));

    EXPECT_FALSE(t.readfromfile(d.file("missing.mp3")));
    EXPECT_EQ(t.lasterror, d.file("missing.mp3") + " Datei nicht gefunden");

    std::string ogg = d.file("x.ogg");
    write_file(ogg, std::string(300, 'x'));
    EXPECT_TRUE(t.readfromfile(ogg));
    EXPECT_FALSE(t.writetofile(ogg));
    EXPECT_EQ(t.lasterror, "");
}

TEST(SimpleTag, LongTextsAreCutAtACharacterBoundary)
{
    TempDir d;
    std::string p = d.file("c.mp3");
    write_file(p, std::string(300, 'x'));
    TSimpleTag t;
    t.tags.title = std::string(40, 'a');
    t.tags.artist = std::string(29, 'b') + "\xC3\xBC";  // 31 bytes: the umlaut does not fit
    ASSERT_TRUE(t.writetofile(p));
    std::string b = block_of(read_file(p));
    EXPECT_EQ(b.substr(3, 30), std::string(30, 'a'));
    EXPECT_EQ(b.substr(33, 30), std::string(29, 'b') + '\0');
    TSimpleTag r;
    ASSERT_TRUE(r.readfromfile(p));
    EXPECT_EQ(r.tags.artist, std::string(29, 'b'));
}

TEST(SimpleTag, RemoveLeavesAnEmptyBlock)
{
    TempDir d;
    std::string p = d.file("e.mp3");
    write_file(p, std::string(300, 'x') + raw_block("Title", 3, 1));
    TSimpleTag t;
    ASSERT_TRUE(t.removetags(p));
    std::string f = read_file(p);
    ASSERT_EQ(f.size(), 428u);
    std::string want(128, '\0');
    want.replace(0, 3, "TAG");
    want[127] = static_cast<char>(255);
    EXPECT_EQ(block_of(f), want);
}

TEST(SimpleTag, OracleFfmpegAndFfprobe)
{
    TempDir d;
    std::string p = d.file("o.mp3");
    tagtest::make_tone(
        p, 1,
        {"-c:a", "libmp3lame", "-write_id3v1", "1", "-metadata", "title=Tone", "-metadata",
         "artist=Maker", "-metadata", "track=4", "-metadata", "genre=Jazz"});
    TSimpleTag t;
    ASSERT_TRUE(t.readfromfile(p)) << t.lasterror;
    EXPECT_TRUE(t.tagpresent);
    EXPECT_EQ(t.tags.title, "Tone");
    EXPECT_EQ(t.tags.artist, "Maker");
    EXPECT_EQ(t.tags.track, "4");
    EXPECT_EQ(t.tags.genre, "Jazz");

    // Written into a file without ID3v2 tag, so that ffprobe reads our block.
    std::string q = d.file("plain.mp3");
    tagtest::make_mp3_cbr(q, 1);
    std::string audio = read_file(q);
    t.tags.title = "Neu \xC3\xA4";
    t.tags.album = "Platte";
    ASSERT_TRUE(t.writetofile(q));
    std::string f = read_file(q);
    ASSERT_EQ(f.size(), audio.size() + 128);
    EXPECT_TRUE(f.substr(0, audio.size()) == audio) << "the audio before the block is unchanged";
    auto out = tagtest::run_ok(
        {"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", q});
    EXPECT_NE(out.find("TAG:title=Neu \xC3\xA4"), std::string::npos) << out;
    EXPECT_NE(out.find("TAG:album=Platte"), std::string::npos) << out;
    EXPECT_NE(out.find("TAG:artist=Maker"), std::string::npos) << out;
    EXPECT_NE(out.find("TAG:genre=Jazz"), std::string::npos) << out;
    tagtest::expect_decodes(q);
}
