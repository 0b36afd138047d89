// The pages of the file and tag functions are offered by the action choice once registered.
#include <gtest/gtest.h>

#include "app/DI_Verzeichniswahl_Unit.h"
#include "app/DI_aktionsauswahl_Unit.h"
#include "filefunctions/windows/DI_funktion_crosscoding_Unit.h"
#include "filefunctions/windows/DI_funktion_dateinamentagsbearbeiten_Unit.h"
#include "filefunctions/windows/DI_funktion_tagsausdateinamen_Unit.h"
#include "filefunctions/windows/filefunctions_pages.h"
#include "tests/filefunctions/ffpage_fixture.h"

namespace {

// Uses the page fixture for its host window and openpage.
class ActionChoice : public fftest::PageTest {};

TEST_F(ActionChoice, OffersAndChoosesTheRegisteredPages)
{
    RegisterFileFunctionPages();
    struct Choice {
        const char *button;
        TCWClass cls;
    };
    // Each entry pairs a button name on the action choice with the page class that clicking it
    // must make the running function.
    const Choice choices[] = {
        {"bf_dateinamentagsbearbeiten", CWClassOf<TDI_funktion_dateinamentagsbearbeiten>()},
        {"bf_tagsausdateinamen", CWClassOf<TDI_funktion_tagsausdateinamen>()},
        {"bk4", CWClassOf<TDI_funktion_crosscoding>()},
    };
    for (const Choice &c : choices) {
        // A fresh action choice for each entry, since the click replaces it in the host.
        auto *page = openpage<TDI_aktionsauswahl>();
        ASSERT_NE(page, nullptr);
        page->bk3Click(page);
        auto *button = dynamic_cast<ui::BitBtn *>(page->find_component(c.button));
        ASSERT_NE(button, nullptr) << c.button;
        EXPECT_TRUE(button->enabled()) << c.button;
        button->click();
        pump();
        // The function becomes the button's page, but the host first shows the folder choice.
        EXPECT_EQ(GetFunctionCW()->name, c.cls->name) << c.button;
        EXPECT_NE(dynamic_cast<TDI_Verzeichniswahl *>(getcontainerform(host->content)), nullptr);
    }
}

}  // namespace
