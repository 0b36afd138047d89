/*
 * Shows a scrollable grid of text cells, drawn by hand on a drawing area that sits in a framed 2×2
 * table with a vertical and a horizontal scrollbar. Fixed rows and columns stay in place while the
 * other cells scroll. The y offsets of the scrolling rows are cached in row_pos_, and
 * invalidate_pos() marks that cache stale and reconfigures the scrollbars. Mouse, key and wheel
 * signals are mapped to cells by mouse_to_cell() and then go through user_move(), which asks
 * OnSelectCell and updates the selected-row set, the current cell and the range anchor. draw()
 * paints every visible cell through OnDrawCell, and set_property() maps layout keys onto the
 * setters.
 */
#include "platform/ui/grids.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "platform/ui/props.h"

namespace ui {

namespace {
// cell() returns this for out-of-range cells; it needs static storage because cell() hands out a
// reference.
const std::string kEmpty;
}

StringGrid::StringGrid(Component *owner) : Control(owner)
{
    register_event("OnDrawCell", OnDrawCell);
    register_event("OnSelectCell", OnSelectCell);
    register_event("OnTopLeftChanged", OnTopLeftChanged);
    register_event("OnMouseWheelDown", OnMouseWheelDown);
    register_event("OnMouseWheelUp", OnMouseWheelUp);
    // The drawing area takes keyboard focus itself, so key-press-event reaches the grid only after
    // it has grabbed focus.
    area_ = gtk_drawing_area_new();
    gtk_widget_set_can_focus(area_, TRUE);
    gtk_widget_add_events(area_, GDK_SCROLL_MASK);
    vbar_ = gtk_vscrollbar_new(nullptr);
    hbar_ = gtk_hscrollbar_new(nullptr);
    // The area fills the top-left cell of the table, the vertical bar the right column and the
    // horizontal bar the bottom row, so hiding a bar gives its space back to the area.
    GtkWidget *table = gtk_table_new(2, 2, FALSE);
    gtk_table_attach(GTK_TABLE(table), area_, 0, 1, 0, 1,
                     GtkAttachOptions(GTK_EXPAND | GTK_FILL | GTK_SHRINK),
                     GtkAttachOptions(GTK_EXPAND | GTK_FILL | GTK_SHRINK), 0, 0);
    gtk_table_attach(GTK_TABLE(table), vbar_, 1, 2, 0, 1, GTK_FILL,
                     GtkAttachOptions(GTK_EXPAND | GTK_FILL | GTK_SHRINK), 0, 0);
    gtk_table_attach(GTK_TABLE(table), hbar_, 0, 1, 1, 2,
                     GtkAttachOptions(GTK_EXPAND | GTK_FILL | GTK_SHRINK), GTK_FILL, 0, 0);
    gtk_widget_show(area_);
    GtkWidget *frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(frame), table);
    gtk_widget_show(table);
    width_ = 320;
    height_ = 120;
    set_widget(frame);
    // The cell store, widths and heights are sized from the default counts here, so every later
    // resize can keep cells_, col_widths_ and row_heights_ parallel to cols_ and rows_.
    cells_.assign(rows_, std::vector<std::string>(cols_));
    col_widths_.assign(cols_, -1);
    row_heights_.assign(rows_, -1);
    connect_input_events();
    on_signal<gboolean(GdkEventExpose *)>(area_, "expose-event",
                                          [this](GdkEventExpose *e) -> gboolean {
                                              cairo_t *cr = gdk_cairo_create(e->window);
                                              draw(cr);
                                              cairo_destroy(cr);
                                              return TRUE;
                                          });
    on_signal<void(GtkAllocation *)>(area_, "size-allocate",
                                     [this](GtkAllocation *) { update_scroll(); });
    // code_ is raised while update_scroll() reconfigures the adjustments, so only real scrolling
    // (user or set_top_row) fires OnTopLeftChanged.
    auto scrolled = [this] {
        gtk_widget_queue_draw(area_);
        if (!code_) OnTopLeftChanged(this);
    };
    on_signal<void()>(gtk_range_get_adjustment(GTK_RANGE(vbar_)), "value-changed", scrolled);
    on_signal<void()>(gtk_range_get_adjustment(GTK_RANGE(hbar_)), "value-changed", scrolled);
    on_signal<gboolean(GdkEventButton *)>(
        area_, "button-press-event",
        [this](GdkEventButton *e) -> gboolean {
            // Focus is grabbed before the checks, so any click, including a double click, moves
            // keyboard input to the grid.
            gtk_widget_grab_focus(area_);
            // Double and triple clicks arrive with other event types and are ignored, so a double
            // click does not reapply the selection.
            if (e->type != GDK_BUTTON_PRESS || e->button != 1) return FALSE;
            int c, r;
            mouse_to_cell(static_cast<int>(e->x), static_cast<int>(e->y), c, r);
            // Clicks beside the last row or column give -1 and leave the selection alone.
            if (c < 0 || r < 0) return FALSE;
            ShiftState s = 0;
            if (e->state & GDK_SHIFT_MASK) s |= ssShift;
            if (e->state & GDK_CONTROL_MASK) s |= ssCtrl;
            user_move(c, r, s, true);
            return FALSE;
        },
        true);
    on_signal<gboolean(GdkEventButton *)>(
        area_, "button-release-event",
        [this](GdkEventButton *e) -> gboolean {
            if (e->button != 1) return FALSE;
            int c, r;
            mouse_to_cell(static_cast<int>(e->x), static_cast<int>(e->y), c, r);
            // Fixed cells and empty space (-1) never fire OnClick; fixed_cols is at least 0, so a
            // column of -1 always fails this test.
            if (c >= fixed_cols && r >= fixed_rows) OnClick(this);
            return FALSE;
        },
        true);
    on_signal<gboolean(GdkEventScroll *)>(
        area_, "scroll-event", [this](GdkEventScroll *e) -> gboolean {
            bool handled = false;
            ShiftState s = 0;
            if (e->state & GDK_SHIFT_MASK) s |= ssShift;
            if (e->state & GDK_CONTROL_MASK) s |= ssCtrl;
            if (e->direction == GDK_SCROLL_UP) OnMouseWheelUp(this, s, handled);
            else if (e->direction == GDK_SCROLL_DOWN) OnMouseWheelDown(this, s, handled);
            // A wheel handler can mark the event handled or free the grid; in both cases no
            // default scrolling follows.
            if (handled || destroying()) return TRUE;
            GtkAdjustment *a = gtk_range_get_adjustment(GTK_RANGE(vbar_));
            // The default scroll step is three default rows, e.g. a row height of 24 scrolls 72
            // pixels per notch.
            double step = default_row_height * 3;
            double v = gtk_adjustment_get_value(a) + (e->direction == GDK_SCROLL_UP ? -step : step);
            // The largest value is upper minus page, so the last rows end flush with the bottom
            // edge; max(0, …) keeps the clamp range valid when everything fits.
            double max = gtk_adjustment_get_upper(a) - gtk_adjustment_get_page_size(a);
            gtk_adjustment_set_value(a, std::clamp(v, 0.0, std::max(0.0, max)));
            return TRUE;
        });
    on_signal<gboolean(GdkEventKey *)>(
        area_, "key-press-event",
        [this](GdkEventKey *e) -> gboolean {
            ShiftState s = 0;
            if (e->state & GDK_SHIFT_MASK) s |= ssShift;
            if (e->state & GDK_CONTROL_MASK) s |= ssCtrl;
            // A page moves one row less than fits, so one row stays in view, e.g. 10 visible rows
            // page by 9; max(1, …) keeps a tiny grid moving.
            int page = std::max(1, visible_row_count() - 1);
            int r = row_, c = col_;
            switch (e->keyval) {
            case GDK_KEY_Up: r--; break;
            case GDK_KEY_Down: r++; break;
            case GDK_KEY_Page_Up: r -= page; break;
            case GDK_KEY_Page_Down: r += page; break;
            case GDK_KEY_Home: r = fixed_rows; break;
            case GDK_KEY_End: r = rows_ - 1; break;
            case GDK_KEY_Left: c--; break;
            case GDK_KEY_Right: c++; break;
            default: return FALSE;
            }
            // The upper bound is never below fixed_rows, so the clamp stays valid when there are
            // no scrolling rows; r can then still equal rows_, which the check below rejects.
            r = std::clamp(r, fixed_rows, std::max(fixed_rows, rows_ - 1));
            // The two loops that follow step past zero-width columns: first leftward (only while
            // left of the current column), then rightward.
            c = std::clamp(c, fixed_cols, std::max(fixed_cols, cols_ - 1));
            while (c > fixed_cols && col_width(c) == 0 && c < col_) --c;
            while (c < cols_ - 1 && col_width(c) == 0) ++c;
            // Only Shift is passed on, so Ctrl+arrow moves like a plain arrow and never toggles
            // rows.
            if (r < rows_ && c < cols_) user_move(c, r, s & ssShift, false);
            return TRUE;
        },
        true);
    // The current row starts selected, so selected_ is not empty before any user input.
    selected_.insert(row_);
}

