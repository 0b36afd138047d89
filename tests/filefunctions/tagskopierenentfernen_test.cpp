// Copying and removing tags: the option checks, the cover file names, and runs over real MP3
// files whose tags mutagen wrote and reads back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "filefunctions/engine/tagskopierenentfernen_core.h"
#include "tags/tag_advanced_unit.h"
#include "tests/filefunctions/ff_fixtures.h"
#include "tests/tags/tags_fixtures.h"

using namespace DI_funktion_tagskopierenentfernen_Unit;

namespace {

using Files = std::vector<std::string>;
using Frames = std::map<std::string, std::string>;

// Each test gets a fresh temporary folder and recorder; the recorder's log grows across every
// `run` in one test, so a test that runs twice checks the log of both runs unless it clears
// `rec.log` between them.
class TagCopy : public ::testing::Test {
protected:
    // The paths become one file list and the recorder's hooks go along, so every message the
    // function logs for any file lands in `rec.log` as a (path, text) pair.
    void run(const Files &files, const RTagCopyOptions &o)
    {
        processtags(*fftest::filelist(files), o, rec.hooks());
    }
    vxtest::TempDir d;
    fftest::RecordingHooks rec;
};

}  // namespace

// Each case starts from default options and expects the message of the first check that fails, or
// an empty string when all pass. A source equal to its target gets the same message as a single
// field with nothing chosen.
TEST(TagCopyOptions, ChecksInTheirOrder)
{
    struct Case {
        const char *what;
        std::function<void(RTagCopyOptions &)> set;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"nothing chosen passes", [](auto &) {}, ""},
        {"both copies", [](auto &o) { o.copy1to2 = o.copy2to1 = true; },
         rswrongconfiguration1.str()},
        {"copy 1->2 and remove 2", [](auto &o) { o.copy1to2 = o.kill2 = true; },
         rswrongconfiguration2.str()},
        {"copy 2->1 and remove 1", [](auto &o) { o.copy2to1 = o.kill1 = true; },
         rswrongconfiguration3.str()},
        {"copy 1->2 and remove 1 is fine", [](auto &o) { o.copy1to2 = o.kill1 = true; }, ""},
        {"single field without any selection", [](auto &o) { o.singlefield = true; },
         rswrongconfiguration4.str()},
        {"source equals target",
         [](auto &o) {
             o.singlefield = true;
             o.source = o.target = 2;
             o.operation = ffop_copy;
         },
         rswrongconfiguration4.str()},
        {"no operation",
         [](auto &o) {
             o.singlefield = true;
             o.source = 1;
         },
         rswrongconfiguration5.str()},
        {"copy without target",
         [](auto &o) {
             o.singlefield = true;
             o.source = 1;
             o.operation = ffop_copy;
         },
         rswrongconfiguration6.str()},
        {"delete needs no target",
         [](auto &o) {
             o.singlefield = true;
             o.source = 1;
             o.operation = ffop_delete;
         },
         ""},
        {"single field off: its lists are not looked at", [](auto &o) { o.source = o.target = 3; },
         ""},
    };
    // Fresh options per case, so no field set by one case leaks into the next.
    for (const auto &c : cases) {
        RTagCopyOptions o;
        c.set(o);
        EXPECT_EQ(checktagcopyoptions(o), c.text) << c.what;
    }
}

// The song's own extension is dropped and the picture type picks the name. Type 3 gives "Cover
// (front)", 4 gives "Cover (back)", and 0 and 25 both give "Other". An index above 0 adds "
// index", so index 1 adds " 1".
TEST(TagCopyOptions, CoverFileNames)
{
    EXPECT_EQ(coverexportpath("/m/song.mp3", 3, 0, ".jpg", ' '), "/m/song_CoverCover (front).jpg");
    EXPECT_EQ(coverexportpath("/m/song.mp3", 4, 1, ".png", ' '), "/m/song_CoverCover (back) 1.png");
    EXPECT_EQ(coverexportpath("/m/song.mp3", 0, 1, ".png", ' '), "/m/song_CoverOther 1.png");
    EXPECT_EQ(coverexportpath("/m/song.mp3", 25, 0, ".bmp", ' '), "/m/song_CoverOther.bmp");
    // A type name holding "/" stays one name.
    EXPECT_EQ(coverexportpath("/m/a.b/song", 20, 0, ".png", '_'),
              "/m/a.b/song_CoverPublisher_Studio logotype.png");
}

