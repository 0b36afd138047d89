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
constexpr int manual_x = 374, manual_y = 425;        // "Man. Auswahl fortsetzen"
// Client coordinates of the evaluation window.
constexpr int next_x = 568, next_y = 514;      // "Nächstes"
constexpr int cancel_x = 728, cancel_y = 514;  // "Abbrechen"

bool present(const std::string &p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Writes "dp_work.tmp" of groups of files (each file's size as the search wrote it).
struct File {
    std::string name;
    int group;
    int size;
};
void saveresult(const std::string &home, const vxtest::TempDir &music,
                const std::vector<File> &files)
{
    std::string table = "#DOPPELT\n";
    for (const File &f : files) {
        vxtest::write_file(music.file(f.name), std::string(size_t(f.size), 'x'));
        table += music.file(f.name) + "\xC2\xA1\xC2\xA1" + std::to_string(f.size) + "\xC2\xA1" +
                 std::to_string(f.group) + "\xC2\xA1" + "9999\xC2\xA1\xC2\xA1\n";
    }
    vxtest::write_file(home + "/.Vendrolix/dp_work.tmp", table);
}

// Clicks the first file of the evaluation window until the caption shows the file (the group
// may still be loading at the first click); true when it did.
bool showsfile(GuiProcess &p, const std::string &window, const std::string &pattern)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        p.click(window, 200, 18);
        if (!p.wait_window(pattern, 10).empty()) return true;
    }
    return false;
}

// Asks the main window to close as the window manager does, which saves the settings at the
// end; asked again while the window stays (a request that comes before the window can take it
// is lost). True when the program has ended.
bool quit(GuiProcess &p, const std::string &mainwindow)
{
    vxtest::wait_until(
        [&] {
            if (p.has_exited()) return true;
            p.request_close(mainwindow);
            return p.wait_window("^Vendrolix - v", 5).empty();
        },
        std::chrono::milliseconds(200));
    // Ended by itself (a leak report of a sanitizer build may change the exit code).
    return p.wait_exit() != -2;
}

class EvaluationProgram : public guiprogram::DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        if (setupstopped()) return;
        ASSERT_EQ(mkdir(home.file(".Vendrolix").c_str(), 0755), 0);
        vxtest::write_file(home.file(".Vendrolix/Vendrolix.ini"), "[KONFIG]\neulaok=1\n");
    }
    vxtest::TempDir home, music;
};

}  // namespace

TEST_F(EvaluationProgram, AutomaticChoiceThenDeleteLeavesEveryGroupItsKeptFile)
{
    // Three groups; the largest file of each is kept.
    saveresult(home.path(), music,
               {{"a1.mp3", 1, 300},
                {"a2.mp3", 1, 500},
                {"a3.mp3", 1, 400},
                {"b1.mp3", 2, 900},
                {"b2.mp3", 2, 100},
                {"c1.mp3", 3, 50},
                {"c2.mp3", 3, 70}});
    const std::vector<std::string> kept = {"a2.mp3", "b1.mp3", "c2.mp3"};
    const std::vector<std::string> listed = {"a1.mp3", "a3.mp3", "b2.mp3", "c1.mp3"};
    const std::string list = home.file(".Vendrolix/dp_autowahl_log.txt");

    GuiProcess p(built_program("Vendrolix"), home.path());
    const std::string m = p.wait_window("^Vendrolix - v");
    ASSERT_FALSE(m.empty()) << "no main window";
    ASSERT_TRUE(p.click_control(m, autostart_x, autostart_y)) << "no step 5";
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
    // The list was handed to the desktop's handler (the test's recording stand-in).
    ASSERT_TRUE(vxtest::wait_until([&] { return !p.opened().empty(); }));
    EXPECT_NE(p.opened()[0].find("dp_autowahl_log.txt"), std::string::npos) << p.opened()[0];

    // The box has gone: the main window takes the next click.
    ASSERT_TRUE(vxtest::wait_until([&] { return p.wait_window("^Information$", 1).empty(); }));
    ASSERT_TRUE(p.click_control(m, delete_x, delete_y));
    const std::string question = p.wait_window("^Bestätigung$");
    ASSERT_FALSE(question.empty()) << "no question before deleting";
    p.key(question, "Return");  // "Ja" is the default button
    EXPECT_TRUE(vxtest::wait_until([&] { return !present(list); }))
        << "the list goes once it has been worked through";
    for (const std::string &name : listed) EXPECT_FALSE(present(music.file(name))) << name;
    for (const std::string &name : kept) EXPECT_TRUE(present(music.file(name))) << name;
    EXPECT_TRUE(present(home.file(".Vendrolix/dp_work.tmp")));
    p.terminate();
}

// The manual evaluation continues at the group reached, also after the program was ended.
TEST_F(EvaluationProgram, ManualEvaluationResumesAtTheGroupReachedAfterARestart)
{
    saveresult(home.path(), music,
               {{"one_a.mp3", 1, 10},
                {"one_b.mp3", 1, 10},
                {"two_a.mp3", 2, 10},
                {"two_b.mp3", 2, 10},
                {"three_a.mp3", 3, 10},
                {"three_b.mp3", 3, 10}});
    vxtest::write_file(home.file(".Vendrolix/Vendrolix.ini"),
                       "[KONFIG]\neulaok=1\n[MANUELLEAUSWAHL]\ndpabfragepos=2\n");
    {
        GuiProcess p(built_program("Vendrolix"), home.path());
        const std::string m = p.wait_window("^Vendrolix - v");
        ASSERT_FALSE(m.empty()) << "no main window";
        ASSERT_TRUE(p.click_control(m, manual_x, manual_y)) << "no step 5";
        const std::string w = p.wait_window("^Doppelte Dateien gefunden$");
        ASSERT_FALSE(w.empty()) << "no evaluation window";
        // A click on the first file puts its path into the caption; once it does, the window
        // has its group and takes the next click.
        ASSERT_TRUE(showsfile(p, w, "two_a[.]mp3")) << "the window did not open at group 2";
        ASSERT_TRUE(p.click_control(w, next_x, next_y));
        ASSERT_TRUE(showsfile(p, w, "three_a[.]mp3")) << "no step to group 3";
        ASSERT_TRUE(p.click_control(w, cancel_x, cancel_y));
        EXPECT_TRUE(vxtest::wait_until(
            [&] { return p.wait_window("^Doppelte Dateien gefunden", 1).empty(); }));
        EXPECT_TRUE(quit(p, m));
    }
    const std::string ini = vxtest::read_file(home.file(".Vendrolix/Vendrolix.ini"));
    EXPECT_NE(ini.find("dpabfragepos=3"), std::string::npos) << ini;

    GuiProcess again(built_program("Vendrolix"), home.path());
    const std::string m = again.wait_window("^Vendrolix - v");
    ASSERT_FALSE(m.empty()) << "no main window";
    ASSERT_TRUE(again.click_control(m, manual_x, manual_y)) << "no step 5";
    const std::string w = again.wait_window("^Doppelte Dateien gefunden$");
    ASSERT_FALSE(w.empty()) << "no evaluation window";
    EXPECT_TRUE(showsfile(again, w, "three_a[.]mp3")) << "not resumed at group 3";
    again.terminate();
}
