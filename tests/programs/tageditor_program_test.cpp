// The standalone tag editor: started with three files on its command line, it steps through
// them with "Vorherige" and "Nächste", saves the edited second file, and ends after OK on the
// last one; without files it ends after the open dialog is cancelled.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/programs/guiprogram.h"
#include "tests/support/testutil.h"

using namespace guiprogram;
using vxtest::built_program;

namespace {

// Centres of the editor's controls (client coordinates of its layout).
constexpr int prev_x = 336, next_x = 462, ok_x = 616, buttons_y = 663;
constexpr int title_x = 585, title_y = 103;

std::string make_mp3(const vxtest::TempDir &d, const std::string &name, const std::string &title)
{
    std::string p = d.file(name);
    auto r = vxtest::run({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=1", "-c:a", "libmp3lame", "-b:a", "128k",
                          p});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    r = vxtest::run(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom mutagen.id3 import ID3, TIT2\nt = ID3()\n"
         "t.add(TIT2(encoding=1, text=sys.argv[2]))\nt.save(sys.argv[1], v2_version=3)\n",
         p, title});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return p;
}

std::string title_of(const std::string &p)
{
    auto r = vxtest::run({"/usr/bin/python3", "-c",
                          "import sys\nfrom mutagen.id3 import ID3\n"
                          "print(ID3(sys.argv[1])['TIT2'].text[0])\n",
                          p});
    return r.out.substr(0, r.out.find('\n'));
}

}  // namespace

class TageditorProgram : public DisplayTest {
protected:
    void SetUp() override
    {
        if (!vxtest::have_program("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
        DisplayTest::SetUp();
    }

    // Clicks a button that ends the showing of one file and waits until the editor shows the
    // next (or the same) file.
    static void step(GuiProcess &p, const std::string &w, int x)
    {
        ASSERT_TRUE(p.click_and_wait_reshown(w, x, buttons_y)) << "the editor did not show again";
    }
};

TEST_F(TageditorProgram, StepsThroughThreeFilesAndSavesTheEditedOne)
{
    vxtest::TempDir home, media;
    std::string a = make_mp3(media, "a.mp3", "Eins");
    std::string b = make_mp3(media, "b.mp3", "Zwei");
    std::string c = make_mp3(media, "c.mp3", "Drei");
    std::string a_before = vxtest::read_file(a), c_before = vxtest::read_file(c);
    GuiProcess p(built_program("VendrolixTageditor"), home.path(), {a, b, c});
    std::string w = p.wait_window("^Dateiinformationen / Tageditor");
    ASSERT_FALSE(w.empty()) << "the editor did not appear";
    step(p, w, next_x);  // a -> b, nothing changed
    // Edit the title of b, then go back: b is saved, a shown.
    p.click(w, title_x, title_y);
    p.key(w, "ctrl+a");
    xdo({"type", "--window", w, "--delay", "20", "Neu"});
    step(p, w, prev_x);  // b -> a
    step(p, w, prev_x);  // a stays
    step(p, w, next_x);  // a -> b
    step(p, w, next_x);  // b -> c
    EXPECT_FALSE(p.has_exited());
    // OK on the last file ends the program.
    ASSERT_TRUE(p.click_control(w, ok_x, buttons_y));
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(title_of(b), "Neu");
    EXPECT_EQ(vxtest::read_file(a), a_before);
    EXPECT_EQ(vxtest::read_file(c), c_before);
    EXPECT_FALSE(vxtest::file_exists(home.file(".Vendrolix/Vendrolix.ini")))
        << "the tag editor writes no settings";
}
