// The pages of the search for copies and the search by file information as real windows under
// Xvfb: start through the confirmation, the real executor with several threads and the real
// status window, the saved "dp_work.tmp", and step 5 opened afterwards. With VX_SCREENSHOTS
// naming a folder, pictures of the pages and of the status window are written there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "core/multicoreadapter_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "duplicates/windows/DI_funktion_dpdateiinformationen_Unit.h"
#include "duplicates/windows/DI_funktion_dpkopien_Unit.h"
#include "duplicates/windows/dpsearch_register.h"
#include "duplicates/windows/zusatzoptionen_dateienignorieren_unit.h"
#include "duplicates/windows/zusatzoptionen_doppeltesuchenaehnliche_unit.h"
#include "duplicates/windows/zusatzoptionen_kopienfinden_unit.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_dateien_unit.h"
#include "table/ar_doppelt_unit.h"
#include "tests/app/cw_unit_testhost.h"
#include "windowkit/verarbeitungsstatus_unit.h"

namespace {

struct TTestEvaluationPage : vxtest::TCWTestPage {
    static constexpr const char *cwclassname = "TDI_dpAuswerten";
    explicit TTestEvaluationPage(ui::Component *o) : TCWTestPage(o, "TDI_dpAuswerten") {}
};

// Groups of the saved result: for every group number, the file names in row order.
std::map<std::string, std::vector<std::string>> savedgroups(const std::string &path)
{
    TdynGrid t("saved");
    t.setcolcount(6);
    std::map<std::string, std::vector<std::string>> g;
    if (!t.loadfromfile(path, "#DOPPELT")) return g;
    for (int r = 0; r < t.getrowcount(); ++r) {
        const std::string p = t.getcell(0, r);
        if (!p.empty()) g[t.getcell(3, r)].push_back(p.substr(p.rfind('/') + 1));
    }
    return g;
}

std::string lastmessage()
{
    const auto &log = ui::Responder::instance().log();
    return log.empty() ? std::string() : log.back().text;
}

class SearchPages : public vxtest::CWTest {
protected:
    void SetUp() override
    {
        CWTest::SetUp();
        if (!vxtest::g_have_display) return;
        savedwrite = startpfad_write;
        startpfad_write = config.path();
        ardateieninit();
        ardoppeltinit();
        RegisterDpSearchPages();
        RegisterCWClass(CWClassOf<TTestEvaluationPage>());
        // Made at program start like the other long-lived windows.
        new TZusatzoptionen_doppeltesuchenaehnliche(ui::app().root());
        new Tzusatzoptionen_kopienfinden(ui::app().root());
        new Tzusatzoptionen_dateienignorieren(ui::app().root());
    }
    void TearDown() override
    {
        if (vxtest::g_have_display) {
            wait_for([] { return !IsFunctionRunning(); }, 20000);
            startpfad_write = savedwrite;
        }
        CWTest::TearDown();
    }
    void addfile(const std::string &name, const std::string &content)
    {
        vxtest::write_file(tree.file(name), content);
        addpath(tree.file(name));
    }
    void addpath(const std::string &path)
    {
        int r = ar_Dateien->getrowcount();
        if (r == 1 && ar_Dateien->getcell(0, 0).empty()) r = 0;
        ar_Dateien->setrowcount(r + 1);
        ar_Dateien->setcell(0, r, path);
    }
    // Clicks start, answers the confirmation with Yes and waits for step 5.
    bool runtostep5(ui::Form &page, const std::string &startbutton)
    {
        ui::Responder::instance().answer_message(ui::mrYes);
        dynamic_cast<ui::Button *>(page.find_component(startbutton))->click();
        return wait_for([] { return GetMainCW(CWClassOf<TTestEvaluationPage>()) != nullptr; },
                        60000);
    }
    std::string result() const { return config.file("dp_work.tmp"); }

