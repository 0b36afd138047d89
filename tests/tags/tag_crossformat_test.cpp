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
// does not show (a second comment); Vorbis comments other than the fields.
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
        // (The full dates, TDRC and TYER with TDAT, go into DATE whole.)
        {0,
         tt_flac,
         {"POPM", "WOAR", "TIPL", "PCNT", "WXXX", "COMM", "TXXX", "USLT", "SYLT", "TDOR"}},
        {1,
         tt_flac,
         {"POPM", "WOAR", "IPLS", "PCNT", "WXXX", "COMM", "TXXX", "USLT", "SYLT", "TORY"}},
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

namespace {

// The recording date of an MP3 as mutagen reads it (TDRC, made from TYER, TDAT and TIME), the
// date frames its tag holds, and the date ffprobe reads.
std::string dates_outside(const std::string &path)
{
    return tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3
raw = ID3(sys.argv[1], translate=False)
print(ID3(sys.argv[1]).get('TDRC'),
      [(k, str(raw[k])) for k in sorted(raw.keys()) if k in ('TDRC', 'TYER', 'TDAT', 'TIME')])
)PY",
                           {path}) +
           tagtest::run_ok({"ffprobe", "-v", "error", "-show_entries", "format_tags=date", "-of",
                            "default=nw=1:nk=1", path});
}

}  // namespace

