// The simple tag (ID3v1.1 and 1.0): the block's exact bytes, unchanged fields kept byte for
// byte, reading what ffmpeg wrote, and what ffprobe and mutagen read back from ours.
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
    } cases[] = {{"7", "Pop", 7, 13},
                 {"256", "", 0, 255},
                 {"3/12", "Rock", 3, 17},
                 {"", "NoSuchGenre", 0, 255},
                 {" 12 ", "JPOP", 12, 146},
                 {"-1", "Blues", 255, 0},
                 // "n/total", the usual ID3v2 track text, gives n; no leading number gives 0.
                 {"07/12", "", 7, 255},
                 {"300/400", "", 0, 255},
                 {"/12", "", 0, 255},
                 {"A/12", "", 0, 255},
                 {"7a/12", "", 0, 255}};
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
    // Latin-1 text from a foreign writer, no track (bytes 125 and 126 both 0: ID3v1.1 without
    // a track, not track 0), genre byte above the table.
    write_file(
        p, std::string(300, 'x') + raw_block(" M\xFCller \x01", 0, 200, std::string("c\0x", 3)));
    TSimpleTag t;
    ASSERT_TRUE(t.readfromfile(p)) << t.lasterror;
    EXPECT_TRUE(t.tagpresent);
    EXPECT_EQ(t.tags.title, "M\xC3\xBCller");
    EXPECT_EQ(t.tags.track, "");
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

    // UTF-8 but for one stray byte: the characters stay, the byte alone is ISO-8859-1; a save
    // of another field leaves the title's bytes as they were.
    const std::string stray = "Caf\xC3\xA9 \xE2\x80\x93 na\xC3\xAFve \xFF";
    write_file(p, std::string(300, 'x') + raw_block(stray, 5, 12));
    ASSERT_TRUE(t.readfromfile(p));
    EXPECT_EQ(t.tags.title, "Caf\xC3\xA9 \xE2\x80\x93 na\xC3\xAFve \xC3\xBF");
    t.tags.artist = "Band";
    ASSERT_TRUE(t.writetofile(p)) << t.lasterror;
    EXPECT_EQ(block_of(read_file(p)).substr(3, 30), stray + std::string(30 - stray.size(), '\0'));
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
    EXPECT_EQ(t.lasterror, "the format of this file carries no ID3v1 tag: " + ogg)
        << "the reason goes to the log line of the caller";
    EXPECT_FALSE(t.removetags(ogg));
    EXPECT_EQ(t.lasterror, "") << "nothing to remove is no error";
}

TEST(SimpleTag, ChangedTextIsLatin1NeverACutCharacter)
{
    struct Case {
        std::string text, bytes;
    } cases[] = {
        {std::string(40, 'a'), std::string(30, 'a')},
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xFC\xDF"
         "e"},
        {std::string(29, 'b') + "\xC3\xBC", std::string(29, 'b') + "\xFC"},
        {std::string(30, 'b') + "\xC3\xBC", std::string(30, 'b')},
        {"\xE2\x82\xACuro \xF0\x9F\x8E\xB5", "?uro ?"},
    };
    TempDir d;
    std::string p = d.file("c.mp3");
    for (const Case &c : cases) {
        write_file(p, std::string(300, 'x'));
        TSimpleTag t;
        t.tags.artist = c.text;
        ASSERT_TRUE(t.writetofile(p));
        std::string want = c.bytes;
        want.resize(30, '\0');
        EXPECT_EQ(block_of(read_file(p)).substr(33, 30), want) << c.text;
    }
}

