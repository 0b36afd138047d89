// ID3v2: the exact bytes our writer builds, the reader on crafted tags, and round trips with
// mutagen (mid3v2, the mutagen module) and ffmpeg as oracles.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "tags/tag_advanced_unit.h"
#include "tests/tags/tags_fixtures.h"

using tagtest::be32;
using tagtest::bytes;
using tagtest::synchsafe;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

// Builds an ID3v2.3 frame: the four-character ID, the data size as a plain big-endian 32-bit
// number, a status flag byte of 0, the format flag byte f1, then the data. CraftedTags passes
// 0x80, the ID3v2.3 compression flag, as f1 to get a frame the reader keeps raw.
std::string frame23(const std::string &id, const std::string &data, int f1 = 0)
{
    return id + be32(static_cast<uint32_t>(data.size())) + bytes({0, f1}) + data;
}

// Same layout as frame23, but the size is synchsafe, seven bits in each byte, as ID3v2.4 frames
// store it. For 200 data bytes that is 00 00 01 48, since 200 is 1·128 + 72.
std::string frame24(const std::string &id, const std::string &data, int f1 = 0)
{
    return id + synchsafe(static_cast<uint32_t>(data.size())) + bytes({0, f1}) + data;
}

std::string frame22(const std::string &id, const std::string &data)
{
    // ID3v2.2 frames have a three-character ID, a 24-bit big-endian size and no flag bytes. The
    // PIC frame in CraftedTags, 1 + 3 + 2 + 200 = 206 data bytes, gets the size 00 00 CE.
    uint32_t n = static_cast<uint32_t>(data.size());
    return id + bytes({int(n >> 16), int((n >> 8) & 255), int(n & 255)}) + data;
}

// A tag of the given version around the frames, padding included.
std::string tag(int version, const std::string &frames, int padding = 20, int flags = 0)
{
    // The header is "ID3", the major version, revision 0 and the flag byte, then the synchsafe
    // size of frames plus padding. That size leaves out the ten header bytes, so the tag occupies
    // size + 10 bytes of the file.
    std::string body = frames + std::string(padding, '\0');
    return "ID3" + bytes({version, 0, flags}) + synchsafe(static_cast<uint32_t>(body.size())) +
           body;
}

// An MP3-named file holding a tag and filler "audio".
std::string put(const TempDir &d, const std::string &tagbytes, const std::string &name = "t.mp3")
{
    std::string p = d.file(name);
    // The 600 filler bytes keep every file above the 512 bytes the reader requires (see
    // HeaderErrors).
    write_file(p, tagbytes + std::string(600, 'A'));
    return p;
}

std::string built_tag(TAdvancedTag &t, bool unicode)
{
    int32_t len = 0;
    // createtagbuf builds the tag into datahandler->workbuffer and reports its length through len.
    // With unicode false, text goes out in ISO-8859-1 where that can hold it; with true, it goes
    // out in UTF-16 with byte-order mark. Only len bytes of the buffer are copied into the
    // returned string.
    EXPECT_TRUE(t.id3->createtagbuf(len, true, unicode)) << t.getlasterror();
    return std::string(reinterpret_cast<const char *>(t.datahandler->workbuffer.data()), len);
}

// The POPM owner the writer puts out (FramesAreExact); the crafted POPM frames reuse it so that
// the reader maps their byte to a rating.
const std::string kPopmOwner = "Windows Media Player 9 Series";

}  // namespace

TEST(Id3Writer, FramesAreExact)
{
    // Rating 4 comes out twice: as POPM byte 0xC4 (196), and as the "4" between the two 0xA1 bytes
    // of the PRIV frame, whose group part is empty here.
    TAdvancedTag t;
    t.settitle(" M\xC3\xBCller ");
    t.setcomment("Hallo");
    t.setrating(4);
    RCover c;
    c.picturetype = 3;
    c.picture = {'P', 'I', 'X'};
    c.mimetype = "image/png";
    t.getcovers().push_back(c);
    // The frames are listed in the order the writer emits them: TIT2, COMM, PRIV, POPM, APIC. COMM
    // holds encoding 0, the language deu (bytes 64 65 75), an empty description ended by 0, then
    // the text. APIC ends its MIME type with 0, then has picture type 3 and an empty description
    // before the data.
    std::string frames = frame23("TIT2",
                                 bytes({0}) + "M\xFCller") +  // Latin-1 under encoding byte 0
                         frame23("COMM", bytes({0, 0x64, 0x65, 0x75, 0}) + "Hallo") +
                         frame23("PRIV", bytes({0}) +
                                             "ZENTRIX\xA1"
                                             "4\xA1") +
                         frame23("POPM", kPopmOwner + bytes({0, 0xC4})) +
                         frame23("APIC", bytes({0}) + "image/png" + bytes({0, 3, 0}) + "PIX");
    // The writer follows the frames with 41 zero bytes of padding, and the header's synchsafe size
    // covers frames and padding together.
    std::string body = frames + std::string(41, '\0');
    std::string want = "ID3" + bytes({3, 0, 0}) + synchsafe(body.size()) + body;
    EXPECT_EQ(built_tag(t, false), want);
    EXPECT_EQ(t.gettitle(), "M\xC3\xBCller") << "texts are trimmed in place";

    // Unicode: UTF-16LE with byte-order mark, the COMM description as FF FE 00 00.
    std::string u = built_tag(t, true);
    // With unicode, the title becomes encoding 1: mark FF FE, then little-endian code units, with
    // ü as FC 00 and no terminator after the last value. The empty COMM description is the mark
    // plus 00 00, and the text follows with its own mark.
    std::string tit2 = frame23(
        "TIT2", bytes({1, 0xFF, 0xFE, 'M', 0, 0xFC, 0, 'l', 0, 'l', 0, 'e', 0, 'r', 0}));
    std::string comm = frame23("COMM", bytes({1,   0x64, 0x65, 0x75, 0xFF, 0xFE, 0,   0, 0xFF, 0xFE,
                                              'H', 0,    'a',  0,    'l',  0,    'l', 0, 'o',  0}));
    // Offset 10 skips the tag header. TIT2 and COMM are the first two frames, so both are compared
    // byte for byte.
    EXPECT_EQ(u.substr(10, tit2.size() + comm.size()), tit2 + comm);
}

