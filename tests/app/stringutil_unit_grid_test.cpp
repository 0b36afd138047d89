// Emptying a grid: a grid in a window keeps its object and its extra columns, a hidden work
// grid is replaced by a fresh one.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/form.h"
#include "platform/ui/grids.h"
#include "tests/platform/uitest.h"
#include "windowkit/stringutil_unit_grid.h"

using ClearStringGrid = vxtest::UiTest;

namespace {

void fill(ui::StringGrid &g, int cols, int rows)
{
    g.set_col_count(cols);
    g.set_row_count(rows);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
            g.set_cell(c, r, std::to_string(c) + "/" + std::to_string(r));
}

}  // namespace

TEST_F(ClearStringGrid, GridInAWindowKeepsItsObjectAndOnlyTheNamedColumnsAreEmptied)
{
    struct Case {
        int columns;
        int emptied;  // columns whose cells are empty afterwards
    } cases[] = {{2, 2}, {0, 4}, {-1, 4}, {9, 4}};
    for (const Case &k : cases) {
        auto *f = ui::app().create_form<ui::Form>();
        auto *g = new ui::StringGrid(f);
        g->set_parent(f);
        fill(*g, 4, 6);
        // ref is passed by reference, so the test can see whether clearstringgrid replaced the
        // pointer. In a window it must not.
        ui::StringGrid *ref = g;
        clearstringgrid(ref, k.columns);
        EXPECT_EQ(ref, g) << k.columns;
        // Every case leaves one row below the fixed rows, and all four columns stay in place.
        EXPECT_EQ(g->row_count(), g->fixed_rows + 1) << k.columns;
        EXPECT_EQ(g->col_count(), 4);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < g->row_count(); ++r)
                EXPECT_EQ(g->cell(c, r).empty(), c < k.emptied)
                    << k.columns << " " << c << "," << r;
        ui::app().clear_forms();
    }
}

TEST_F(ClearStringGrid, HiddenWorkGridIsReplacedByAFreshOne)
{
    ui::StringGrid *g = new ui::StringGrid(nullptr);
    fill(*g, 3, 5);
    g->set_fixed_rows(2);
    // A grid without a parent is replaced by a new grid of one column and one row with an empty
    // cell. The fixed rows of 2 are not carried over. The test owns the new grid and deletes it.
    clearstringgrid(g, 3);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->parent(), nullptr);
    EXPECT_EQ(g->owner(), nullptr);
    EXPECT_EQ(g->col_count(), 1);
    EXPECT_EQ(g->row_count(), 1);
    EXPECT_EQ(g->cell(0, 0), "");
    delete g;

    ui::StringGrid *none = nullptr;
    // A null pointer is accepted and stays null.
    clearstringgrid(none, 2);  // nothing to empty
    EXPECT_EQ(none, nullptr);
}