// --- geometry ------------------------------------------------------------------------------

int StringGrid::col_width(int c) const
{
    // A negative stored width means "use default_col_width"; out-of-range columns report 0, so
    // summing loops can overrun safely.
    if (c < 0 || c >= cols_) return 0;
    return col_widths_[c] < 0 ? default_col_width : col_widths_[c];
}

int StringGrid::row_height(int r) const
{
    if (r < 0 || r >= rows_) return 0;
    return row_heights_[r] < 0 ? default_row_height : row_heights_[r];
}

// Any change to counts or sizes must come through here so row_pos_ is rebuilt and the scrollbar
// ranges follow.
void StringGrid::invalidate_pos()
{
    row_pos_valid_ = false;
    update_scroll();
}

// row_pos(r) is the y of row r inside the scrolling area; fixed rows add nothing. With 1 fixed row
// and heights of 20, rows_ = 3 gives [0, 0, 20, 40], and row_pos(rows_) is the total scroll
// height. Indexes are clamped to 0..rows_.
long long StringGrid::row_pos(int r) const
{
    if (!row_pos_valid_) {
        row_pos_.assign(static_cast<size_t>(rows_) + 1, 0);
        long long y = 0;
        for (int i = 0; i < rows_; ++i) {
            row_pos_[i] = y;
            if (i >= fixed_rows) y += row_height(i);
        }
        row_pos_[rows_] = y;
        row_pos_valid_ = true;
    }
    return row_pos_[std::clamp(r, 0, rows_)];
}

