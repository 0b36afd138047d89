// File picker of one directory and the remembering directory chooser, under Xvfb with real
// folders and the test responder for the dialogs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/platform/uitest.h"
#include "windowkit/dateiwahl_simple_unit.h"
#include "windowkit/verzeichniswahl_simple_unit.h"

namespace {

using vxtest::UiTest;

class DateiwahlTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        if (IsSkipped()) return;
        vxtest::write_file(tmp.file("b.mp3"), "b");
        vxtest::write_file(tmp.file("a.flac"), "a");
        mkdir(tmp.file("sub").c_str(), 0700);
        EXPECT_EQ(symlink(tmp.file("a.flac").c_str(), tmp.file("link.mp3").c_str()), 0);
        EXPECT_EQ(mkfifo(tmp.file("pipe.mp3").c_str(), 0600), 0);
        dlg = new Tdateiwahl_simple(ui::app().root());
    }
    vxtest::TempDir tmp;
    Tdateiwahl_simple *dlg = nullptr;
};

TEST_F(DateiwahlTest, TickedFilesOfAnExistingStartDirectory)
{
    std::vector<std::string> listed;
    ui::Responder::instance().answer_modal([&](ui::Form &) {
        listed = dlg->lbDateien->items();
        EXPECT_EQ(dlg->lblinfc->caption(), "2 Dateien");
        EXPECT_EQ(dlg->lblinfs->caption(), "");
        EXPECT_FALSE(dlg->lblPfad->caption().empty());
        // Select the second entry, tick the selection through the popup menu, then tick the
        // first one by its check box.
        dlg->lbDateien->click_item(1);
        auto *sel = dynamic_cast<ui::MenuItem *>(dlg->find_component("Auswahlwhlen1"));
        sel->click();
        EXPECT_EQ(dlg->lblinfs->caption(), "1 gewählt");
        dlg->lbDateien->toggle(0);
        EXPECT_EQ(dlg->lblinfs->caption(), "2 gewählt");
        dlg->btnOk->click();
    });
    std::string last;
    std::vector<std::string> files;
    // Blanks and other control characters around the start directory are trimmed.
    ASSERT_TRUE(dlg->execute(" \v" + tmp.path() + "\x01\f ", false, last, files, nullptr));
    EXPECT_EQ(last, tmp.path() + "/");
    std::vector<std::string> expect = listed;
    EXPECT_EQ(files, expect);
    EXPECT_EQ(listed.size(), 2u);  // no sub-directory, no symbolic link, no pipe
    EXPECT_EQ(dlg->lbDateien->count(), 0);
    // Only the modal form was shown: no directory dialog.
    EXPECT_EQ(ui::Responder::instance().log().size(), 1u);
}

TEST_F(DateiwahlTest, AskAlwaysUsesTheDirectoryDialog)
{
    auto &r = ui::Responder::instance();
    r.answer_files({tmp.path()});
    r.answer_modal([&](ui::Form &) {
        dynamic_cast<ui::MenuItem *>(dlg->find_component("allemarkieren1"))->click();
        EXPECT_EQ(dlg->lblinfs->caption(), "2 gewählt");
        dynamic_cast<ui::MenuItem *>(dlg->find_component("alleaufheben1"))->click();
        EXPECT_EQ(dlg->lblinfs->caption(), "0 gewählt");
        dlg->btnOk->click();
    });
    std::string last;
    std::vector<std::string> files{"old"};
    // OK with nothing ticked: false.
    EXPECT_FALSE(dlg->execute(tmp.path(), true, last, files, nullptr));
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(last, tmp.path() + "/");
    ASSERT_EQ(r.log().size(), 2u);
    EXPECT_EQ(r.log()[0].kind, "directory");
    EXPECT_EQ(r.log()[0].caption,
              "Bitte wählen Sie zunächst das Verzeichnis, die Dateiauswahl folgt im Anschluss:");
    EXPECT_EQ(r.log()[0].text, tmp.path());
    // Cancelled directory dialog: false at once.
    r.answer_files({});
    EXPECT_FALSE(dlg->execute("", false, last, files, nullptr));
    // Abort in the window: false.
    r.answer_modal([&](ui::Form &) { dlg->btnAbbrechen->click(); });
    EXPECT_FALSE(dlg->execute(tmp.path(), false, last, files, nullptr));
}

TEST_F(DateiwahlTest, OnlySubDirectoriesGiveAnEmptyList)
{
    vxtest::TempDir only;
    mkdir((only.path() + "/x").c_str(), 0700);
    ui::Responder::instance().answer_modal([&](ui::Form &) {
        EXPECT_EQ(dlg->lbDateien->count(), 0);
        dlg->btnOk->click();
    });
    std::string last;
    std::vector<std::string> files;
    EXPECT_FALSE(dlg->execute(only.path(), false, last, files, nullptr));
    // A directory chosen in the dialog that does not exist ends with false, no window.
    ui::Responder::instance().answer_files({only.path() + "/gone"});
    EXPECT_FALSE(dlg->execute("", false, last, files, nullptr));
    EXPECT_EQ(last, only.path() + "/gone/");
}

TEST_F(UiTest, DirectoryChooserStartsWhereTheLastChoiceEnded)
{
    auto &r = ui::Responder::instance();
    ResetLastDirectory();
    std::string dir = "/ignored";
    r.answer_files({"/tmp/erste"});
    ASSERT_TRUE(SelectDirectorySimple(dir, nullptr));
    EXPECT_EQ(dir, "/tmp/erste/");
    r.answer_files({});
    EXPECT_FALSE(SelectDirectorySimple(dir, nullptr));
    EXPECT_EQ(dir, "");
    ResetLastDirectory();
    r.answer_files({});
    SelectDirectorySimple(dir, nullptr);
    ASSERT_EQ(r.log().size(), 3u);
    EXPECT_EQ(r.log()[0].caption, "Bitte Verzeichnis wählen");
    EXPECT_EQ(r.log()[0].text, "");             // the platform's default start
    EXPECT_EQ(r.log()[1].text, "/tmp/erste/");  // where the first one ended
    EXPECT_EQ(r.log()[2].text, "");             // after the reset
}

}  // namespace
