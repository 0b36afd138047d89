/*
 * Sets a thread track bar to the range one through the processor count, positioned at its maximum.
 */
#include "duplicates/windows/zusatzoptionen_shared_unit.h"

#include <algorithm>

#include "core/multicoreadapter_unit.h"

void zusatzoptionen_setthreads(ui::TrackBar &tb)
{
    const int n = std::max<int32_t>(1, mcacpucount());
    tb.set_min(1);
    tb.set_max(n);
    tb.set_position(n);
}
