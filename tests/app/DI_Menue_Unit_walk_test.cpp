// A whole walk through the real main window: step 1, a function, step 2, files chosen one by one
// and a directory added and scanned, the count shown, "Weiter" to the function's page. And what
// the main window refuses while a function runs. Screenshots of each step are written to the
// folder VX_SCREENSHOTS names, when it is set.
#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "app/DI_Menue_Unit.h"
#include "app/DI_Verzeichniswahl_Unit.h"
#include "app/DI_aktionsauswahl_Unit.h"
#include "app/mainunit.h"
#include "core/vendrolix_glob_unit.h"
#include "platform/ui/menus.h"
#include "table/ar_dateien_unit.h"
#include "tests/app/cw_unit_testhost.h"
#include "tests/app/mainwindow_testhost.h"
#include "windowkit/dateiwahl_simple_unit.h"
#include "windowkit/verzeichniswahl_simple_unit.h"

namespace {

struct TWalkFunctionPage : vxtest::TCWTestPage {
    static constexpr const char *cwclassname = "TDI_funktion_dpkopien";
    explicit TWalkFunctionPage(ui::Component *o) : TCWTestPage(o, "TDI_funktion_dpkopien")
    {
        functionpage = true;
        set_caption("Doppelte Dateien (Kopien)");
    }
};

using vxtest::screenshot;

}  // namespace

class WizardWalk : public vxtest::MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (!vxtest::g_have_display) return;
        zusammenstellung.clear();
        dateiwahlverzeichnis.clear();
        ResetLastDirectory();
        RegisterCWClass(CWClassOf<TWalkFunctionPage>());
        ::mkdir((tree.path() + "/album").c_str(), 0755);
        vxtest::write_file(tree.path() + "/a.mp3", "x");
        vxtest::write_file(tree.path() + "/album/b.mp3", "x");
        vxtest::write_file(tree.path() + "/album/cover.jpg", "x");
    }
    static std::vector<std::string> filelist()
    {
        std::vector<std::string> out;
        for (int r = 0; r < ar_Dateien->getrowcount(); ++r)
            out.push_back(ar_Dateien->getcell(0, r));
        return out;
    }
    vxtest::TempDir tree;
};

