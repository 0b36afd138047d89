// A whole walk through the real main window: step 1, a function, step 2, a directory added and
// scanned, the count shown, "Weiter" to the function's page. Screenshots of each step are
// written to the test's folder when VX_SCREENSHOTS names a folder.
#include <gtest/gtest.h>

#include <gdk/gdk.h>
#include <sys/stat.h>

#include <cstdlib>

#include "app/DI_Menue_Unit.h"
#include "app/DI_Verzeichniswahl_Unit.h"
#include "app/DI_aktionsauswahl_Unit.h"
#include "app/mainunit.h"
#include "app/vendrolix_glob_unit.h"
#include "table/ar_dateien_unit.h"
#include "tests/app/cw_unit_testhost.h"

namespace {

struct TWalkFunctionPage : vxtest::TCWTestPage {
    static constexpr const char *cwclassname = "TDI_funktion_dpkopien";
    explicit TWalkFunctionPage(ui::Component *o) : TCWTestPage(o, "TDI_funktion_dpkopien")
    {
        functionpage = true;
        set_caption("Doppelte Dateien (Kopien)");
    }
};

void screenshot(ui::Form *f, const std::string &name)
{
    const char *dir = std::getenv("VX_SCREENSHOTS");
    if (!dir || !f->window()) return;
    GdkWindow *w = gtk_widget_get_window(GTK_WIDGET(f->window()));
    if (!w) return;
    int width = 0, height = 0;
    gdk_drawable_get_size(w, &width, &height);
    GdkPixbuf *pb = gdk_pixbuf_get_from_drawable(nullptr, w, nullptr, 0, 0, 0, 0, width, height);
    if (!pb) return;
    gdk_pixbuf_save(pb, (std::string(dir) + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
}

}  // namespace

class WizardWalk : public vxtest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        if (!vxtest::g_have_display) return;
        saved = {startpfad_read, startpfad_write};
        startpfad_read = config.path();
        startpfad_write = config.path();
        TModuleMemoryRelease r;
        r.clear_file_list = ardateienclear;
        r.clear_work_tables = ardateienclearvalues;
        InstallWizardServices(r);
        SetModuleMemoryRelease(r);
        mainformservices.create_global_tables = ardateieninit;
        SetFunctionCW(nullptr);
        EndFunctionCW();
        zusammenstellung.clear();
        menustepstates() = {};
        RegisterCWClass(CWClassOf<TWalkFunctionPage>());
        ::mkdir((tree.path() + "/album").c_str(), 0755);
        vxtest::write_file(tree.path() + "/a.mp3", "x");
        vxtest::write_file(tree.path() + "/album/b.mp3", "x");
        vxtest::write_file(tree.path() + "/album/cover.jpg", "x");
    }
    void TearDown() override
    {
        if (vxtest::g_have_display) {
            SetModuleMemoryRelease({});
            mainformservices = {};
            startpfad_read = saved.first;
            startpfad_write = saved.second;
        }
        UiTest::TearDown();
    }
    vxtest::TempDir config, tree;
    std::pair<std::string, std::string> saved;
};

TEST_F(WizardWalk, StepOneFunctionStepTwoDirectoryCountWeiter)
{
    auto *mf = ui::app().create_form<TMainform>();
    ui::app().set_main_form(mf);
    ASSERT_TRUE(mf->created_ok());
    mf->show();
    // The start timer shows the menu, which opens step 1.
    ASSERT_TRUE(wait_for([&] { return GetMainCW(CWClassOf<TDI_aktionsauswahl>()) != nullptr; }));
    pump();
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
    ui::Responder::instance().answer_files({tree.path()});
    vw->btnVerz->click();
    pump();
    EXPECT_EQ(vw->Dateicountlabel->caption(), "=> 3 Datei(n)");
    EXPECT_EQ(vw->LB_verzgewaehlt->count(), 1);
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
    EXPECT_EQ(letztezusammenstellung, std::vector<std::string>{"!" + tree.path() + "/"});
    screenshot(mf, "4_funktion");

    // While a function runs the main window refuses to close and the menu to change the step.
    BeginFunctionCW();
    ui::Responder::instance().answer_message(ui::mrOk);
    menu->gotostep(1);
    EXPECT_NE(GetMainCW(CWClassOf<TWalkFunctionPage>()), nullptr);
    EndFunctionCW();
    EXPECT_TRUE(exceptions.empty());
}
