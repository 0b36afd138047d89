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