// Walks the columns each time, with no cache; col_pos(c) is 0 for any c up to fixed_cols.
long long StringGrid::col_pos(int c) const
{
    long long x = 0;
    for (int i = fixed_cols; i < c && i < cols_; ++i) x += col_width(i);
    return x;
}

int StringGrid::fixed_height() const
{
    int h = 0;
    for (int i = 0; i < fixed_rows && i < rows_; ++i) h += row_height(i);
    return h;
}

int StringGrid::fixed_width() const
{
    int w = 0;
    for (int i = 0; i < fixed_cols && i < cols_; ++i) w += col_width(i);
    return w;
}

// The adjustment value is truncated to whole pixels.
int StringGrid::scroll_y() const
{
    return static_cast<int>(gtk_adjustment_get_value(gtk_range_get_adjustment(GTK_RANGE(vbar_))));
}

int StringGrid::scroll_x() const
{
    return static_cast<int>(gtk_adjustment_get_value(gtk_range_get_adjustment(GTK_RANGE(hbar_))));
}

// Before the area has a real allocation (1 pixel or less), the designed height_ and width_ stand
// in for the viewport size.
void StringGrid::update_scroll()
{
    GtkAllocation a;
    gtk_widget_get_allocation(area_, &a);
    int vh = std::max(1, (a.height > 1 ? a.height : height_) - fixed_height());
    int vw = std::max(1, (a.width > 1 ? a.width : width_) - fixed_width());
    // Upper is the total scroll extent and the page is the viewport, so the thumb size shows the
    // visible share of the content.
    long long total_h = row_pos(rows_), total_w = col_pos(cols_);
    code_++;
    GtkAdjustment *v = gtk_range_get_adjustment(GTK_RANGE(vbar_));
    // Clamps the old value to the new range. Total 400 and viewport 150 allow at most 250, so a
    // value of 300 becomes 250 after rows are removed.
    double yv = std::min<double>(gtk_adjustment_get_value(v), std::max<long long>(0, total_h - vh));
    gtk_adjustment_configure(v, yv, 0, static_cast<double>(total_h), default_row_height, vh, vh);
    GtkAdjustment *h = gtk_range_get_adjustment(GTK_RANGE(hbar_));
    double xv = std::min<double>(gtk_adjustment_get_value(h), std::max<long long>(0, total_w - vw));
    gtk_adjustment_configure(h, xv, 0, static_cast<double>(total_w), 16, vw, vw);
    code_--;
    // A bar is shown only when the content is larger than the viewport.
    if (total_h > vh) gtk_widget_show(vbar_);
    else gtk_widget_hide(vbar_);
    if (total_w > vw) gtk_widget_show(hbar_);
    else gtk_widget_hide(hbar_);
    gtk_widget_queue_draw(area_);
}

