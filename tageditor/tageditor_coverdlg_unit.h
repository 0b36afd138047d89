// The dialog that asks for the picture type of a cover the user adds to the extended tag.
#pragma once

#include <cstdint>

#include "platform/ui/stdctrls.h"
#include "windowkit/formhook_unit.h"

class TTagEditorCoverDlg : public TFormHook {
public:
    explicit TTagEditorCoverDlg(ui::Component *owner);
    // Shows the dialog modally (type 3 preselected); type := the chosen list index. Returns
    // the modal result (OK only through the OK button).
    int execute(uint8_t &picturetype);

    ui::ComboBox *cbxPictureType = nullptr;
    ui::BitBtn *btnOk = nullptr;
    void FormCreate(ui::Component *sender);
    void btnOkClick(ui::Component *sender);
};