TEST(Id3Writer, GroupsPositionRawFramesAndLimits)
{
    TAdvancedTag t;
    // Groups without a rating still produce the PRIV frame, with "0" as its rating part, while
    // POPM is left out.
    t.setgroups("Rock/Pop");
    t.setsynpos(70000);
    RAdvancedRawTag raw;
    raw.kind = 2;
    raw.frameid = "TXXX";
    raw.flags = {0, 0};
    raw.data = {0, 'k', 0, 'v'};
    t.getrawtags().push_back(raw);
    raw.kind = 3;  // a Vorbis comment is never an ID3v2 frame
    raw.frameid = "FOO";
    t.getrawtags().push_back(raw);
    RCover cover;
    cover.picturetype = 0;
    cover.picture = {'x'};
    // Cover 0 has no MIME type and is not written. The other 99 are, which is the most a tag is
    // written with.
    for (int i = 0; i < 100; ++i) {
        cover.mimetype = i == 0 ? "" : "image/jpeg";
        t.getcovers().push_back(cover);
    }
    std::string b = built_tag(t, false);
    std::string priv = frame23("PRIV", bytes({0}) +
                                           "ZENTRIX\xA1"
                                           "0\xA1Rock/Pop");
    // POSS holds the time-stamp format byte 2 (milliseconds in ID3v2), then the position as four
    // big-endian bytes: 70000 = 0x00011170.
    std::string poss = frame23("POSS", bytes({2, 0, 1, 0x11, 0x70}));
    EXPECT_EQ(b.substr(10, priv.size() + poss.size()), priv + poss) << "no POPM without rating";
    size_t apics = 0;
    for (size_t p = b.find("APIC"); p != std::string::npos; p = b.find("APIC", p + 1)) ++apics;
    EXPECT_EQ(apics, 99u) << "99 covers with a MIME type are all written; one without is not";
    std::string txxx = frame23("TXXX", bytes({0, 'k', 0, 'v'}));
    // The TXXX frame kept raw must sit right before the 41 padding bytes, after every APIC frame.
    // The kind 3 FOO entry produces no frame.
    EXPECT_EQ(b.substr(b.size() - 41 - txxx.size(), txxx.size()), txxx)
        << "kept frames follow the covers";

    // One picture or frame beyond what a tag is written with refuses the tag, instead of
    // writing it without the rest.
    int32_t len = 7;
    // One more cover with a MIME type makes 100 pictures to write, one past the limit.
    // createtagbuf returns false and reports the count.
    t.getcovers().push_back(cover);
    EXPECT_FALSE(t.id3->createtagbuf(len, true, false));
    EXPECT_EQ(t.getlasterror(),
              "the tag holds 100 pictures; an ID3v2 tag is written with at most 99, so it is "
              "not written (createtagbuf)");
    t.getcovers().pop_back();
    raw.kind = 2;
    raw.frameid = "TXXX";
    while (t.getrawtags().size() < 799) t.getrawtags().push_back(raw);
    // The raw list now holds 799 entries, but one of them is the kind 3 FOO, so 798 TXXX frames
    // are written, the most allowed.
    EXPECT_TRUE(t.id3->createtagbuf(len, true, false)) << "798 further frames are written";
    t.getrawtags().push_back(raw);
    // One more entry gives 799 frames, and the build is refused. len, set to 7 beforehand, comes
    // back 0.
    EXPECT_FALSE(t.id3->createtagbuf(len, true, false));
    EXPECT_EQ(len, 0);
    EXPECT_EQ(t.getlasterror(),
              "the tag holds 799 further frames; an ID3v2 tag is written with at most 798, so it "
              "is not written (createtagbuf)");

    TAdvancedTag big;
    RCover c;
    // The picture alone stays 60 bytes under 5242881. Together with what the frame and the tag
    // add, it passes the size limit the writer checks. createtagbuf refuses, len comes back 0, and
    // the error names the APIC frame.
    c.picture.assign(5242881 - 60, 'x');
    c.mimetype = "image/jpeg";
    big.getcovers().push_back(c);
    big.setcomposer("X");
    len = 7;
    EXPECT_FALSE(big.id3->createtagbuf(len, true, false));
    EXPECT_EQ(len, 0);
    EXPECT_EQ(big.getlasterror(), "TagSize error APIC (createtagbuf)");
}

TEST(Id3Writer, FramesOfA24TagAreCarriedInto23)
{
    // Each frame of an ID3v2.4 tag and the 2.3 frame written for it when no field changed:
    // texts in UTF-8 or UTF-16BE become UTF-16 with mark, several values staying separate;
    // descriptions of WXXX and APIC are re-encoded, their URL and picture kept; 2.4 frame flags
    // take their 2.3 places; other data stays as it is, also when it is malformed.
    const std::string bom = bytes({0xFF, 0xFE}), nul2 = bytes({0, 0});
    // u16 renders an ASCII string the way the writer writes UTF-16: mark FF FE, then each
    // character followed by a zero byte. u16("") is the bare mark.
    auto u16 = [&](const std::string &ascii) {
        std::string out = bom;
        for (char c : ascii) out += std::string(1, c) + '\0';
        return out;
    };
    const std::string picture(120, 'P');
    // data24 and status24 are a frame as found in the 2.4 tag, with its status flag byte; data23
    // and status23 are the frame the 2.3 build must contain. 2.4's tag-alter-preservation bit 0x40
    // moves to 2.3's 0x80. 2.4's file-alter bit 0x20 moves to 2.3's 0x40.
    struct Case {
        std::string id, data24;
        int status24;
        std::string data23;
        int status23;
    } cases[] = {
        {"TPE1", bytes({3}) + "A" + bytes({0}) + "B", 0, bytes({1}) + u16("A") + nul2 + u16("B"),
         0},
        {"TIT2", bytes({2, 0, 'T', 0, 'i'}), 0, bytes({1}) + u16("Ti"), 0},
        {"TXXX", bytes({3}) + "d" + bytes({0}) + "v" + bytes({0}), 0,
         bytes({1}) + u16("d") + nul2 + u16("v") + nul2, 0},
        // An empty description keeps its mark too (ffmpeg skips the frame without it).
        {"COMM", bytes({3}) + "eng" + bytes({0}) + "t", 0,
         bytes({1}) + "eng" + u16("") + nul2 + u16("t"), 0},
        {"WXXX", bytes({3}) + "shop" + bytes({0}) + "http://x", 0,
         bytes({1}) + u16("shop") + nul2 + "http://x", 0},
        {"APIC", bytes({3}) + "image/png" + bytes({0, 3}) + "front" + bytes({0}) + picture, 0,
         bytes({1}) + "image/png" + bytes({0, 3}) + u16("front") + nul2 + picture, 0},
        {"TALB", bytes({0}) + "Album", 0x40, bytes({0}) + "Album", 0x80},
        {"POPM", "x@y" + bytes({0, 128, 0, 0, 0, 9}), 0x20, "x@y" + bytes({0, 128, 0, 0, 0, 9}),
         0x40},
        {"TXXX", bytes({1}) + u16("k") + nul2 + u16("w"), 0,
         bytes({1}) + u16("k") + nul2 + u16("w"), 0},
        // Malformed: a WXXX description without terminator stays as it was.
        {"WXXX", bytes({3}) + "shop", 0, bytes({3}) + "shop", 0},
    };
    // Every case goes into one 2.4 tag, with a synchsafe size, its 2.4 status byte and a format
    // flag byte of 0.
    std::string frames;
    for (const Case &c : cases)
        frames += c.id + synchsafe(static_cast<uint32_t>(c.data24.size())) +
                  bytes({c.status24, 0}) + c.data24;
    TempDir d;
    const std::string p = put(d, tag(4, frames));
    TAdvancedTag t;
    // The second argument 1 reads pictures too. With 0 they are left out and the tag counts as
    // incomplete (see PicturesAndOptions).
    ASSERT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
    // Even the malformed WXXX must not make the tag incomplete; incompletereason tells what did.
    ASSERT_FALSE(t.gettagincomplete()) << t.datahandler->incompletereason;
    // The field joins the two TPE1 values with "; ", and the 2.3 build writes them again as two
    // separately marked UTF-16 strings.
    EXPECT_EQ(t.getartist(), "A; B");
    EXPECT_EQ(t.geturl(), "http://x") << "the URL without the description";
    const std::string b = built_tag(t, false);
    // Each expected 2.3 frame, with its plain big-endian size, is searched anywhere in the build;
    // the order of the frames is not checked.
    for (const Case &c : cases) {
        const std::string want = c.id + be32(static_cast<uint32_t>(c.data23.size())) +
                                 bytes({c.status23, 0}) + c.data23;
        EXPECT_NE(b.find(want), std::string::npos) << c.id << " " << c.data24.size();
    }

    // What other readers make of the written tag.
    ASSERT_TRUE(t.writetofile(p, nullptr, false)) << t.getlasterror();
    // mutagen reads the written file: version 2.3, the two artist values apart, both TXXX frames
    // found by description, the WXXX URL, and the APIC type and 120 picture bytes intact.
    EXPECT_EQ(tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
print(t.version, t['TPE1'].text, t['TIT2'].text, t['TXXX:d'].text, t['TXXX:k'].text)
print(t['COMM::eng'].text, t['WXXX:shop'].url, int(t['APIC:front'].type), len(t['APIC:front'].data))
)PY",
                              {p}),
              "(2, 3, 0) ['A', 'B'] ['Ti'] ['v'] ['w']\n['t'] http://x 3 120\n");
}