// Fixed cells are placed by summing from 0; scrolling cells are offset by the fixed area and the
// scroll. A fixed row of height 24, row_pos 48 and scroll 30 give y = 24 + 48 - 30 = 42. right and
// bottom are exclusive.
Rect StringGrid::cell_rect(int c, int r) const
{
    int x = c < fixed_cols ? static_cast<int>(col_pos(0)) : 0;
    if (c < fixed_cols) {
        x = 0;
        for (int i = 0; i < c; ++i) x += col_width(i);
    } else {
        x = fixed_width() + static_cast<int>(col_pos(c)) - scroll_x();
    }
    int y;
    if (r < fixed_rows) {
        y = 0;
        for (int i = 0; i < r; ++i) y += row_height(i);
    } else {
        y = fixed_height() + static_cast<int>(row_pos(r)) - scroll_y();
    }
    return {x, y, x + col_width(c), y + row_height(r)};
}

// Returns -1 for either coordinate that hits no cell.
void StringGrid::mouse_to_cell(int x, int y, int &c, int &r) const
{
    c = r = -1;
    int fh = fixed_height(), fw = fixed_width();
    if (y < fh) {
        int yy = 0;
        for (int i = 0; i < fixed_rows; ++i) {
            if (y < yy + row_height(i)) {
                r = i;
                break;
            }
            yy += row_height(i);
        }
    } else {
        long long yy = y - fh + scroll_y();
        // Rebuilds row_pos_ if it is stale, because the search below reads the vector directly.
        row_pos(0);
        auto first = row_pos_.begin() + fixed_rows, last = row_pos_.begin() + rows_;
        // upper_bound finds the first row starting past yy, and the row before it is the
        // candidate. With positions [0, 20] for rows 1..2 and yy = 25, the candidate is row 2; it
        // hits because 25 < 20 + 20, while yy = 45 gives no row.
        auto it = std::upper_bound(first, last, yy);
        if (it != first) {
            int cand = static_cast<int>(it - row_pos_.begin()) - 1;
            if (yy < row_pos(cand) + row_height(cand)) r = cand;
        }
    }
    if (x < fw) {
        int xx = 0;
        for (int i = 0; i < fixed_cols; ++i) {
            if (x < xx + col_width(i)) {
                c = i;
                break;
            }
            xx += col_width(i);
        }
    } else {
        long long xx = x - fw + scroll_x(), pos = 0;
        for (int i = fixed_cols; i < cols_; ++i) {
            int w = col_width(i);
            // Zero-width columns can never be hit, even though their position equals that of the
            // next column.
            if (w > 0 && xx >= pos && xx < pos + w) {
                c = i;
                break;
            }
            pos += w;
        }
    }
}

// This is the row under the top-left corner of the scrolling area, or fixed_rows when nothing is
// there.
int StringGrid::top_row() const
{
    int c, r;
    mouse_to_cell(fixed_width(), fixed_height(), c, r);
    return r < 0 ? fixed_rows : r;
}

void StringGrid::set_top_row(int r)
{
    r = std::clamp(r, fixed_rows, std::max(fixed_rows, rows_ - 1));
    GtkAdjustment *a = gtk_range_get_adjustment(GTK_RANGE(vbar_));
    double max = gtk_adjustment_get_upper(a) - gtk_adjustment_get_page_size(a);
    // Clamped like the wheel, so a row near the end may not reach the top edge.
    gtk_adjustment_set_value(a, std::clamp<double>(row_pos(r), 0.0, std::max(0.0, max)));
}

