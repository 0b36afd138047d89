// The release of working data runs the registered steps in order; alles forgets the files.
#include <gtest/gtest.h>

#include "core/vendrolix_glob_unit.h"

// Each callback records its step; with false only the log, tables, fingerprints and refresh steps
// run and zusammenstellung keeps its entry, with true the files and scanner steps also run,
// between fingerprints and refresh, and zusammenstellung is emptied.
TEST(ReleaseModuleMemory, StepsInOrderAndAllesForgetsTheChoice)
{
    std::vector<std::string> steps;
    TModuleMemoryRelease r;
    r.log = [&](const std::string &s) { steps.push_back("log:" + s); };
    r.clear_work_tables = [&] { steps.push_back("tables"); };
    r.free_fingerprints = [&] { steps.push_back("fingerprints"); };
    r.clear_file_list = [&] { steps.push_back("files"); };
    r.clear_scanner = [&] { steps.push_back("scanner"); };
    r.refresh_pages = [&] { steps.push_back("refresh"); };
    SetModuleMemoryRelease(r);

    zusammenstellung = {"/a"};
    ReleaseModuleMemory(false, "Funktionsstart");
    EXPECT_EQ(steps, (std::vector<std::string>{"log:Speicherfreigabe: Funktionsstart", "tables",
                                               "fingerprints", "refresh"}));
    EXPECT_EQ(zusammenstellung.size(), 1u);

    steps.clear();
    ReleaseModuleMemory(true, "Anwendungsstart");
    EXPECT_EQ(steps, (std::vector<std::string>{"log:Speicherfreigabe: Anwendungsstart", "tables",
                                               "fingerprints", "files", "scanner", "refresh"}));
    EXPECT_TRUE(zusammenstellung.empty());

    // Nothing registered: only the composition is touched.
    SetModuleMemoryRelease({});
    zusammenstellung = {"/a"};
    ReleaseModuleMemory(true, "x");
    EXPECT_TRUE(zusammenstellung.empty());
}

TEST(GlobalPaths, SettingsFileNameAddsOneSlash)
{
    // With or without a trailing slash on the folder, exactly one slash comes before
    // Vendrolix.ini.
    EXPECT_EQ(settingsfilename("/h/.Vendrolix"), "/h/.Vendrolix/Vendrolix.ini");
    EXPECT_EQ(settingsfilename("/h/.Vendrolix/"), "/h/.Vendrolix/Vendrolix.ini");
}