TEST(Id3Reader, CraftedTags)
{
    TempDir d;
    TAdvancedTag t;
    // Frames of all three versions, each with its own size form.
    std::string f24 = frame24("TIT2", bytes({3}) + std::string(199, 'a'));
    ASSERT_TRUE(t.readfromfile(put(d, tag(4, f24 + frame24("TPE1", bytes({0}) + "Band"))), 1));
    EXPECT_EQ(t.gettitle(), std::string(199, 'a')) << "synchsafe size 00 00 01 48";
    EXPECT_EQ(t.getartist(), "Band");
    EXPECT_EQ(t.gettagversion(), 4);

    // TT2 and TP1 are read as title and artist from frames with 24-bit sizes. PIC is the frame the
    // reader drops.
    std::string f22 = frame22("TT2", bytes({0}) + "Old") + frame22("TP1", bytes({0}) + "Man") +
                      frame22("PIC", bytes({0}) + "PNG" + bytes({3, 0}) + std::string(200, 'p'));
    ASSERT_TRUE(t.readfromfile(put(d, tag(2, f22)), 1));
    EXPECT_EQ(t.gettitle(), "Old");
    EXPECT_EQ(t.getartist(), "Man");
    EXPECT_TRUE(t.getcovers().empty()) << "2.2 pictures are not read";
    EXPECT_TRUE(t.getrawtags().empty());
    EXPECT_TRUE(t.gettagincomplete()) << "a dropped frame makes the tag incomplete";

    // Compressed frame kept raw; two titles; Latin-1 and UTF-8 in encoding 0.
    std::string f23 = frame23("TIT2", bytes({0}) + "First") +
                      frame23("TIT2", bytes({0}) + "Second") +
                      frame23("TALB", bytes({0}) + "x", 0x80) +
                      frame23("TPE1", bytes({0}) +
                                          "Gr\xFC\xDF"
                                          "e") +
                      frame23("TCOM", bytes({0}) +
                                          "Gr\xC3\xBC\xC3\x9F"
                                          "e\0");
    // Of the two TIT2 frames, the later one wins. TALB with the 0x80 compression flag is kept as a
    // raw entry marked skip, not read into the album, and does not make the tag incomplete. Under
    // encoding 0, bytes that are not valid UTF-8 are taken as Latin-1 and converted, while valid
    // UTF-8 passes as it is. The TCOM's trailing zero is dropped.
    ASSERT_TRUE(t.readfromfile(put(d, tag(3, f23)), 1));
    EXPECT_EQ(t.gettitle(), "Second");
    EXPECT_EQ(t.getalbum(), "");
    ASSERT_EQ(t.getrawtags().size(), 1u);
    EXPECT_TRUE(t.getrawtags()[0].skip);
    EXPECT_EQ(t.getrawtags()[0].frameid, "TALB");
    EXPECT_EQ(t.getartist(),
              "Gr\xC3\xBC\xC3\x9F"
              "e")
        << "Latin-1 read as Latin-1";
    EXPECT_EQ(t.getcomposer(),
              "Gr\xC3\xBC\xC3\x9F"
              "e")
        << "UTF-8 read as UTF-8";
    EXPECT_FALSE(t.gettagincomplete());
}

TEST(Id3Reader, GenreCommentRatingAndPrivateFrame)
{
    // A number in parentheses selects a genre by its ID3v1 number: (13) is Pop, also with the name
    // after it. The other rows pin what the reader keeps verbatim, (148) and (5) among them, and
    // that an unclosed parenthesis yields an empty genre.
    struct Genre {
        std::string text, want;
    } genres[] = {{"(13)", "Pop"}, {"(13)Pop", "Pop"}, {"(148)", "(148)"},
                  {"(5)", "(5)"},  {"Rock", "Rock"},   {"(17 Rock", ""}};
    TempDir d;
    TAdvancedTag t;
    for (const Genre &g : genres) {
        // One object reads every file in turn, so each read must replace the previous genre rather
        // than keep it.
        ASSERT_TRUE(t.readfromfile(put(d, tag(3, frame23("TCON", bytes({0}) + g.text))), 0));
        EXPECT_EQ(t.getgenre(), g.want) << g.text;
    }
    // COMM data is the encoding byte, a three-byte language, a description with terminator, and
    // the text. In UTF-16 the empty description is a mark followed by 00 00.
    struct Comm {
        std::string data, want;
    } comms[] = {
        {bytes({0}) + "deu" + bytes({0}) + "Hallo", "Hallo"},
        // A described comment is not the comment field (TheCommentFieldHasNoDescription).
        {bytes({0}) + "deu" + "d" + bytes({0}) + "Hallo", ""},
        {bytes({1}) + "deu" + bytes({0xFF, 0xFE, 0, 0, 0xFF, 0xFE, 'H', 0, 'i', 0}), "Hi"},
    };
    for (const Comm &c : comms) {
        ASSERT_TRUE(t.readfromfile(put(d, tag(3, frame23("COMM", c.data))), 0));
        EXPECT_EQ(t.getcomment(), c.want);
    }
    // The rows pin the reader's mapping from POPM byte to rating for the writer's owner string,
    // including 100, which gives 0.
    struct Popm {
        int byte, rating;
    } popms[] = {{196, 4}, {100, 0}, {255, 5}, {1, 1}};
    for (const Popm &p : popms) {
        ASSERT_TRUE(
            t.readfromfile(put(d, tag(3, frame23("POPM", kPopmOwner + bytes({0, p.byte})))), 0));
        EXPECT_EQ(t.getrating(), p.rating) << p.byte;
    }
    // The PRIV frame holds "ZENTRIX", 0xA1, the rating digit, 0xA1 and the groups. The reader
    // takes rating 3 and the groups from it, converts Latin-1 0xFC to UTF-8 C3 BC, and keeps no
    // raw frame.
    ASSERT_TRUE(t.readfromfile(put(d, tag(3, frame23("PRIV", bytes({0}) + "ZENTRIX\xA1"
                                                                          "3\xA1Rock/Pop \xFC"))),
                               0));
    EXPECT_EQ(t.getrating(), 3);
    EXPECT_EQ(t.getgroups(), "Rock/Pop \xC3\xBC");
    EXPECT_TRUE(t.getrawtags().empty());
    // POSS: format byte 2, then 00 00 01 00, read as 256.
    ASSERT_TRUE(t.readfromfile(put(d, tag(3, frame23("POSS", bytes({2, 0, 0, 1, 0})))), 0));
    EXPECT_EQ(t.getsynpos(), 256);
}