int StringGrid::visible_row_count() const
{
    GtkAllocation a;
    gtk_widget_get_allocation(area_, &a);
    int vh = (a.height > 1 ? a.height : height_) - fixed_height();
    // Counts rows of default height only, so custom row heights make this an estimate.
    return std::max(0, vh / std::max(1, default_row_height));
}

void StringGrid::make_visible(int r)
{
    // Fixed rows never scroll, so there is nothing to reveal.
    if (r < fixed_rows) return;
    GtkAdjustment *a = gtk_range_get_adjustment(GTK_RANGE(vbar_));
    double top = gtk_adjustment_get_value(a), page = gtk_adjustment_get_page_size(a);
    double y = static_cast<double>(row_pos(r)), h = row_height(r);
    // Scrolls as little as needed: a row above the view is aligned to the top, and a row below it
    // to the bottom.
    if (y < top) gtk_adjustment_set_value(a, y);
    else if (y + h > top + page) gtk_adjustment_set_value(a, y + h - page);
}

// --- cells ---------------------------------------------------------------------------------

void StringGrid::set_col_count(int n)
{
    // The current column is clamped into range; fixed_cols is left as it is.
    n = std::max(0, n);
    cols_ = n;
    for (auto &row : cells_) row.resize(n);
    col_widths_.resize(n, -1);
    col_ = std::min(col_, std::max(0, n - 1));
    invalidate_pos();
}

void StringGrid::set_row_count(int n)
{
    n = std::max(0, n);
    rows_ = n;
    cells_.resize(n, std::vector<std::string>(cols_));
    row_heights_.resize(n, -1);
    // Selections of removed rows are dropped; the current row moves to the new last row, and the
    // row is selected again if nothing remains selected.
    for (auto it = selected_.begin(); it != selected_.end();)
        it = *it >= n ? selected_.erase(it) : std::next(it);
    if (row_ >= n) row_ = std::max(fixed_rows, n - 1);
    if (selected_.empty() && row_ < n && row_ >= fixed_rows) selected_.insert(row_);
    invalidate_pos();
}

void StringGrid::set_fixed_cols(int n)
{
    fixed_cols = std::max(0, n);
    if (col_ < fixed_cols) col_ = fixed_cols;
    invalidate_pos();
}

// Raising the fixed rows over the current row moves the cursor, anchor and selection to the first
// scrolling row.
void StringGrid::set_fixed_rows(int n)
{
    fixed_rows = std::max(0, n);
    if (row_ < fixed_rows) {
        row_ = anchor_ = fixed_rows;
        selected_.clear();
        if (row_ < rows_) selected_.insert(row_);
    }
    invalidate_pos();
}

const std::string &StringGrid::cell(int c, int r) const
{
    if (c < 0 || r < 0 || r >= rows_ || c >= cols_) return kEmpty;
    return cells_[r][c];
}

void StringGrid::set_cell(int c, int r, const std::string &text)
{
    // Writes outside the grid are ignored; the grid never grows to fit.
    if (c < 0 || r < 0 || r >= rows_ || c >= cols_) return;
    cells_[r][c] = text;
    gtk_widget_queue_draw(area_);
}

std::vector<std::string> StringGrid::row_cells(int r) const
{
    if (r < 0 || r >= rows_) return {};
    return cells_[r];
}

// r may equal rows_, which appends; selected indexes at or after r move down by one to stay on the
// same rows.
void StringGrid::insert_row(int r)
{
    r = std::clamp(r, 0, rows_);
    cells_.insert(cells_.begin() + r, std::vector<std::string>(cols_));
    row_heights_.insert(row_heights_.begin() + r, -1);
    ++rows_;
    std::set<int> sel;
    for (int s : selected_) sel.insert(s >= r ? s + 1 : s);
    selected_ = sel;
    invalidate_pos();
}