// File 3's ID3v1 block holds only a track, with empty title, artist and album. The test expects
// that file to count as having nothing to copy and to be left unwritten.
TEST_F(TagCopy, CopySimpleToExtendedKeepsCoversAndSkipsEmptySources)
{
    const std::string png = tagtest::make_png(d, "c.png", 8, 8);
    const fftest::RTags v1{"A", "T", "L", "7"};
    fftest::make_mp3(d.file("1.mp3"), nullptr, &v1);
    fftest::make_mp3(d.file("2.mp3"), nullptr, &v1);
    fftest::add_covers(d.file("2.mp3"), {{3, png}});
    fftest::append_v1(d.file("2.mp3"), v1);
    const fftest::RTags novalues{"", "", "", "3"};
    fftest::make_mp3(d.file("3.mp3"), nullptr, &novalues);
    // The bytes are kept to prove later that file 3 was not written at all.
    const std::string third = vxtest::read_file(d.file("3.mp3"));
    RTagCopyOptions o;
    o.copy1to2 = true;
    run({d.file("1.mp3"), d.file("2.mp3"), d.file("3.mp3")}, o);

    const Frames want{{"TPE1", "A"}, {"TIT2", "T"}, {"TALB", "L"}, {"TRCK", "7"}};
    EXPECT_EQ(fftest::read_v2(d.file("1.mp3")), want);
    Frames withcover = want;
    // `read_v2` reports APIC as the number of pictures: one here, three after the three covers
    // added further down.
    withcover["APIC"] = "1";
    EXPECT_EQ(fftest::read_v2(d.file("2.mp3")), withcover);
    EXPECT_EQ(vxtest::read_file(d.file("3.mp3")), third) << "nothing to copy: not written";
    EXPECT_TRUE(rec.log.empty());
    tagtest::expect_decodes(d.file("1.mp3"));
}

TEST_F(TagCopy, CopyExtendedToSimpleAndRemoveTags)
{
    // The non-ASCII artist must come back from the ID3v1 block as the same text.
    fftest::make_mp3(d.file("1.mp3"), fftest::RTags{"Ärzte", "Titel", "Album", "12"});
    fftest::make_mp3(d.file("2.mp3"), fftest::RTags{"X", "Y"}, fftest::RTags{"Old"});
    // Taken before the removal; the last 128 bytes, the ID3v1 block, are left out of the
    // comparison below because the removal empties that block.
    const std::string audio = tagtest::after_id3v2(vxtest::read_file(d.file("2.mp3")));
    RTagCopyOptions o;
    o.copy2to1 = true;
    run({d.file("1.mp3")}, o);
    fftest::RTags v1;
    ASSERT_TRUE(fftest::read_v1(d.file("1.mp3"), v1));
    EXPECT_EQ(v1.artist, "Ärzte");
    EXPECT_EQ(v1.title, "Titel");
    EXPECT_EQ(v1.album, "Album");
    EXPECT_EQ(v1.track, "12");

    RTagCopyOptions kill;
    kill.kill1 = kill.kill2 = true;
    run({d.file("2.mp3")}, kill);
    EXPECT_TRUE(fftest::read_v2(d.file("2.mp3")).empty());
    ASSERT_TRUE(fftest::read_v1(d.file("2.mp3"), v1)) << "the block stays, emptied";
    EXPECT_EQ(v1.artist, "");
    const std::string after = vxtest::read_file(d.file("2.mp3"));
    EXPECT_EQ(after.substr(0, after.size() - 128), audio.substr(0, audio.size() - 128))
        << "the audio is untouched";
    EXPECT_TRUE(rec.log.empty());
}

