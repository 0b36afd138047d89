/*
 * A grid with a parent is emptied in place. A parentless grid is replaced by a new 1 by 1 grid,
 * which is why the pointer is passed by reference.
 */
#include "windowkit/stringutil_unit_grid.h"

#include <algorithm>

#include "platform/ui/grids.h"

void clearstringgrid(ui::StringGrid *&grid, int columns)
{
    if (!grid) return;
    if (!grid->parent()) {
        delete grid;
        grid = new ui::StringGrid(nullptr);
        grid->set_col_count(1);
        grid->set_row_count(1);
        return;
    }
    grid->set_row_count(grid->fixed_rows + 1);
    const int n = columns > 0 ? std::min(columns, grid->col_count()) : grid->col_count();
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < grid->row_count(); ++r) grid->set_cell(c, r, "");
}
