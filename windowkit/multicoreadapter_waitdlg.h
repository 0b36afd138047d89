// The wait window shown while the workers of a stopping or finished job end their last item.
#pragma once

#include "platform/ui/ui.h"
#include "windowkit/formhook_unit.h"

class Tmcawaitdlg : public TFormHook {
public:
    explicit Tmcawaitdlg(ui::Component *owner);
    ui::Label *lblOben = nullptr;
    ui::Label *lblUnten = nullptr;
    ui::Image *imgSanduhr = nullptr;
};

// Lets the executor show a Tmcawaitdlg while the workers of a stopping or finished job end
// their last item, whenever there is a display (called by the GUI programs at start).
void mcausewaitwindow();
