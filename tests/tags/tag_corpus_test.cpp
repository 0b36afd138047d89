// Saves over richly tagged files that other programs made: a changed title leaves every other
// frame, comment, picture, ID3v1 byte and audio byte as other readers saw it before; a changed
// multi-value field comes out as separate values; the program's rating frames appear only when
// the rating changes and leave other owners' frames alone.
#include <gtest/gtest.h>

#include "tags/tag_advanced_unit.h"
#include "tags/tag_simple_unit.h"
#include "tests/tags/tags_corpus.h"

using tagtest::CorpusFile;
using vxtest::read_file;
using vxtest::TempDir;

namespace {

struct Read {
    TSimpleTag simple;
    TAdvancedTag advanced;
};

void read_both(const CorpusFile &f, Read &r)
{
    ASSERT_TRUE(r.simple.readfromfile(f.path)) << r.simple.lasterror;
    ASSERT_TRUE(r.advanced.readfromfile(f.path, 1)) << r.advanced.getlasterror();
    ASSERT_FALSE(r.advanced.gettagincomplete()) << r.advanced.datahandler->incompletereason;
}

void write_both(const CorpusFile &f, Read &r, bool unicode)
{
    if (!f.flac) {
        ASSERT_TRUE(r.simple.writetofile(f.path)) << r.simple.lasterror;
    }
    ASSERT_TRUE(r.advanced.writetofile(f.path, nullptr, unicode)) << r.advanced.getlasterror();
}

// The values of a field as mutagen reads them, one per line.
std::string mutagen_values(const CorpusFile &f, const std::string &key)
{
    if (f.flac)
        return tagtest::python(
            "import sys\nfrom mutagen.flac import FLAC\n"
            "for v in FLAC(sys.argv[1]).tags.get(sys.argv[2], []): print(v)\n",
            {f.path, key});
    return tagtest::python(
        "import sys\nfrom mutagen.id3 import ID3\n"
        "for v in ID3(sys.argv[1]).getall(sys.argv[2])[0].text: print(v)\n",
        {f.path, key});
}

std::string lines_with(const std::vector<std::string> &view, const std::string &prefix)
{
    std::string out;
    for (const std::string &l : view)
        if (l.rfind(prefix, 0) == 0) out += l + "\n";
    return out;
}

}  // namespace

