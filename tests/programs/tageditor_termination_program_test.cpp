// Both programs as real processes under a file-size limit: the standalone tag editor's OK on an
// edit that makes the file larger than the limit allows is refused with a box (the program is not
// ended by the limit), and a termination signal then, with the box open or closed and the edit
// unsaved, ends it with that signal's status and changes nothing; the main program goes on when
// its settings cannot be written at the start, and a signal ends it with its status, leaving no
// temporary file.
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>

#include <sys/wait.h>

#include "tests/programs/guiprogram.h"
#include "tests/support/folders.h"
#include "tests/support/testutil.h"

using namespace guiprogram;
using vxtest::built_program;
using vxtest::names_in;

namespace {

// Centres of the editor's controls (client coordinates of its layout).
constexpr int ok_x = 616, buttons_y = 663;
constexpr int title_x = 585, title_y = 103;

// A song titled "Alter Titel" whose tag has no padding: any longer title makes the file larger.
std::string make_song(const vxtest::TempDir &d)
{
    const std::string p = d.file("lied.mp3");
    auto r = vxtest::run({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=1", "-c:a", "libmp3lame", "-b:a", "128k",
                          p});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = vxtest::run({"/usr/bin/python3", "-c",
                     "import sys\nfrom mutagen.id3 import ID3, TIT2\nt = ID3()\n"
                     "t.add(TIT2(encoding=0, text='Alter Titel'))\n"
                     "t.save(sys.argv[1], v2_version=3, padding=lambda info: 0)\n",
                     p});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return p;
}

struct Row {
    const char *what;
    int sig;
    bool boxopen;  // the signal comes while the box is shown
};

void PrintTo(const Row &row, std::ostream *os) { *os << row.what; }

class TageditorProgramTermination : public DisplayTest, public testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        if (!vxtest::have_program("ffmpeg") || !vxtest::have_program("prlimit"))
            GTEST_SKIP() << "no ffmpeg or prlimit";
        DisplayTest::SetUp();
    }
};

}  // namespace

TEST_P(TageditorProgramTermination, ARefusedSaveThenASignalChangeNothing)
{
    if (setupstopped()) return;
    const Row &row = GetParam();
    vxtest::TempDir home, media;
    const std::string song = make_song(media);
    const std::string before = vxtest::read_file(song);
    const std::set<std::string> names = names_in(media.path());
    GuiProcess p(
        "/usr/bin/prlimit", home.path(),
        {"--fsize=" + std::to_string(before.size()), built_program("VendrolixTageditor"), song});
    const std::string w = p.wait_window("^Dateiinformationen / Tageditor");
    ASSERT_FALSE(w.empty()) << "the editor did not appear";
    p.click(w, title_x, title_y);
    p.key(w, "ctrl+a");
    xdo({"type", "--window", w, "--delay", "20", "Ein neuer Titel"});
    ASSERT_TRUE(p.click_control(w, ok_x, buttons_y));
    const std::string box = p.wait_window("^Warnung$");
    ASSERT_FALSE(box.empty()) << (p.has_exited() ? "the program was ended: status " +
                                                       std::to_string(p.wait_status())
                                                 : std::string("no box came"));
    if (!row.boxopen) {
        p.request_close(box);
        ASSERT_TRUE(p.wait_gone(box));
        EXPECT_FALSE(p.has_exited());
    }
    EXPECT_TRUE(vxtest::read_file(song) == before) << "the refused save changed the file";
    ASSERT_EQ(kill(p.pid(), row.sig), 0);
    p.wait_exit();
    ASSERT_TRUE(p.has_exited()) << "the program did not end";
    EXPECT_TRUE(WIFSIGNALED(p.wait_status()) && WTERMSIG(p.wait_status()) == row.sig)
        << "wait status " << p.wait_status();
    EXPECT_EQ(vxtest::process_state(p.pid()).state, 0);
    EXPECT_TRUE(vxtest::read_file(song) == before) << "the file changed";
    EXPECT_EQ(names_in(media.path()), names) << "the folder does not hold what it held";
    EXPECT_FALSE(vxtest::file_exists(home.file(".Vendrolix/Vendrolix.ini")))
        << "settings were saved";
}

INSTANTIATE_TEST_SUITE_P(Signals, TageditorProgramTermination,
                         testing::Values(Row{"SigtermWithTheBoxOpen", SIGTERM, true},
                                         Row{"SighupAfterTheBox", SIGHUP, false}),
                         [](const testing::TestParamInfo<Row> &info) {
                             return std::string(info.param.what);
                         });

// Positions of the agreement window's buttons (centres, client coordinates).
constexpr int agree_x = 258, agree_y = 406;

class MainProgramTermination : public DisplayTest {};

TEST_F(MainProgramTermination, ASettingsFilePastTheLimitThenASignal)
{
    if (setupstopped()) return;
    if (!vxtest::have_program("prlimit")) GTEST_SKIP() << "no prlimit";
    vxtest::TempDir home;
    // Any file the program writes is larger than this.
    GuiProcess p("/usr/bin/prlimit", home.path(), {"--fsize=8", built_program("Vendrolix")});
    const std::string w = p.wait_window("^Lizenzabkommen$");
    ASSERT_FALSE(w.empty()) << "the agreement window did not appear";
    p.click(w, agree_x, agree_y);
    // The settings written on the agreement cannot be: the main window or a box comes.
    const std::string next = p.wait_window("^Vendrolix - v|^Warnung$|^Fehler$");
    ASSERT_FALSE(next.empty()) << (p.has_exited() ? "the program was ended: status " +
                                                        std::to_string(p.wait_status())
                                                  : std::string("no window came"));
    ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
    p.wait_exit();
    ASSERT_TRUE(p.has_exited()) << "the program did not end";
    EXPECT_TRUE(WIFSIGNALED(p.wait_status()) && WTERMSIG(p.wait_status()) == SIGTERM)
        << "wait status " << p.wait_status();
    for (const std::string &n : names_in(home.file(".Vendrolix")))
        EXPECT_EQ(n.find("tmp"), std::string::npos) << "left behind: " << n;
}
