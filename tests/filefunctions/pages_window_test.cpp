// The four pages in the wizard's host window under the X server: the action choice offers
// them, their option handlers, the checks before a start, and one real run each with the
// test responder answering the boxes. Screenshots go to VX_SCREENSHOTS when it is set.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/vendrolix_glob_unit.h"
#include "filefunctions/windows/DI_funktion_dateinamenaustags_Unit.h"
#include "filefunctions/windows/DI_funktion_sortierennachdateinamen_Unit.h"
#include "filefunctions/windows/DI_funktion_sortierennachtags_Unit.h"
#include "filefunctions/windows/DI_funktion_tagskopierenentfernen_Unit.h"
#include "filefunctions/windows/filefunctions_pages.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_dateien_unit.h"
#include "table/ar_sortlist_unit.h"
#include "tests/filefunctions/ff_fixtures.h"
#include "tests/filefunctions/ffpage_fixture.h"
#include "windowkit/verarbeitungsstatus_unit.h"

namespace {

using Files = std::vector<std::string>;

// Page tests with the sort list set up and the file-function pages registered, so FindCWClass and
// the action choice can find them.
class FilePages : public fftest::PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        // Without a display there is nothing more to set up.
        if (!vxtest::g_have_display) return;
        arsortlistinit();
        RegisterFileFunctionPages();
        ReplaceFileChar = ' ';
    }
    // Yes to the confirmation, OK to "Fertig!"; the page has closed itself afterwards.
    void expectrun(const std::function<void()> &click)
    {
        // Answers are queued in the order the boxes appear: Yes to the confirmation, then OK to
        // the closing box.
        ui::Responder::instance().answer_message(ui::mrYes);
        ui::Responder::instance().answer_message(ui::mrOk);
        click();
        pump();
        const auto &log = ui::Responder::instance().log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().text, "Fertig!");
        // A finished run leaves the host empty and no function running.
        EXPECT_EQ(getcontainerform(host->content), nullptr);
        EXPECT_FALSE(IsFunctionRunning());
    }
};

}  // namespace

TEST_F(FilePages, RegisteredUnderTheNamesTheActionChoiceLooksFor)
{
    for (const char *n :
         {"TDI_funktion_dateinamenaustags", "TDI_funktion_sortierennachtags",
          "TDI_funktion_sortierennachdateinamen", "TDI_funktion_tagskopierenentfernen"}) {
        // Each class is found by its name string, opened as the main page, and must report itself
        // as a function page.
        TCWClass cls = FindCWClass(n);
        ASSERT_NE(cls, nullptr) << n;
        CreateMainCW(cls);
        pump();
        auto *page = dynamic_cast<ICWWindow *>(getcontainerform(host->content));
        ASSERT_NE(page, nullptr) << n;
        EXPECT_TRUE(page->isFunctionCW()) << n;
    }
}

