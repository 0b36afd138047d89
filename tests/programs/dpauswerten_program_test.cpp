// The evaluation step in the real main program: with a saved search result in the
// configuration folder the program opens step 5; the automatic choice writes the list, the
// deletion removes the listed files, and every group still holds the file it kept.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "tests/programs/guiprogram.h"
#include "tests/support/testutil.h"

using guiprogram::GuiProcess;
using vxtest::built_program;

namespace {

// Client coordinates of the main window: the buttons of step 5.
constexpr int autostart_x = 374, autostart_y = 193;  // "Autom. Auswahl starten"
constexpr int delete_x = 374, delete_y = 313;        // "Duplikate löschen"

bool present(const std::string &p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

class EvaluationProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!guiprogram::have_gui_tools()) GTEST_SKIP() << "no Xvfb or xdotool";
        display_.emplace();
        ASSERT_TRUE(display_->ok()) << "Xvfb did not start";
        ASSERT_EQ(mkdir(home.file(".Vendrolix").c_str(), 0755), 0);
        vxtest::write_file(home.file(".Vendrolix/Vendrolix.ini"), "[KONFIG]\neulaok=1\n");
    }
    vxtest::TempDir home, music;

private:
    std::optional<guiprogram::PrivateDisplay> display_;
};

}  // namespace

TEST_F(EvaluationProgram, AutomaticChoiceThenDeleteLeavesEveryGroupItsKeptFile)
{
    // Three groups; the largest file of each is kept (sizes as the search wrote them).
    struct File {
        std::string name;
        int group;
        int size;
    };
    const std::vector<File> files = {{"a1.mp3", 1, 300}, {"a2.mp3", 1, 500}, {"a3.mp3", 1, 400},
                                     {"b1.mp3", 2, 900}, {"b2.mp3", 2, 100}, {"c1.mp3", 3, 50},
                                     {"c2.mp3", 3, 70}};
    std::string table = "#DOPPELT\n";
    for (const File &f : files) {
        vxtest::write_file(music.file(f.name), std::string(size_t(f.size), 'x'));
        table += music.file(f.name) + "\xC2\xA1\xC2\xA1" + std::to_string(f.size) + "\xC2\xA1" +
                 std::to_string(f.group) + "\xC2\xA1" + "9999\xC2\xA1\xC2\xA1\n";
    }
    vxtest::write_file(home.file(".Vendrolix/dp_work.tmp"), table);
    const std::vector<std::string> kept = {"a2.mp3", "b1.mp3", "c2.mp3"};
    const std::vector<std::string> listed = {"a1.mp3", "a3.mp3", "b2.mp3", "c1.mp3"};
    const std::string list = home.file(".Vendrolix/dp_autowahl_log.txt");

    GuiProcess p(built_program("Vendrolix"), home.path());
    const std::string m = p.wait_window("^Vendrolix - v");
    ASSERT_FALSE(m.empty()) << "no main window";
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    p.click(m, autostart_x, autostart_y);
    const std::string done = p.wait_window("^Information$");
    ASSERT_FALSE(done.empty()) << "no end of the automatic choice";
    p.key(done, "Return");
    ASSERT_TRUE(present(list));
    const std::string text = vxtest::read_file(list);
    for (const std::string &name : listed)
        EXPECT_NE(text.find("\n" + music.file(name) + "\n"), std::string::npos) << name << text;
    for (const std::string &name : kept)
        EXPECT_NE(text.find("# Behaltene Datei: " + music.file(name) + "\n"), std::string::npos)
            << name << text;

    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    p.click(m, delete_x, delete_y);
    const std::string question = p.wait_window("^Bestätigung$");
    ASSERT_FALSE(question.empty()) << "no question before deleting";
    p.key(question, "Return");  // "Ja" is the default button
    for (int i = 0; i < 300 && present(list); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(present(list)) << "the list goes once it has been worked through";
    for (const std::string &name : listed) EXPECT_FALSE(present(music.file(name))) << name;
    for (const std::string &name : kept) EXPECT_TRUE(present(music.file(name))) << name;
    EXPECT_TRUE(present(home.file(".Vendrolix/dp_work.tmp")));
    p.terminate();
}
