// The grid routine of the string routines, apart from them so that the text routines need no
// window layer.
#pragma once

namespace ui {
class StringGrid;
}

// Empties a grid. A grid placed in a window keeps its object: the cells of its first `columns`
// columns (all columns when `columns` is 0 or less; never more than it has) are emptied in
// every row and the row count becomes the fixed rows + 1. A hidden work grid (no parent) is
// freed and `grid` then points to a new grid without owner, 1 column by 1 row.
void clearstringgrid(ui::StringGrid *&grid, int columns);