TEST_F(FilePages, NamesFromTags)
{
    fftest::make_mp3(dir.file("song.mp3"), fftest::RTags{"A", "T"});
    auto *p = openpage<TDI_funktion_dateinamenaustags>();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isFunctionCW());
    EXPECT_EQ(p->GetCaptionText(), "Ändern von Dateinamen aus den Tags");
    EXPECT_FALSE(p->cbauchwennnichtalle->checked()) << "creation switches it off";
    EXPECT_TRUE(p->n_separator[0]->enabled());
    EXPECT_FALSE(p->n_separator[1]->enabled());

    // A field in slot 3 opens its separator; emptying slot 2 closes everything after it.
    p->n_wahl[2]->select(fffield_album);
    // A field in slot 3 enables the separator before it, with "-" as the default.
    EXPECT_TRUE(p->n_separator[1]->enabled());
    EXPECT_EQ(p->n_separator[1]->caption(), "-");
    vxtest::screenshot(host, "ff_dateinamenaustags");
    // Emptying slot 2 disables both separators and resets slot 3 to no field.
    p->n_wahl[1]->select(fffield_none);
    EXPECT_FALSE(p->n_separator[0]->enabled());
    EXPECT_FALSE(p->n_separator[1]->enabled());
    EXPECT_EQ(p->n_wahl[2]->item_index(), fffield_none);
    // Slot 3 cannot be chosen after an empty slot 2.
    p->n_wahl[2]->select(fffield_album);
    // The choice is undone at once while slot 2 is empty.
    EXPECT_EQ(p->n_wahl[2]->item_index(), fffield_none);
    // Slot 2 gets the title again, so the run below names the file from artist and title.
    p->n_wahl[1]->select(fffield_title);

    // Checks before the start.
    setfiles({});
    // Each refused start shows one box, answered by a queued OK; lastmessage reads its text.
    ui::Responder::instance().answer_message(ui::mrOk);
    p->dateinamennachtragen_startClick(nullptr);
    EXPECT_EQ(lastmessage(), "Es muß mindestens ein zu bearbeitendes Laufwerk angegeben werden!");
    setfiles({dir.file("song.mp3")});
    p->cbnurdateinamensrep->set_checked(true);
    // "ä" is one character but two bytes in UTF-8, which the replacement option refuses.
    p->nur_dateinamensrep_zeichen->set_text("ä");
    ui::Responder::instance().answer_message(ui::mrOk);
    p->dateinamennachtragen_startClick(nullptr);
    EXPECT_EQ(lastmessage().rfind("Für die Option", 0), 0u) << "one character of two bytes";
    p->cbnurdateinamensrep->set_checked(false);
    // Declining the confirmation must leave the file untouched.
    ui::Responder::instance().answer_message(ui::mrNo);
    p->dateinamennachtragen_startClick(nullptr);
    EXPECT_TRUE(vxtest::file_exists(dir.file("song.mp3"))) << "No: nothing runs";

    // Blanks around the separator make "A", "-", "T" into "A - T.mp3".
    p->cbTrennermitLeerzeichen->set_checked(true);
    expectrun([&] {
        dynamic_cast<ui::Button *>(p->find_component("dateinamennachtragen_start"))->click();
    });
    // The renamed file stays in its folder and is the only file there.
    EXPECT_EQ(fftest::tree(dir.path()), (Files{"A - T.mp3"}));
}

TEST_F(FilePages, SortByTags)
{
    fftest::make_mp3(dir.file("1.mp3"), fftest::RTags{"X"});
    fftest::make_mp3(dir.file("2.mp3"), fftest::RTags{"Y"});
    ::mkdir(dir.file("out").c_str(), 0755);
    setfiles({dir.file("1.mp3"), dir.file("2.mp3")});
    auto *p = openpage<TDI_funktion_sortierennachtags>();
    ASSERT_NE(p, nullptr);
    // The target folder fields stay disabled until usequell_check1 is clicked.
    EXPECT_FALSE(p->zielverzeingabe_1->enabled());
    EXPECT_FALSE(p->zielpfadwaehlen1->enabled());
    p->usequell_check1->click();
    EXPECT_TRUE(p->zielverzeingabe_1->enabled());
    EXPECT_TRUE(p->zielpfadwaehlen1->enabled());
    vxtest::screenshot(host, "ff_sortierennachtags");

    // A target that does not exist is refused before anything moves.
    p->zielverzeingabe_1->set_text(dir.file("missing"));
    ui::Responder::instance().answer_message(ui::mrOk);
    p->nachalbensortieren_startClick(nullptr);
    EXPECT_EQ(lastmessage(), "Das von Ihnen angegebene Zielverzeichnis existiert nicht!");

    // The blanks around the path do not stop the run; the files still land in out.
    p->zielverzeingabe_1->set_text("  " + dir.file("out") + " ");
    // Each artist has just one file here; the test turns c_einzeldateiensortieren on and expects
    // both to move.
    p->c_einzeldateiensortieren->click();
    expectrun([&] { p->nachalbensortieren_startClick(nullptr); });
    // Folders are named from the artist, X and Y, below out.
    EXPECT_EQ(fftest::tree(dir.path()), (Files{"out/X/1.mp3", "out/Y/2.mp3"}));
}

