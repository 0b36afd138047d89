// An extended tag read from one format and written into a file of the other: MP3 and FLAC.
#include <gtest/gtest.h>

#include "tags/tag_save_unit.h"
#include "tests/tags/tags_corpus.h"

using vxtest::read_file;
using vxtest::TempDir;

namespace {

// The fields and the cover arrive in the other format, written by that format's writer; what
// only the format read has (ID3v2 frames without a field, other Vorbis comments) is not written
// into the other one, and notcarried names it.
TEST(TagCrossFormat, FieldsAndCoverMoveBetweenMp3AndFlac)
{
    TempDir d;
    const std::string png = tagtest::make_png(d, "front.png", 20, 10);
    struct Case {
        const char *what;
        bool fromflac;
        std::vector<std::string> notcarried;
    };
    const Case cases[] = {{"MP3 into FLAC", false, {"TXXX", "USLT"}},
                          {"FLAC into MP3", true, {"DESCRIPTION"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string from = d.file(c.fromflac ? "from.flac" : "from.mp3");
        const std::string to = d.file(c.fromflac ? "to.mp3" : "to.flac");
        tagtest::make_fields_file(from, c.fromflac, png, true);
        if (c.fromflac) tagtest::make_mp3_cbr(to, 1);
        else tagtest::make_flac(to, 1);
        const std::string audio = c.fromflac ? tagtest::after_id3v2(read_file(to))
                                             : tagtest::flac_audio(read_file(to));
        std::vector<std::string> expected = tagtest::kCarriedFields;
        expected.push_back("picture=3 image/png " + tagtest::sha1_of(png));
        std::sort(expected.begin(), expected.end());

        TAdvancedTag a;
        ASSERT_TRUE(a.readfromfile(from, 1)) << a.getlasterror();
        const RTagtyp target = c.fromflac ? tt_id3v2 : tt_flac;
        EXPECT_EQ(a.writekind(to), target);
        EXPECT_EQ(a.notcarried(target), c.notcarried);
        EXPECT_TRUE(a.notcarried(a.gettagtyp()).empty()) << "the format read carries it all";
        for (bool unicode : {true, false}) {
            SCOPED_TRACE(unicode ? "unicode" : "not unicode");
            ASSERT_TRUE(a.writetofile(to, nullptr, unicode)) << a.getlasterror();
            EXPECT_EQ(tagtest::carried_view(to, !c.fromflac), expected);
            if (c.fromflac) {
                EXPECT_TRUE(tagtest::after_id3v2(read_file(to)) == audio) << "the audio changed";
                tagtest::expect_decodes(to);
            } else {
                EXPECT_TRUE(tagtest::flac_audio(read_file(to)) == audio) << "the audio changed";
                tagtest::expect_flac_valid(to);
            }
            // Read back and written again in its own format: nothing is lost on the way.
            TAdvancedTag back;
            ASSERT_TRUE(back.readfromfile(to, 1)) << back.getlasterror();
            EXPECT_EQ(back.gettitle(), "Titel \xC3\xBC");
            EXPECT_EQ(back.getcovers().size(), 1u);
        }
    }
}

// What a richer tag loses in the other format, by name: ID3v2 frames that fill no field, the
// fields FLAC metadata has no place for (link, rating and groups, position), values a field
// does not show (the day of a date, a second comment); Vorbis comments other than the fields.
TEST(TagCrossFormat, NotCarriedNamesWhatTheOtherFormatLeavesOut)
{
    TempDir d;
    const std::vector<tagtest::CorpusFile> corpus = tagtest::make_tag_corpus(d);
    struct Case {
        size_t file;
        RTagtyp target;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {0,
         tt_flac,
         {"TDRC", "POPM", "WOAR", "TIPL", "PCNT", "WXXX", "COMM", "TXXX", "USLT", "SYLT", "TDOR"}},
        {1,
         tt_flac,
         {"TDAT", "POPM", "WOAR", "IPLS", "PCNT", "WXXX", "COMM", "TXXX", "USLT", "SYLT", "TORY"}},
        {2, tt_id3v2, {"ORGANIZATION", "NAME", "DESCRIPTION"}},
        {0, tt_id3v2, {}},
        {2, tt_flac, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(corpus[c.file].name + " into " + tagtyptostr(c.target, 0, 0));
        TAdvancedTag a;
        ASSERT_TRUE(a.readfromfile(corpus[c.file].path, 1)) << a.getlasterror();
        std::vector<std::string> names = a.notcarried(c.target), expected = c.names;
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
}

// An ID3v1 block that a FLAC file cannot carry is named unless the extended fields written hold
// every value of it (a value cut at the block's width, a track without its total, a genre in
// another letter case count as held).
TEST(TagCrossFormat, AnId3v1BlockIsNamedWhenItsValuesAreNotCarried)
{
    TempDir d;
    const std::string flac = d.file("to.flac"), mp3 = d.file("to.mp3");
    tagtest::make_flac(flac, 1);
    tagtest::make_mp3_cbr(mp3, 1);
    struct Case {
        const char *what;
        RSimpleTags simple;
        bool named;
    };
    const std::string longtitle = "Ein sehr langer Titel mit mehr als dreissig Zeichen";
    const Case cases[] = {
        {"all held", {"3", longtitle.substr(0, 30), "Artist", "Album", "2001", "rock", "K"}, false},
        {"empty", {}, false},
        {"another title", {"3", "Anderer Titel", "Artist", "Album", "2001", "Rock", "K"}, true},
        {"another track", {"4", longtitle, "Artist", "Album", "2001", "Rock", "K"}, true},
        {"a comment only there", {"", "", "", "", "", "", "Nur hier"}, true},
        {"another year", {"", "", "", "", "1999", "", ""}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TSimpleTag simple;
        simple.tagpresent = true;
        simple.tags = c.simple;
        TAdvancedTag advanced;
        advanced.settitle(longtitle);
        advanced.setartist("Artist");
        advanced.setalbum("Album");
        advanced.setyear("2001-02-03");
        advanced.settrack("03/12");
        advanced.setgenre("Rock; Pop");
        advanced.setcomment("K");
        const std::vector<std::string> names = vx::tags::notcarried(flac, &simple, &advanced);
        EXPECT_EQ(names, c.named ? std::vector<std::string>{"ID3v1"} : std::vector<std::string>{});
        // A file that carries the block itself loses nothing of it.
        EXPECT_TRUE(vx::tags::notcarried(mp3, &simple, &advanced).empty());
    }
}

}  // namespace