    vxtest::TempDir config, tree;
    std::string savedwrite;
};

TEST_F(SearchPages, CopiesWholeContentEndToEnd)
{
    addfile("a1.mp3", std::string(5000, 'a'));
    addfile("b1.mp3", std::string(7000, 'b'));
    addfile("a2.mp3", std::string(5000, 'a'));
    addfile("c.mp3", std::string(5000, 'c'));  // same size, other content
    addfile("b2.mp3", std::string(7000, 'b'));
    addfile("a3.mp3", std::string(5000, 'a'));
    addfile("bad\xC2\xA1name.mp3", std::string(5000, 'a'));  // the result could not name it
    addpath(tree.file("missing.mp3"));
    vxtest::write_file(config.file("dp_work.tmp"), "old result");

    CreateMainCW(CWClassOf<TDI_funktion_dpkopien>());
    auto *page = dynamic_cast<TDI_funktion_dpkopien *>(getcontainerform(host->content));
    ASSERT_NE(page, nullptr);
    pump();
    EXPECT_EQ(host->pagecaption, "Suche Kopien gleicher Dateien über Inhaltsvergleich");
    vxtest::screenshot(host, "page_dpkopien");
    ASSERT_NE(zusatzoptionen_kopienfinden, nullptr);
    zusatzoptionen_kopienfinden->c_inhaltpruefen->set_checked(true);
    zusatzoptionen_kopienfinden->c_inhalt_vollst->set_checked(true);
    zusatzoptionen_kopienfinden->trThreads->set_position(4);

    ASSERT_TRUE(runtostep5(*page, "dateigroessenvergleichen_start"));
    EXPECT_FALSE(IsFunctionRunning());
    const auto groups = savedgroups(result());
    EXPECT_EQ(groups, (std::map<std::string, std::vector<std::string>>{
                          {"1", {"a1.mp3", "a2.mp3", "a3.mp3"}}, {"2", {"b1.mp3", "b2.mp3"}}}));
    // The left-out file is named in the status window's log, which stays open to be read.
    EXPECT_NE(statusframe().log_memo->text().find("bad\xC2\xA1name.mp3"), std::string::npos);
    EXPECT_TRUE(statusframe().visible());
    pump();
    vxtest::screenshot(&statusframe(), "statusframe_dpkopien_end");
    statusframe().close();
    EXPECT_TRUE(exceptions.empty());
}

TEST_F(SearchPages, CopiesWithoutTagsTwoStages)
{
    addfile("x1.mp3", "same data");
    addfile("x2.mp3", "same data");
    addfile("y.mp3", "other data");
    CreateMainCW(CWClassOf<TDI_funktion_dpkopien>());
    auto *page = getcontainerform(host->content);
    ASSERT_NE(page, nullptr);
    zusatzoptionen_kopienfinden->c_inhaltpruefen->set_checked(true);
    zusatzoptionen_kopienfinden->c_inhalt_ohnetags->set_checked(true);
    ASSERT_TRUE(runtostep5(*page, "dateigroessenvergleichen_start"));
    EXPECT_EQ(savedgroups(result()),
              (std::map<std::string, std::vector<std::string>>{{"1", {"x1.mp3", "x2.mp3"}}}));
    // The second stage counted anew from its own reset; nothing was logged, so the window closed.
    EXPECT_EQ(statusframe().zahl_ges->caption(), "3");
    EXPECT_EQ(statusframe().zahl_verarbeitet->caption(), "3");
    EXPECT_EQ(statusframe().zahl_rest->caption(), "0");
    EXPECT_EQ(statusframe().ProgressBar_fortschritt->position(), 3);
    EXPECT_FALSE(statusframe().showing());
}

TEST_F(SearchPages, CopiesStartChecks)
{
    CreateMainCW(CWClassOf<TDI_funktion_dpkopien>());
    auto *page = getcontainerform(host->content);
    auto *start = dynamic_cast<ui::Button *>(
        page->find_component("dateigroessenvergleichen_start"));
    // No files: information box, nothing starts.
    ui::Responder::instance().answer_message(ui::mrOk);
    start->click();
    EXPECT_FALSE(IsFunctionRunning());
    EXPECT_NE(lastmessage().find("Laufwerk"), std::string::npos);
    // "Nein" at the confirmation: nothing starts, an old result stays.
    addfile("a.mp3", "a");
    vxtest::write_file(result(), "old");
    ui::Responder::instance().answer_message(ui::mrNo);
    start->click();
    EXPECT_FALSE(IsFunctionRunning());
    EXPECT_EQ(vxtest::read_file(result()), "old");
}

TEST_F(SearchPages, FileInformationEndToEnd)
{
    addfile("Singer - Melody.mp3", std::string(5000, 'x'));
    addfile("small.mp3", std::string(10, 'x'));
    addfile("Other Thing.mp3", std::string(5000, 'x'));
    addfile("singer - melody.mp3", std::string(6000, 'x'));
    addfile("Various - Song.mp3", std::string(6000, 'x'));
    addfile("Various - Song .mp3", std::string(6000, 'x'));

    CreateMainCW(CWClassOf<TDI_funktion_dpdateiinformationen>());
    auto *page = getcontainerform(host->content);
    ASSERT_NE(page, nullptr);
    pump();
    EXPECT_EQ(host->pagecaption,
              "Suche nach doppelten (auch ähnlichen) Mediendateien über Dateiinformationen");
    vxtest::screenshot(host, "page_dpdateiinformationen");
    ASSERT_NE(Zusatzoptionen_doppeltesuchenaehnliche, nullptr);
    Zusatzoptionen_doppeltesuchenaehnliche->trThreads->set_position(3);

    ASSERT_TRUE(runtostep5(*page, "doppeltefinden_start"));
    EXPECT_EQ(savedgroups(result()),
              (std::map<std::string, std::vector<std::string>>{
                  {"1", {"small.mp3"}}, {"2", {"Singer - Melody.mp3", "singer - melody.mp3"}}}));
    // The exclusion words are shown upper-cased from now on.
    EXPECT_EQ(zusatzoptionen_dateienignorieren->E[0]->text(), "VARIOUS");
    EXPECT_TRUE(exceptions.empty());
}

// Closing the status window stops the comparison: the pairs found so far are saved, step 5 is
// not opened, and the running mark is cleared.
TEST_F(SearchPages, CopiesStoppedByClosingTheStatusWindow)
{
    std::mt19937 rng(5);
    std::map<std::string, std::string> content;
    for (int k = 0; k < 600; ++k) {
        std::string c(20000 + size_t(k % 50), 'a');
        for (auto &ch : c) ch = char('a' + rng() % 26);
        const std::string name = "f" + std::to_string(k) + ".mp3";
        addfile(name, c);
        addfile("copy" + std::to_string(k) + ".mp3", c);
    }
    CreateMainCW(CWClassOf<TDI_funktion_dpkopien>());
    auto *page = getcontainerform(host->content);
    zusatzoptionen_kopienfinden->c_inhaltpruefen->set_checked(true);
    zusatzoptionen_kopienfinden->c_inhalt_vollst->set_checked(true);
    zusatzoptionen_kopienfinden->trThreads->set_position(2);
    ui::Responder::instance().answer_message(ui::mrYes);
    dynamic_cast<ui::Button *>(page->find_component("dateigroessenvergleichen_start"))->click();
    // The size reading ran on the main thread inside the click; the comparison job runs now.
    ASSERT_TRUE(IsFunctionRunning());
    statusframe().close();
    ASSERT_TRUE(wait_for([] { return !IsFunctionRunning(); }, 60000));
    pump();
    EXPECT_EQ(GetMainCW(CWClassOf<TTestEvaluationPage>()), nullptr) << "no step 5 after a stop";
    // What was saved (when anything was found before the stop) is the pairs of the first
    // rows: each group is an original and its copy.
    if (!vxtest::file_exists(result())) return;
    for (const auto &[no, names] : savedgroups(result())) {
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ("copy" + names[0].substr(1), names[1]);
    }
}

}  // namespace