TEST_F(FilePages, SortByNames)
{
    ::mkdir(dir.file("m").c_str(), 0755);
    for (const char *n : {"Band - One.mp3", "Band - Two.mp3", "Solo - Three.mp3"})
        fftest::put_mp3(dir.file(std::string("m/") + n));
    setfiles({dir.file("m/Band - One.mp3"), dir.file("m/Band - Two.mp3"),
              dir.file("m/Solo - Three.mp3")});
    auto *p = openpage<TDI_funktion_sortierennachdateinamen>();
    ASSERT_NE(p, nullptr);
    vxtest::screenshot(host, "ff_sortierennachdateinamen");
    // With every separator empty the start is refused.
    for (ui::Edit *e : p->trennzeichen) e->set_text("");
    ui::Responder::instance().answer_message(ui::mrOk);
    p->nachdateinamenvergleichen_startClick(nullptr);
    EXPECT_EQ(lastmessage(), "Es muss mindestens ein Trennzeichen eingegeben werden!");
    p->trennzeichen[0]->set_text("-");
    // A blank minimum is refused as well; "3" below is accepted.
    p->mindestanzzeichen->set_text(" ");
    ui::Responder::instance().answer_message(ui::mrOk);
    p->nachdateinamenvergleichen_startClick(nullptr);
    EXPECT_EQ(lastmessage().rfind("Es muss die Mindestanzahl", 0), 0u);
    p->mindestanzzeichen->set_text("3");
    expectrun([&] { p->nachdateinamenvergleichen_startClick(nullptr); });
    // The two Band files get a Band folder inside m, and the single Solo file stays where it was.
    EXPECT_EQ(fftest::tree(dir.path()),
              (Files{"m/Band/Band - One.mp3", "m/Band/Band - Two.mp3", "m/Solo - Three.mp3"}));
}

TEST_F(FilePages, CopyAndRemoveTags)
{
    fftest::make_mp3(dir.file("1.mp3"), fftest::RTags{"A", "T"});
    setfiles({dir.file("1.mp3")});
    auto *p = openpage<TDI_funktion_tagskopierenentfernen>();
    ASSERT_NE(p, nullptr);
    // No source tag is chosen when the page opens.
    EXPECT_EQ(p->tk_einzeltag_vontag->item_index(), -1);
    p->tk_einzeltag_funktion->select(ffop_copy);
    EXPECT_TRUE(p->tk_einzeltag_nachtag->enabled());
    p->tk_einzeltag_nachtag->select(2);
    // Switching to delete disables the target list and clears its choice.
    p->tk_einzeltag_funktion->select(ffop_delete);
    EXPECT_FALSE(p->tk_einzeltag_nachtag->enabled());
    EXPECT_EQ(p->tk_einzeltag_nachtag->item_index(), -1);
    vxtest::screenshot(host, "ff_tagskopierenentfernen");

    // Copying ID3v1 to ID3v2 while deleting ID3v2 is refused as a contradictory setting.
    p->tk_1to2->set_checked(true);
    p->tk_2kill->set_checked(true);
    ui::Responder::instance().answer_message(ui::mrOk);
    p->tagskopieren_startClick(nullptr);
    EXPECT_EQ(lastmessage(), "Fehlerhafte Einstellung: ID3v1 zu ID3v2 kopieren + ID3v2 löschen!");
    p->tk_1to2->set_checked(false);

    // With only tk_2kill left, the run removes the whole ID3v2 tag, so read_v2 finds none.
    expectrun([&] { p->tagskopieren_startClick(nullptr); });
    EXPECT_TRUE(fftest::read_v2(dir.file("1.mp3")).empty());
    // The run logged nothing, and an empty log closes the status window.
    EXPECT_FALSE(statusframe().visible()) << "an empty log closes the status window";
}