// A FLAC's DATE moves into an MP3 as the date frames of ID3v2.3 (TYER holds four digits; TDAT
// the day, TIME the time), so that other readers see the date: text that is no time stamp as
// the year it holds, and of several values the first. What those frames cannot hold (a month
// without day, seconds, the text around a year, a further value) is named first.
TEST(TagCrossFormat, ADateGoesIntoTheId3v23DateFrames)
{
    TempDir d;
    const std::string flac = d.file("from.flac"), mp3 = d.file("to.mp3");
    tagtest::make_flac(flac, 0.5);
    tagtest::make_mp3_cbr(mp3, 0.5);
    const std::string audio = tagtest::after_id3v2(read_file(mp3));
    struct Case {
        std::vector<std::string> dates;  // DATE comments
        std::string outside;             // dates_outside
        bool named;                      // DATE is named as not carried whole
    };
    const Case cases[] = {
        {{"2001-02-03"}, "2001-02-03 [('TDAT', '0302'), ('TYER', '2001')]\n2001-02-03\n", false},
        {{"2001-02-03T10:20"},
         "2001-02-03 10:20:00 [('TDAT', '0302'), ('TIME', '1020'), ('TYER', '2001')]\n"
         "2001-02-03 10:20\n",
         false},
        {{"2001-02-03 10:20"},
         "2001-02-03 10:20:00 [('TDAT', '0302'), ('TIME', '1020'), ('TYER', '2001')]\n"
         "2001-02-03 10:20\n",
         false},
        {{"2001"}, "2001 [('TYER', '2001')]\n2001\n", false},
        {{"2001-02"}, "2001 [('TYER', '2001')]\n2001\n", true},
        {{"2001-02-03T10:20:30"},
         "2001-02-03 10:20:00 [('TDAT', '0302'), ('TIME', '1020'), ('TYER', '2001')]\n"
         "2001-02-03 10:20\n",
         true},
        {{"2001-02-03", "2004"},
         "2001-02-03 [('TDAT', '0302'), ('TYER', '2001')]\n2001-02-03\n",
         true},
        {{"2001", "2004-05-06"}, "2001 [('TYER', '2001')]\n2001\n", true},
        {{"2001", "2001"}, "2001 [('TYER', '2001')]\n2001\n", false},
        {{"um 2001"}, "2001 [('TYER', '2001')]\n2001\n", true},
        {{"circa 2001"}, "2001 [('TYER', '2001')]\n2001\n", true},
        {{"2001/02/03"}, "2001 [('TYER', '2001')]\n2001\n", true},
        {{"03.02.2001"}, "2001 [('TYER', '2001')]\n2001\n", true},
        // Text without a year (no four digits standing alone) gives no date frame at all.
        {{"unbekannt 20011"}, "None []\n", true},
        // A day or time that is no real one never becomes TDAT or TIME: the year alone, and
        // DATE named. Leap days only in leap years.
        {{"2001-13-40"}, "2001 [('TYER', '2001')]\n2001\n", true},
        {{"2001-02-30"}, "2001 [('TYER', '2001')]\n2001\n", true},
        {{"2001-00-00"}, "2001 [('TYER', '2001')]\n2001\n", true},
        {{"2001-04-31"}, "2001 [('TYER', '2001')]\n2001\n", true},
        {{"2001-02-29"}, "2001 [('TYER', '2001')]\n2001\n", true},
        {{"1900-02-29"}, "1900 [('TYER', '1900')]\n1900\n", true},
        {{"2001-02-03T25:61"}, "2001 [('TYER', '2001')]\n2001\n", true},
        {{"2001-02-03T24:00"}, "2001 [('TYER', '2001')]\n2001\n", true},
        {{"2001-02-03T10:20:60"}, "2001 [('TYER', '2001')]\n2001\n", true},
        {{"20010230"}, "2001 [('TYER', '2001')]\n2001\n", true},
        {{"2004-02-29"}, "2004-02-29 [('TDAT', '2902'), ('TYER', '2004')]\n2004-02-29\n", false},
        {{"2000-02-29T23:59"},
         "2000-02-29 23:59:00 [('TDAT', '2902'), ('TIME', '2359'), ('TYER', '2000')]\n"
         "2000-02-29 23:59\n",
         false},
        // The basic form goes in whole; a zone is what TIME cannot hold.
        {{"20010203"}, "2001-02-03 [('TDAT', '0302'), ('TYER', '2001')]\n2001-02-03\n", false},
        {{"20010203T0405"},
         "2001-02-03 04:05:00 [('TDAT', '0302'), ('TIME', '0405'), ('TYER', '2001')]\n"
         "2001-02-03 04:05\n",
         false},
        {{"20010203T040506"},
         "2001-02-03 04:05:00 [('TDAT', '0302'), ('TIME', '0405'), ('TYER', '2001')]\n"
         "2001-02-03 04:05\n",
         true},
        {{"2001-02-03T04:05Z"},
         "2001-02-03 04:05:00 [('TDAT', '0302'), ('TIME', '0405'), ('TYER', '2001')]\n"
         "2001-02-03 04:05\n",
         true},
        {{"2001-02-03T04:05+01:00"},
         "2001-02-03 04:05:00 [('TDAT', '0302'), ('TIME', '0405'), ('TYER', '2001')]\n"
         "2001-02-03 04:05\n",
         true},
        {{"20010203T0405-0500"},
         "2001-02-03 04:05:00 [('TDAT', '0302'), ('TIME', '0405'), ('TYER', '2001')]\n"
         "2001-02-03 04:05\n",
         true},
        {{"2001-02-03T04:05+1:00"}, "2001 [('TYER', '2001')]\n2001\n", true},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {"metaflac", "--remove-all-tags", "--set-tag=TITLE=T"};
        for (const std::string &date : c.dates) argv.push_back("--set-tag=DATE=" + date);
        argv.push_back(flac);
        tagtest::run_ok(argv);
        for (bool unicode : {true, false}) {
            SCOPED_TRACE(c.dates[0] + (c.dates.size() > 1 ? " + " + c.dates[1] : "") +
                         (unicode ? " unicode" : ""));
            TAdvancedTag a;
            ASSERT_TRUE(a.readfromfile(flac, 1)) << a.getlasterror();
            EXPECT_EQ(a.notcarried(tt_id3v2, unicode),
                      c.named ? std::vector<std::string>{"DATE"} : std::vector<std::string>{});
            ASSERT_TRUE(a.writetofile(mp3, nullptr, unicode)) << a.getlasterror();
            EXPECT_EQ(dates_outside(mp3), c.outside);
            EXPECT_TRUE(tagtest::after_id3v2(read_file(mp3)) == audio) << "the audio changed";
        }
    }
    // A date typed into the year field of an MP3 is written the same way.
    TAdvancedTag typed;
    ASSERT_TRUE(typed.readfromfile(mp3, 1)) << typed.getlasterror();
    typed.setyear("1999-12-31");
    ASSERT_TRUE(typed.writetofile(mp3, nullptr, true)) << typed.getlasterror();
    EXPECT_EQ(dates_outside(mp3), "1999-12-31 [('TDAT', '3112'), ('TYER', '1999')]\n1999-12-31\n");
}