TEST(Id3Reader, TheCommentFieldHasNoDescription)
{
    // Each case: the comment frames of a tag, the comment field read from them, and the
    // described frames that every save keeps as they are (exact bytes in the ID3v2.3 tag built):
    // one with another field changed, one with a comment typed, which adds one plain comment.
    const std::string nul = bytes({0}), nul2 = bytes({0, 0}), bom = bytes({0xFF, 0xFE});
    auto u16 = [&](const std::string &ascii) {
        std::string out = bom;
        for (char c : ascii) out += std::string(1, c) + '\0';
        return out;
    };
    const std::string beschr = frame23("COMM", nul + "deu" + "Beschr" + nul + "Ein Kommentar");
    const std::string norm = frame23(
        "COMM", bytes({1}) + "eng" + u16("iTunNORM") + nul2 + u16(" 0000021F 00000204"));
    const std::string smpb = frame23(
        "COMM", nul + "eng" + "iTunSMPB" + nul + " 00000000 00000210 000007C8");
    // kept lists frames that must appear byte for byte in both builds. A plain comment that became
    // the field is not listed, because the writer writes the field as its own deu frame. With
    // plain comments in both eng and deu, the deu one is the field and the eng one is kept.
    struct Case {
        std::string name;
        int version;
        std::string frames, comment;
        std::vector<std::string> kept;
    } cases[] = {
        {"only a described comment", 3, beschr, "", {beschr}},
        {"iTunes: described comments only", 3, norm + smpb, "", {norm, smpb}},
        {"a plain comment after a described one",
         3,
         beschr + frame23("COMM", nul + "eng" + nul + "Hallo"),
         "Hallo",
         {beschr}},
        {"the plain comment in deu, the one in eng kept",
         3,
         norm + frame23("COMM", nul + "eng" + nul + "Hello") +
             frame23("COMM", nul + "deu" + nul + "Hallo"),
         "Hallo",
         {norm, frame23("COMM", nul + "eng" + nul + "Hello")}},
        {"a described comment in UTF-16BE",
         3,
         frame23("COMM",
                 bytes({1}) + "deu" + bytes({0xFE, 0xFF, 0, 'd', 0, 0, 0xFE, 0xFF, 0, 'x'})),
         "",
         {frame23("COMM",
                  bytes({1}) + "deu" + bytes({0xFE, 0xFF, 0, 'd', 0, 0, 0xFE, 0xFF, 0, 'x'}))}},
        {"an empty UTF-16 description, the text big-endian",
         3,
         frame23("COMM", bytes({1}) + "deu" + bom + nul2 + bytes({0xFE, 0xFF, 0, 'H', 0, 'i'})),
         "Hi",
         {}},
        {"a description without terminator is no plain comment",
         3,
         frame23("COMM", nul + "deu" + "Hallo"),
         "",
         {frame23("COMM", nul + "deu" + "Hallo")}},
        {"UTF-8 holding Latin-1",
         4,
         frame24("COMM", bytes({3}) + "deu" + nul + "M\xFCnchen"),
         "M\xC3\xBCnchen",
         {}},
        {"a UTF-8 mark in encoding 0, then Latin-1",
         3,
         frame23("COMM", nul + "deu" + nul + "\xEF\xBB\xBFM\xFCnchen"),
         "M\xC3\xBCnchen",
         {}},
        {"ID3v2.2: a described comment stays as COMM",
         2,
         frame22("COM", nul + "eng" + "iTunNORM" + nul + " 0000021F") +
             frame22("COM", nul + "deu" + nul + "Hallo"),
         "Hallo",
         {frame23("COMM", nul + "eng" + "iTunNORM" + nul + " 0000021F")}},
    };
    // The exact frame the writer makes for a typed comment without unicode: encoding 0, deu, empty
    // description, text.
    const std::string typed = frame23("COMM", nul + "deu" + nul + "Getippt");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        TAdvancedTag t;
        ASSERT_TRUE(t.readfromfile(put(d, tag(c.version, c.frames)), 1)) << t.getlasterror();
        EXPECT_FALSE(t.gettagincomplete()) << t.datahandler->incompletereason;
        EXPECT_EQ(t.getcomment(), c.comment);
        // A changed title forces a rebuild, in which every described comment must survive.
        t.settitle("Neu");
        std::string b = built_tag(t, false);
        for (const std::string &k : c.kept) EXPECT_NE(b.find(k), std::string::npos);
        // The start of a plain Latin-1 deu comment: encoding 0, deu, empty description.
        const std::string plaindeu = nul + "deu" + nul;
        // With an empty field, changing another field must not add a plain comment.
        if (c.comment.empty()) {
            EXPECT_EQ(b.find(plaindeu), b.npos) << "no plain comment added";
        }

        t.setcomment("Getippt");
        b = built_tag(t, false);
        for (const std::string &k : c.kept) EXPECT_NE(b.find(k), std::string::npos);
        EXPECT_NE(b.find(typed), std::string::npos);
        // No plain comment in deu but the typed one.
        ASSERT_NE(b.find(typed), b.npos);
        // The first plaindeu must start 10 bytes into the typed frame, just after its header, and
        // no other may follow. So the typed comment replaced any plain deu comment instead of
        // joining it.
        EXPECT_EQ(b.find(plaindeu), b.find(typed) + 10);
        EXPECT_EQ(b.find(plaindeu, b.find(typed) + 11), b.npos);
    }
}

TEST(Id3Reader, PicturesAndOptions)
{
    TempDir d;
    TAdvancedTag t;
    std::string pic(150, 'J');
    // apic has the Latin-1 description "desc" and type 4. apic16 has the UTF-16 description "d",
    // with mark and two-byte terminator, and type 3. Both carry the same 150 picture bytes, which
    // must come back without the description.
    std::string apic = frame23(
        "APIC", bytes({0}) + "image/jpeg" + bytes({0, 4}) + "desc" + bytes({0}) + pic);
    std::string apic16 = frame23(
        "APIC", bytes({1}) + "image/png" + bytes({0, 3}) + bytes({0xFF, 0xFE, 'd', 0, 0, 0}) + pic);
    std::string small = frame23("APIC", bytes({0}) + "image/png" + bytes({0, 3, 0}) +
                                            std::string(85, 'x'));  // 99 data bytes
    std::string p = put(d, tag(3, apic + apic16 + small));
    ASSERT_TRUE(t.readfromfile(p, 1));
    ASSERT_EQ(t.getcovers().size(), 2u);
    EXPECT_EQ(t.getcovers()[0].mimetype, "image/jpeg");
    EXPECT_EQ(t.getcovers()[0].picturetype, 4);
    EXPECT_EQ(t.getcovers()[0].typename_, "Cover (back)");
    EXPECT_TRUE(t.getcovers()[0].picture == vx::tags::Bytes(pic.begin(), pic.end()));
    EXPECT_EQ(t.getcovers()[1].picturetype, 3);
    EXPECT_TRUE(t.getcovers()[1].picture == vx::tags::Bytes(pic.begin(), pic.end()));
    ASSERT_EQ(t.getrawtags().size(), 1u) << "the APIC of 99 bytes is kept raw";
    EXPECT_FALSE(t.gettagincomplete());

    // Read again with option 0, the pictures are skipped and the tag is incomplete. The write then
    // fails with a savtofileid3v2 error instead of saving a tag without them.
    ASSERT_TRUE(t.readfromfile(p, 0));
    EXPECT_TRUE(t.getcovers().empty());
    EXPECT_TRUE(t.gettagincomplete()) << "pictures left out make the tag incomplete";
    EXPECT_FALSE(t.writetofile(p, nullptr, false));
    EXPECT_NE(t.getlasterror().find("savtofileid3v2: "), std::string::npos);
}

