// The start gate: directory error, stored agreement, agreement given now or declined.
#include <gtest/gtest.h>

#include "app/eulasplash_unit.h"
#include "platform/ui/stdctrls.h"
#include "tests/app/settingsfile_fake.h"
#include "tests/platform/uitest.h"
#include "tests/support/testutil.h"

TEST(StartGate, Table)
{
    // Each case runs DecideStartGate on an in-memory settings file at the config directory plus
    // "Vendrolix.ini". The window is a callback that records whether it was asked.
    struct Case {
        const char *name;
        std::string configdir;
        const char *stored;  // KONFIG/eulaok before, nullptr: no file
        bool answer;         // what the agreement window answers
        TStartGate expected;
        bool asked;
        const char *after;  // KONFIG/eulaok after, nullptr: not written
    };
    // A trailing slash leads to the same settings path. A stored "1" skips the window. A stored
    // "0" asks again, and declining leaves the "0" unchanged. An empty config directory gives
    // DirectoryError without asking.
    const Case cases[] = {
        {"no file, agreed", "/home/u/.Vendrolix", nullptr, true, TStartGate::Agreed, true, "1"},
        {"no file, declined", "/home/u/.Vendrolix", nullptr, false, TStartGate::Declined, true,
         nullptr},
        {"agreed before", "/home/u/.Vendrolix/", "1", false, TStartGate::Agreed, false, "1"},
        {"stored 0, declined", "/home/u/.Vendrolix", "0", false, TStartGate::Declined, true, "0"},
        {"no directory", "", nullptr, true, TStartGate::DirectoryError, false, nullptr},
    };
    for (const Case &c : cases) {
        vxtest::FakeIniFiles files;
        const std::string path = "/home/u/.Vendrolix/Vendrolix.ini";
        // The section is stored as "konfig" but read back as "KONFIG" below, so this table relies
        // on section names matching regardless of case.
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
        // The file record is wrapped for reading, so the key can be checked after the gate ran.
        vxtest::FakeIni ini(files.files[path]);
        if (c.after) {
            EXPECT_EQ(ini.ReadString("KONFIG", "eulaok", ""), c.after) << c.name;
        } else {
            EXPECT_FALSE(ini.Has("KONFIG", "eulaok")) << c.name;
        }
        // When the user declines and there was no file, no write may happen at all, not even an
        // empty or "0" value.
        if (!c.stored && !c.after) {
            EXPECT_EQ(files.files[path].writes, 0) << c.name;
        }
    }
}

TEST(StartGate, RealSettingsFile)
{
    struct Case {
        const char *name;
        const char *before;  // settings file content, nullptr: no file
        bool answer;
        TStartGate expected;
        const char *after;  // content afterwards, nullptr: no file
    };
    // The real file reader and writer are used. An existing agreement leaves the file byte for
    // byte as it was, with its CRLF and upper-case key. Agreeing appends "eulaok=1" to the
    // section, whatever its case, and keeps other keys and comment lines. Declining with no file
    // creates none.
    const Case cases[] = {
        {"no file, declined", nullptr, false, TStartGate::Declined, nullptr},
        {"no file, agreed", nullptr, true, TStartGate::Agreed, "[KONFIG]\neulaok=1\n"},
        {"agreed before", "[KONFIG]\r\nEULAOK=1\r\n", false, TStartGate::Agreed,
         "[KONFIG]\r\nEULAOK=1\r\n"},
        {"other keys stay", "; mine\n[konfig]\nUCOUNT=4\n", true, TStartGate::Agreed,
         "; mine\n[konfig]\nUCOUNT=4\neulaok=1\n"},
    };
    for (const Case &c : cases) {
        vxtest::TempDir dir;
        const std::string ini = dir.file("Vendrolix.ini");
        if (c.before) vxtest::write_file(ini, c.before);
        auto gate = DecideStartGate(dir.path(), OpenSettingsIni, [&] { return c.answer; });
        EXPECT_EQ(gate, c.expected) << c.name;
        if (c.after) {
            EXPECT_EQ(vxtest::read_file(ini), c.after) << c.name;
        } else {
            EXPECT_FALSE(vxtest::file_exists(ini)) << c.name;
        }
    }
}

// ---- The agreement window ----

class EulaWindow : public vxtest::UiTest {};

TEST_F(EulaWindow, AgreeAndDeclineGiveTheModalResult)
{
    struct Case {
        const char *button;
        bool expected;
    };
    // Both buttons are tried. The window's captions are read inside the modal callback, while the
    // form still exists.
    for (const Case &c : {Case{"BitBtnOk", true}, Case{"BitBtnAbbrechen", false}}) {
        std::string caption, ok, abort;
        ui::Responder::instance().answer_modal([&](ui::Form &f) {
            auto &w = dynamic_cast<TfrmEULASplash &>(f);
            caption = w.caption();
            ok = w.BitBtnOk->caption();
            abort = w.BitBtnAbbrechen->caption();
            EXPECT_FALSE(w.memoEULA->text().empty());
            // Clicking a button ends the modal loop with that button's result, which
            // CheckEulaAtStart turns into true for "BitBtnOk" and false for "BitBtnAbbrechen".
            dynamic_cast<ui::BitBtn *>(f.find_component(c.button))->click();
        });
        EXPECT_EQ(CheckEulaAtStart(), c.expected) << c.button;
        EXPECT_EQ(caption, "Lizenzabkommen");
        EXPECT_EQ(ok, "Ich stimme zu");
        EXPECT_EQ(abort, "Ich stimme nicht zu");
    }
    // The window is freed in every case.
    for (ui::Form *f : ui::app().forms()) EXPECT_EQ(dynamic_cast<TfrmEULASplash *>(f), nullptr);
}

TEST_F(EulaWindow, ClosingTheWindowCountsAsDeclined)
{
    // Closing the window without pressing either button gives no agreeing result, so it counts as
    // declined.
    ui::Responder::instance().answer_modal([](ui::Form &f) { f.close(); });
    EXPECT_FALSE(CheckEulaAtStart());
}
