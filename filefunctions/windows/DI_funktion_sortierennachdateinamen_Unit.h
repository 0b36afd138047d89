// The sorting-by-name-parts page of wizard step 3: its options, their checks, and the run of
// the core (sortbynames) with the status window.
#pragma once

#include <array>

#include "filefunctions/engine/sortierennachdateinamen_core.h"
#include "filefunctions/windows/ffpage_unit.h"

namespace ui {
class Button;
class CheckBox;
class Edit;
class RadioButton;
}  // namespace ui

// The controls are bound by name in the constructor, and options() turns their current state into
// RSortByNamesOptions.
class TDI_funktion_sortierennachdateinamen : public TFileFunctionPage {
public:
    static constexpr const char *cwclassname = "TDI_funktion_sortierennachdateinamen";
    // Explicit, so a bare component pointer never converts to a page.
    explicit TDI_funktion_sortierennachdateinamen(ui::Component *owner);

    void FormCreate(ui::Component *sender) override;
    void setdefaults();
    void usequell_check2Click(ui::Component *sender);
    void zielpfadwaehlen2Click(ui::Component *sender);
    void nachdateinamenvergleichen_startClick(ui::Component *sender);
    RSortByNamesOptions options() const;

    // Four separator edits in a fixed array, value-initialised to null until the binding fills
    // them.
    std::array<ui::Edit *, 4> trennzeichen{};
    ui::Edit *mindestanzzeichen = nullptr;
    ui::CheckBox *cbSeperatorennurgueltigwennLeerzeichen = nullptr;
    ui::RadioButton *c_einzeldateiensortieren = nullptr, *c_einzeldateiennichtsortieren = nullptr;
    ui::CheckBox *usequell_check2 = nullptr;
    ui::Edit *zielverzeingabe_2 = nullptr;
    ui::Button *zielpfadwaehlen2 = nullptr;
};