TEST(Id3Reader, HeaderErrors)
{
    TempDir d;
    TAdvancedTag t;
    std::string p = d.file("s.mp3");
    write_file(p, std::string(512, 'x'));
    // A 512-byte file is rejected, with its path in the message, while 513 bytes are enough. A
    // file without a tag reads as success, with tag type ID3v2 and no tag present.
    EXPECT_FALSE(t.readfromfile(p, 1));
    EXPECT_EQ(t.getlasterror(), p + " < 512 (loadfromfileid3v2)");
    write_file(p, std::string(513, 'x'));
    EXPECT_TRUE(t.readfromfile(p, 1));
    EXPECT_FALSE(t.gettagpresent());
    EXPECT_EQ(t.gettagtyp(), tt_id3v2);
    // A header with size 0 is an error, not an empty tag.
    write_file(p, "ID3" + bytes({3, 0, 0, 0, 0, 0, 0}) + std::string(600, 'x'));
    EXPECT_FALSE(t.readfromfile(p, 1));
    EXPECT_EQ(t.getlasterror(), "id3v2 header len error [<10Bytes] (loadfromfileid3v2)");
    // An extended header: its size bytes read as an empty frame ID, and the tag is incomplete.
    write_file(p, tag(3, bytes({0, 0, 0, 6, 0, 0, 0, 0, 0, 0}) + frame23("TIT2", bytes({0}) + "x"),
                      20, 0x40) +
                      std::string(600, 'A'));
    ASSERT_TRUE(t.readfromfile(p, 1));
    EXPECT_EQ(t.gettitle(), "");
    EXPECT_TRUE(t.gettagincomplete());
    // A missing file fails with the reader's message text after the path.
    EXPECT_FALSE(t.readfromfile(d.file("none.mp3"), 1));
    EXPECT_EQ(t.getlasterror(), d.file("none.mp3") + " Datei wurde nicht gefunden");
}

TEST(Id3Oracle, ReadsTagsMadeByMutagen)
{
    // Every combination the versions allow: 2.3 with UTF-16, and 2.4 with UTF-16 and with UTF-8.
    // mutagen builds each tag with covers taken from the generated PNG and JPEG.
    TempDir d;
    std::string cover1 = tagtest::make_png(d, "c1.png", 32, 24);
    std::string cover2 = tagtest::make_jpeg(d, "c2.jpg", 40, 30);
    for (int version : {3, 4}) {
        for (int enc : {1, 3}) {
            if (version == 3 && enc == 3) continue;  // UTF-8 is not part of ID3v2.3
            std::string p = d.file("m" + std::to_string(version) + std::to_string(enc) + ".mp3");
            tagtest::make_mp3_cbr(p, 1);
            tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TCON, TRCK, COMM, APIC, TXXX, POPM
path, v, e, c1, c2 = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
t = ID3()
t.add(TIT2(encoding=e, text=["Tit\u00e9l \u263a"]))
t.add(TPE1(encoding=e, text=["K\u00fcnstler"]))
t.add(TALB(encoding=e, text=["Album"]))
t.add(TCON(encoding=e, text=["(17)"]))
t.add(TRCK(encoding=e, text=["3/12"]))
t.add(COMM(encoding=e, lang="eng", desc="", text=["Bemerkung"]))
t.add(TXXX(encoding=e, desc="MOOD", text=["calm"]))
t.add(POPM(email="Windows Media Player 9 Series", rating=128))
t.add(APIC(encoding=e, mime="image/png", type=3, desc="front", data=open(c1, "rb").read()))
t.add(APIC(encoding=e, mime="image/jpeg", type=4, desc="back", data=open(c2, "rb").read()))
t.save(path, v2_version=v)
)PY",
                            {p, std::to_string(version), std::to_string(enc), cover1, cover2});
            TAdvancedTag t;
            ASSERT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
            SCOPED_TRACE("version " + std::to_string(version) + " encoding " + std::to_string(enc));
            EXPECT_EQ(t.gettagversion(), version);
            EXPECT_EQ(t.gettitle(), "Tit\xC3\xA9l \xE2\x98\xBA");
            EXPECT_EQ(t.getartist(), "K\xC3\xBCnstler");
            // TCON "(17)" holds ID3v1 number 17 and is read as the name Rock. POPM 128 with the
            // writer's owner reads as rating 3.
            EXPECT_EQ(t.getgenre(), "Rock");
            EXPECT_EQ(t.gettrack(), "3/12");
            EXPECT_EQ(t.getcomment(), "Bemerkung");
            EXPECT_EQ(t.getrating(), 3);
            ASSERT_EQ(t.getcovers().size(), 2u);
            const std::string c1 = read_file(cover1);
            EXPECT_TRUE(t.getcovers()[0].picture == vx::tags::Bytes(c1.begin(), c1.end()));
            EXPECT_EQ(t.getcovers()[1].mimetype, "image/jpeg");
            // getcoverpicture decodes the second cover, and its size must match the 40 by 30 JPEG
            // made above.
            auto pic = t.getcoverpicture(1);
            ASSERT_TRUE(pic);
            EXPECT_EQ(pic->width(), 40);
            EXPECT_EQ(pic->height(), 30);
            EXPECT_FALSE(t.gettagincomplete());
        }
    }
}

TEST(Id3Oracle, WriteRoundTripKeepsAudioAndFrames)
{
    TempDir d;
    std::string cover = tagtest::make_png(d, "c.png", 16, 16);
    std::string p = d.file("w.mp3");
    tagtest::make_mp3_cbr(p, 2);
    // mid3v2 writes a title, an artist, a TXXX and a TPUB. The bytes after that tag are the audio,
    // which every later write must leave as they are.
    tagtest::run_ok(
        {"mid3v2", "-t", "Old", "-a", "Band", "--TXXX", "MOOD:calm", "--TPUB", "Label", p});
    std::string audio = tagtest::after_id3v2(read_file(p));
    // The same file goes through two rounds, without and then with unicode. Each round reads what
    // the previous one wrote, adds one cover and writes again.
    for (bool unicode : {false, true}) {
        TAdvancedTag t;
        ASSERT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
        EXPECT_EQ(t.getartist(), "Band");
        t.settitle("Neuer Titel \xC3\xA4");
        t.setcomment("Kommentar");
        t.setrating(5);
        t.setgroups("Rock/Pop");
        ASSERT_TRUE(t.addcoverfromfile(cover, 3));
        ASSERT_TRUE(t.writetofile(p, nullptr, unicode)) << t.getlasterror();
        std::string f = read_file(p);
        EXPECT_EQ(f[3], 3) << "written as ID3v2.3";
        EXPECT_TRUE(tagtest::after_id3v2(f) == audio) << "the audio after the tag is unchanged";
        tagtest::expect_decodes(p);
        std::string out = tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
print(t.version[1])
for f in (t["TIT2"], t["TPE1"], t["COMM::deu"]):
    print(f.text[0])
print(t["TXXX:MOOD"].text[0]); print(t["TPUB"].text[0])
print(t.getall("POPM")[0].rating); print(len(t.getall("APIC")[0].data))
print(t.getall("PRIV")[0].data[:8])
)PY",
                                          {p});
        // Rating 5 comes out as POPM 255, the cover keeps its full length, and the PRIV starts
        // with the writer's marker. The frames the program does not edit, TXXX and TPUB, pass
        // through.
        EXPECT_EQ(out, "3\nNeuer Titel \xC3\xA4\nBand\nKommentar\ncalm\nLabel\n255\n" +
                           std::to_string(read_file(cover).size()) + "\nb'ZENTRIX\\xa1'\n");
        TAdvancedTag back;
        ASSERT_TRUE(back.readfromfile(p, 1));
        EXPECT_EQ(back.gettitle(), "Neuer Titel \xC3\xA4");
        EXPECT_EQ(back.getrating(), 5);
        EXPECT_EQ(back.getgroups(), "Rock/Pop");
        EXPECT_EQ(back.getcovers().size(), unicode ? 2u : 1u) << "one cover added per round";
        EXPECT_EQ(tagtest::folder_entries(d.path()), (std::vector<std::string>{"c.png", "w.mp3"}))
            << "no temporary file is left";
    }
    TAdvancedTag r;
    // Removing the tag leaves exactly the audio. A second removal, with no tag left, also succeeds
    // and changes nothing.
    ASSERT_TRUE(r.removetags(p, nullptr));
    EXPECT_TRUE(read_file(p) == audio) << "removal leaves exactly the audio";
    EXPECT_TRUE(r.removetags(p, nullptr)) << "removing nothing succeeds";
    EXPECT_TRUE(read_file(p) == audio);
}