// An MP3's full date moves into a FLAC's DATE whole, as the ISO 8601 time stamp DATE holds:
// TYER with the day of TDAT and the time of TIME, or a TDRC as it stands. Only what DATE cannot
// take is named: a TIME without a day, a TDAT that is no day, a frame beside the date that
// counts and says something else.
TEST(TagCrossFormat, AnMp3DateGoesIntoTheFlacDateWhole)
{
    TempDir d;
    const std::string mp3 = d.file("from.mp3"), flac = d.file("to.flac");
    tagtest::make_mp3_cbr(mp3, 0.5);
    tagtest::make_flac(flac, 0.5);
    const std::string audio = tagtest::flac_audio(read_file(flac));
    struct Case {
        const char *what;
        int version;         // of the ID3v2 tag mutagen writes
        const char *frames;  // Python: the date frames added to the tag t
        std::string date;    // DATE as metaflac, mutagen and ffprobe read it
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {"TYER", 3, "t.add(TYER(encoding=0, text=['2004']))", "2004", {}},
        {"TYER + TDAT",
         3,
         "t.add(TYER(encoding=0, text=['2004'])); t.add(TDAT(encoding=0, text=['0312']))",
         "2004-12-03",
         {}},
        {"TYER + TDAT + TIME",
         3,
         "t.add(TYER(encoding=0, text=['2004'])); t.add(TDAT(encoding=0, text=['0312']));"
         "t.add(TIME(encoding=1, text=['2107']))",
         "2004-12-03T21:07",
         {}},
        {"TDRC with time (2.4)",
         4,
         "t.add(TDRC(encoding=3, text=['2003-07-08T09:10:11']))",
         "2003-07-08T09:10:11",
         {}},
        {"TDRC beside TYER, TDAT, TIME of another date (2.3)",
         3,
         "t.add(TYER(encoding=0, text=['2004'])); t.add(TDAT(encoding=0, text=['0312']));"
         "t.add(TIME(encoding=0, text=['2107'])); t.add(TDRC(encoding=0, text=['2003-07-08 "
         "09:10']))",
         "2003-07-08T09:10",
         {"TYER", "TDAT", "TIME"}},
        {"TDRC beside the same date in TYER and TDAT (2.3)",
         3,
         "t.add(TYER(encoding=0, text=['2003'])); t.add(TDAT(encoding=0, text=['0807']));"
         "t.add(TDRC(encoding=0, text=['2003-07-08']))",
         "2003-07-08",
         {}},
        {"TIME without TDAT",
         3,
         "t.add(TYER(encoding=0, text=['2004'])); t.add(TIME(encoding=0, text=['2107']))",
         "2004",
         {"TIME"}},
        {"TDAT that is no day",
         3,
         "t.add(TYER(encoding=0, text=['2004'])); t.add(TDAT(encoding=0, text=['3113']))",
         "2004",
         {"TDAT"}},
        {"TDAT and TIME that are no numbers",
         3,
         "t.add(TYER(encoding=0, text=['2004'])); t.add(TDAT(encoding=0, text=['x3122']));"
         "t.add(TIME(encoding=0, text=['2:07']))",
         "2004",
         {"TDAT", "TIME"}},
        {"TDAT that is no day of its month",
         3,
         "t.add(TYER(encoding=0, text=['2001'])); t.add(TDAT(encoding=0, text=['3002']))",
         "2001",
         {"TDAT"}},
        {"TDAT of a leap day in a year without one",
         3,
         "t.add(TYER(encoding=0, text=['2001'])); t.add(TDAT(encoding=0, text=['2902']))",
         "2001",
         {"TDAT"}},
        {"TDAT of a leap day",
         3,
         "t.add(TYER(encoding=0, text=['2004'])); t.add(TDAT(encoding=0, text=['2902']))",
         "2004-02-29",
         {}},
        {"TIME that is no time",
         3,
         "t.add(TYER(encoding=0, text=['2004'])); t.add(TDAT(encoding=0, text=['0312']));"
         "t.add(TIME(encoding=0, text=['2460']))",
         "2004-12-03",
         {"TIME"}},
        {"TDRC with two dates (2.4)",
         4,
         "t.add(TDRC(encoding=3, text=['2001-02-03', '2005']))",
         "2001-02-03,2005",
         {}},
        // (mutagen joins the values of an ID3v2.3 frame by "/": that TYER is no year a day can
        // be put on.)
        {"TYER of two years with a TDAT",
         3,
         "t.add(TYER(encoding=0, text=['2001', '2004'])); t.add(TDAT(encoding=0, text=['0302']))",
         "2001/2004",
         {"TDAT"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tagtest::python(std::string(R"PY(
import sys
from mutagen.id3 import ID3, TIT2, TYER, TDAT, TIME, TDRC
t = ID3()
t.add(TIT2(encoding=0, text=['T']))
)PY") + c.frames +
                            "\nt.save(sys.argv[1], v2_version=" + std::to_string(c.version) + ")\n",
                        {mp3});
        TAdvancedTag a;
        ASSERT_TRUE(a.readfromfile(mp3, 1)) << a.getlasterror();
        std::vector<std::string> named = a.notcarried(tt_flac), expected = c.named;
        std::sort(named.begin(), named.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(named, expected);
        ASSERT_TRUE(a.writetofile(flac, nullptr, true)) << a.getlasterror();
        // metaflac: one "DATE=..." line a value.
        std::string metaflac = tagtest::run_ok({"metaflac", "--show-tag=DATE", flac});
        for (size_t at = 0; (at = metaflac.find("DATE=", at)) != std::string::npos;)
            metaflac.erase(at, 5);
        std::replace(metaflac.begin(), metaflac.end(), '\n', ',');
        EXPECT_EQ(metaflac, c.date + ",") << "metaflac";
        EXPECT_EQ(tagtest::python(R"PY(
import sys
from mutagen.flac import FLAC
print(','.join(FLAC(sys.argv[1]).get('date', [])))
)PY",
                                  {flac}),
                  c.date + "\n")
            << "mutagen";
        // ffprobe shows the values of a comment given twice joined by ";".
        std::string probe = c.date;
        std::replace(probe.begin(), probe.end(), ',', ';');
        EXPECT_EQ(tagtest::run_ok({"ffprobe", "-v", "error", "-show_entries", "format_tags=date",
                                   "-of", "default=nw=1:nk=1", flac}),
                  probe + "\n")
            << "ffprobe";
        EXPECT_TRUE(tagtest::flac_audio(read_file(flac)) == audio) << "the audio changed";
        // Saved in its own format, an ID3v2.3 tag of TYER, TDAT and TIME keeps its date frames
        // as they were.
        if (c.version != 3 || std::string(c.frames).find("TDRC") != std::string::npos) continue;
        auto dateframes = [&] {
            std::vector<std::string> all;
            for (const char *id : {"TYER", "TDAT", "TIME", "TDRC"})
                for (const std::string &f : tagtest::id3v2_frames(mp3, id)) all.push_back(f);
            return all;
        };
        const std::vector<std::string> before = dateframes();
        TAdvancedTag same;
        ASSERT_TRUE(same.readfromfile(mp3, 1)) << same.getlasterror();
        same.settitle("U");
        ASSERT_TRUE(same.writetofile(mp3, nullptr, true)) << same.getlasterror();
        EXPECT_EQ(dateframes(), before);
    }
}

// A cover's description moves with it, both ways. ID3v2 holds one picture per description:
// where pictures built for it would share one, only those that clash get a number.
TEST(TagCrossFormat, CoverDescriptionsMoveBothWays)
{
    TempDir d;
    const std::string png = tagtest::make_png(d, "p.png", 20, 10);
    const std::string jpg = tagtest::make_jpeg(d, "p.jpg", 30, 20);
    const std::string flac = d.file("pics.flac");
    const std::string flacto = d.file("to.flac"), mp3to = d.file("to.mp3");
    tagtest::make_flac(flac, 0.5);
    tagtest::make_flac(flacto, 0.5);
    tagtest::make_mp3_cbr(mp3to, 0.5);
    // The descriptions of the pictures of an MP3 (mutagen) and a FLAC file (mutagen).
    auto mp3descs = [](const std::string &path) {
        return tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3
for f in ID3(sys.argv[1]).getall('APIC'):
    print('%d %r %s' % (f.type, f.desc, f.mime))
)PY",
                               {path});
    };
    auto flacdescs = [](const std::string &path) {
        return tagtest::python(R"PY(
import sys
from mutagen.flac import FLAC
for p in FLAC(sys.argv[1]).pictures:
    print('%d %r %s' % (p.type, p.desc, p.mime))
)PY",
                               {path});
    };
    struct Case {
        std::vector<std::string> pictures;  // metaflac's TYPE|MIME|DESCRIPTION|| (+ file)
        std::string mp3;                    // as mutagen reads the MP3 written
    };
    const Case cases[] = {
        {{"3|image/png|Vorderseite||",
          "4|image/jpeg|R\xC3\xBC"
          "ckseite \xE6\x97\xA5||"},
         "3 'Vorderseite' image/png\n4 'Rückseite 日' image/jpeg\n"},
        {{"3|image/png|||", "3|image/png|||", "3|image/jpeg|||"},
         "3 '' image/png\n3 '(2)' image/png\n3 '(3)' image/jpeg\n"},
        {{"3|image/png|Cover||", "4|image/png|Cover||", "5|image/png|Heft||"},
         "3 'Cover' image/png\n4 'Cover (2)' image/png\n5 'Heft' image/png\n"},
    };
    for (const Case &c : cases) {
        tagtest::run_ok({"metaflac", "--remove", "--block-type=PICTURE", flac});
        std::vector<std::string> argv = {"metaflac"};
        for (size_t i = 0; i < c.pictures.size(); ++i)
            argv.push_back("--import-picture-from=" + c.pictures[i] +
                           (c.pictures[i].find("jpeg") != std::string::npos ? jpg : png));
        argv.push_back(flac);
        tagtest::run_ok(argv);
        for (bool unicode : {false, true}) {
            SCOPED_TRACE(c.mp3 + (unicode ? " unicode" : ""));
            TAdvancedTag a;
            ASSERT_TRUE(a.readfromfile(flac, 1)) << a.getlasterror();
            EXPECT_TRUE(a.notcarried(tt_id3v2, unicode).empty());
            ASSERT_TRUE(a.writetofile(mp3to, nullptr, unicode)) << a.getlasterror();
            EXPECT_EQ(mp3descs(mp3to), c.mp3);
            // And back into a FLAC file: the descriptions as the MP3 holds them.
            TAdvancedTag b;
            ASSERT_TRUE(b.readfromfile(mp3to, 1)) << b.getlasterror();
            ASSERT_TRUE(b.writetofile(flacto, nullptr, unicode)) << b.getlasterror();
            EXPECT_EQ(flacdescs(flacto), c.mp3);
            tagtest::expect_flac_valid(flacto);
        }
    }
    // An MP3 tagged by mutagen, its descriptions in ISO-8859-1, UTF-16 and UTF-8, into a FLAC
    // (in the order mutagen stored the frames).
    tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3, APIC
