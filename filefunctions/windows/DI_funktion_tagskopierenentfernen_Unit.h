// The copy-and-remove-tags page of wizard step 3: its options, their checks, and the run of
// the core (processtags) with the status window and the save-progress callback.
#pragma once

#include "filefunctions/engine/tagskopierenentfernen_core.h"
#include "filefunctions/windows/ffpage_unit.h"

namespace ui {
class CheckBox;
class ComboBox;
}  // namespace ui

class TDI_funktion_tagskopierenentfernen : public TFileFunctionPage {
public:
    static constexpr const char *cwclassname = "TDI_funktion_tagskopierenentfernen";
    explicit TDI_funktion_tagskopierenentfernen(ui::Component *owner);

    void FormCreate(ui::Component *sender) override;
    void setdefaults();
    void tk_einzeltag_funktionChange(ui::Component *sender);
    void tagskopieren_startClick(ui::Component *sender);
    RTagCopyOptions options() const;

    ui::CheckBox *tk_1to2 = nullptr, *tk_2to1 = nullptr, *tk_1kill = nullptr, *tk_2kill = nullptr,
                 *tk_coverexport = nullptr, *tk_Coverkill = nullptr, *tk_einzeltag = nullptr;
    ui::ComboBox *tk_einzeltag_vontag = nullptr, *tk_einzeltag_funktion = nullptr,
                 *tk_einzeltag_nachtag = nullptr;
};
