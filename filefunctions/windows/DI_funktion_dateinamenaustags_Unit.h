// The names-from-tags page of wizard step 3: its options, their checks, and the run of the
// core (renamefromtags) with the status window.
#pragma once

#include <array>

#include "filefunctions/engine/dateinamenaustags_core.h"
#include "filefunctions/windows/ffpage_unit.h"

namespace ui {
class CheckBox;
class ComboBox;
class Edit;
}  // namespace ui

class TDI_funktion_dateinamenaustags : public TFileFunctionPage {
public:
    static constexpr const char *cwclassname = "TDI_funktion_dateinamenaustags";
    explicit TDI_funktion_dateinamenaustags(ui::Component *owner);

    void FormCreate(ui::Component *sender) override;
    void setdefaults();
    // Field list k (2, 3, 4) changed.
    void n_wahlChange(ui::Component *sender);
    void dateinamennachtragen_startClick(ui::Component *sender);
    // The options as the controls hold them.
    RNamesFromTagsOptions options() const;

    ui::Edit *n_starttext = nullptr, *n_stoptext = nullptr, *nur_dateinamensrep_zeichen = nullptr;
    std::array<ui::ComboBox *, 4> n_wahl{};
    std::array<ui::Edit *, 3> n_separator{};
    ui::CheckBox *cbTrennermitLeerzeichen = nullptr, *cbauchwennnichtalle = nullptr,
                 *cbnurdateinamensrep = nullptr;
};