// Each case runs the one operation on artist (2) and title (1), starting from the same tags, and
// expects the same result in the ID3v2 frames and in the ID3v1 block. Delete takes target -1.
TEST_F(TagCopy, SingleFieldOperationsInBothTags)
{
    struct Case {
        int op, source, target;
        std::string artist, title;
    };
    // Lists count from 0: 1 = Titel, 2 = Artist.
    const std::vector<Case> cases = {
        {ffop_delete, 2, -1, "", "T"},
        {ffop_copy, 2, 1, "A", "A"},
        {ffop_move, 2, 1, "", "A"},
        {ffop_swap, 2, 1, "T", "A"},
    };
    for (const auto &c : cases) {
        // Named by operation number, so each case writes its own file.
        const std::string p = d.file("s" + std::to_string(c.op) + ".mp3");
        fftest::make_mp3(p, fftest::RTags{"A", "T"}, fftest::RTags{"A", "T"});
        RTagCopyOptions o;
        o.singlefield = true;
        o.operation = c.op;
        o.source = c.source;
        o.target = c.target;
        run({p}, o);
        const Frames v2 = fftest::read_v2(p);
        EXPECT_EQ(v2.count("TPE1") ? v2.at("TPE1") : "", c.artist) << c.op;
        EXPECT_EQ(v2.count("TIT2") ? v2.at("TIT2") : "", c.title) << c.op;
        fftest::RTags v1;
        ASSERT_TRUE(fftest::read_v1(p, v1));
        EXPECT_EQ(v1.artist, c.artist) << c.op;
        EXPECT_EQ(v1.title, c.title) << c.op;
    }
    EXPECT_TRUE(rec.log.empty());
}

TEST_F(TagCopy, CoverExportWritesNewFilesOnlyAndDeleteRemovesCovers)
{
    const std::string png = tagtest::make_png(d, "c.png", 8, 8);
    const std::string jpg = tagtest::make_jpeg(d, "c.jpg", 8, 8);
    ::mkdir(d.file("m").c_str(), 0755);
    const std::string p = d.file("m/song.mp3");
    fftest::make_mp3(p, fftest::RTags{"A", "T"});
    // Two front covers and one back cover, in two image formats.
    fftest::add_covers(p, {{3, jpg}, {4, png}, {3, png}});
    // The tag keeps the covers in an order of mutagen's choosing: the names follow it.
    std::vector<std::string> names;
    std::vector<std::string> data;
    {
        TAdvancedTag tag;
        ASSERT_TRUE(tag.readfromfile(p, 1));
        ASSERT_EQ(tag.getcovers().size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
            const RCover &c = tag.getcovers()[k];
            const std::string ext = c.mimetype == "image/png" ? ".png" : ".jpg";
            std::string n = std::string(c.picturetype == 3 ? "Cover (front)" : "Cover (back)");
            // The number after the name counts position among all covers, not among covers of the
            // same type, so the second front cover gets " 2".
            if (k > 0) n += " " + std::to_string(k);
            names.push_back("song_Cover" + n + ext);
            data.push_back(ext == ".png" ? vxtest::read_file(png) : vxtest::read_file(jpg));
        }
    }
    // The last cover's name is taken already.
    vxtest::write_file(d.file("m/" + names[2]), "mine");
    RTagCopyOptions o;
    o.coverexport = true;
    run({p}, o);
    Files want{"song.mp3", names[0], names[1], names[2]};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(fftest::tree(d.file("m")), want);
    EXPECT_EQ(vxtest::read_file(d.file("m/" + names[0])), data[0]);
    EXPECT_EQ(vxtest::read_file(d.file("m/" + names[1])), data[1]);
    EXPECT_EQ(vxtest::read_file(d.file("m/" + names[2])), "mine");
    ASSERT_EQ(rec.log.size(), 1u);
    EXPECT_EQ(rec.log[0].first, d.file("m/" + names[2]));
    // Export alone writes both tags back: the covers stay, an ID3v1 block is added.
    EXPECT_EQ(fftest::read_v2(p).at("APIC"), "3");
    fftest::RTags v1;
    EXPECT_TRUE(fftest::read_v1(p, v1));

    RTagCopyOptions kill;
    // Only the pictures go; the text frames stay.
    kill.coverkill = true;
    run({p}, kill);
    EXPECT_EQ(fftest::read_v2(p), (Frames{{"TPE1", "A"}, {"TIT2", "T"}}));
}

