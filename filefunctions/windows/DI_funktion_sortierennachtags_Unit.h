// The sorting-by-tags page of wizard step 3: its options, their checks, and the run of the
// core (sortbytags) with the status window.
#pragma once

#include <array>

#include "filefunctions/engine/sortierennachtags_core.h"
#include "filefunctions/windows/ffpage_unit.h"

namespace ui {
class Button;
class CheckBox;
class ComboBox;
class Edit;
class RadioButton;
}  // namespace ui

// The three combo and checkbox pairs map index by index onto the fields and firstletter entries of
// RSortByTagsOptions.
class TDI_funktion_sortierennachtags : public TFileFunctionPage {
public:
    static constexpr const char *cwclassname = "TDI_funktion_sortierennachtags";
    explicit TDI_funktion_sortierennachtags(ui::Component *owner);

    void FormCreate(ui::Component *sender) override;
    void setdefaults();
    void usequell_check1Click(ui::Component *sender);
    void zielpfadwaehlen1Click(ui::Component *sender);
    void nachalbensortieren_startClick(ui::Component *sender);
    RSortByTagsOptions options() const;

    // Sort levels are first, second and subfolder; fffield_none leaves a level unused, and the
    // first must be above it for a start.
    ui::ComboBox *ID3_sort1 = nullptr, *ID3_sort2 = nullptr, *ID3_sort_unterverz = nullptr;
    // Read into firstletter in the same order as the three combos.
    ui::CheckBox *ID3_sort1_eb = nullptr, *ID3_sort2_eb = nullptr, *ID3_sort_unterverz_eb = nullptr;
    ui::RadioButton *c_einzeldateiensortieren = nullptr, *c_einzeldateiennichtsortieren = nullptr;
    ui::CheckBox *usequell_check1 = nullptr;
    ui::Edit *zielverzeingabe_1 = nullptr;
    ui::Button *zielpfadwaehlen1 = nullptr;
};