TEST(SimpleTag, UnchangedFieldsKeepTheirBytes)
{
    // A Latin-1 title of exactly 30 bytes (which as UTF-8 would need 34), and an ID3v1.0 block:
    // byte 125 holds the 29th character of a 30-character comment, there is no track.
    const std::string title =
        "Gr\xFC\xDF"
        "e aus K\xF6ln \xFC"
        "ber \xC4pfel und ";
    ASSERT_EQ(title.size(), 30u);
    const std::string comment = "Kommentar mit drei\xDFig Zeichen!";
    ASSERT_EQ(comment.size(), 30u);
    const std::string v10 = [&] {
        std::string b = raw_block(title, 0, 17);
        b.replace(97, 30, comment);
        b.replace(33, 6, "K\xFCnstl");
        return b;
    }();
    const std::string v11 = raw_block(title, 9, 200, "kurz");
    // ID3v1.1 without a track: bytes 125 and 126 both 0.
    const std::string v11none = raw_block(title, 0, 200, "kurz");
    TempDir d;
    std::string p = d.file("k.mp3");
    for (const std::string *shape : {&v10, &v11, &v11none}) {
        const bool is10 = shape == &v10;
        const std::string &block = *shape;
        SCOPED_TRACE(is10 ? "ID3v1.0" : shape == &v11 ? "ID3v1.1" : "ID3v1.1 without track");
        write_file(p, std::string(300, 'x') + block);
        TSimpleTag t;
        ASSERT_TRUE(t.readfromfile(p));
        EXPECT_EQ(t.tags.title,
                  "Gr\xC3\xBC\xC3\x9F"
                  "e aus K\xC3\xB6ln \xC3\xBC"
                  "ber \xC3\x84pfel und");
        EXPECT_EQ(t.tags.comment, is10 ? "Kommentar mit drei\xC3\x9Fig Zeichen!" : "kurz");
        EXPECT_EQ(t.tags.track, shape == &v11 ? "9" : "") << "ID3v1.0 has no track";
        // (mutagen takes byte 126 of an ID3v1.0 comment for a track.)
        if (!is10) {
            EXPECT_EQ(tagtest::python("import sys\nfrom mutagen.id3 import ParseID3v1\n"
                                      "t = ParseID3v1(open(sys.argv[1], 'rb').read()[-128:])\n"
                                      "print(t['TRCK'].text[0] if 'TRCK' in t else '')\n",
                                      {p}),
                      t.tags.track + "\n")
                << "mutagen";
        }

        // Nothing changed: all 128 bytes as they were, genre byte 200 included.
        ASSERT_TRUE(t.writetofile(p));
        EXPECT_EQ(block_of(read_file(p)), block);

        // Only the album changed: every other byte stays; the block keeps its version.
        t.tags.album = "Neu \xC3\xA4";
        ASSERT_TRUE(t.writetofile(p));
        std::string want = block;
        want.replace(63, 30, std::string("Neu \xE4") + std::string(25, '\0'));
        EXPECT_EQ(block_of(read_file(p)), want);
        TSimpleTag r;
        ASSERT_TRUE(r.readfromfile(p));
        EXPECT_EQ(r.tags.comment, t.tags.comment);
        EXPECT_EQ(r.tags.album, "Neu \xC3\xA4");
    }

    // A track set in an ID3v1.0 block makes it ID3v1.1: the comment gets 28 bytes.
    write_file(p, std::string(300, 'x') + v10);
    TSimpleTag t;
    ASSERT_TRUE(t.readfromfile(p));
    t.tags.track = "3";
    ASSERT_TRUE(t.writetofile(p));
    const std::string b = block_of(read_file(p));
    EXPECT_EQ(b.substr(97, 30), comment.substr(0, 28) + std::string("\0\x03", 2));
    EXPECT_EQ(b.substr(3, 30), title);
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
    // ffmpeg takes ID3v1 bytes as they are; mutagen reads them as ISO-8859-1, the encoding
    // ID3v1 readers use.
    EXPECT_EQ(tagtest::python("import sys\nfrom mutagen.id3 import ParseID3v1\n"
                              "t = ParseID3v1(open(sys.argv[1], 'rb').read()[-128:])\n"
                              "print(t['TIT2'].text[0])\n",
                              {q}),
              "Neu \xC3\xA4\n");
    EXPECT_NE(out.find("TAG:album=Platte"), std::string::npos) << out;
    EXPECT_NE(out.find("TAG:artist=Maker"), std::string::npos) << out;
    EXPECT_NE(out.find("TAG:genre=Jazz"), std::string::npos) << out;
    tagtest::expect_decodes(q);
}
