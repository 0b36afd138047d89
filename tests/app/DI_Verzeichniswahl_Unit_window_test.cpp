// The wizard's windows in a host window: the menu opens the action choice, a function is
// chosen, directories are added and scanned with the scanner window, "Weiter" opens the
// function's page.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "app/DI_Menue_Unit.h"
#include "app/DI_Verzeichniswahl_Unit.h"
#include "app/DI_aktionsauswahl_Unit.h"
#include "app/Subdirectory_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "table/ar_dateien_unit.h"
#include "tests/app/cw_unit_testhost.h"

namespace {

// Stands in for a function page of step 3 (the real ones belong to later subsystems).
struct TTestFunctionPage : vxtest::TCWTestPage {
    // This is the real page's class name, so after choosing the copies function GetFunctionCW
    // reports this test class.
    static constexpr const char *cwclassname = "TDI_funktion_dpkopien";
    explicit TTestFunctionPage(ui::Component *o) : TCWTestPage(o, "TDI_funktion_dpkopien")
    {
        // This flag makes the page count as a function page; showing it sets step 3 to 1 in the
        // last check of the first test.
        functionpage = true;
    }
};
struct TTestEvaluationPage : vxtest::TCWTestPage {
    // It is registered only in the second test, after dp_work.tmp is written, so that the start
    // can open the evaluation step.
    static constexpr const char *cwclassname = "TDI_dpAuswerten";
    explicit TTestEvaluationPage(ui::Component *o) : TCWTestPage(o, "TDI_dpAuswerten") {}
};

// Empty cells are skipped and the list is sorted, so the comparisons do not depend on the order of
// the scan.
std::vector<std::string> filelist()
{
    std::vector<std::string> v;
    for (int r = 0; r < ar_Dateien->getrowcount(); ++r)
        if (!ar_Dateien->getcell(0, r).empty()) v.push_back(ar_Dateien->getcell(0, r));
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

class WizardPages : public vxtest::CWTest {
protected:
    // Without a display the rest of the setup is skipped.
    void SetUp() override
    {
        CWTest::SetUp();
        if (!vxtest::g_have_display) return;
        ardateieninit();
        // The global lists and step states are cleared, so no test sees another test's
        // composition.
        zusammenstellung.clear();
        letztezusammenstellung.clear();
        menustepstates() = {};
        // startpfad_write is pointed at the test's config directory, so the dp_work.tmp written
        // there is found; TearDown puts the saved value back.
        savedwrite = startpfad_write;
        startpfad_write = config.path();
        RegisterCWClass(CWClassOf<TTestFunctionPage>());
        // The tree holds two audio files, a text file and an image in a subdirectory. The text
        // file matches none of the ticked kinds, which is why the first scan finds three files.
        const std::string r = tree.path();
        ::mkdir((r + "/sub").c_str(), 0755);
        vxtest::write_file(r + "/a.mp3", "x");
        vxtest::write_file(r + "/b.flac", "x");
        vxtest::write_file(r + "/notes.txt", "x");
        vxtest::write_file(r + "/sub/c.jpg", "x");
    }
    void TearDown() override
    {
        startpfad_write = savedwrite;
        CWTest::TearDown();
    }
    // Returns null when the host shows a page of another class, which the checks use to tell which
    // step is open.
    template <class T> T *content() { return dynamic_cast<T *>(getcontainerform(host->content)); }
    TDI_Menue *menu() { return dynamic_cast<TDI_Menue *>(getcontainerform(host->menu)); }
    std::string lastmessage() const
    {
        const auto &log = ui::Responder::instance().log();
        // Gives an empty string when no box has been logged yet.
        return log.empty() ? std::string() : log.back().text;
    }
    vxtest::TempDir config, tree;
    std::string savedwrite;
};

TEST_F(WizardPages, ChooseFunctionAddDirectoryCountAndWeiter)
{
    // Creating the menu opens step 1 at once, because there is no saved result.
    CreateMenuCW(CWClassOf<TDI_Menue>());
    ASSERT_NE(menu(), nullptr);
    auto *aa = content<TDI_aktionsauswahl>();
    ASSERT_NE(aa, nullptr) << "step 1 opens at start without a saved result";
    EXPECT_EQ(menustepstates()[0], 1);
    pump();
    EXPECT_EQ(host->pagecaption, "Funktion wählen");

    // Only functions whose page is part of the program can be chosen.
    auto button = [&](const std::string &n) {
        return dynamic_cast<ui::BitBtn *>(aa->find_component(n));
    };
    // Only bf_duplikate_kopien and the group buttons are enabled; the other function buttons stay
    // disabled.
    EXPECT_TRUE(button("bf_duplikate_kopien")->enabled());
    EXPECT_FALSE(button("bf_duplikate_aehnliche")->enabled());
    EXPECT_FALSE(button("bk4")->enabled());
    EXPECT_FALSE(button("bk5")->enabled());
    EXPECT_TRUE(button("bk1")->enabled());

    button("bk1")->click();
    EXPECT_TRUE(aa->submenus[0]->visible());
    button("bk2")->click();
    EXPECT_FALSE(aa->submenus[0]->visible());
    EXPECT_TRUE(aa->submenus[1]->visible());
    // Each group opens its submenu in the same place and hides the one shown before.
    EXPECT_EQ(aa->submenus[1]->left(), aa->submenus[0]->left());
    button("bk1")->click();
    button("bf_duplikate_kopien")->click();
    pump();
    auto *vw = content<TDI_Verzeichniswahl>();
    ASSERT_NE(vw, nullptr);
    EXPECT_EQ(GetFunctionCW(), CWClassOf<TTestFunctionPage>());
    EXPECT_EQ(vw->Dateicountlabel->caption(), "=> keine Dateien gewählt");
    EXPECT_TRUE(vw->btnDateien->enabled());
    menu()->statusdynrefresh();
    EXPECT_EQ(menustepstates()[0], 2);

    // Add the tree with its sub-directories, audio and images ticked.
    vw->cbVideo->set_checked(false);
    ui::Responder::instance().answer_files({tree.path()});
    vw->btnVerz->click();
    EXPECT_FALSE(subdirectoryvisible());
    EXPECT_EQ(filelist(), (std::vector<std::string>{tree.path() + "/a.mp3", tree.path() + "/b.flac",
                                                    tree.path() + "/sub/c.jpg"}));
    EXPECT_EQ(vw->Dateicountlabel->caption(), "=> 3 Datei(n)");
    EXPECT_EQ(vw->LB_verzgewaehlt->count(), 1);
    // The entry gets the "!" prefix for subdirectories and a trailing slash.
    EXPECT_EQ(zusammenstellung, std::vector<std::string>{"!" + tree.path() + "/"});

    // The same directory without sub-directories is refused.
    vw->cbohneunterverz->click();
    ui::Responder::instance().answer_files({tree.path()});
    ui::Responder::instance().answer_message(ui::mrOk);
    vw->btnVerz->click();
    EXPECT_EQ(lastmessage(), "Diesen Pfad wurde schon hinzugefügt!");
    // A sub-directory of it adds no file twice.
    ui::Responder::instance().answer_files({tree.path() + "/sub"});
    vw->btnVerz->click();
    EXPECT_EQ(filelist().size(), 3u);
    EXPECT_EQ(vw->LB_verzgewaehlt->count(), 2);
    // A file handed in directly that is already there is not added again.
    vw->addpath(tree.path() + "/a.mp3");
    vw->addpath(tree.path() + "/notes.txt");
    vw->finishaddpath();
    EXPECT_EQ(filelist().size(), 4u);
    EXPECT_EQ(zusammenstellung.back(), "[manuelle Dateiauswahl]");
    menu()->statusdynrefresh();
    EXPECT_EQ(menustepstates()[1], 2);

    // "Weiter" copies the composition into letztezusammenstellung and opens the function page.
    vw->btnfertig->click();
    pump();
    EXPECT_NE(content<TTestFunctionPage>(), nullptr);
    EXPECT_EQ(letztezusammenstellung, zusammenstellung);
    menu()->statusdynrefresh();
    EXPECT_EQ(menustepstates()[2], 1);
    EXPECT_TRUE(exceptions.empty());
}

TEST_F(WizardPages, MenuStepsWhileRunningAndStartWithSavedResult)
{
    CreateMenuCW(CWClassOf<TDI_Menue>());
    TDI_Menue *m = menu();
    ASSERT_NE(m, nullptr);
    ui::Responder::instance().answer_message(ui::mrOk);
    // stepbuttons[3] is step 4, which always refuses a manual start; step 3 without a chosen
    // function asks for one first.
    m->stepbuttons[3]->click();
    EXPECT_EQ(lastmessage(),
              "Die Ausführung der Funktion wird automatisch aus dem vorherigen Schritt gestartet!");
    ui::Responder::instance().answer_message(ui::mrOk);
    m->stepbuttons[2]->click();
    EXPECT_EQ(lastmessage(), "Bitte wählen Sie zuerst eine Funktion!");

    // While the function runs, step 2 is refused with a box and the action choice stays open. The
    // restart also needs an answered box.
    BeginFunctionCW();
    ui::Responder::instance().answer_message(ui::mrOk);
    m->gotostep(2);
    EXPECT_NE(lastmessage().find("Verzeichniswahl derzeit nicht aufgerufen"), std::string::npos);
    EXPECT_NE(content<TDI_aktionsauswahl>(), nullptr);
    ui::Responder::instance().answer_message(ui::mrOk);
    m->btn_neubeginnenClick(nullptr);
    EndFunctionCW();

    m->gotostep(2);
    pump();
    EXPECT_NE(content<TDI_Verzeichniswahl>(), nullptr);
    m->btn_neubeginnen->click();
    pump();
    // The restart closes the page and leaves every step state at 0 and every status image hidden.
    EXPECT_EQ(GetMainCW(), nullptr);
    m->statusdynrefresh();
    EXPECT_EQ(menustepstates(), (TStepStates{0, 0, 0, 0, 0}));
    for (auto *img : m->statusimages) EXPECT_FALSE(img->visible());

    // With a saved result the evaluation step opens at start (when its page exists).
    CloseMainCW();
    // The menu is freed and built again, so that its start sees the dp_work.tmp written next.
    ui::free_component(m);
    pump();
    vxtest::write_file(config.file("dp_work.tmp"), "#DOPPELT\n");
    RegisterCWClass(CWClassOf<TTestEvaluationPage>());
    CreateMenuCW(CWClassOf<TDI_Menue>());
    EXPECT_TRUE(menu()->I_Schritt5_note->visible());
    EXPECT_NE(content<TTestEvaluationPage>(), nullptr);
}

TEST_F(WizardPages, RootGuardRemovalAndWeiterWithoutDirectories)
{
    CreateMainCW(CWClassOf<TDI_Verzeichniswahl>());
    auto *vw = content<TDI_Verzeichniswahl>();
    ASSERT_NE(vw, nullptr);
    // "Weiter" with nothing chosen asks; No keeps the page.
    ui::Responder::instance().answer_message(ui::mrNo);
    vw->btnfertig->click();
    pump();
    EXPECT_EQ(content<TDI_Verzeichniswahl>(), vw);

    // Removal of empty directories is switched off for the system root (the root is read
    // without its sub-directories here).
    ui::Responder::instance().answer_message(ui::mrOk);
    ui::Responder::instance().answer_message(ui::mrOk);
    scandirectory(vw, "/", false, true, ".NOSUCHEXT,");
    const auto &log = ui::Responder::instance().log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_NE(log[log.size() - 2].text.find("sicherheitsgründen"), std::string::npos);
    EXPECT_EQ(log.back().text, "Keine Dateien gefunden, gescannte Dateiliste leer (rc=0)");

    // Elsewhere empty directories are removed while scanning.
    ::mkdir((tree.path() + "/empty").c_str(), 0755);
    // The empty directory is deleted while scanning. An empty extension string here yields all
    // four files, notes.txt included.
    scandirectory(vw, tree.path() + "/", true, true, "");
    EXPECT_FALSE(vxtest::file_exists(tree.path() + "/empty"));
    EXPECT_EQ(filelist().size(), 4u);

    // "Zusammenstellung wiederholen" scans the directories of the last composition again.
    letztezusammenstellung = {"!" + tree.path(), "[manuelle Dateiauswahl]"};
    vw->statusrefresh();
    EXPECT_TRUE(vw->btnletztezusammenstellung->enabled());
    vw->cbAllFiles->set_checked(false);
    vw->cbVideo->set_checked(false);
    vw->cbImage->set_checked(false);
    vw->btnletztezusammenstellung->click();
    EXPECT_EQ(filelist(),
              (std::vector<std::string>{tree.path() + "/a.mp3", tree.path() + "/b.flac"}));
    EXPECT_EQ(zusammenstellung, std::vector<std::string>{"!" + tree.path() + "/"});

    // Restarting the composition clears both the file list and zusammenstellung.
    vw->btnzusammenstellungneustarten->click();
    EXPECT_TRUE(filelist().empty());
    EXPECT_TRUE(zusammenstellung.empty());
    EXPECT_EQ(vw->Dateicountlabel->caption(), "=> keine Dateien gewählt");
}

TEST_F(WizardPages, ScannerWindowLogAndMissingStart)
{
    Tsubdirectory &sd = subdirectory();
    ::mkdir((tree.path() + "/Recycler").c_str(), 0755);
    // A logged exclusion keeps the window open with its log and an information box.
    ui::Responder::instance().answer_message(ui::mrOk);
    sd.verzeichniseinlesen(tree.path(), "", true, false, true);
    EXPECT_TRUE(sd.showing());
    EXPECT_EQ(sd.abbrechen->caption(), "schließen");
    EXPECT_EQ(sd.caption(), "Lese Verzeichnisse (abgeschlossen)");
    EXPECT_NE(sd.Log->caption().find("ausgeschlossen wegen Namen"), std::string::npos);
    // The four files are a.mp3, b.flac, notes.txt and sub/c.jpg.
    EXPECT_EQ(sd.walk().dateien.size(), 4u);
    sd.abbrechen->click();
    EXPECT_FALSE(sd.showing());
    // leeren empties the walk's file list, which closing the window did not do.
    sd.leeren();
    EXPECT_TRUE(sd.walk().dateien.empty());

    // A missing start directory shows the box but leaves the window showing, so it is closed
    // explicitly.
    ui::Responder::instance().answer_message(ui::mrOk);
    sd.verzeichniseinlesen(tree.path() + "/missing", "", true, false, false);
    EXPECT_EQ(lastmessage(), "Übergebenes Startverzeichnis muss existieren!");
    EXPECT_TRUE(sd.showing());
    sd.close();
}
