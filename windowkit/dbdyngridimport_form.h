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
// What the GUI programs install at start: the conversion's progress window, and the question
// before db_createfile replaces an existing table file as a confirmation box (without it the
// file is never replaced).
void dbdyngrid_usewindows();
