// The synchronisation page in the real main program: the action choice's button "Medienbestände
// synchronisieren" opens it, and its "Leer" button, confirmed with "Ja", writes the empty second
// inventory into the data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/programs/dpsearch_program_fixture.h"
#include "tests/support/testutil.h"

namespace {

// Window positions (client coordinates of the main window); pages sit at the top left of the
// content panel.
constexpr int bk5_x = 392, bk5_y = 465;    // "Medienbestände synchronisieren" (action choice)
constexpr int leer_x = 960, leer_y = 123;  // "Leer" of the synchronisation page

// A private X server and a home folder whose settings hold the agreement.
using SyncProgram = SearchProgram;

TEST_F(SyncProgram, ActionChoiceOpensThePageAndLeerWritesTheEmptyInventory)
{
    const std::string inventory = home.file(".Vendrolix/neu.Bestand");
    GuiProcess p(built_program("Vendrolix"), home.path());
    const std::string m = p.wait_window("^Vendrolix - v");
    ASSERT_FALSE(m.empty()) << "no main window";
    // The action choice appears with the program's first timer tick; until the page is there
    // the clicks land on empty panels. They are repeated until the question of "Leer" shows
    // (while it is open, the main window takes no clicks).
    std::string box;
    for (int attempt = 0; attempt < 30 && box.empty() && !p.has_exited(); ++attempt) {
        p.click(m, bk5_x, bk5_y);
        p.click(m, leer_x, leer_y);
        box = p.wait_window("^Bestätigung$", 20);
    }
    ASSERT_FALSE(box.empty()) << "the page's \"Leer\" did not ask";
    EXPECT_FALSE(vxtest::file_exists(inventory)) << "nothing written before the answer";
    p.key(box, "Return");  // "Ja" is the default button
    std::string text;
    for (int i = 0; i < 300 && text.empty(); ++i) {
        if (vxtest::file_exists(inventory)) text = vxtest::read_file(inventory);
        if (text.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(text.rfind("#BESTAND", 0), 0u) << text;
    EXPECT_FALSE(p.has_exited());
    p.terminate();
}

}  // namespace