TEST(TagCorpus, ASaveKeepsWhatWasNotChanged)
{
    for (const bool unicode : {false, true}) {
        TempDir d;
        for (const CorpusFile &f : tagtest::make_tag_corpus(d)) {
            SCOPED_TRACE(f.name + (unicode ? " unicode" : " latin-1"));
            const std::string titlekey = f.flac ? "TITLE" : "TIT2";
            const auto before = tagtest::outside_view(f);
            const auto without_title = tagtest::outside_view(f, titlekey);
            const std::string id3v1 = tagtest::corpus_id3v1(f), audio = tagtest::corpus_audio(f);
            ASSERT_NE(lines_with(before, titlekey), "");

            // The title alone.
            Read r;
            read_both(f, r);
            EXPECT_EQ(r.advanced.gettitle(), tagtest::kCorpusTitle);
            EXPECT_EQ(r.advanced.getartist(), tagtest::kCorpusArtist);
            EXPECT_EQ(r.advanced.getgenre(), tagtest::kCorpusGenre);
            const RAdvancedTags fields = r.advanced.gettags();
            r.advanced.settitle("New title \xC3\xA4");
            write_both(f, r, unicode);

            EXPECT_EQ(tagtest::outside_view(f, titlekey), without_title);
            EXPECT_EQ(mutagen_values(f, titlekey), "New title \xC3\xA4\n");
            EXPECT_TRUE(tagtest::corpus_id3v1(f) == id3v1) << "the ID3v1 block is unchanged";
            EXPECT_TRUE(tagtest::corpus_audio(f) == audio) << "the audio is unchanged";
            if (f.flac) {
                tagtest::expect_flac_valid(f.path);
            } else {
                // An ID3v2.3 tag whose texts are all in encodings 2.3 has (ISO-8859-1, UTF-16).
                EXPECT_EQ(tagtest::python(
                              "import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
                              "print(t.version, sorted({int(f.encoding) for f in t.values() "
                              "if hasattr(f, 'encoding')} - {0, 1}))\n",
                              {f.path}),
                          "(2, 3, 0) []\n");
            }

            // The layer reads back what it read before, apart from the title.
            Read again;
            read_both(f, again);
            RAdvancedTags want = fields;
            want.title = "New title \xC3\xA4";
            const RAdvancedTags got = again.advanced.gettags();
            for (int i = 0; i < kTextFieldCount; ++i)
                EXPECT_EQ(*tagfield(got, RTagField(i)), *tagfield(want, RTagField(i))) << i;
            EXPECT_EQ(got.rating, want.rating);
            EXPECT_EQ(got.groups, want.groups);

            // A changed multi-value field comes out as separate values; "/" inside a value
            // stays.
            again.advanced.setartist("Artist A; AC/DC");
            again.advanced.setgenre("Jazz;  Pop ");
            write_both(f, again, unicode);
            EXPECT_EQ(mutagen_values(f, f.flac ? "ARTIST" : "TPE1"), "Artist A\nAC/DC\n");
            EXPECT_EQ(mutagen_values(f, f.flac ? "GENRE" : "TCON"), "Jazz\nPop\n");
            const auto edited = tagtest::outside_view(f);
            for (const char *kept : {"TALB", "TXXX:MOOD", "COMM:", "APIC:", "POPM:", "PCNT", "WOAR",
                                     "WXXX", "USLT", "ORGANIZATION", "NAME", "picture"})
                EXPECT_EQ(lines_with(edited, kept), lines_with(before, kept)) << kept;
            EXPECT_TRUE(tagtest::corpus_audio(f) == audio);
        }
    }
}

TEST(TagCorpus, OwnRatingFramesOnlyWhenTheRatingChanges)
{
    TempDir d;
    for (const CorpusFile &f : tagtest::make_tag_corpus(d)) {
        if (f.flac) continue;
        SCOPED_TRACE(f.name);
        const auto before = tagtest::outside_view(f);
        Read r;
        read_both(f, r);
        EXPECT_EQ(r.advanced.getrating(), 4) << "from the program's own popularimeter";
        EXPECT_EQ(r.advanced.getgroups(), "");
        r.advanced.setrating(2);
        r.advanced.setgroups("Party/Auto");
        write_both(f, r, false);
        const auto after = tagtest::outside_view(f);
        // The program's own popularimeter takes the new rating and keeps its counter; the other
        // owner's and the play counter stay as they were.
        EXPECT_EQ(lines_with(after, "POPM:Windows Media Player 9 Series"),
                  "POPM:Windows Media Player 9 Series\temail='Windows Media Player 9 "
                  "Series'\trating=64\tcount=7\n");
        EXPECT_EQ(lines_with(after, "POPM:rater"), lines_with(before, "POPM:rater"));
        EXPECT_EQ(lines_with(after, "PCNT"), lines_with(before, "PCNT"));
        EXPECT_NE(lines_with(after, "PRIV"), "");
        Read again;
        read_both(f, again);
        EXPECT_EQ(again.advanced.getrating(), 2);
        EXPECT_EQ(again.advanced.getgroups(), "Party/Auto");

        // Rating off: the program's own frames go, the other owner's stay.
        again.advanced.setrating(0);
        again.advanced.setgroups("");
        write_both(f, again, false);
        const auto off = tagtest::outside_view(f);
        EXPECT_EQ(lines_with(off, "POPM:Windows"), "");
        EXPECT_EQ(lines_with(off, "PRIV"), "");
        EXPECT_EQ(lines_with(off, "POPM:rater"), lines_with(before, "POPM:rater"));
        EXPECT_EQ(lines_with(off, "PCNT"), lines_with(before, "PCNT"));
    }
}
