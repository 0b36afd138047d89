// What the option dialogs of the duplicate searches share: the thread track bar and the way a
// page shows the one long-lived instance of a dialog.
#pragma once

#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/stdctrls.h"

// The thread track bar at its start values: minimum 1, maximum and position the number of
// processors (at least 1).
void zusatzoptionen_setthreads(ui::TrackBar &tb);

// Shows the dialog modally; a dialog that was not created at start is created here first,
// owned by the application (never as the main form), and then kept like the others.
template <class T> int zusatzoptionen_show(T *&instance)
{
    if (!instance) instance = new T(ui::app().root());
    return instance->show_modal();
}