TEST_F(WizardWalk, StepOneFunctionStepTwoDirectoryCountWeiter)
{
    // The start timer shows the menu, which opens step 1.
    TMainform *mf = startmainwindow();
    ASSERT_NE(GetMainCW(CWClassOf<TDI_aktionsauswahl>()), nullptr);
    EXPECT_NE(GetMenuCW(), nullptr);
    EXPECT_EQ(mf->grpMain->caption(), "Funktion wählen");
    screenshot(mf, "1_aktionsauswahl");

    auto *aa = dynamic_cast<TDI_aktionsauswahl *>(getcontainerform(mf->pnlMainContent));
    ASSERT_NE(aa, nullptr);
    dynamic_cast<ui::Button *>(aa->find_component("bk1"))->click();
    pump();
    screenshot(mf, "2_gruppe1");
    dynamic_cast<ui::Button *>(aa->find_component("bf_duplikate_kopien"))->click();
    ASSERT_TRUE(wait_for([&] { return GetMainCW(CWClassOf<TDI_Verzeichniswahl>()) != nullptr; }));
    pump();
    EXPECT_EQ(mf->grpMain->caption(), "Verzeichniswahl");

    auto *vw = dynamic_cast<TDI_Verzeichniswahl *>(getcontainerform(mf->pnlMainContent));
    ASSERT_NE(vw, nullptr);
    auto &resp = ui::Responder::instance();
    const std::string album = tree.path() + "/album/";

    // One file of the album through the file chooser: first the directory, then the files of
    // that directory to tick.
    ASSERT_TRUE(vw->btnDateien->enabled());
    resp.answer_files({tree.path() + "/album"});
    std::vector<std::string> offered;
    resp.answer_modal([&](ui::Form &f) {
        auto &dlg = dynamic_cast<Tdateiwahl_simple &>(f);
        offered = dlg.lbDateien->items();
        for (int i = 0; i < dlg.lbDateien->count(); ++i)
            if (dlg.lbDateien->item(i) == "b.mp3") dlg.lbDateien->toggle(i);
        screenshot(&dlg, "3a_dateiwahl");
        dlg.btnOk->click();
    });
    vw->btnDateien->click();
    pump();
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, (std::vector<std::string>{"b.mp3", "cover.jpg"}));
    EXPECT_EQ(filelist(), std::vector<std::string>{album + "b.mp3"});
    EXPECT_EQ(vw->Dateicountlabel->caption(), "=> 1 Datei(n)");
    EXPECT_EQ(vw->LB_verzgewaehlt->items(), std::vector<std::string>{"[manuelle Dateiauswahl]"});

    // The whole tree: the file chosen before is not listed a second time.
    resp.answer_files({tree.path()});
    vw->btnVerz->click();
    pump();
    EXPECT_EQ(vw->Dateicountlabel->caption(), "=> 3 Datei(n)");
    EXPECT_EQ(vw->LB_verzgewaehlt->count(), 2);

    // Files chosen again: the directory dialog asks again, starting in the directory used
    // last, so that the files of another directory can be reached; the root's file is in the
    // list already.
    const size_t before = resp.log().size();
    resp.answer_files({tree.path()});
    std::vector<std::string> offered2;
    resp.answer_modal([&](ui::Form &f) {
        auto &dlg = dynamic_cast<Tdateiwahl_simple &>(f);
        offered2 = dlg.lbDateien->items();
        dynamic_cast<ui::MenuItem *>(dlg.find_component("allemarkieren1"))->click();
        dlg.btnOk->click();
    });
    vw->btnDateien->click();
    pump();
    ASSERT_EQ(resp.log().size(), before + 2);
    EXPECT_EQ(resp.log()[before].kind, "directory");
    EXPECT_EQ(resp.log()[before].text, album) << "it starts in the directory used last";
    EXPECT_EQ(resp.log().back().kind, "modal");
    EXPECT_EQ(offered2, std::vector<std::string>{"a.mp3"});
    std::vector<std::string> files = filelist();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{tree.path() + "/a.mp3", album + "b.mp3",
                                               album + "cover.jpg"}));
    EXPECT_EQ(vw->Dateicountlabel->caption(), "=> 3 Datei(n)");
    EXPECT_EQ(vw->LB_verzgewaehlt->count(), 2) << "the manual selection is listed once";
    auto *menu = dynamic_cast<TDI_Menue *>(getcontainerform(mf->pnlMenuContent));
    ASSERT_NE(menu, nullptr);
    menu->statusdynrefresh();
    EXPECT_EQ(menustepstates()[0], 2);
    EXPECT_EQ(menustepstates()[1], 2);
    screenshot(mf, "3_verzeichniswahl");

    vw->btnfertig->click();
    ASSERT_TRUE(wait_for([&] { return GetMainCW(CWClassOf<TWalkFunctionPage>()) != nullptr; }));
    pump();
    EXPECT_EQ(mf->grpMain->caption(), "Doppelte Dateien (Kopien)");
    EXPECT_EQ(letztezusammenstellung,
              (std::vector<std::string>{"[manuelle Dateiauswahl]", "!" + tree.path() + "/"}));
    screenshot(mf, "4_funktion");

    // While a function runs the main window refuses to close and the menu to change the step.
    BeginFunctionCW();
    ui::Responder::instance().answer_message(ui::mrOk);
    menu->gotostep(1);
    EXPECT_NE(GetMainCW(CWClassOf<TWalkFunctionPage>()), nullptr);
    EndFunctionCW();
    EXPECT_TRUE(exceptions.empty());
}

