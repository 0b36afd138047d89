// "Ersetzen" in the real main program's evaluation window, ended while its question what the
// other format cannot carry is open: by SIGTERM (as at log-out) or by the loss of its X
// connection. Nothing may be left behind in either file's folder, and both files are as they
// were.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "tests/programs/guiprogram.h"
#include "tests/support/testutil.h"

using guiprogram::GuiProcess;
using vxtest::built_program;

namespace {

// Client coordinates of the main window: "Man. Auswahl fortsetzen" of step 5.
constexpr int manual_x = 374, manual_y = 425;
// Client coordinates of the evaluation window: "Ersetzen", and the box of its options.
constexpr int replace_x = 728, replace_y = 198;
constexpr int options_left = 664, options_top = 216, options_right = 792, options_bottom = 316;

// Every entry of a folder with its size and a hash of its bytes, sorted by name.
std::vector<std::string> folder_state(const std::string &folder)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            const std::string bytes = vxtest::read_file(folder + "/" + name);
            out.push_back(name + " " + std::to_string(bytes.size()) + " " +
                          std::to_string(std::hash<std::string>{}(bytes)));
        }
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A short tone as MP3 or FLAC (by the name's extension), its tags set by mutagen: a title, and
// a part the other format has no place for (an MP3's TXXX frame, a FLAC's DESCRIPTION).
void make_tagged(const std::string &path, const std::string &title)
{
    const auto made = vxtest::run({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                   "sine=frequency=440:duration=0.5", "-y", path});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    const auto tagged = vxtest::run({"/usr/bin/python3", "-c",
                                     "import sys, mutagen\n"
                                     "from mutagen.id3 import ID3, TIT2, TXXX\n"
                                     "p, title = sys.argv[1], sys.argv[2]\n"
                                     "if p.endswith('.mp3'):\n"
                                     "    t = ID3()\n"
                                     "    t.add(TIT2(encoding=3, text=[title]))\n"
                                     "    t.add(TXXX(encoding=3, desc='MOOD', text=['ruhig']))\n"
                                     "    t.save(p, v2_version=3, v1=0)\n"
                                     "else:\n"
                                     "    f = mutagen.File(p)\n"
                                     "    f['TITLE'] = title\n"
                                     "    f['DESCRIPTION'] = 'nur hier'\n"
                                     "    f.save()\n",
                                     path, title});
    ASSERT_EQ(tagged.exit_code, 0) << tagged.out;
}

class EvaluationEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!guiprogram::have_gui_tools()) GTEST_SKIP() << "no Xvfb or xdotool";
        if (!vxtest::have_program("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
        ASSERT_EQ(mkdir(home.file(".Vendrolix").c_str(), 0755), 0);
        vxtest::write_file(home.file(".Vendrolix/Vendrolix.ini"), "[KONFIG]\neulaok=1\n");
    }
    vxtest::TempDir home, selectedfolder, otherfolder;
};

}  // namespace

