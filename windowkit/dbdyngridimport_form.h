// The small progress window of a table file conversion.
#pragma once

#include "platform/ui/ui.h"

class Tdbdyngridimport_form : public ui::Form {
public:
    explicit Tdbdyngridimport_form(ui::Component *owner);
    ui::ProgressBar *Progress = nullptr;
};

// Lets every later conversion show its progress in a Tdbdyngridimport_form (called by the GUI
// programs once the window layer is initialised; without it conversions show nothing).
void dbdyngridimport_usewindow();
