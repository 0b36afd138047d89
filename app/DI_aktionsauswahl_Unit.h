// Step 1 of the wizard: the action choice. Five main buttons name the kinds of work; three
// open a group of function buttons. Choosing a function stores its page class and opens the
// directory choice (the synchronisation opens its own page). Function pages are found by class
// name in the page registry; a function whose page is not part of the program is a disabled
// button.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "windowkit/cw_unit.h"

namespace ui {
class BitBtn;
class Image;
class Panel;
}  // namespace ui

// Function buttons and the page class each one chooses (bk4 and bk5 included).
const std::vector<std::pair<std::string, std::string>> &aktionsfunktionen();

class TDI_aktionsauswahl : public TCWPage {
public:
    static constexpr const char *cwclassname = "TDI_aktionsauswahl";
    explicit TDI_aktionsauswahl(ui::Component *owner);

    void statusrefresh() override;
    void FormCreate(ui::Component *sender) override;
    void bk1Click(ui::Component *sender);
    void bk2Click(ui::Component *sender);
    void bk3Click(ui::Component *sender);
    void bk5Click(ui::Component *sender);
    // bk4 and the nine group buttons: choose the function, then the directory choice.
    void functionClick(ui::Component *sender);
    void showsubmenu(int n);
    void placesubmenu(ui::Panel *panel);

    ui::Panel *GroupBox_menue = nullptr;
    std::vector<ui::Panel *> submenus{3, nullptr};
    std::vector<ui::BitBtn *> mainbuttons{5, nullptr};
};
