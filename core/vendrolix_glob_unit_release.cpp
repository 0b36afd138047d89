// Release of working data and the settings file name.
#include "core/vendrolix_glob_unit.h"

#include <utility>

namespace {
// Holds the registered functions; until SetModuleMemoryRelease runs, every member is empty and
// ReleaseModuleMemory only skips them.
TModuleMemoryRelease g_release;
}  // namespace

std::string settingsfilename(const std::string &configdir)
{
    std::string dir = configdir;
    // An empty directory also gets the "/", so it yields "/" + progname + iniext.
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir + progname + iniext;
}

void SetModuleMemoryRelease(TModuleMemoryRelease release) { g_release = std::move(release); }

void ReleaseModuleMemory(bool alles, const std::string &grund)
{
    // The log line comes first and refresh_pages runs last, after every table has been cleared.
    if (g_release.log) g_release.log("Speicherfreigabe: " + grund);
    if (g_release.clear_work_tables) g_release.clear_work_tables();
    if (g_release.free_fingerprints) g_release.free_fingerprints();
    if (alles) {
        if (g_release.clear_file_list) g_release.clear_file_list();
        zusammenstellung.clear();
        if (g_release.clear_scanner) g_release.clear_scanner();
    }
    if (g_release.refresh_pages) g_release.refresh_pages();
}