TEST(Id3Safety, FailedWritesLeaveTheFileUnchanged)
{
    TempDir d;
    std::string p = d.file("f.mp3");
    tagtest::make_mp3_cbr(p, 2);
    tagtest::run_ok({"mid3v2", "-t", "Keep", p});
    // The mode is set here so that a rewrite below can be checked for keeping it.
    chmod(p.c_str(), 0640);
    const std::string before = read_file(p);
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 1));
    t.settitle("New");

    // The disk runs full while the audio is copied (the file size limit stands in for it).
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // The file size limit is half the file, so the copy fails midway. SIGXFSZ is ignored so the
    // write gets an error back instead of the process being killed. The old limit and handler are
    // restored before anything is asserted.
    auto oldsig = signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old;
    lim.rlim_cur = before.size() / 2;
    setrlimit(RLIMIT_FSIZE, &lim);
    bool ok = t.writetofile(p, nullptr, false);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldsig);
    EXPECT_FALSE(ok);
    EXPECT_EQ(t.getlasterror().rfind("savtofileid3v2: ", 0), 0u) << t.getlasterror();
    // After the failed write the file is byte for byte what it was, and no temporary file is left
    // beside it.
    EXPECT_TRUE(read_file(p) == before);
    EXPECT_EQ(tagtest::folder_entries(d.path()), std::vector<std::string>{"f.mp3"});

    // A successful rewrite keeps the permissions.
    ASSERT_TRUE(t.writetofile(p, nullptr, false)) << t.getlasterror();
    struct stat st {};
    stat(p.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // An old tag that claims more bytes than the file has.
    std::string lying = d.file("lying.mp3");
    // The header claims 100000 bytes, far more than the file holds. The write is refused and the
    // file is left untouched.
    std::string lb = "ID3" + bytes({3, 0, 0}) + synchsafe(100000) +
                     frame23("TIT2", bytes({0}) + "x") + std::string(600, 'A');
    write_file(lying, lb);
    TAdvancedTag l;
    l.settitle("y");
    EXPECT_FALSE(l.writetofile(lying, nullptr, false));
    EXPECT_TRUE(read_file(lying) == lb);

    // An MP4 container would break with a tag in front.
    std::string m4a = d.file("a.m4a");
    // An AAC tone in an m4a container. Writing an ID3v2 tag in front of it is refused, and
    // afterwards the folder holds only the three files.
    tagtest::make_tone(m4a, 1, {"-c:a", "aac"});
    std::string mb = read_file(m4a);
    TAdvancedTag m;
    m.settitle("z");
    EXPECT_FALSE(m.writetofile(m4a, nullptr, false));
    EXPECT_TRUE(read_file(m4a) == mb);
    EXPECT_EQ(tagtest::folder_entries(d.path()),
              (std::vector<std::string>{"a.m4a", "f.mp3", "lying.mp3"}));
}

TEST(Id3Oracle, OtherReadersSeeWhatWasMeant)
{
    // Encoding byte 0 is Latin-1 to every reader; URL frames are Latin-1 by definition;
    // comments in other languages or with descriptions survive a rewrite unchanged. Without
    // unicode, a value Latin-1 cannot hold goes into UTF-16 (encoding 1) rather than "?".
    TempDir d;
    std::string p = d.file("o.mp3");
    tagtest::make_mp3_cbr(p, 1);
    // The fixture has a described eng comment (iTunNORM) and plain comments in fra and deu. The
    // deu one is the field the program edits.
    tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3, COMM, TIT2
t = ID3()
t.add(TIT2(encoding=3, text=["Old"]))
t.add(COMM(encoding=1, lang="eng", desc="iTunNORM", text=[" 00000A 00000B"]))
t.add(COMM(encoding=3, lang="fra", desc="", text=["Bonjour"]))
t.add(COMM(encoding=0, lang="deu", desc="", text=["Alt"]))
t.save(sys.argv[1], v2_version=3)
)PY",
                    {p});
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
    EXPECT_EQ(t.getcomment(), "Alt") << "the comment the program writes is the one edited";
    // Ł, ó and ź are outside ISO-8859-1, so TIT2 goes out as encoding 1 even without unicode. The
    // artist Café fits in Latin-1.
    t.settitle(
        "M\xC3\xBCller \xC5\x81\xC3\xB3"
        "d\xC5\xBA");  // Müller Łódź
    t.setartist("Caf\xC3\xA9");
    // The URL's ä fits ISO-8859-1, so it is written as a single byte, not percent-encoded, and
    // mutagen prints it as ä.
    t.seturl("http://example.org/\xC3\xA4");
    t.setcomment("Neu \xC3\xA4");
    ASSERT_TRUE(t.writetofile(p, nullptr, false)) << t.getlasterror();
    std::string out = tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
print(int(t["TIT2"].encoding), t["TIT2"].text[0])
print(t["TPE1"].text[0])
print(t.getall("WOAR")[0].url)
for k in sorted(k for k in t.keys() if k.startswith("COMM")):
    print(k, t[k].text[0])
)PY",
                                      {p});
    EXPECT_EQ(out,
              "1 M\xC3\xBCller \xC5\x81\xC3\xB3"
              "d\xC5\xBA\n"
              "Caf\xC3\xA9\n"
              "http://example.org/\xC3\xA4\n"
              "COMM::deu Neu \xC3\xA4\n"
              "COMM::fra Bonjour\n"
              "COMM:iTunNORM:eng  00000A 00000B\n");
    // And the program reads its own Latin-1 text back.
    TAdvancedTag back;
    ASSERT_TRUE(back.readfromfile(p, 1));
    EXPECT_EQ(back.getartist(), "Caf\xC3\xA9");
    EXPECT_EQ(back.getcomment(), "Neu \xC3\xA4");
    EXPECT_EQ(back.geturl(), "http://example.org/\xC3\xA4");
}

