// The format conversion page: every file of the file list converted by the configured encoder
// into the chosen format, one encoder process per file on the executor's workers.
#pragma once

#include <string>

#include "filefunctions/windows/ffpage_unit.h"
#include "platform/resstring.h"

// The status window's action text of the conversion.
namespace crosscoding_texts {
VX_RESOURCESTRING(rsstatactcrosscoding, "DI_funktion_crosscoding_unit.rsstatactcrosscoding",
                  "Formatumwandlung");
}  // namespace crosscoding_texts

namespace ui {
class Button;
class CheckBox;
class ComboBox;
class Control;
class Edit;
}  // namespace ui

class TDI_funktion_crosscoding : public TFileFunctionPage {
public:
    static constexpr const char *cwclassname = "TDI_funktion_crosscoding";
    explicit TDI_funktion_crosscoding(ui::Component *owner);

    void FormCreate(ui::Component *sender) override;
    // Removes the folder of the encoder's help along with the page.
    void FormClose(ui::Component *sender, ui::CloseAction &action) override;

    void setdefaults();
    // Fills the combo from a ";" list of the encoder settings and selects def; False when the
    // list is empty.
    bool fillcombo(const std::string &list, ui::ComboBox *combo, const std::string &def);
    // Builds the command template from the options and starts the run; False when it did not
    // start.
    bool startcrosscoding();

    void b_crosscoding_startClick(ui::Component *sender);
    void btnEncoderHelpClick(ui::Component *sender);
    void btndestpfadwaehlenClick(ui::Component *sender);
    void cbDestpathClick(ui::Component *sender);
    void cbBitrateClick(ui::Component *sender);
    void cbSamplingrateClick(ui::Component *sender);
    void cbChannelsClick(ui::Component *sender);
    void cbOffsetClick(ui::Component *sender);
    void cbFramesClick(ui::Component *sender);
    void cbResolutionClick(ui::Component *sender);
    void cbLimitClick(ui::Component *sender);
    void cbUserParameterClick(ui::Component *sender);

    ui::ComboBox *edOutputformat = nullptr, *edBitrate = nullptr, *edSamplingrate = nullptr,
                 *edChannels = nullptr, *edFrames = nullptr, *edResolution = nullptr;
    ui::Edit *edDestpath = nullptr, *edOffset = nullptr, *edLimit = nullptr,
             *edUserParameter = nullptr;
    ui::CheckBox *cbDestpath = nullptr, *cbBitrate = nullptr, *cbSamplingrate = nullptr,
                 *cbChannels = nullptr, *cbOffset = nullptr, *cbFrames = nullptr,
                 *cbResolution = nullptr, *cbLimit = nullptr, *cbUserParameter = nullptr;
    ui::Button *btndestpfadwaehlen = nullptr, *b_crosscoding_start = nullptr,
               *btnEncoderHelp = nullptr;

    // The encoder's time-out per file in ms.
    int32_t encodertimeout = 900000;
};
