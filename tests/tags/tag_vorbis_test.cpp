// Vorbis comments: FLAC files made and checked by flac/metaflac, Ogg Vorbis made by ffmpeg,
// the exact comment block, and the FLAC rewrite that must keep the stream valid.
#include <gtest/gtest.h>

#include <algorithm>

#include "tags/tag_advanced_unit.h"
#include "tests/tags/tags_fixtures.h"

using tagtest::be24;
using tagtest::bytes;
using tagtest::le32;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

std::string comment_data(const std::vector<std::string> &comments, uint32_t count)
{
    std::string d = le32(4) + "test" + le32(count);
    for (const auto &c : comments) d += le32(static_cast<uint32_t>(c.size())) + c;
    return d;
}

// fLaC, a STREAMINFO block, a comment block (last) and filler frames.
std::string crafted_flac(const std::string &comments)
{
    std::string si(34, '\0');
    si[10] = 0x0A;  // 44100 Hz would need more bits; the tag code does not look at them
    return "fLaC" + bytes({0}) + be24(34) + si + bytes({0x84}) +
           be24(static_cast<uint32_t>(comments.size())) + comments + bytes({0xFF, 0xF8}) +
           std::string(600, 'a');
}

struct Block {
    int type;
    bool last;
    std::string data;
};

std::vector<Block> flac_blocks(const std::string &f)
{
    std::vector<Block> out;
    size_t pos = 4;
    while (pos + 4 <= f.size()) {
        auto h = static_cast<unsigned char>(f[pos]);
        size_t len = size_t(static_cast<unsigned char>(f[pos + 1])) << 16 |
                     size_t(static_cast<unsigned char>(f[pos + 2])) << 8 |
                     static_cast<unsigned char>(f[pos + 3]);
        out.push_back({h & 0x7F, (h & 0x80) != 0, f.substr(pos + 4, len)});
        pos += 4 + len;
        if (h & 0x80) break;
    }
    return out;
}

std::string tags_of(const std::string &path)
{
    return tagtest::run_ok({"metaflac", "--export-tags-to=-", path});
}

}  // namespace

TEST(VorbisFlac, ReadsWhatMetaflacWrote)
{
    TempDir d;
    std::string p = d.file("m.flac");
    tagtest::make_flac(p, 1);
    std::string c1 = tagtest::make_png(d, "c1.png", 20, 10);
    std::string c2 = tagtest::make_jpeg(d, "c2.jpg", 30, 20);
    tagtest::run_ok({"metaflac", "--remove-all-tags", "--set-tag=TITLE=Titel \xC3\xA4",
                     "--set-tag=ARTIST=One", "--set-tag=ARTIST=Two", "--set-tag=Foo=Bar",
                     "--set-tag=ORGANIZATION=A", "--set-tag=COMPOSER=B", "--set-tag=EMPTY=",
                     "--set-tag=DATE=1999", "--import-picture-from=3|image/png|front||" + c1,
                     "--import-picture-from=4|image/jpeg|back||" + c2, p});
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 0)) << t.getlasterror();
    EXPECT_TRUE(t.gettagpresent());
    EXPECT_EQ(t.gettagtyp(), tt_flac);
    EXPECT_EQ(t.gettitle(), "Titel \xC3\xA4");
    EXPECT_EQ(t.getartist(), "One; Two") << "a name given again adds a value";
    EXPECT_EQ(t.getcomposer(), "B") << "ORGANIZATION is not the composer";
    EXPECT_EQ(t.getyear(), "1999");
    // Comments that fill no field are kept as they are: other names, an empty value.
    std::vector<std::string> raws;
    for (const RAdvancedRawTag &r : t.getrawtags()) {
        EXPECT_EQ(r.kind, 3);
        raws.push_back(r.frameid + "=" + r.text);
    }
    EXPECT_EQ(raws, (std::vector<std::string>{"FOO=Bar", "ORGANIZATION=A", "EMPTY="}));
    ASSERT_EQ(t.getcovers().size(), 2u);
    EXPECT_EQ(t.getcovers()[0].picturetype, 3);
    EXPECT_EQ(t.getcovers()[1].mimetype, "image/jpeg");
    const std::string b2 = read_file(c2);
    EXPECT_TRUE(t.getcovers()[1].picture == vx::tags::Bytes(b2.begin(), b2.end()));
    EXPECT_FALSE(t.gettagincomplete());
}

