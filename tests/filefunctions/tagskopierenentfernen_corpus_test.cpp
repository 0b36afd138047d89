// Copying and removing tags over richly tagged files that other programs made: the function
// writes both tags through the tag layer, which keeps every frame, comment and picture the
// function did not change.
#include <gtest/gtest.h>

#include "filefunctions/engine/tagskopierenentfernen_core.h"
#include "tests/filefunctions/ff_fixtures.h"
#include "tests/tags/tags_corpus.h"

TEST(TagCopyCorpus, DeletingOneFieldKeepsTheRest)
{
    vxtest::TempDir d;
    const std::vector<tagtest::CorpusFile> corpus = tagtest::make_tag_corpus(d);
    std::vector<std::string> paths, id3v1, audio;
    std::vector<std::vector<std::string>> views;
    for (const tagtest::CorpusFile &f : corpus) {
        paths.push_back(f.path);
        views.push_back(tagtest::outside_view(f, f.flac ? "ALBUM" : "TALB"));
        id3v1.push_back(tagtest::corpus_id3v1(f));
        audio.push_back(tagtest::corpus_audio(f));
    }
    // The single-field operation "delete" on the album (list item 3) of both tags.
    RTagCopyOptions o;
    o.singlefield = true;
    o.source = 3;
    o.operation = ffop_delete;
    o.unicode = false;
    ASSERT_EQ(checktagcopyoptions(o), "");
    fftest::RecordingHooks rec;
    processtags(*fftest::filelist(paths), o, rec.hooks());
    // (The function also tries the simple tag of the FLAC file, which has none, and logs
    // that; only the MP3 files must pass without a message.)
    for (const auto &[path, text] : rec.log) EXPECT_EQ(path, corpus[2].path) << text;

    for (size_t i = 0; i < corpus.size(); ++i) {
        const tagtest::CorpusFile &f = corpus[i];
        SCOPED_TRACE(f.name);
        // Everything but the album reads as before.
        EXPECT_EQ(tagtest::outside_view(f, f.flac ? "ALBUM" : "TALB"), views[i]);
        if (f.flac) {
            EXPECT_TRUE(tagtest::corpus_audio(f) == audio[i]);
            tagtest::expect_flac_valid(f.path);
        } else {
            // The ID3v1 block differs only in its album, which is now empty.
            std::string v1 = id3v1[i];
            v1.replace(63, 30, std::string(30, '\0'));
            EXPECT_TRUE(tagtest::corpus_id3v1(f) == v1);
            const std::string a = tagtest::corpus_audio(f);
            EXPECT_TRUE(a.substr(0, a.size() - 128) == audio[i].substr(0, audio[i].size() - 128))
                << "the audio is unchanged";
        }
    }
}

namespace {

// What other readers see of a file's tags: metaflac and mutagen for FLAC; mutagen's ID3v2
// frames and the ID3v1 block's fields otherwise.
std::string tagsview(const std::string &path, bool flac)
{
    std::string out;
    if (flac) {
        for (const std::string &line : tagtest::outside_view({"", path, true})) out += line + "\n";
        return out;
    }
    for (const auto &[frame, text] : fftest::read_v2(path)) out += frame + "=" + text + "\n";
    fftest::RTags v1;
    if (fftest::read_v1(path, v1))
        out += "v1:" + v1.title + "|" + v1.artist + "|" + v1.album + "|" + v1.year + "|" +
               v1.comment + "|" + v1.track + "\n";
    return out;
}

}  // namespace

TEST(TagCopyCorpus, ARemovalAfterACopyRunsOnlyWhenTheCopyWasWritten)
{
    using namespace DI_funktion_tagskopierenentfernen_Unit;
    vxtest::TempDir d;
    const std::vector<tagtest::CorpusFile> corpus = tagtest::make_tag_corpus(d);
    // An ID3v2 tag the reader takes only in part, with an ID3v1 block beside it.
    const std::string partly = d.file("partly.mp3");
    tagtest::make_partly_read_mp3(partly);
    fftest::append_v1(partly, fftest::RTags{"A", "T", "L"});
    // An ID3v1 block without title, artist and album.
    const std::string novalues = d.file("novalues.mp3");
    fftest::make_mp3(novalues, fftest::RTags{"A", "T"}, fftest::RTags{"", "", "", "3"});
    // No ID3v1 block at all.
    const std::string nov1 = d.file("nov1.mp3");
    fftest::make_mp3(nov1, fftest::RTags{"A", "T"});
    // AIFF carries the ID3v1 block only: no extended tag to copy it into.
    const std::string aiff = d.file("t.aiff");
    tagtest::make_tone(aiff, 0.2, {});
    fftest::append_v1(aiff, fftest::RTags{"A", "T", "L"});

    RTagCopyOptions v1tov2;
    v1tov2.copy1to2 = v1tov2.kill1 = true;
    RTagCopyOptions v2tov1;
    v2tov1.copy2to1 = v2tov1.kill2 = true;
    struct Case {
        std::string path;
        bool flac;
        const RTagCopyOptions &o;
        std::string notremoved, why;  // the log line's start and reason; empty: no log at all
    };
    const std::vector<Case> cases = {
        // A FLAC file carries no ID3v1 tag: its comments and pictures must stay.
        {corpus[2].path, true, v2tov1, rsnotremovedtag2.str(), rscopynotsaved.str()},
        {partly, false, v2tov1, rsnotremovedtag2.str(), ""},
        {novalues, false, v1tov2, rsnotremovedtag1.str(), rsnothingtocopy.str()},
        {nov1, false, v1tov2, "", ""},
        {aiff, false, v1tov2, rsnotremovedtag1.str(), rscopynotsaved.str()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const std::string sha = tagtest::sha256(c.path);
        const std::string view = tagsview(c.path, c.flac);
        fftest::RecordingHooks rec;
        processtags(*fftest::filelist({c.path}), c.o, rec.hooks());
        EXPECT_EQ(tagtest::sha256(c.path), sha) << "the file is unchanged";
        EXPECT_EQ(tagsview(c.path, c.flac), view);
        if (c.notremoved.empty()) {
            EXPECT_TRUE(rec.log.empty()) << "no tag there: nothing kept, nothing to tell";
            continue;
        }
        ASSERT_FALSE(rec.log.empty());
        const auto &[path, text] = rec.log.back();
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(text.rfind(c.notremoved + "\r(", 0), 0u) << text;
        if (!c.why.empty()) {
            EXPECT_EQ(text, c.notremoved + "\r(" + c.why + ")");
        }
    }

    // A copy that was written is followed by the removal.
    const tagtest::CorpusFile &mp3 = corpus[1];
    fftest::RecordingHooks rec;
    processtags(*fftest::filelist({mp3.path}), v2tov1, rec.hooks());
    EXPECT_TRUE(rec.log.empty());
    EXPECT_TRUE(fftest::read_v2(mp3.path).empty());
    fftest::RTags v1;
    ASSERT_TRUE(fftest::read_v1(mp3.path, v1));
    EXPECT_EQ(v1.title, tagtest::kCorpusTitle);
}