TEST_F(TagCopy, TagsNotReadWholeAreNeverWritten)
{
    // An ID3v2 tag marked unsynchronised is not read whole.
    const std::string p = d.file("u.mp3");
    fftest::make_mp3(p, fftest::RTags{"A", "T"}, fftest::RTags{"A", "T"});
    std::string bytes = vxtest::read_file(p);
    // Byte 5 is the ID3v2 header's flags byte; bit 0x80 is the unsynchronisation flag.
    bytes[5] = static_cast<char>(bytes[5] | 0x80);
    vxtest::write_file(p, bytes);
    // A file too short for an ID3v1 tag cannot be read as one.
    const std::string tiny = d.file("tiny.mp3");
    // Three bytes, far below the 128 an ID3v1 block needs.
    vxtest::write_file(tiny, "ID3");

    RTagCopyOptions swap;
    swap.singlefield = true;
    swap.operation = ffop_swap;
    swap.source = 2;
    swap.target = 1;
    run({p}, swap);
    // A save is all or nothing: the simple tag, read whole, is not written either.
    const std::string after = vxtest::read_file(p);
    EXPECT_TRUE(after == bytes) << "the file is unchanged";
    // The first line is about the extended tag. The second says the simple tag was held back
    // because of it.
    ASSERT_EQ(rec.log.size(), 2u) << "one line for each tag that was not written";
    EXPECT_EQ(rec.log[0].first, p);
    EXPECT_NE(rec.log[1].second.find("not written: the extended tag of this file could not be "
                                     "saved, and the file stays as it was"),
              std::string::npos)
        << rec.log[1].second;

    // Copying from a source that cannot be read skips the file, its bytes unchanged.
    rec.log.clear();
    RTagCopyOptions copy;
    copy.copy2to1 = true;
    // Neither file has a source tag that reads whole, so neither is written; the test expects two
    // log lines across the two files.
    run({p, tiny}, copy);
    EXPECT_EQ(vxtest::read_file(p), after);
    EXPECT_EQ(vxtest::read_file(tiny), "ID3");
    EXPECT_EQ(rec.log.size(), 2u);
}

TEST_F(TagCopy, RemovalThatFailsLeavesTheFileUnchangedAndIsTold)
{
    // The tag layer refuses to rewrite a read-only file.
    const std::string p = d.file("x.mp3");
    fftest::make_mp3(p, fftest::RTags{"A", "T"}, fftest::RTags{"A", "T"});
    const std::string before = vxtest::read_file(p);
    ::chmod(p.c_str(), 0444);
    RTagCopyOptions o;
    o.kill2 = true;
    run({p}, o);
    ::chmod(p.c_str(), 0644);
    EXPECT_EQ(vxtest::read_file(p), before);
    // The tree holds only the song, so a failed save must not leave its temporary file behind.
    EXPECT_EQ(fftest::tree(d.path()), (Files{"x.mp3"})) << "no temporary file is left";
    ASSERT_EQ(rec.log.size(), 1u) << "the failed removal is told";
    // `rfind` from position 0 is a starts-with test: the line must begin with the removal-error
    // text.
    EXPECT_EQ(rec.log[0].second.rfind(rserrorremovingtag2.str(), 0), 0u);
}