TEST(VorbisFlac, RepeatedNamesSurviveARewrite)
{
    TempDir d;
    std::string p = d.file("r.flac");
    tagtest::make_flac(p, 1);
    tagtest::run_ok({"metaflac", "--remove-all-tags", "--set-tag=ARTIST=One", "--set-tag=TITLE=Old",
                     "--set-tag=ARTIST=Two", "--set-tag=GENRE=Jazz", "--set-tag=GENRE=Pop", p});
    for (int round = 0; round < 2; ++round) {
        TAdvancedTag t;
        ASSERT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
        t.settitle("New");
        ASSERT_TRUE(t.writetofile(p, nullptr, false)) << t.getlasterror();
        const std::string out = tags_of(p);
        for (const char *line :
             {"ARTIST=One\n", "ARTIST=Two\n", "GENRE=Jazz\n", "GENRE=Pop\n", "TITLE=New\n"})
            EXPECT_NE(out.find(line), std::string::npos)
                << "round " << round << ": " << line << out;
        EXPECT_LT(out.find("ARTIST=One"), out.find("ARTIST=Two")) << out;
        EXPECT_EQ(out.find("TITLE=Old"), std::string::npos) << out;
        // Nothing is added from one rewrite to the next.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5) << out;
    }
}

TEST(VorbisFlac, CommentBlockIsExact)
{
    TAdvancedTag t;
    t.settitle("Song");
    vx::tags::Bytes b = t.vorbis->CreateTagFrame();
    // No zero bytes after the last comment.
    std::string want = bytes({4}) + be24(51) + le32(29) + "reference tag_advanced_vorbis" +
                       le32(1) + le32(10) + "TITLE=Song";
    EXPECT_EQ(std::string(b.begin(), b.end()), want);

    t.setcomposer("X");
    RAdvancedRawTag raw;
    raw.kind = 3;
    raw.frameid = "DESCRIPTION";
    raw.data = {'D', 'E', 'S', 'C', 'R', 'I', 'P', 'T', 'I', 'O', 'N', '=', 'a', 'b', 'c'};
    t.getrawtags().push_back(raw);
    b = t.vorbis->CreateTagFrame();
    std::string s(b.begin(), b.end());
    std::string tail = le32(10) + "COMPOSER=X" + le32(15) + "DESCRIPTION=abc";
    EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
    EXPECT_EQ(s.substr(4 + 4 + 29, 4), le32(3));

    // A field that was not read with several values is one comment, whatever it holds (files
    // read with several values: TagValues); a comment is one value.
    t.setartist("AC/DC; Band B");
    t.setcomment("a; b");
    b = t.vorbis->CreateTagFrame();
    s.assign(b.begin(), b.end());
    EXPECT_NE(s.find(le32(20) + "ARTIST=AC/DC; Band B"), std::string::npos);
    EXPECT_NE(s.find(le32(12) + "COMMENT=a; b"), std::string::npos);
}