// While a function runs, the reset of the settings, the settings dialog and closing are refused
// through the real menu items, with the message and without any effect; once the function has
// ended the same items work.
TEST_F(WizardWalk, ResetSettingsAndCloseAreRefusedWhileAFunctionRuns)
{
    int settingsopened = 0;
    mainformservices.open_settings_dialog = [&] { ++settingsopened; };
    TMainform *mf = startmainwindow();
    auto item = [&](const char *name) {
        auto *m = dynamic_cast<ui::MenuItem *>(mf->find_component(name));
        EXPECT_NE(m, nullptr) << name;
        return m;
    };
    auto &resp = ui::Responder::instance();
    const std::string ini = config.path() + "/Vendrolix.ini";
    const std::string backup = config.path() + "/Backup";
    auto backups = [&] {
        int n = 0;
        if (GDir *d = g_dir_open(backup.c_str(), 0, nullptr)) {
            while (g_dir_read_name(d)) ++n;
            g_dir_close(d);
        }
        return n;
    };
    const std::string inibefore = vxtest::read_file(ini);
    ASSERT_FALSE(inibefore.empty());
    ASSERT_TRUE(item("Decodereinstellungen1")->enabled());

    BeginFunctionCW();
    const std::string refusal = ui::normalize_line_breaks(rsprocessrunning.str() + "\n\r");
    for (const char *name :
         {"Programmkonfigurationzurcksetzen1", "Decodereinstellungen1", "Beenden1"}) {
        SCOPED_TRACE(name);
        const size_t boxes = resp.log().size();
        resp.answer_message(ui::mrOk);
        item(name)->click();
        pump();
        ASSERT_EQ(resp.log().size(), boxes + 1) << "only the refusal, no question";
        EXPECT_EQ(resp.log().back().text, refusal);
    }
    EXPECT_EQ(settingsopened, 0);
    EXPECT_TRUE(mf->visible());
    EXPECT_EQ(vxtest::read_file(ini), inibefore) << "nothing saved, nothing reset";
    EXPECT_EQ(backups(), 0);
    // The close picture keeps the page too.
    mf->imgClose->OnClick(mf->imgClose);
    pump();
    EXPECT_NE(GetMainCW(CWClassOf<TDI_aktionsauswahl>()), nullptr);

    EndFunctionCW();
    item("Decodereinstellungen1")->click();
    EXPECT_EQ(settingsopened, 1);

    zusammenstellung = {"!/musik"};
    item("Beenden1")->click();
    pump();
    EXPECT_FALSE(mf->visible());
    const std::string saved = vxtest::read_file(ini);
    EXPECT_NE(saved.find("[FORM_Mainform]"), std::string::npos) << saved;
    EXPECT_NE(saved.find("verz1=!/musik"), std::string::npos) << saved;

    resp.answer_message(ui::mrOk);  // the question of the reset
    resp.answer_message(ui::mrOk);  // its confirmation
    item("Programmkonfigurationzurcksetzen1")->click();
    pump();
    EXPECT_EQ(backups(), 1) << "the settings file was moved to the backups";
    EXPECT_EQ(vxtest::read_file(ini).find("verz1="), std::string::npos);
    EXPECT_TRUE(exceptions.empty());
}

// While a directory scan is still on the stack (here: its "no files found" box is up), the
// wizard menu's restart, closing the main window and closing the page are refused, so that
// nothing clears the file list or frees the page under the scan; afterwards they work again.
TEST_F(WizardWalk, NothingClearsTheTablesUnderADirectoryScan)
{
    TMainform *mf = startmainwindow();
    CreateMainCW(CWClassOf<TDI_Verzeichniswahl>());
    pump();
    auto *vw = dynamic_cast<TDI_Verzeichniswahl *>(getcontainerform(mf->pnlMainContent));
    auto *menu = dynamic_cast<TDI_Menue *>(getcontainerform(mf->pnlMenuContent));
    ASSERT_NE(vw, nullptr);
    ASSERT_NE(menu, nullptr);
    vxtest::TempDir empty;
    auto &resp = ui::Responder::instance();
    resp.answer_files({empty.path()});
    std::vector<std::string> refusals;
    resp.answer_live([&](GtkWidget *box) {
        EXPECT_TRUE(directoryscanactive());
        const size_t before = resp.log().size();
        menu->btn_neubeginnen->click();
        dynamic_cast<ui::MenuItem *>(mf->find_component("Beenden1"))->click();
        mf->imgClose->OnClick(mf->imgClose);
        // The page's own commands that would clear or refill the file list.
        vw->btnzusammenstellungneustarten->click();
        vw->btnletztezusammenstellung->click();
        vw->btnDateien->click();
        pump();
        for (size_t i = before; i < resp.log().size(); ++i) refusals.push_back(resp.log()[i].text);
        gtk_dialog_response(GTK_DIALOG(box), ui::mrOk);
    });
    letztezusammenstellung = {empty.path() + "/"};
    for (int i = 0; i < 6; ++i) resp.answer_message(ui::mrOk);
    vw->btnVerz->click();
    pump();
    EXPECT_FALSE(directoryscanactive());
    EXPECT_EQ(refusals, std::vector<std::string>(6, rsdirectoryscanactive.str()));
    letztezusammenstellung.clear();
    EXPECT_TRUE(mf->visible());
    ASSERT_EQ(GetMainCW(CWClassOf<TDI_Verzeichniswahl>()), static_cast<ICWWindow *>(vw));
    EXPECT_EQ(zusammenstellung, std::vector<std::string>{"!" + empty.path() + "/"});
    EXPECT_EQ(vw->LB_verzgewaehlt->count(), 1);

    menu->btn_neubeginnen->click();
    pump();
    EXPECT_TRUE(zusammenstellung.empty());
    EXPECT_TRUE(exceptions.empty());
}
