// The start gate: directory error, stored agreement, agreement given now or declined.
#include <gtest/gtest.h>

#include "app/eulasplash_unit.h"
#include "tests/app/settingsfile_fake.h"

TEST(StartGate, Table)
{
    struct Case {
        const char *name;
        std::string configdir;
        const char *stored;  // KONFIG/eulaok before, nullptr: no file
        bool answer;         // what the agreement window answers
        TStartGate expected;
        bool asked;
        const char *after;  // KONFIG/eulaok after, nullptr: not written
    };
    const Case cases[] = {
        {"no file, agreed", "/home/u/.Vendrolix", nullptr, true, TStartGate::Agreed, true, "1"},
        {"no file, declined", "/home/u/.Vendrolix", nullptr, false, TStartGate::Declined, true,
         nullptr},
        {"agreed before", "/home/u/.Vendrolix/", "1", false, TStartGate::Agreed, false, "1"},
        {"stored 0, declined", "/home/u/.Vendrolix", "0", false, TStartGate::Declined, true,
         "0"},
        {"no directory", "", nullptr, true, TStartGate::DirectoryError, false, nullptr},
    };
    for (const Case &c : cases) {
        vxtest::FakeIniFiles files;
        const std::string path = "/home/u/.Vendrolix/Vendrolix.ini";
        if (c.stored) files.files[path].sections["konfig"] = {{"eulaok", c.stored}};
        bool asked = false;
        auto gate = DecideStartGate(
            c.configdir, [&](const std::string &p) { return files.open(p); },
            [&] {
                asked = true;
                return c.answer;
            });
        EXPECT_EQ(gate, c.expected) << c.name;
        EXPECT_EQ(asked, c.asked) << c.name;
        if (c.configdir.empty()) {
            EXPECT_TRUE(files.files.empty()) << "no settings file may be touched";
            continue;
        }
        vxtest::FakeIni ini(files.files[path]);
        if (c.after) {
            EXPECT_EQ(ini.ReadString("KONFIG", "eulaok", ""), c.after) << c.name;
        } else {
            EXPECT_FALSE(ini.Has("KONFIG", "eulaok")) << c.name;
        }
        if (!c.stored && !c.after) {
            EXPECT_EQ(files.files[path].writes, 0) << c.name;
        }
    }
}