void StringGrid::delete_row(int r)
{
    if (r < 0 || r >= rows_) return;
    cells_.erase(cells_.begin() + r);
    row_heights_.erase(row_heights_.begin() + r);
    --rows_;
    std::set<int> sel;
    // The deleted row leaves the selection and later rows move up by one.
    for (int s : selected_)
        if (s != r) sel.insert(s > r ? s - 1 : s);
    selected_ = sel;
    if (row_ >= rows_) row_ = std::max(fixed_rows, rows_ - 1);
    invalidate_pos();
}

void StringGrid::clear_rows(int keep) { set_row_count(keep); }

void StringGrid::set_col_width(int c, int w)
{
    if (c < 0 || c >= cols_) return;
    // A width of 0 hides the column: it is not drawn, cannot be clicked, and arrow keys skip it.
    col_widths_[c] = std::max(0, w);
    invalidate_pos();
}

void StringGrid::set_row_height(int r, int h)
{
    if (r < 0 || r >= rows_) return;
    row_heights_[r] = std::max(0, h);
    invalidate_pos();
}

void StringGrid::set_default_row_height(int h)
{
    // At least 1, because the height divides in visible_row_count() and sets the scroll step.
    default_row_height = std::max(1, h);
    invalidate_pos();
}

// --- selection -----------------------------------------------------------------------------

void StringGrid::set_row(int r)
{
    // A programmatic move: OnSelectCell is not asked, and the anchor is reset, so a later Shift
    // range starts here.
    if (r < 0 || r >= rows_) return;
    row_ = anchor_ = r;
    selected_.clear();
    selected_.insert(r);
    make_visible(r);
    gtk_widget_queue_draw(area_);
}

void StringGrid::set_col(int c)
{
    if (c < 0 || c >= cols_) return;
    col_ = c;
    gtk_widget_queue_draw(area_);
}

bool StringGrid::row_selected(int r) const { return selected_.count(r) != 0; }

std::vector<int> StringGrid::selected_rows() const { return {selected_.begin(), selected_.end()}; }

void StringGrid::select_row(int r, bool add)
{
    // Adds to the selection without moving the current row or the anchor.
    if (r < fixed_rows || r >= rows_) return;
    if (!add) selected_.clear();
    selected_.insert(r);
    gtk_widget_queue_draw(area_);
}

void StringGrid::clear_selection()
{
    selected_.clear();
    gtk_widget_queue_draw(area_);
}

GridRect StringGrid::selection() const
{
    // With no selection this is the current cell; otherwise it spans the first to the last
    // selected row, and all scrolling columns in row-select mode.
    if (selected_.empty()) return {col_, row_, col_, row_};
    int left = row_select ? fixed_cols : col_, right = row_select ? cols_ - 1 : col_;
    return {left, *selected_.begin(), right, *selected_.rbegin()};
}

void StringGrid::user_move(int c, int r, ShiftState shift, bool from_mouse)
{
    if (r < fixed_rows || c < fixed_cols) return;
    bool can = true;
    // OnSelectCell can veto the move; the handler may also free the grid, so destroying() is
    // checked before any member is touched.
    OnSelectCell(this, c, r, can);
    if (!can || destroying()) return;
    if (range_select && (shift & ssShift)) {
        selected_.clear();
        // Shift selects from the anchor to r, e.g. anchor 3 and r 6 give {3, 4, 5, 6}; the anchor
        // stays so the range can be extended.
        for (int i = std::min(anchor_, r); i <= std::max(anchor_, r); ++i) selected_.insert(i);
    } else if (range_select && (shift & ssCtrl) && from_mouse) {
        // Ctrl+click toggles the row but never removes the last selected one.
        if (selected_.count(r) && selected_.size() > 1) selected_.erase(r);
        else selected_.insert(r);
        anchor_ = r;
    } else {
        selected_.clear();
        selected_.insert(r);
        anchor_ = r;
    }
    row_ = r;
    col_ = c;
    make_visible(r);
    gtk_widget_queue_draw(area_);
}

