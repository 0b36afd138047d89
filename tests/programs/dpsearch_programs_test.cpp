// The duplicate searches in the real main program: step 1, the search, the directory choice
// (the last composition repeated), start, "Ja"; the saved "dp_work.tmp" must hold the tree's
// known copies (or similar files) as its groups.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <sys/stat.h>

#include "tests/programs/dpsearch_program_fixture.h"
#include "tests/support/testutil.h"

namespace {

// Window positions (client coordinates of the main window) of this file's searches.
constexpr int kopien_x = 694, kopien_y = 281;            // "... (Kopien gleicher Dateien)"
constexpr int aehnliche_x = 694, aehnliche_y = 97;       // "... (ähnlich Dateiinformationen)"
constexpr int kopienstart_x = 738, kopienstart_y = 248;  // "Beginnen" of the copies page
constexpr int infostart_x = 738, infostart_y = 208;      // "Beginnen" of the information page

}  // namespace

TEST_F(SearchProgram, CopiesOfTheTreeAreTheGroups)
{
    ASSERT_EQ(mkdir(tree.file("sub").c_str(), 0755), 0);
    std::set<std::set<std::string>> expected;
    // Eight groups of two to four copies; sizes of different groups collide often.
    for (int g = 0; g < 8; ++g) {
        std::set<std::string> names;
        const std::string content(size_t(3000 + 100 * (g % 3)), char('a' + g));
        for (int k = 0; k < 2 + g % 3; ++k) {
            const std::string name = "g" + std::to_string(g) + "_" + std::to_string(k) + ".mp3";
            add(k % 2 ? "sub/" + name : name, content);
            names.insert(name);
        }
        expected.insert(names);
    }
    // Single files of the same sizes with other content.
    for (int s = 0; s < 6; ++s)
        add("single" + std::to_string(s) + ".mp3", std::string(3000, char('0' + s)));
    const std::string text = runsearch(kopien_x, kopien_y, kopienstart_x, kopienstart_y);
    ASSERT_EQ(text.rfind("#DOPPELT", 0), 0u) << text;
    EXPECT_EQ(groups(text), expected) << text;
}

TEST_F(SearchProgram, FileInformationFindsFilesWithTheSameTags)
{
    if (!vxtest::have_program("mid3v2") || !vxtest::have_program("ffmpeg"))
        GTEST_SKIP() << "no mutagen or ffmpeg";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"one.mp3", "Blue Lagoon Band|Summer Evening"},
        {"two.mp3", "Green Hills|Winter Morning"},
        {"three.mp3", "Blue Lagoon Band|Summer Evening"},
        {"four.mp3", "Blue Lagoon Band|Summer Evenings"},
        {"five.mp3", "Green Hills|Autumn Rain"},
    };
    for (const auto &[name, tags] : files) {
        const std::string path = tree.file(name);
        auto r = vxtest::run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                              "sine=frequency=330:duration=0.5", "-c:a", "libmp3lame", path});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string artist = tags.substr(0, tags.find('|'));
        const std::string title = tags.substr(tags.find('|') + 1);
        ASSERT_EQ(vxtest::run({"mid3v2", "-a", artist, "-t", title, path}).exit_code, 0);
    }
    const std::string text = runsearch(aehnliche_x, aehnliche_y, infostart_x, infostart_y);
    ASSERT_EQ(text.rfind("#DOPPELT", 0), 0u) << text;
    EXPECT_EQ(groups(text), (std::set<std::set<std::string>>{{"one.mp3", "three.mp3", "four.mp3"}}))
        << text;
}