TEST(VorbisFlac, RewriteKeepsStreamAndAudio)
{
    TempDir d;
    std::string p = d.file("w.flac");
    tagtest::make_flac(p, 2);
    std::string cover = tagtest::make_png(d, "c.png", 24, 12);
    tagtest::run_ok({"metaflac", "--add-seekpoint=1s", "--set-tag=DESCRIPTION=abc",
                     "--set-tag=TITLE=Old", "--add-padding=8192",
                     "--import-picture-from=3|image/png|||" + cover, p});
    const std::string before = read_file(p);
    const std::string audio = tagtest::flac_audio(before);
    auto oldblocks = flac_blocks(before);
    std::string seektable;
    for (auto &b : oldblocks)
        if (b.type == 3) seektable = b.data;
    ASSERT_FALSE(seektable.empty());

    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
    t.settitle(" Neu \xC3\xA4 ");
    t.setartist("Band");
    t.setcomposer("Comp");
    ASSERT_TRUE(t.addcoverfromfile(cover, 4));
    std::vector<std::pair<int64_t, int64_t>> steps;
    std::vector<std::string> texts;
    ASSERT_TRUE(t.writetofile(
        p,
        [&](int64_t total, int64_t done, const std::string &text) {
            steps.push_back({total, done});
            texts.push_back(text);
        },
        true))
        << t.getlasterror();
    EXPECT_EQ(texts.front(), "Preset");
    EXPECT_EQ(texts.back(), "movefile");

    const std::string after = read_file(p);
    EXPECT_TRUE(tagtest::flac_audio(after) == audio) << "the audio frames are unchanged";
    tagtest::expect_flac_valid(p);
    tagtest::expect_decodes(p);
    auto blocks = flac_blocks(after);
    std::vector<int> types;
    for (auto &b : blocks) {
        types.push_back(b.type);
        EXPECT_EQ(b.last, &b == &blocks.back());
    }
    EXPECT_EQ(types, (std::vector<int>{0, 3, 4, 6, 6, 1}));
    EXPECT_EQ(blocks[1].data, seektable);
    EXPECT_EQ(blocks.back().data, std::string(256, '\0'));
    // The unchanged encoder comment keeps its name as ffmpeg wrote it.
    EXPECT_EQ(tags_of(p), "TITLE=Neu \xC3\xA4\nARTIST=Band\nencoder=" + t.getencodedby() +
                              "\nCOMPOSER=Comp\nDESCRIPTION=abc\n");
    // The unchanged picture keeps its block as metaflac wrote it.
    std::string oldpicture;
    for (auto &b : oldblocks)
        if (b.type == 6) oldpicture = b.data;
    EXPECT_EQ(blocks[3].data, oldpicture);
    // The new one is built: a PNG with its size and colour depth 0.
    auto pic = tagtest::run_ok({"metaflac", "--list", "--block-type=PICTURE", p});
    const size_t second = pic.find("type: 4");
    ASSERT_NE(second, std::string::npos) << pic;
    EXPECT_NE(pic.find("width: 24", second), std::string::npos) << pic;
    EXPECT_NE(pic.find("height: 12", second), std::string::npos) << pic;
    EXPECT_NE(pic.find("depth: 0", second), std::string::npos) << pic;
    EXPECT_EQ(tagtest::folder_entries(d.path()), (std::vector<std::string>{"c.png", "w.flac"}));

    ASSERT_TRUE(t.removetags(p, nullptr)) << t.getlasterror();
    EXPECT_EQ(tags_of(p), "");
    EXPECT_TRUE(tagtest::flac_audio(read_file(p)) == audio);
    tagtest::expect_flac_valid(p);
    auto rb = flac_blocks(read_file(p));
    ASSERT_EQ(rb.size(), 4u);
    EXPECT_EQ(rb[2].data, le32(29) + "reference tag_advanced_vorbis" + le32(0));
}

