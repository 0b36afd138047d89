// Window placement: fitting into a monitor's work area, and reading a stored placement.
#include <gtest/gtest.h>

#include <map>

#include "platform/ui/form.h"
#include "tests/platform/uitest.h"
#include "windowkit/formpos_unit.h"

namespace {

// Two monitors side by side; the second is the primary one. The first has a 30-pixel panel
// on top.
std::vector<TMonitorArea> two_monitors()
{
    return {{0, 30, 1920, 1050, 96, false}, {1920, 0, 1280, 1024, 144, true}};
}

std::function<std::string(const std::string &)> from(std::map<std::string, std::string> m)
{
    return [m](const std::string &key) {
        auto it = m.find(key);
        return it == m.end() ? std::string() : it->second;
    };
}

}  // namespace

TEST(FormPlacement, FitIntoTheWorkArea)
{
    struct Case {
        TFormRect in;
        int monitor;
        TFormRect expected;
    };
    const auto mons = two_monitors();
    const Case cases[] = {
        {{100, 100, 1000, 620}, 0, {100, 100, 1000, 620}},    // inside stays
        {{-500, -500, 1000, 620}, 0, {0, 30, 1000, 620}},     // left and top edges
        {{5000, 5000, 1000, 620}, 0, {920, 460, 1000, 620}},  // right and bottom edges
        {{100, 100, 1000, 620}, 3, {1920, 100, 1000, 620}},   // unknown monitor: primary
        {{100, 100, 1000, 620}, -1, {1920, 100, 1000, 620}},
        {{2000, 10, 1000, 620}, 1, {2000, 10, 1000, 620}},
        {{1920, 0, 2000, 1100}, 1, {1200, -76, 2000, 1100}},  // larger than the area
        {{0, 0, 1000, 620}, 0, {0, 30, 1000, 620}},           // under the panel
    };
    for (const Case &c : cases)
        EXPECT_EQ(FitRectToMonitor(c.in, mons, c.monitor), c.expected)
            << c.in.left << "," << c.in.top << " on " << c.monitor;
    EXPECT_EQ(FitRectToMonitor({-5, -5, 10, 10}, {}, 0), (TFormRect{-5, -5, 10, 10}));
}

TEST(FormPlacement, ReadStoredPlacement)
{
    const auto mons = two_monitors();
    TFormLoadRequest fixed{1000, 620, true, false, 96, {1, 2, 3, 4}};

    // No section: 100, 100, default size, primary monitor.
    auto p = ReadFormPosition(mons, fixed, from({}));
    EXPECT_EQ(p.windowstate, 0);
    EXPECT_EQ(p.monitor, 1);
    EXPECT_EQ(p.rect, (TFormRect{100, 100, 1000, 620}));

    // Fixed size ignores stored sizes; minimised is not restored.
    p = ReadFormPosition(mons, fixed,
                         from({{"WINDOWSTATE", "1"},
                               {"MONITOR", "0"},
                               {"TOP", "40"},
                               {"LEFT", "50"},
                               {"HEIGHT", "300"},
                               {"WIDTH", "400"}}));
    EXPECT_EQ(p.windowstate, 0);
    EXPECT_EQ(p.monitor, 0);
    EXPECT_EQ(p.rect, (TFormRect{50, 40, 1000, 620}));

    // Maximised: nothing else is read.
    p = ReadFormPosition(mons, fixed, from({{"WINDOWSTATE", "2"}, {"TOP", "40"}}));
    EXPECT_EQ(p.windowstate, 2);
    EXPECT_EQ(p.rect, (TFormRect{1, 2, 3, 4}));

    // Free size, unscaled and scaled keys.
    TFormLoadRequest free_unscaled{1000, 620, false, false, 96, {}};
    p = ReadFormPosition(mons, free_unscaled,
                         from({{"HEIGHT", "300"}, {"WIDTH", "400"}, {"HEIGHT_SCALED", "9"}}));
    EXPECT_EQ(p.rect, (TFormRect{100, 100, 400, 300}));
    TFormLoadRequest free_scaled{1000, 620, false, true, 96, {}};
    p = ReadFormPosition(mons, free_scaled, from({{"HEIGHT_SCALED", "700"}}));
    // Width falls back to default x monitor ppi / design ppi (primary: 144).
    EXPECT_EQ(p.rect, (TFormRect{100, 100, 1500, 700}));

    // Damaged values fall back to the defaults.
    p = ReadFormPosition(mons, fixed, from({{"TOP", "abc"}, {"MONITOR", "x"}}));
    EXPECT_EQ(p.monitor, 1);
    EXPECT_EQ(p.rect.top, 100);
}

