/*
 * Commits text typed into each spin edit of a form to its value through GTK, and presets thread
 * track bars to the processor count.
 */
#include "duplicates/zusatzoptionen_shared_unit.h"

#include <algorithm>

#include "app/multicoreadapter_unit.h"

void zusatzoptionen_takespinedits(ui::Form &f)
{
    // Only spin edits among the form's components are touched.
    for (ui::Component *c : f.components())
        if (auto *se = dynamic_cast<ui::SpinEdit *>(c))
            gtk_spin_button_update(GTK_SPIN_BUTTON(se->widget()));
}

void zusatzoptionen_setthreads(ui::TrackBar &tb)
{
    const int n = std::max<int32_t>(1, mcacpucount());
    tb.set_min(1);
    tb.set_max(n);
    tb.set_position(n);
}
