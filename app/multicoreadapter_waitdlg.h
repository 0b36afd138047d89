// The wait window shown while the workers of a stopping or finished job end their last item.
#pragma once

#include "app/formhook_unit.h"
#include "platform/ui/ui.h"

class Tmcawaitdlg : public TFormHook {
public:
    explicit Tmcawaitdlg(ui::Component *owner);
    ui::Label *lblOben = nullptr;
    ui::Label *lblUnten = nullptr;
    ui::Image *imgSanduhr = nullptr;
};
