// One save of both tags of a file: refused as a whole, written in one replacement.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tags/tag_save_unit.h"
#include "tests/tags/tags_corpus.h"

using vx::tags::TagSaveState;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

// Reads both tags of a file, changes the title in each and saves them as one.
vx::tags::RTagSaveResult save_new_title(const std::string &path, TSimpleTag &simple,
                                        TAdvancedTag &advanced, const std::string &title)
{
    simple.readfromfile(path);
    advanced.readfromfile(path, 1);
    simple.tags.title = title;
    advanced.settitle(title);
    return vx::tags::savetags(path, &simple, &advanced, nullptr, true);
}

}  // namespace

// When the extended tag is refused (a tag not read whole, more than a tag is written with, a
// format that takes no ID3v2, a read-only file), the simple tag is not written either: the file
// stays byte for byte as it was, no temporary file is left, and each tag's error says why.
TEST(TagSave, ARefusedSaveChangesNothing)
{
    TempDir d;
    for (const tagtest::RefusedFile &f : tagtest::make_refused_corpus(d)) {
        SCOPED_TRACE(f.name);
        const std::string before = read_file(f.path);
        const std::vector<std::string> entries = tagtest::folder_entries(d.path());
        TSimpleTag simple;
        TAdvancedTag advanced;
        const vx::tags::RTagSaveResult r = save_new_title(f.path, simple, advanced, "Neu");
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(read_file(f.path) == before) << "the file changed";
        EXPECT_EQ(tagtest::folder_entries(d.path()), entries) << "a temporary file was left";
        EXPECT_EQ(r.advanced, TagSaveState::refused);
        EXPECT_NE(advanced.getlasterror().find(f.reason), std::string::npos)
            << advanced.getlasterror();
        if (f.simplerefused) {
            EXPECT_EQ(r.simple, TagSaveState::refused) << simple.lasterror;
        } else {
            EXPECT_EQ(r.simple, TagSaveState::heldback);
            EXPECT_EQ(simple.lasterror,
                      "not written: the extended tag of this file could not be "
                      "saved, and the file stays as it was");
        }
    }
}

// Both tags written: the new ID3v2 tag, the audio and the ID3v1 block, which replaces an old
// block or 128 zero bytes at the end and is appended otherwise; all names of a hard-linked file
// show it. A FLAC gets its comments, and the simple tag's error says that FLAC has no ID3v1.
TEST(TagSave, BothTagsInOneReplacement)
{
    TempDir d;
    const std::string plain = d.file("plain.mp3");
    tagtest::make_mp3_cbr(plain, 0.5);
    const std::string audio = tagtest::after_id3v2(read_file(plain));
    struct Case {
        const char *what;
        std::string end;  // bytes after the audio
        bool replaced;    // the block takes the place of these bytes
    } cases[] = {
        {"no block", "", false},
        {"old block", "TAG" + std::string(122, 'o') + std::string(3, '\0'), true},
        {"zero bytes", std::string(128, '\0'), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = d.file("song.mp3"), other = d.file("other name.mp3");
        write_file(p, audio + c.end);
        ASSERT_EQ(link(p.c_str(), other.c_str()), 0);
        TSimpleTag simple;
        TAdvancedTag advanced;
        const vx::tags::RTagSaveResult r = save_new_title(p, simple, advanced, "Neu");
        EXPECT_TRUE(r.ok()) << simple.lasterror << " / " << advanced.getlasterror();
        EXPECT_EQ(r.simple, TagSaveState::written);
        EXPECT_EQ(r.advanced, TagSaveState::written);
        const std::string after = read_file(p);
        EXPECT_TRUE(read_file(other) == after) << "the other name shows the same content";
        const std::string body = tagtest::after_id3v2(after);
        ASSERT_EQ(body.size(), audio.size() + (c.replaced ? c.end.size() : c.end.size() + 128));
        EXPECT_TRUE(body.substr(0, audio.size()) == audio) << "the audio is unchanged";
        EXPECT_EQ(body.substr(body.size() - 128, 6), "TAGNeu");
        EXPECT_EQ(tagtest::python(R"(
import sys
from mutagen.id3 import ID3
print(ID3(sys.argv[1], load_v1=False)['TIT2'].text[0])
)",
                                  {p}),
                  "Neu\n");
        EXPECT_EQ(tagtest::folder_entries(d.path()),
                  (std::vector<std::string>{"other name.mp3", "plain.mp3", "song.mp3"}));
        unlink(p.c_str());
        unlink(other.c_str());
    }

    const std::string flac = d.file("song.flac");
    tagtest::make_flac(flac, 0.5);
    TSimpleTag simple;
    TAdvancedTag advanced;
    const vx::tags::RTagSaveResult r = save_new_title(flac, simple, advanced, "Neu");
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.simple, TagSaveState::notcarried);
    EXPECT_EQ(simple.lasterror, "the format of this file carries no ID3v1 tag: " + flac);
    EXPECT_EQ(r.advanced, TagSaveState::written) << advanced.getlasterror();
    EXPECT_NE(tagtest::run_ok({"metaflac", "--export-tags-to=-", flac}).find("TITLE=Neu"),
              std::string::npos);
    tagtest::expect_flac_valid(flac);
}
