// Fixture of the duplicate searches in the real main program: a private X server, a home folder
// whose settings file holds the agreement and the tree as the last composition, the run of one
// search through the wizard, and the groups of the saved result.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/programs/guiprogram.h"
#include "tests/support/testutil.h"

using guiprogram::GuiProcess;
using vxtest::built_program;

// Window positions (client coordinates of the main window) of the wizard's controls.
inline constexpr int bk1_x = 392, bk1_y = 97;         // "Doppelte Dateien finden"
inline constexpr int repeat_x = 371, repeat_y = 566;  // "Zusammenstellung wiederholen"
inline constexpr int weiter_x = 920, weiter_y = 616;  // "Weiter"

// The groups of a saved result: sets of file names (the folder left out).
inline std::set<std::set<std::string>> groups(const std::string &text)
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

class SearchProgram : public guiprogram::DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        if (setupstopped()) return;
        ASSERT_EQ(mkdir(home.file(".Vendrolix").c_str(), 0755), 0);
        // The agreement was given; the last run chose the tree with its sub-directories.
        vxtest::write_file(
            home.file(".Vendrolix/Vendrolix.ini"),
            "[KONFIG]\neulaok=1\n[VERZEICHNISAUTOMATIK]\nverz1=!" + tree.path() + "/\n");
    }
    // Step 1, the function, the directory choice, start and "Ja"; then waits for the result.
    std::string runsearch(int fx, int fy, int sx, int sy)
    {
        GuiProcess p(built_program("Vendrolix"), home.path());
        const std::string error = startsearch(p, fx, fy, sx, sy);
        if (!error.empty()) return error;
        const std::string text = waitresult();
        p.terminate();
        return text;
    }
    // Step 1, the function, the directory choice, start and "Ja" in the running program; an
    // empty text, or what did not appear. Each click waits until the window shows the effect of
    // the one before.
    std::string startsearch(GuiProcess &p, int fx, int fy, int sx, int sy)
    {
        const std::string m = p.wait_window("^Vendrolix - v");
        if (m.empty()) return "no main window";
        if (!p.click_and_wait_change(m, bk1_x, bk1_y)) return "no functions of step 1";
        if (!p.click_and_wait_change(m, fx, fy)) return "no directory choice";
        if (!p.click_and_wait_change(m, repeat_x, repeat_y)) return "no composition repeated";
        if (!p.click_and_wait_change(m, weiter_x, weiter_y)) return "no search page";
        if (!p.click_control(m, sx, sy)) return "no start button";
        const std::string box = p.wait_window("^Bestätigung$");
        if (box.empty()) return "no confirmation";
        p.key(box, "Return");  // "Ja" is the default button
        return {};
    }
    // The saved result, once the search has written it (empty when it never comes). The file is
    // put in its place whole, so the first look that finds it sees all of it.
    std::string waitresult()
    {
        const std::string result = home.file(".Vendrolix/dp_work.tmp");
        std::string text;
        vxtest::wait_until(
            [&] {
                return vxtest::file_exists(result) && !(text = vxtest::read_file(result)).empty();
            },
            std::chrono::milliseconds(100));
        return text;
    }
    void add(const std::string &name, const std::string &content)
    {
        vxtest::write_file(tree.file(name), content);
    }

    vxtest::TempDir home, tree;
};
