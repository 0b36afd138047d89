// The synchronisation page in the real main program: the action choice's button "Medienbestände
// synchronisieren" opens it, and its "Leer" button, confirmed with "Ja", writes the empty second
// inventory into the data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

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
    // The action choice appears with the program's first timer tick; its button opens the
    // page, whose "Leer" asks before it writes.
    ASSERT_TRUE(p.click_and_wait_change(m, bk5_x, bk5_y)) << "no synchronisation page";
    ASSERT_TRUE(p.click_control(m, leer_x, leer_y)) << "no \"Leer\" on the page";
    const std::string box = p.wait_window("^Bestätigung$");
    ASSERT_FALSE(box.empty()) << "the page's \"Leer\" did not ask";
    EXPECT_FALSE(vxtest::file_exists(inventory)) << "nothing written before the answer";
    p.key(box, "Return");  // "Ja" is the default button
    std::string text;
    EXPECT_TRUE(vxtest::wait_until(
        [&] {
            return vxtest::file_exists(inventory) && !(text = vxtest::read_file(inventory)).empty();
        },
        std::chrono::milliseconds(100)));
    EXPECT_EQ(text.rfind("#BESTAND", 0), 0u) << text;
    EXPECT_FALSE(p.has_exited());
    p.terminate();
}

}  // namespace
