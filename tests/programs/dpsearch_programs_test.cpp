// The duplicate searches in the real main program: step 1, the search, the directory choice
// (the last composition repeated), start, "Ja"; the saved "dp_work.tmp" must hold the tree's
// known copies (or similar files) as its groups.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include <sys/stat.h>

#include "tests/programs/guiprocess.h"
#include "tests/support/testutil.h"

using vxprog::GuiProcess;
using vxtest::built_program;

namespace {

// Window positions (client coordinates of the main window) of the controls clicked.
constexpr int bk1_x = 392, bk1_y = 97;                      // "Doppelte Dateien finden"
constexpr int kopien_x = 694, kopien_y = 281;               // "... (Kopien gleicher Dateien)"
constexpr int aehnliche_x = 694, aehnliche_y = 97;          // "... (ähnlich Dateiinformationen)"
constexpr int repeat_x = 371, repeat_y = 566;               // "Zusammenstellung wiederholen"
constexpr int weiter_x = 920, weiter_y = 616;               // "Weiter"
constexpr int kopienstart_x = 738, kopienstart_y = 248;     // "Beginnen" of the copies page
constexpr int infostart_x = 738, infostart_y = 208;         // "Beginnen" of the information page

// The groups of a saved result: sets of file names (the folder left out).
std::set<std::set<std::string>> groups(const std::string &text)
{
    std::map<std::string, std::set<std::string>> byno;
    size_t at = text.find('\n');
    while (at != std::string::npos && at + 1 < text.size()) {
        const size_t end = text.find('\n', at + 1);
        const std::string line = text.substr(at + 1, end == std::string::npos ? end : end - at - 1);
        at = end;
        std::vector<std::string> cells;
        size_t s = 0, m;
        while ((m = line.find("\xC2\xA1", s)) != std::string::npos) {
            cells.push_back(line.substr(s, m - s));
            s = m + 2;
        }
        if (cells.size() < 4 || cells[0].empty()) continue;
        byno[cells[3]].insert(cells[0].substr(cells[0].rfind('/') + 1));
    }
    std::set<std::set<std::string>> out;
    for (auto &[n, g] : byno) out.insert(g);
    return out;
}

class SearchProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vxprog::have_gui_tools()) GTEST_SKIP() << "no Xvfb or xdotool";
        display_.emplace();
        ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
        ASSERT_EQ(mkdir(home.file(".Vendrolix").c_str(), 0755), 0);
        // The agreement was given; the last run chose the tree with its sub-directories.
        vxtest::write_file(home.file(".Vendrolix/Vendrolix.ini"),
                           "[KONFIG]\neulaok=1\n[VERZEICHNISAUTOMATIK]\nverz1=!" + tree.path() +
                               "/\n");
    }
    // Step 1, the function, the directory choice, start and "Ja"; then waits for the result.
    std::string runsearch(int fx, int fy, int sx, int sy)
    {
        GuiProcess p(built_program("Vendrolix"), home.path());
        const std::string m = p.wait_window("^Vendrolix - v");
        if (m.empty()) return "no main window";
        const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(700)); };
        settle();
        p.click(m, bk1_x, bk1_y);
        settle();
        p.click(m, fx, fy);
        settle();
        p.click(m, repeat_x, repeat_y);
        settle();
        p.click(m, weiter_x, weiter_y);
        settle();
        p.click(m, sx, sy);
        const std::string box = p.wait_window("^Bestätigung$");
        if (box.empty()) return "no confirmation";
        p.key(box, "Return");  // "Ja" is the default button
        const std::string result = home.file(".Vendrolix/dp_work.tmp");
        std::string text;
        for (int i = 0; i < 600 && text.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (vxtest::file_exists(result)) text = vxtest::read_file(result);
        }
        // The file is written in one piece; a second look must see the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (vxtest::file_exists(result)) text = vxtest::read_file(result);
        p.terminate();
        return text;
    }
    void add(const std::string &name, const std::string &content)
    {
        vxtest::write_file(tree.file(name), content);
    }

    vxtest::TempDir home, tree;

private:
    std::optional<vxprog::PrivateDisplay> display_;
};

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
    for (int s = 0; s < 6; ++s) add("single" + std::to_string(s) + ".mp3", std::string(3000, char('0' + s)));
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
    EXPECT_EQ(groups(text),
              (std::set<std::set<std::string>>{{"one.mp3", "three.mp3", "four.mp3"}}))
        << text;
}