TEST(FormPlacement, SavedValuesReadBack)
{
    TFormPlacement saved;
    saved.windowstate = 0;
    saved.monitor = 0;
    saved.rect = {300, 200, 800, 500};
    saved.scaled = false;
    saved.designppi = 96;
    auto values = FormPositionValues(saved);
    std::vector<std::string> keys;
    std::map<std::string, std::string> m;
    for (auto &kv : values) {
        keys.push_back(kv.first);
        m[kv.first] = kv.second;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"WINDOWSTATE", "MONITOR", "TOP", "LEFT", "HEIGHT",
                                              "WIDTH", "DPI", "SCALED"}));
    TFormLoadRequest req{1000, 620, false, false, 96, {}};
    auto p = ReadFormPosition(two_monitors(), req, from(m));
    EXPECT_EQ(p.rect, saved.rect);
    EXPECT_EQ(p.monitor, 0);

    saved.scaled = true;
    values = FormPositionValues(saved);
    EXPECT_EQ(values[4].first, "HEIGHT_SCALED");
    EXPECT_EQ(values[5].first, "WIDTH_SCALED");
    EXPECT_EQ(values[7].second, "1");
}

// ---- Real windows ----

class FormPlacementWindow : public vxtest::UiTest {};

TEST_F(FormPlacementWindow, SaveAndLoadRoundTripInsideTheScreen)
{
    vxtest::TempDir dir;
    const std::string ini = dir.file("Vendrolix.ini");
    auto *f = new ui::Form(ui::app().root());
    f->load_json_text(R"({"class": "TTestform", "name": "Testform", "Width": 400,
                          "Height": 300, "BorderStyle": "bsSizeable"})",
                      ui::Binding());
    f->set_bounds(120, 80, 640, 480);
    SaveFormPosition(ini, *f);
    const std::string s = vxtest::read_file(ini);
    EXPECT_NE(s.find("[FORM_Testform]"), std::string::npos) << s;
    EXPECT_NE(s.find("LEFT=120"), std::string::npos) << s;
    EXPECT_NE(s.find("WIDTH=640"), std::string::npos) << s;

    f->set_bounds(0, 0, 10, 10);
    LoadFormPosition(ini, *f, 300, 200, false);
    EXPECT_EQ(f->left(), 120);
    EXPECT_EQ(f->top(), 80);
    EXPECT_EQ(f->width(), 640);
    EXPECT_EQ(f->height(), 480);

    // A fixed size ignores the stored one; a far-away position comes back onto the screen.
    vxtest::write_file(ini, "[FORM_Testform]\nLEFT=90000\nTOP=-5000\nMONITOR=7\n");
    LoadFormPosition(ini, *f, 300, 200, true);
    EXPECT_EQ(f->width(), 300);
    EXPECT_EQ(f->height(), 200);
    auto mons = CurrentMonitors();
    ASSERT_FALSE(mons.empty());
    const TMonitorArea &m = *ChooseMonitor(mons, 7);
    EXPECT_EQ(f->left(), m.left + m.width - 300);
    EXPECT_EQ(f->top(), m.top);
}