void StringGrid::click_cell(int c, int r, ShiftState shift)
{
    // Scrolls first so the cell rectangle is on screen and mouse_to_cell maps the point back to
    // the same cell.
    make_visible(r);
    Rect rc = cell_rect(c, r);
    GdkEvent *ev = gdk_event_new(GDK_BUTTON_PRESS);
    ev->button.window = gtk_widget_get_window(area_);
    // gdk_event_free unrefs the window, so a reference is taken here to balance it.
    if (ev->button.window) g_object_ref(ev->button.window);
    ev->button.x = rc.left + 2;
    ev->button.y = rc.top + 2;
    ev->button.button = 1;
    ev->button.state = (shift & ssShift ? GDK_SHIFT_MASK : 0) |
                       (shift & ssCtrl ? GDK_CONTROL_MASK : 0);
    ev->button.time = GDK_CURRENT_TIME;
    gboolean handled = FALSE;
    g_signal_emit_by_name(area_, "button-press-event", &ev->button, &handled);
    ev->type = GDK_BUTTON_RELEASE;
    // The same event struct is reused as the release, so OnClick fires just as for a real click.
    g_signal_emit_by_name(area_, "button-release-event", &ev->button, &handled);
    gdk_event_free(ev);
}

void StringGrid::press_key(unsigned keyval, ShiftState shift)
{
    GdkEvent *ev = gdk_event_new(GDK_KEY_PRESS);
    ev->key.window = gtk_widget_get_window(area_);
    if (ev->key.window) g_object_ref(ev->key.window);
    ev->key.keyval = keyval;
    ev->key.state = (shift & ssShift ? GDK_SHIFT_MASK : 0) |
                    (shift & ssCtrl ? GDK_CONTROL_MASK : 0);
    ev->key.time = GDK_CURRENT_TIME;
    gboolean handled = FALSE;
    g_signal_emit_by_name(area_, "key-press-event", &ev->key, &handled);
    gdk_event_free(ev);
}

// --- drawing -------------------------------------------------------------------------------

void StringGrid::draw(cairo_t *cr)
{
    GtkAllocation a;
    gtk_widget_get_allocation(area_, &a);
    Canvas cv(cr, area_);
    cv.font_size = font_size();
    cv.font_bold = font_bold();
    GtkStyle *st = gtk_widget_get_style(area_);
    // GdkColor channels are 16 bits; the top 8 bits of each are packed as 0xRRGGBB, so a red of
    // 0xFFFF gives 0xFF0000.
    auto rgb = [](const GdkColor &g) {
        return (static_cast<Color>(g.red >> 8) << 16) | (static_cast<Color>(g.green >> 8) << 8) |
               static_cast<Color>(g.blue >> 8);
    };
    // A colour with bits set in its top byte is not used as RGB; the theme colour takes its place.
    Color bg = color() & 0xFF000000u ? rgb(st->base[GTK_STATE_NORMAL]) : color();
    Color fixed_bg = rgb(st->bg[GTK_STATE_NORMAL]);
    Color sel_bg = rgb(st->base[GTK_STATE_SELECTED]);
    Color sel_fg = rgb(st->text[GTK_STATE_SELECTED]);
    Color fg = font_color() & 0xFF000000u ? rgb(st->text[GTK_STATE_NORMAL]) : font_color();
    cv.brush = bg;
    cv.fill_rect({0, 0, a.width, a.height});
    bool has_focus = gtk_widget_has_focus(area_);
    int fh = fixed_height(), fw = fixed_width();

    auto draw_cell = [&](int c, int r) {
        int w = col_width(c);
        if (w <= 0) return;
        Rect rc = cell_rect(c, r);
        if (rc.right <= 0 || rc.left >= a.width || rc.bottom <= 0 || rc.top >= a.height) return;
        bool fixed = c < fixed_cols || r < fixed_rows;
        GridDrawState ds;
        ds.fixed = fixed;
        // Row-select mode highlights the whole row; otherwise only the current column of a
        // selected row is highlighted.
        ds.selected = !fixed && selected_.count(r) && (row_select || c == col_);
        ds.focused = !fixed && r == row_ && (row_select || c == col_) && has_focus;
        cairo_save(cr);
        // Scrolling cells never paint over the fixed rows and columns.
        if (!fixed) {
            cairo_rectangle(cr, fw, fh, a.width - fw, a.height - fh);
            cairo_clip(cr);
        }
        // With default_drawing off, the cell is left to OnDrawCell on top of the background fill.
        if (default_drawing) {
            cv.brush = fixed ? fixed_bg : ds.selected ? sel_bg : bg;
            cv.fill_rect(rc);
            cv.font_color = ds.selected ? sel_fg : fg;
            // The text is centered vertically by the line height of the canvas font.
            cv.text_rect({rc.left + 2, rc.top, rc.right - 2, rc.bottom}, rc.left + 2,
                         rc.top + std::max(0, (rc.height() - cv.text_height("")) / 2),
                         cells_[r][c]);
            if (grid_lines) {
                cv.pen = fixed ? 0x808080 : 0xD0D0D0;
                cv.line(rc.right - 1, rc.top, rc.right - 1, rc.bottom - 1);
                cv.line(rc.left, rc.bottom - 1, rc.right - 1, rc.bottom - 1);
            }
        }
        // Set again so OnDrawCell sees the right text colour even when default drawing is off.
        cv.font_color = ds.selected ? sel_fg : fg;
        OnDrawCell(this, c, r, rc, ds, cv);
        if (ds.focused && focus_rect && !row_select) {
            cv.pen = fg;
            cv.frame_rect(rc);
        }
        cairo_restore(cr);
    };

    // Visible scrolling rows: from the row at the top edge down to the bottom edge.
    int first = top_row();
    // Stops at the first row whose top lies below the area.
    for (int r = first; r < rows_; ++r) {
        Rect rc = cell_rect(fixed_cols < cols_ ? fixed_cols : 0, r);
        if (rc.top >= a.height) break;
        for (int c = 0; c < cols_; ++c) draw_cell(c, r);
    }
    // The fixed rows are painted last and unclipped, so they stay on top at the top edge.
    for (int r = 0; r < fixed_rows && r < rows_; ++r)
        for (int c = 0; c < cols_; ++c) draw_cell(c, r);
}

