// Fixture of the tests that drive the real main window: the wizard's services and the release of
// working data are wired as the program wires them, the configuration lives in a temporary
// folder, and startmainwindow() starts the window (the menu on the left, step 1 in the content
// panel).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "app/DI_Menue_Unit.h"
#include "app/DI_aktionsauswahl_Unit.h"
#include "app/mainunit.h"
#include "core/vendrolix_glob_unit.h"
#include "table/ar_dateien_unit.h"
#include "tests/platform/uitest.h"
#include "tests/support/testutil.h"
#include "windowkit/cw_unit.h"

namespace vxtest {

class MainWindowTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        if (!g_have_display) return;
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
        menustepstates() = {};
    }
    void TearDown() override
    {
        if (g_have_display) {
            SetModuleMemoryRelease({});
            mainformservices = {};
            SetFunctionCW(nullptr);
            startpfad_read = saved.first;
            startpfad_write = saved.second;
        }
        UiTest::TearDown();
    }
    // The real main window, started: the menu in the left panel and step 1 in the content panel.
    TMainform *startmainwindow()
    {
        auto *mf = ui::app().create_form<TMainform>();
        ui::app().set_main_form(mf);
        EXPECT_TRUE(mf->created_ok());
        mf->show();
        EXPECT_TRUE(
            wait_for([&] { return GetMainCW(CWClassOf<TDI_aktionsauswahl>()) != nullptr; }));
        pump();
        return mf;
    }

    TempDir config;
    std::pair<std::string, std::string> saved;
};

}  // namespace vxtest
