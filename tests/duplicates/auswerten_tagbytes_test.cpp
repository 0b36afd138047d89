// "nur Tag" while its question is open: another program changes one byte of the selected file's
// title in place and puts the times back, on a file system whose status-change time is its
// modification time (as sshfs shows it), so that no attribute shows the change. The save
// compares the tag bytes it replaces with those of the selected file when the replacement began:
// it is refused and the other program's change stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duplicates/windows/auswerten_unit.h"
#include "tests/tags/tag_bytes_changes.h"
#include "tests/tags/tags_fixtures.h"

namespace {

using vxtest::read_file;
using vxtest::TempDir;

TEST(AuswertenTagBytes, OnlyTagsRefusesAChangeMadeWhileItsQuestionIsOpen)
{
    TempDir made;
    // The other file holds no tag content (the flac encoder's comment block with only its vendor
    // string), so "nur Tag" asks whether the selected file's tags may go.
    const std::string wav = made.file("ohne.wav"), untagged = made.file("ohne.flac");
    tagtest::make_wav(wav, 0.5);
    tagtest::run_ok({"flac", "-s", "-f", "-o", untagged, wav});
    const std::string otherbytes = read_file(untagged);

    for (const tagtest::TaggedKind &k : tagtest::tagged_kinds()) {
        const std::string bytes = tagtest::tagged_bytes(made, k);
        for (const char *where : {"id3v2", "id3v1", "flac"}) {
            if ((std::string(where) == "flac") != k.flac) continue;
            if (std::string(where) == "id3v1" && !k.v1) continue;
            SCOPED_TRACE(std::string(k.what) + ", change in " + where);
            TempDir d;
            const std::string selected = d.file(std::string("lied.") + k.ext);
            const std::string other = d.file("ohne.flac");
            vxtest::write_file(selected, bytes);
            vxtest::write_file(other, otherbytes);

            tagtest::CtimeAsMtime sshfslike;
            std::vector<std::string> asked, said;
            const bool ok = auswertung::replacefile(
                selected, other, 3, true,
                [&](bool, const std::string &text) { said.push_back(text); },
                [&](const std::string &text) {
                    asked.push_back(text);
                    tagtest::change_title_byte(selected, where);
                    return true;
                });
            EXPECT_FALSE(ok) << "the save went through";
            EXPECT_EQ(asked.size(), 1u);
            EXPECT_TRUE(tagtest::title_byte_changed(selected, where))
                << "the other program's change is lost: "
                << tagtest::title_by_mutagen(selected, where);
            EXPECT_TRUE(read_file(other) == otherbytes) << "the other file changed";
            EXPECT_EQ(tagtest::folder_entries(d.path()).size(), 2u) << "something was left";
            EXPECT_FALSE(said.empty()) << "no reason given";
        }
    }
}

}  // namespace