TEST(Id3Oracle, DescribedCommentsAreOtherProgramsData)
{
    // Files made by mutagen: comments with descriptions (as id3v2 -c "Beschr:Ein Kommentar:deu"
    // makes them; iTunes' volume and gapless-playback values), with and without a plain comment.
    // The comment field is the plain comment alone; a changed title, a typed comment, a comment
    // appended to or cleared leave every described comment as it was, byte for byte in an
    // ID3v2.3 tag, and as mutagen and ffprobe read it.
    const char *make = R"PY(
import sys
from mutagen.id3 import ID3, COMM, TIT2
path, kind, v, e = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
t = ID3()
t.add(TIT2(encoding=e, text=['Alt']))
if kind == 'itunes':
    t.add(COMM(encoding=e, lang='eng', desc='iTunNORM',
               text=[' 0000021F 00000204 00001E2C 00001B48 0000F8D0 0000F8D0 00007FE6']))
    t.add(COMM(encoding=e, lang='eng', desc='iTunSMPB',
               text=[' 00000000 00000210 000007C8 0000000000015E28 00000000 00000000']))
else:
    t.add(COMM(encoding=e, lang='deu', desc='Beschr', text=['Ein Kommentar \u00e4']))
if kind == 'plain':
    t.add(COMM(encoding=e, lang='deu', desc='', text=['Alt \u00fc']))
t.save(path, v2_version=v)
)PY";
    struct Fixture {
        std::string kind;
        int version, encoding;
        std::string comment;  // the field
    } fixtures[] = {
        {"beschr", 3, 0, ""},
        {"beschr", 3, 1, ""},
        {"beschr", 4, 3, ""},
        {"itunes", 3, 0, ""},
        {"itunes", 3, 1, ""},
        {"itunes", 4, 3, ""},
        {"plain", 3, 1, "Alt \xC3\xBC"},
        {"plain", 4, 3, "Alt \xC3\xBC"},
    };
    TempDir d;
    const std::string audio = d.file("audio.mp3");
    tagtest::make_mp3_cbr(audio, 0.5);
    enum Action { Title, Type, Append, Clear };
    const char *names[] = {"title", "type", "append", "clear"};
    // The expectation below shows how mutagen's plain deu comment is printed. Lines starting with
    // this, or with ffprobe's TAG:comment=, are the plain comment; all other lines are described
    // ones.
    const std::string plainline = "COMM::deu deu '' [";
    for (const Fixture &fx : fixtures) {
        for (Action a : {Title, Type, Append, Clear}) {
            if (a == Append && fx.comment.empty()) continue;  // the same as typing
            SCOPED_TRACE(fx.kind + " 2." + std::to_string(fx.version) + " encoding " +
                         std::to_string(fx.encoding) + " " + names[a]);
            const std::string p = d.file("c.mp3");
            write_file(p, read_file(audio));
            tagtest::python(make,
                            {p, fx.kind, std::to_string(fx.version), std::to_string(fx.encoding)});
            const std::string before = tagtest::comments_outside(p);
            std::vector<std::string> described = tagtest::id3v2_frames(p, "COMM");
            // (A plain comment's description is its terminator, for UTF-16 after a mark.)
            std::erase_if(described, [](const std::string &f) {
                // Offset 14 is the description's first byte: 10 header bytes, the encoding byte
                // and three language bytes. A 0 there, or FF FE 00 00, marks an empty description,
                // so such a frame is the plain comment and is dropped from described.
                return f.compare(14, 1, std::string(1, '\0')) == 0 ||
                       f.compare(14, 4, "\xFF\xFE\0\0", 4) == 0;
            });
            TAdvancedTag t;
            ASSERT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
            EXPECT_EQ(t.getcomment(), fx.comment);
            std::string comment = fx.comment;
            if (a == Title) t.settitle("Neu");
            if (a == Type) comment = "Neuer Kommentar \xC3\xA4";
            if (a == Append) comment = fx.comment + " neu";
            if (a == Clear) comment = "";
            t.setcomment(comment);
            // unicode is used whenever the fixture used an encoding other than 0.
            ASSERT_TRUE(t.writetofile(p, nullptr, fx.encoding != 0)) << t.getlasterror();

            // What the others read: the described comments as before, and the plain comment
            // the field held (ffprobe calls it "comment").
            std::string want;
            // want is before without its plain-comment lines, since every described comment must
            // read exactly as before.
            for (size_t at = 0; at < before.size();) {
                const size_t nl = before.find('\n', at) + 1;
                const std::string line = before.substr(at, nl - at);
                if (line.rfind(plainline, 0) != 0 && line.rfind("TAG:comment=", 0) != 0)
                    want += line;
                at = nl;
            }
            std::string got = tagtest::comments_outside(p), plain;
            // Each prefix is taken out of got once. This leaves the described comments for the
            // comparison and collects the plain-comment lines in plain.
            for (const std::string &prefix : {plainline, std::string("TAG:comment=")}) {
                const size_t at = got.find(prefix);
                if (at == std::string::npos) continue;
                const size_t nl = got.find('\n', at) + 1;
                plain += got.substr(at, nl - at);
                got.erase(at, nl - at);
            }
            EXPECT_EQ(got, want);
            // A field that is set is seen by mutagen as the plain deu comment and by ffprobe as
            // comment; an empty field leaves no plain comment at all.
            EXPECT_EQ(plain, comment.empty()
                                 ? ""
                                 : plainline + "'" + comment + "']\nTAG:comment=" + comment + "\n");
            TAdvancedTag back;
            ASSERT_TRUE(back.readfromfile(p, 1)) << back.getlasterror();
            EXPECT_EQ(back.getcomment(), comment);
            // An ID3v2.3 tag keeps the described frames' bytes.
            if (fx.version == 3) {
                const std::vector<std::string> after = tagtest::id3v2_frames(p, "COMM");
                for (const std::string &f : described)
                    EXPECT_NE(std::find(after.begin(), after.end(), f), after.end());
                // There is one COMM more than the described ones when the field is set, so the
                // plain comment is replaced, never written twice.
                EXPECT_EQ(after.size(), described.size() + (comment.empty() ? 0 : 1));
            }
            tagtest::expect_decodes(p);
        }
    }
}

TEST(Id3Safety, FooterCountsOnlyWhenItIsThere)
{
    // ID3v2.4 with the footer flag: a real footer ("3DI" + the header's other bytes) goes with
    // the old tag; a flag without footer must not cost the audio its first ten bytes.
    const std::string audio = std::string(590, 'A') + "0123456789";
    const std::string frames = frame24("TIT2", bytes({3}) + "Old");
    const std::string body = frames + std::string(20, '\0');
    // Flag 0x10 is the ID3v2.4 footer flag, and the footer repeats the header with "3DI" in its
    // place. The audio ends in distinct digits, so ten bytes lost or gained would show.
    const std::string head = "ID3" + bytes({4, 0, 0x10}) + synchsafe(uint32_t(body.size()));
    const std::string footer = "3DI" + bytes({4, 0, 0x10}) + synchsafe(uint32_t(body.size()));
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"footer present", head + body + footer + audio},
        {"flag without footer", head + body + audio},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        std::string p = d.file("f.mp3");
        write_file(p, c.bytes);
        TAdvancedTag t;
        ASSERT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
        EXPECT_EQ(t.gettitle(), "Old");
        t.settitle("New");
        ASSERT_TRUE(t.writetofile(p, nullptr, false)) << t.getlasterror();
        // In both cases the bytes after the new tag must be exactly the audio, and removal must
        // leave only the audio.
        EXPECT_TRUE(tagtest::after_id3v2(read_file(p)) == audio);
        TAdvancedTag r;
        ASSERT_TRUE(r.removetags(p, nullptr)) << r.getlasterror();
        EXPECT_TRUE(read_file(p) == audio);
    }
}