TEST(VorbisFlac, RefusesWhatItCannotWriteWhole)
{
    TempDir d;
    std::string p = d.file("big.flac");
    tagtest::make_flac(p, 1);
    const std::string before = read_file(p);
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 1));
    RCover c;
    c.picturetype = 3;
    c.mimetype = "image/jpeg";
    c.picture.assign(0xFFFFFF, 'j');  // with the fields, beyond the 24-bit length
    t.getcovers().push_back(c);
    EXPECT_FALSE(t.writetofile(p, nullptr, true));
    EXPECT_EQ(t.getlasterror().rfind("TAdvancedVORBIS.savetofile: picture larger", 0), 0u)
        << t.getlasterror();
    EXPECT_TRUE(read_file(p) == before);
    EXPECT_EQ(tagtest::folder_entries(d.path()), std::vector<std::string>{"big.flac"});

    // 251 comments are beyond the reader's count limit: the tag is incomplete.
    std::vector<std::string> many;
    for (int i = 0; i < 251; ++i) many.push_back("X" + std::to_string(i) + "=v");
    std::string q = d.file("many.flac");
    std::string qb = crafted_flac(comment_data(many, 251));
    write_file(q, qb);
    ASSERT_TRUE(t.readfromfile(q, 1));
    EXPECT_TRUE(t.getrawtags().empty());
    EXPECT_TRUE(t.gettagincomplete());
    t.settitle("x");
    EXPECT_FALSE(t.writetofile(q, nullptr, true));
    EXPECT_TRUE(read_file(q) == qb);
    EXPECT_TRUE(t.removetags(q, nullptr)) << "removal stays possible";

    // Not a FLAC stream.
    std::string r = d.file("fake.flac");
    write_file(r, std::string(600, 'x'));
    TAdvancedTag u;
    u.settitle("x");
    EXPECT_FALSE(u.writetofile(r, nullptr, true));
    EXPECT_EQ(read_file(r), std::string(600, 'x'));
}

TEST(VorbisFlac, CraftedComments)
{
    TempDir d;
    std::string p = d.file("c.flac");
    struct Case {
        std::vector<std::string> comments;
        uint32_t count;
        std::string title;
        size_t raws;
    } cases[] = {
        {{"title=Song", "Foo=Bar"}, 2, "Song", 1},
        // (An empty TITLE belongs to the title's comments, not to the raw ones.)
        {{"TITLE=", "no equals", "=x", "TITLE=B"}, 4, "B", 2},
        {{"TITLE=A"}, 0, "", 0},
        {{"TITLE=A", "TITLE=B"}, 1000, "", 0},
        // Latin-1 where UTF-8 belongs: read as Latin-1, never as "?".
        {{"TITLE=M\xFCnchen"}, 1, "M\xC3\xBCnchen", 0},
    };
    for (const Case &c : cases) {
        write_file(p, crafted_flac(comment_data(c.comments, c.count)));
        TAdvancedTag t;
        ASSERT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
        EXPECT_TRUE(t.gettagpresent());
        EXPECT_EQ(t.gettitle(), c.title);
        EXPECT_EQ(t.getrawtags().size(), c.raws);
    }
    write_file(p, std::string("fLaC") + std::string(508, '\0'));
    TAdvancedTag t;
    EXPECT_FALSE(t.readfromfile(p, 1));
    EXPECT_EQ(t.getlasterror(), p + " < 512 (loadfromfile_vorbis)");
}

TEST(VorbisOgg, ReadsWhatFfmpegWrote)
{
    TempDir d;
    std::string p = d.file("v.ogg");
    tagtest::make_tone(p, 1,
                       {"-c:a", "libvorbis", "-metadata", "title=Ogg Titel \xC3\xBC", "-metadata",
                        "artist=Band", "-metadata", "mood=calm"});
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 0)) << t.getlasterror();
    EXPECT_TRUE(t.gettagpresent());
    EXPECT_EQ(t.gettagtyp(), tt_vorbis);
    EXPECT_EQ(t.gettitle(), "Ogg Titel \xC3\xBC");
    EXPECT_EQ(t.getartist(), "Band");
    EXPECT_EQ(t.getencodedby().rfind("Lavc", 0), 0u);
    bool readable, writable, covers, rating;
    TAdvancedTag::supportedtags(p, readable, writable, covers, rating);
    EXPECT_TRUE(readable);
    EXPECT_FALSE(writable);
    EXPECT_FALSE(t.writetofile(p, nullptr, true));
    EXPECT_EQ(t.getlasterror(), "");
}

namespace {

// UTF-8 but for one stray byte (0xFF), and how it reads: the byte alone as ISO-8859-1.
const std::string kStray = "Caf\xC3\xA9 \xE2\x80\x93 na\xC3\xAFve \xFF";
const std::string kStrayRead = "Caf\xC3\xA9 \xE2\x80\x93 na\xC3\xAFve \xC3\xBF";

}  // namespace