TEST_F(EvaluationEnd, NothingIsLeftWhenTheProgramEndsAtTheQuestion)
{
    enum class End { sigterm, xlost };
    struct Case {
        const char *what;
        int option;  // the row of the option in its box: 1 "Datei - Tag", 2 "nur Tag"
        std::string selected, other;
        End end;
    };
    const Case cases[] = {
        {"Datei - Tag, MP3 by FLAC, SIGTERM", 1, "lied.mp3", "andere.flac", End::sigterm},
        {"Datei - Tag, MP3 by FLAC, X lost", 1, "lied.mp3", "andere.flac", End::xlost},
        {"Datei - Tag, FLAC by MP3, SIGTERM", 1, "lied.flac", "andere.mp3", End::sigterm},
        {"Datei - Tag, FLAC by MP3, X lost", 1, "lied.flac", "andere.mp3", End::xlost},
        {"nur Tag, MP3 from FLAC, SIGTERM", 2, "lied.mp3", "andere.flac", End::sigterm},
        {"nur Tag, MP3 from FLAC, X lost", 2, "lied.mp3", "andere.flac", End::xlost},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case on an X server of its own: one of them is ended by the case.
        std::optional<guiprogram::PrivateDisplay> display;
        display.emplace();
        ASSERT_TRUE(display->ok()) << "Xvfb did not start";
        for (const std::string &folder : {selectedfolder.path(), otherfolder.path()})
            for (const std::string &entry : folder_state(folder))
                unlink((folder + "/" + entry.substr(0, entry.find(' '))).c_str());
        const std::string selected = selectedfolder.file(c.selected);
        const std::string other = otherfolder.file(c.other);
        make_tagged(selected, "Gewaehlt");
        make_tagged(other, "Andere");
        if (HasFatalFailure()) return;
        std::string table = "#DOPPELT\n";
        for (const std::string &f : {selected, other}) {
            struct stat st {};
            ASSERT_EQ(stat(f.c_str(), &st), 0);
            table += f + "\xC2\xA1\xC2\xA1" + std::to_string(st.st_size) + "\xC2\xA1" + "1" +
                     "\xC2\xA1" + "9999\xC2\xA1\xC2\xA1\n";
        }
        vxtest::write_file(home.file(".Vendrolix/dp_work.tmp"), table);
        const std::vector<std::string> selectedbefore = folder_state(selectedfolder.path());
        const std::vector<std::string> otherbefore = folder_state(otherfolder.path());

        GuiProcess p(built_program("Vendrolix"), home.path());
        const std::string m = p.wait_window("^Vendrolix - v");
        ASSERT_FALSE(m.empty()) << "no main window";
        ASSERT_TRUE(p.click_control(m, manual_x, manual_y)) << "no step 5";
        const std::string w = p.wait_window("^Doppelte Dateien gefunden$");
        ASSERT_FALSE(w.empty()) << "no evaluation window";
        // A click on the first file (the selected one) puts its path into the caption.
        bool shown = false;
        for (int attempt = 0; attempt < 20 && !shown; ++attempt) {
            p.click(w, 200, 18);
            shown = !p.wait_window("lied[.]", 10).empty();
        }
        ASSERT_TRUE(shown) << "the selected file is not shown";
        // The option's radio button: the controls of the option box from the top.
        std::vector<guiprogram::XView::Rect> radios;
        ASSERT_TRUE(vxtest::wait_until([&] {
            guiprogram::XView v;
            radios.clear();
            for (const auto &r : v.controls(std::stoul(w)))
                if (r.x >= options_left && r.x + r.w <= options_right && r.y >= options_top &&
                    r.y + r.h <= options_bottom)
                    radios.push_back(r);
            return radios.size() == 3;
        })) << "no option buttons";
        std::sort(radios.begin(), radios.end(),
                  [](const auto &a, const auto &b) { return a.y < b.y; });
        const auto &radio = radios[static_cast<size_t>(c.option)];
        ASSERT_TRUE(p.click_control(w, radio.x + radio.w / 2, radio.y + radio.h / 2));
        ASSERT_TRUE(p.click_control(w, replace_x, replace_y));
        // "Wollen Sie ... ersetzen?": "Ja" (by its mnemonic); then the information that the
        // types differ; then the question what the other format cannot carry.
        const std::string confirm = p.wait_window("^Bestätigung$");
        ASSERT_FALSE(confirm.empty()) << "no question before replacing";
        p.key(confirm, "alt+j");
        const std::string info = p.wait_window("^Information$");
        ASSERT_FALSE(info.empty()) << "no information that the types differ";
        p.key(info, "Return");
        std::string question;
        ASSERT_TRUE(vxtest::wait_until([&] {
            const std::string found = p.wait_window("^Bestätigung$", 1);
            if (!found.empty() && found != confirm) question = found;
            return !question.empty() || p.has_exited();
        })) << "no question what the other format cannot carry";
        ASSERT_FALSE(question.empty()) << "the program ended before the question";

        if (c.end == End::sigterm) p.terminate();
        else display->end_server();
        EXPECT_NE(p.wait_exit(), -2) << "the program did not end";
        EXPECT_EQ(folder_state(selectedfolder.path()), selectedbefore)
            << "the selected file's folder as it was";
        EXPECT_EQ(folder_state(otherfolder.path()), otherbefore)
            << "the other file's folder as it was";
    }
}