// Without unicode no typed character becomes "?": a text frame whose values ISO-8859-1 cannot
// hold all is written in UTF-16 with byte-order mark (encoding 1), separators and the comment's
// empty description in that form too; a link gets such characters percent-encoded. A value
// ISO-8859-1 holds is written in it exactly as before (encoding 0, one byte a character), and
// a frame nobody changed keeps its bytes. mutagen and ffprobe read what was typed.
TEST(Id3Oracle, WithoutUnicodeTextOutsideLatin1IsWrittenInUtf16)
{
    TempDir d;
    const std::string p = d.file("t.mp3");
    struct Case {
        const char *what;
        std::string value;    // title and comment
        std::string artist;   // "; " between values typed apart (the file's artist has two)
        int encoding;         // of TIT2, COMM and TPE1 as written
        std::string artists;  // mutagen's TPE1 values
    };
    const Case cases[] = {
        {"Greek", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1",
         "\xCE\x9F\xCE\xBC\xCE\xAC\xCE\xB4\xCE\xB1", 1,
         "['\xCE\x9F\xCE\xBC\xCE\xAC\xCE\xB4\xCE\xB1']"},
        {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80",
         "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", 1, "['\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD']"},
        {"CJK", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\xAD\x8C",
         "\xE5\xB1\xB1\xE7\x94\xB0", 1, "['\xE5\xB1\xB1\xE7\x94\xB0']"},
        {"Latin-1 and CJK in one value", "Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC",
         "M\xC3\xBCller; \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", 1,
         "['M\xC3\xBCller', '\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD']"},
        {"Latin-1 only", "M\xC3\xBCller \xC2\xBD", "Anna; B\xC3\xA4r", 0, "['Anna', 'B\xC3\xA4r']"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tagtest::make_mp3_cbr(p, 0.5);
        // The fixture's TPE1 holds two Latin-1 values, TALB a UTF-16 value with Α, and TCON a
        // Latin-1 value. The TALB and TCON frames are saved so they can be compared after the
        // write.
        tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3, TALB, TCON, TPE1
t = ID3()
t.add(TPE1(encoding=0, text=['X', 'Y']))
t.add(TALB(encoding=1, text=['Album \u0391']))
t.add(TCON(encoding=0, text=['Jazz']))
t.save(sys.argv[1], v2_version=3, v23_sep=None)
)PY",
                        {p});
        const std::vector<std::string> talb = tagtest::id3v2_frames(p, "TALB");
        const std::vector<std::string> tcon = tagtest::id3v2_frames(p, "TCON");
        const std::string audio = tagtest::after_id3v2(read_file(p));
        TAdvancedTag t;
        ASSERT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
        t.settitle(c.value);
        t.setcomment(c.value);
        t.setartist(c.artist);
        // The link mixes ä, which ISO-8859-1 holds, with α, 日 and Ж, which it does not. Only the
        // latter are percent-encoded, one %XX for each byte of their UTF-8.
        t.seturl("http://example.org/\xC3\xA4/\xCE\xB1\xE6\x97\xA5?q=\xD0\x96");
        ASSERT_TRUE(t.writetofile(p, nullptr, false)) << t.getlasterror();
        tagtest::expect_mp3_title_and_comment(p, c.value);
        // For each case, TIT2 and COMM use the expected encoding, the COMM description is empty
        // with language deu, and TPE1 keeps the typed values apart.
        EXPECT_EQ(tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
c = t.getall('COMM')[0]
print(int(t['TIT2'].encoding), int(c.encoding), repr(c.desc), c.lang)
print(int(t['TPE1'].encoding), t['TPE1'].text)
print(t.getall('WOAR')[0].url)
)PY",
                                  {p}),
                  std::to_string(c.encoding) + " " + std::to_string(c.encoding) + " '' deu\n" +
                      std::to_string(c.encoding) + " " + c.artists + "\n" +
                      "http://example.org/\xC3\xA4/%CE%B1%E6%97%A5?q=%D0%96\n");
        // A value ISO-8859-1 can hold must come out as encoding 0 with one byte a character, in
        // both TIT2 and COMM.
        if (c.encoding == 0) {
            // ISO-8859-1, byte for byte as it has always been written.
            const std::string latin1 = vx::tags::utf8_to_latin1(c.value);
            EXPECT_EQ(tagtest::id3v2_frames(p, "TIT2"),
                      std::vector<std::string>{frame23("TIT2", bytes({0}) + latin1)});
            EXPECT_EQ(tagtest::id3v2_frames(p, "COMM"),
                      std::vector<std::string>{
                          frame23("COMM", bytes({0, 0x64, 0x65, 0x75, 0}) + latin1)});
        }
        EXPECT_EQ(tagtest::id3v2_frames(p, "TALB"), talb) << "an untouched frame changed";
        EXPECT_EQ(tagtest::id3v2_frames(p, "TCON"), tcon) << "an untouched frame changed";
        EXPECT_TRUE(tagtest::after_id3v2(read_file(p)) == audio) << "the audio changed";
        // Our own reader gets the values back as typed.
        TAdvancedTag back;
        ASSERT_TRUE(back.readfromfile(p, 1)) << back.getlasterror();
        EXPECT_EQ(back.gettitle(), c.value);
        EXPECT_EQ(back.getcomment(), c.value);
        EXPECT_EQ(back.getartist(), c.artist);
        EXPECT_EQ(back.getalbum(), "Album \xCE\x91");
    }
    tagtest::expect_decodes(p);
}

// A URL frame holds ISO-8859-1 only, with either setting of unicode: a link ISO-8859-1 holds is
// written in it as before; any other character, and a byte that belongs to no UTF-8 sequence,
// is percent-encoded byte by byte, never "?".
TEST(Id3Writer, ALinkOutsideLatin1IsPercentEncoded)
{
    // written is what the WOAR frame must hold: each character ISO-8859-1 has as its single byte,
    // everything else as %XX of its bytes. A stray 0xFF or 0xC3, a cut-off E6 97 sequence and a
    // leading 0x80 are encoded byte by byte, and a % already in the link stays as it is.
    struct Case {
        std::string url, written;
    };
    const Case cases[] = {
        {"http://x.org/\xC3\xA4?a=1", "http://x.org/\xE4?a=1"},
        {"http://x.org/\xC3\xA4\xCE\xB1", "http://x.org/\xE4%CE%B1"},
        {"http://\xE4\xBE\x8B.jp/\xF0\x9F\x8E\xB5", "http://%E4%BE%8B.jp/%F0%9F%8E%B5"},
        {"http://x.org/\xFF\xC3", "http://x.org/%FF%C3"},
        {"http://x.org/\xE6\x97", "http://x.org/%E6%97"},
        {"\x80\xCE\xB1%", "%80%CE%B1%"},
    };
    for (const Case &c : cases) {
        for (const bool unicode : {false, true}) {
            SCOPED_TRACE(c.written + (unicode ? " unicode" : ""));
            TAdvancedTag t;
            t.seturl(c.url);
            const std::string woar = frame23("WOAR", c.written);
            // With only a URL set, WOAR is the first frame, right after the ten header bytes,
            // whichever unicode setting is used.
            EXPECT_EQ(built_tag(t, unicode).substr(10, woar.size()), woar);
        }
    }
}
