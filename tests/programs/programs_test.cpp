// The programs start: the image decoder answers a short command line with its error; the main
// program asks for the agreement on its first start, ends when it is declined, and shows its
// main window once it is given.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include "tests/programs/guiprogram.h"
#include "tests/support/testutil.h"

using vxtest::built_program;
using vxtest::run;
using namespace guiprogram;

TEST(ImgDecoderProgram, TooFewArgumentsIsAParameterError)
{
    auto r = run({built_program("vendroliximgdecoder")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "Exception: parametererror (count)\n");
    EXPECT_EQ(r.err, "");
}

namespace {

bool is_dir(const std::string &p)
{
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Positions of the agreement window's buttons (centres, client coordinates).
constexpr int agree_x = 258, agree_y = 406, decline_x = 459, decline_y = 406;

}  // namespace

// Each test of the main program runs it on a private X server of its own.
class MainProgram : public DisplayTest {};

TEST_F(MainProgram, DecliningTheAgreementEndsTheProgramAndWritesNothing)
{
    vxtest::TempDir home;
    GuiProcess p(built_program("Vendrolix"), home.path());
    std::string w = p.wait_window("^Lizenzabkommen$");
    ASSERT_FALSE(w.empty()) << "the agreement window did not appear";
    EXPECT_TRUE(p.wait_window("^Vendrolix - v", 5).empty()) << "no main window before it";
    p.click(w, decline_x, decline_y);
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_FALSE(vxtest::file_exists(home.file(".Vendrolix/Vendrolix.ini")));
}

TEST_F(MainProgram, AgreeingShowsTheMainWindowAndIsRemembered)
{
    vxtest::TempDir home;
    {
        GuiProcess p(built_program("Vendrolix"), home.path());
        std::string w = p.wait_window("^Lizenzabkommen$");
        ASSERT_FALSE(w.empty()) << "the agreement window did not appear";
        p.click(w, agree_x, agree_y);
        std::string m = p.wait_window("^Vendrolix - v");
        ASSERT_FALSE(m.empty()) << "the main window did not appear";
        auto geo = xdo({"getwindowgeometry", m});
        EXPECT_NE(geo.out.find("1000x"), std::string::npos) << geo.out;
        // The settings are loaded (and the start counted) while the main window is made.
        const std::string ini = home.file(".Vendrolix/Vendrolix.ini");
        EXPECT_TRUE(wait_until([&] {
            return vxtest::file_exists(ini) &&
                   vxtest::read_file(ini).find("UCOUNT=1") != std::string::npos;
        }));
        p.terminate();
    }
    const std::string ini = vxtest::read_file(home.file(".Vendrolix/Vendrolix.ini"));
    EXPECT_NE(ini.find("eulaok=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("UCOUNT=1"), std::string::npos) << ini;
    EXPECT_TRUE(is_dir(home.file(".Vendrolix/Konfigs")));
    EXPECT_TRUE(is_dir(home.file(".Vendrolix/Backup")));

    // The next start goes straight to the main window.
    GuiProcess again(built_program("Vendrolix"), home.path());
    EXPECT_FALSE(again.wait_window("^Vendrolix - v").empty())
        << "ended early: " << again.has_exited() << " exit code " << again.wait_exit() << "\n"
        << vxtest::read_file(home.file(".Vendrolix/Vendrolix.ini"));
    EXPECT_TRUE(again.wait_window("^Lizenzabkommen$", 3).empty());
    again.terminate();
}

TEST_F(MainProgram, UncreatableConfigurationDirectoryEndsWithTheDirectoryError)
{
    vxtest::TempDir home;
    // A file where the configuration directory belongs: it cannot be made.
    vxtest::write_file(home.file(".Vendrolix"), "in the way");
    GuiProcess p(built_program("Vendrolix"), home.path());
    bool saw_directory_error = false;
    for (int box = 0; box < 3 && !p.has_exited(); ++box) {
        std::string w = p.wait_window(".");
        if (w.empty()) break;
        auto name = xdo({"getwindowname", w});
        EXPECT_EQ(name.out.find("Lizenzabkommen"), std::string::npos) << "no agreement window";
        EXPECT_EQ(name.out.find("Vendrolix - v"), std::string::npos) << "no main window";
        p.key(w, "Return");
        ASSERT_TRUE(p.wait_gone(w)) << "the box stayed";
        saw_directory_error = true;
    }
    EXPECT_TRUE(saw_directory_error);
    EXPECT_EQ(p.wait_exit(), 1);
    EXPECT_EQ(vxtest::read_file(home.file(".Vendrolix")), "in the way");
    EXPECT_FALSE(vxtest::file_exists(home.file("Vendrolix.ini")));
}

// The settings command of the main window's "Konfiguration" menu opens the settings dialog.
TEST_F(MainProgram, TheConfigurationMenuOpensTheSettingsDialog)
{
    vxtest::TempDir home;
    ASSERT_EQ(mkdir(home.file(".Vendrolix").c_str(), 0755), 0);
    vxtest::write_file(home.file(".Vendrolix/Vendrolix.ini"), "[KONFIG]\neulaok=1\n");
    GuiProcess p(built_program("Vendrolix"), home.path());
    std::string m = p.wait_window("^Vendrolix - v");
    ASSERT_FALSE(m.empty()) << "the main window did not appear";
    EXPECT_TRUE(p.wait_window("^Einstellungen$", 5).empty());
    // The menu title, then its item "Decoder-/Encodereinstellungen" (client coordinates).
    ASSERT_TRUE(p.open_menu(m, 141, 13)) << "the menu did not open";
    p.click(m, 225, 129);
    EXPECT_FALSE(p.wait_window("^Einstellungen$").empty()) << "no settings dialog";
    p.terminate();
}
