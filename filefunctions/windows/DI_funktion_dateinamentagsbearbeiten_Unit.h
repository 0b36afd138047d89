// The editing page: the editing rules applied to the file name or to one tag field of every
// chosen file, with a test of the rules on a sample text.
#pragma once

#include <array>
#include <string>

#include "filefunctions/engine/bearbeitungsregeln_unit.h"
#include "filefunctions/windows/ffpage_unit.h"

namespace ui {
class Button;
class CheckBox;
class ComboBox;
class Edit;
class SpinEdit;
}  // namespace ui

class TDI_funktion_dateinamentagsbearbeiten : public TFileFunctionPage {
public:
    static constexpr const char *cwclassname = "TDI_funktion_dateinamentagsbearbeiten";
    explicit TDI_funktion_dateinamentagsbearbeiten(ui::Component *owner);

    void FormCreate(ui::Component *sender) override;
    void DUE_auswahlChange(ui::Component *sender);
    void Dateinamenbearbeiten_testClick(ui::Component *sender);
    void Dateinamenbearbeiten_startClick(ui::Component *sender);

    // Options to their defaults, all rules off, target "Dateiname".
    void setdefaults();
    // The rules' options as the controls show them now.
    RBearbeitungsregeln regeln() const;
    // The rules over one text.
    bool schemaanwenden(const std::string &text, std::string &result) const;
    // The run over the file list (inside the start sequence).
    void dateienbearbeiten(const RDateijobHooks &hooks);

    std::array<ui::CheckBox *, 18> DUE{};  // DUE[n] is the check box DUE_n
    ui::ComboBox *DUE_1a = nullptr, *DUE_1b = nullptr, *DUE_1c = nullptr, *DUE_3a = nullptr,
                 *DUE_4a = nullptr, *DUE_6a = nullptr, *DUE_6c = nullptr, *DUE_5a = nullptr,
                 *DUE_16a = nullptr, *DUE_7a = nullptr, *DUE_7b = nullptr, *DUE_9a = nullptr,
                 *DUE_10a = nullptr, *DUE_11a = nullptr, *DUE_auswahl = nullptr;
    ui::CheckBox *DUE_1d = nullptr, *DUE_2c = nullptr, *c_immerrueckschreiben = nullptr;
    ui::Edit *DUE_2a = nullptr, *DUE_2b = nullptr, *DUE_17a = nullptr, *DUE_17b = nullptr,
             *DUE_11b = nullptr, *DUE_12b = nullptr, *DUE_13b = nullptr;
    ui::SpinEdit *DUE_6b = nullptr, *DUE_5b = nullptr, *DUE_12a = nullptr, *DUE_13a = nullptr;
    ui::Button *Dateinamenbearbeiten_test = nullptr, *Dateinamenbearbeiten_start = nullptr;
};
