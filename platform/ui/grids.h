// String grid: a drawn table of text cells with fixed rows/columns, zero-width hidden columns
// that still hold values, per-row heights, owner drawing, whole-row and multi-row selection.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/ui/canvas.h"
#include "platform/ui/component.h"

namespace ui {

struct GridDrawState {
    bool selected = false;
    bool focused = false;  // the current cell (row) while the grid has the focus
    bool fixed = false;
};

struct GridRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class StringGrid : public Control {
public:
    explicit StringGrid(Component *owner);
    const char *class_name() const override { return "TStringGrid"; }
    void set_property(const std::string &key, const nlohmann::json &value) override;

    int col_count() const { return cols_; }
    int row_count() const { return rows_; }
    void set_col_count(int n);  // cells beyond the new count are dropped, new ones empty
    void set_row_count(int n);
    int fixed_cols = 0, fixed_rows = 1;
    void set_fixed_cols(int n);
    void set_fixed_rows(int n);

    const std::string &cell(int c, int r) const;
    void set_cell(int c, int r, const std::string &text);
    std::vector<std::string> row_cells(int r) const;
    void insert_row(int r);  // an empty row before r
    void delete_row(int r);
    void clear_rows(int keep_fixed = 1);  // row count = keep_fixed, cells of kept rows stay

    int default_col_width = 64, default_row_height = 24;
    int col_width(int c) const;
    void set_col_width(int c, int w);  // 0 hides the column (its cells keep their values)
    int row_height(int r) const;
    void set_row_height(int r, int h);
    void set_default_row_height(int h);

    // Options.
    bool row_select = false;    // the whole row is selected
    bool range_select = false;  // several rows (Ctrl+click, Shift+click, Shift+arrows)
    bool focus_rect = true;     // a focus rectangle around the current cell
    bool grid_lines = true;
    bool default_drawing = true;

    // The current cell.
    int col() const { return col_; }
    int row() const { return row_; }
    void set_row(int r);  // from code: selects that row only, no OnSelectCell
    void set_col(int c);
    // Selected rows (range/multi selection; always holds the current row when there is one).
    bool row_selected(int r) const;
    std::vector<int> selected_rows() const;
    void select_row(int r, bool add);  // from code
    void clear_selection();
    GridRect selection() const;  // the block of the current selection (rows top..bottom)

    int top_row() const;
    void set_top_row(int r);
    int visible_row_count() const;
    // The cell at a point of the grid, -1 when none.
    void mouse_to_cell(int x, int y, int &c, int &r) const;
    Rect cell_rect(int c, int r) const;

    // User input as a test would give it: a click on a cell (with shift state), a key.
    void click_cell(int c, int r, ShiftState shift = 0);
    void press_key(unsigned keyval, ShiftState shift = 0);

    Event<void(Component *, int, int, const Rect &, const GridDrawState &, Canvas &)> OnDrawCell;
    Event<void(Component *, int, int, bool &)> OnSelectCell;
    NotifyEvent OnTopLeftChanged;
    // The mouse wheel turned (shift state, handled): a handler that sets handled stops the
    // grid's own scrolling.
    Event<void(Component *, ShiftState, bool &)> OnMouseWheelDown, OnMouseWheelUp;

protected:
    GtkWidget *event_widget() const override { return area_; }
    void size_changed() override { update_scroll(); }

private:
    long long row_pos(int r) const;  // top of row r among the scrolling rows
    long long col_pos(int c) const;
    void invalidate_pos();
    void update_scroll();
    void draw(cairo_t *cr);
    void user_move(int c, int r, ShiftState shift, bool from_mouse);
    void make_visible(int r);
    int fixed_height() const;
    int fixed_width() const;
    int scroll_x() const;
    int scroll_y() const;

    GtkWidget *area_, *vbar_, *hbar_;
    int cols_ = 5, rows_ = 5;
    std::vector<std::vector<std::string>> cells_;  // [row][col]
    std::vector<int> col_widths_, row_heights_;
    mutable std::vector<long long> row_pos_;
    mutable bool row_pos_valid_ = false;
    int col_ = 1, row_ = 1, anchor_ = 1;
    std::set<int> selected_;
    int code_ = 0;
};

}  // namespace ui