png, jpg, path = sys.argv[1:4]
t = ID3()
t.add(APIC(encoding=0, mime='image/png', type=3, desc='vorn', data=open(png, 'rb').read()))
t.add(APIC(encoding=1, mime='image/jpeg', type=4, desc='hinten \u00fc',
           data=open(jpg, 'rb').read()))
t.add(APIC(encoding=3, mime='image/png', type=5, desc='\u65e5', data=open(png, 'rb').read()))
t.save(path, v2_version=3)
)PY",
                    {png, jpg, mp3to});
    TAdvancedTag m;
    ASSERT_TRUE(m.readfromfile(mp3to, 1)) << m.getlasterror();
    EXPECT_TRUE(m.notcarried(tt_flac).empty());
    ASSERT_TRUE(m.writetofile(flacto, nullptr, true)) << m.getlasterror();
    EXPECT_EQ(flacdescs(flacto),
              "3 'vorn' image/png\n5 '\xE6\x97\xA5' image/png\n4 'hinten \xC3\xBC' image/jpeg\n");
}

// Characters are no reason to name a field: without unicode, a value ISO-8859-1 cannot hold
// is written into the MP3 in UTF-16 all the same, so nothing is named for it with either
// setting, and mutagen reads the values as the FLAC file held them.
TEST(TagCrossFormat, AValueOutsideLatin1ArrivesWithUnicodeOff)
{
    TempDir d;
    const std::string flac = d.file("from.flac"), mp3 = d.file("to.mp3");
    tagtest::make_flac(flac, 0.5);
    struct Case {
        const char *title, *artist;
        const char *encodings;  // of TIT2 and TPE1 written with unicode off
    };
    const Case cases[] = {
        {"Pr\xC3\xA9lude \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "A", "1 0"},
        {"Pr\xC3\xA9lude", "K\xC3\xBCnstler", "0 0"},
        {"T", "\xD0\x90\xD0\xB1", "0 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        tagtest::run_ok({"metaflac", "--remove-all-tags", std::string("--set-tag=TITLE=") + c.title,
                         std::string("--set-tag=ARTIST=") + c.artist, flac});
        TAdvancedTag a;
        ASSERT_TRUE(a.readfromfile(flac, 1)) << a.getlasterror();
        EXPECT_TRUE(a.notcarried(tt_id3v2, false).empty());
        EXPECT_TRUE(a.notcarried(tt_id3v2, true).empty());
        EXPECT_TRUE(a.notcarried(tt_flac, false).empty()) << "the format read carries it all";
        tagtest::make_mp3_cbr(mp3, 0.5);
        ASSERT_TRUE(a.writetofile(mp3, nullptr, false)) << a.getlasterror();
        EXPECT_EQ(tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
print(int(t['TIT2'].encoding), int(t['TPE1'].encoding))
print(t['TIT2'].text[0])
print(t['TPE1'].text[0])
)PY",
                                  {mp3}),
                  std::string(c.encodings) + "\n" + c.title + "\n" + c.artist + "\n");
    }
}