void StringGrid::set_property(const std::string &key, const nlohmann::json &v)
{
    using namespace props;
    if (key == "ColCount") set_col_count(to_int(key, v));
    else if (key == "RowCount") set_row_count(to_int(key, v));
    else if (key == "FixedCols") set_fixed_cols(to_int(key, v));
    else if (key == "FixedRows") set_fixed_rows(to_int(key, v));
    else if (key == "DefaultColWidth") {
        default_col_width = to_int(key, v);
        invalidate_pos();
    } else if (key == "DefaultRowHeight") set_default_row_height(to_int(key, v));
    else if (key == "ColWidths") {
        if (!v.is_array()) throw LayoutError("ColWidths: list expected");
        int i = 0;
        // Entries past the current column count are ignored, so widths take effect only after
        // ColCount has been applied; Cells likewise needs RowCount and ColCount.
        for (auto &w : v) set_col_width(i++, to_int(key, w));
    } else if (key == "Cells") {
        // Rows of texts from row 0: [["Name", "Größe"], ...]
        if (!v.is_array()) throw LayoutError("Cells: list of rows expected");
        int r = 0;
        for (auto &row : v) {
            int c = 0;
            for (auto &t : row) set_cell(c++, r, to_string(key, t));
            ++r;
        }
    } else if (key == "Options") {
        if (!v.is_array()) throw LayoutError("Options: list expected");
        // Options replaces the flags: anything not listed is off. Names map by position, any of
        // the four line options turns grid lines on, and the rest are accepted without effect.
        row_select = range_select = false;
        grid_lines = false;
        for (auto &o : v) {
            int i = to_enum(key, o,
                            {"goRowSelect", "goRangeSelect", "goFixedVertLine", "goFixedHorzLine",
                             "goVertLine", "goHorzLine", "goColSizing", "goDrawFocusSelected",
                             "goThumbTracking", "goSmoothScroll"});
            if (i == 0) row_select = true;
            if (i == 1) range_select = true;
            if (i >= 2 && i <= 5) grid_lines = true;
        }
    } else if (key == "DefaultDrawing") default_drawing = to_bool(key, v);
    else if (key == "FocusRectVisible") focus_rect = to_bool(key, v);
    else if (key == "ScrollBars")
        to_enum(key, v, {"ssNone", "ssHorizontal", "ssVertical", "ssBoth", "ssAutoBoth"});
    else Control::set_property(key, v);
}

}  // namespace ui