// A FLAC whose comments are UTF-8 but for one stray byte (written by metaflac, which refuses
// such a byte, then put in place of a character): the fields and the other comments keep their
// characters. A save of another field writes those comments back byte for byte; written into
// an MP3, other readers see the same characters.
TEST(VorbisFlac, Utf8WithAStrayByteKeepsItsCharacters)
{
    TempDir d;
    const std::string p = d.file("s.flac"), mp3 = d.file("s.mp3");
    tagtest::make_flac(p, 0.5);
    tagtest::make_mp3_cbr(mp3, 0.5);
    std::string placeholder = kStray;
    placeholder.back() = '#';
    tagtest::run_ok({"metaflac", "--remove-all-tags", "--set-tag=TITLE=" + placeholder,
                     "--set-tag=COMMENT=" + placeholder, "--set-tag=MOOD=" + placeholder, p});
    std::string b = read_file(p);
    for (size_t at = b.find(placeholder); at != std::string::npos; at = b.find(placeholder))
        b.replace(at, placeholder.size(), kStray);
    write_file(p, b);
    // The comments of the file's comment block, each as its bytes.
    auto comments = [](const std::string &path) {
        std::vector<std::string> out;
        for (const Block &k : flac_blocks(read_file(path))) {
            if (k.type != 4) continue;
            auto le = [&](size_t at) {
                uint32_t v = 0;
                for (size_t i = 0; i < 4 && at + i < k.data.size(); ++i)
                    v |= uint32_t(static_cast<unsigned char>(k.data[at + i])) << (8 * i);
                return size_t(v);
            };
            size_t pos = 4 + le(0);
            const size_t count = le(pos);
            pos += 4;
            for (size_t i = 0; i < count && pos + 4 <= k.data.size(); ++i) {
                out.push_back(k.data.substr(pos + 4, le(pos)));
                pos += 4 + le(pos);
            }
        }
        return out;
    };
    ASSERT_EQ(comments(p),
              (std::vector<std::string>{"TITLE=" + kStray, "COMMENT=" + kStray, "MOOD=" + kStray}));
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 1)) << t.getlasterror();
    ASSERT_FALSE(t.gettagincomplete()) << t.datahandler->incompletereason;
    EXPECT_EQ(t.gettitle(), kStrayRead);
    EXPECT_EQ(t.getcomment(), kStrayRead);
    ASSERT_EQ(t.getrawtags().size(), 1u);
    EXPECT_EQ(t.getrawtags()[0].text, kStrayRead);

    t.setartist("Neu");
    ASSERT_TRUE(t.writetofile(p, nullptr, false)) << t.getlasterror();
    std::vector<std::string> saved = comments(p);
    std::sort(saved.begin(), saved.end());
    EXPECT_EQ(saved, (std::vector<std::string>{"ARTIST=Neu", "COMMENT=" + kStray, "MOOD=" + kStray,
                                               "TITLE=" + kStray}));
    tagtest::expect_flac_valid(p);

    // (In UTF-16: the dash has no place in ISO-8859-1.)
    ASSERT_TRUE(t.writetofile(mp3, nullptr, true)) << t.getlasterror();
    tagtest::expect_mp3_title_and_comment(mp3, kStrayRead);
}

// The comment header of an Ogg Vorbis stream with such a comment (the byte put in place of a
// character that ffmpeg wrote; the reader does not look at page checksums).
TEST(VorbisOgg, Utf8WithAStrayByteKeepsItsCharacters)
{
    TempDir d;
    const std::string p = d.file("s.ogg");
    std::string placeholder = kStray;
    placeholder.back() = '#';
    tagtest::make_tone(p, 0.5, {"-c:a", "libvorbis", "-metadata", "title=" + placeholder});
    std::string b = read_file(p);
    const size_t at = b.find(placeholder);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(b.find(placeholder, at + 1), std::string::npos);
    b.replace(at, placeholder.size(), kStray);
    write_file(p, b);
    TAdvancedTag t;
    ASSERT_TRUE(t.readfromfile(p, 0)) << t.getlasterror();
    EXPECT_EQ(t.gettitle(), kStrayRead);
}
