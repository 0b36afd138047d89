// List controls: ComboBox, ListBox, CheckListBox (stdctrls.h).
#include "platform/ui/stdctrls.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

#include "platform/resstring.h"
#include "platform/ui/form.h"
#include "platform/ui/props.h"
#include "platform/ui/stdctrls_shared.h"

namespace ui {

using detail::CodeChange;
using detail::find_label;
using detail::to_strings;

// ---------------------------------------------------------------------------------------------
// ComboBox

ComboBox::ComboBox(Component *owner) : Control(owner)
{
    // Both events are registered before build() so the "changed" handler can raise them.
    register_event("OnChange", OnChange);
    register_event("OnSelect", OnSelect);
    width_ = 145;
    height_ = 25;
    // The default size is set before build() creates the widget for the current style_.
    build();
}

void ComboBox::build()
{
    // DropDown gets an editable entry child, while the other styles allow only a choice from the
    // list.
    GtkWidget *w = style_ == ComboStyle::DropDown ? gtk_combo_box_entry_new_text()
                                                  : gtk_combo_box_new_text();
    if (style_ == ComboStyle::DropDownList) {
        // The closed box of the usual height leaves the text one line and no more: without the
        // renderer's padding above and below, the descenders of the font show whole.
        GList *cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(w));
        for (GList *c = cells; c; c = c->next) g_object_set(c->data, "ypad", 0, nullptr);
        g_list_free(cells);
    }
    // The first call installs the widget. Later calls from set_style drop the old handlers and
    // swap in the new widget.
    if (widget()) {
        disconnect_all();
        replace_widget(w);
    } else {
        set_widget(w);
    }
    {
        // items_ is copied into the fresh widget under CodeChange, so refilling raises no
        // OnChange.
        CodeChange g(code_);
        for (auto &i : items_) gtk_combo_box_append_text(GTK_COMBO_BOX(w), i.c_str());
    }
    connect_input_events();
    // "changed" fires for both choosing and typing. OnSelect needs an active item, which typing
    // clears, while OnChange fires every time.
    on_signal<void()>(w, "changed", [this] {
        if (code_) return;
        if (item_index() >= 0) OnSelect(this);
        OnChange(this);
    });
    // Only the DropDown style has an entry, so MaxLength is enforced only there.
    if (GtkEntry *e = entry()) {
        on_signal<void(gchar *, gint, gint *)>(
            e, "insert-text", [this, e](gchar *text, gint len, gint *pos) {
                // A max_length of 0 or less means no limit. Inserts made by code or while
                // inserting_ is set are let through as well.
                if (code_ || inserting_ || max_length <= 0) return;
                // An item chosen from the list replaces the whole text (the entry is emptied
                // first, while the item is still the active one); typing makes no item active.
                const int i = item_index();
                // For example, with max_length 3, choosing the item "Hello" first empties the
                // entry and then inserts "Hello". That matches the active item, so it goes in
                // whole instead of being cut to "Hel". A negative len means the text is
                // NUL-terminated.
                if (i >= 0 && i < static_cast<int>(items_.size()) && !*gtk_entry_get_text(e) &&
                    items_[static_cast<size_t>(i)] ==
                        std::string(text, len < 0 ? std::strlen(text) : static_cast<size_t>(len)))
                    return;
                detail::limit_insert(e, max_length, inserting_, text, len, pos);
            });
    }
}

GtkWidget *ComboBox::event_widget() const
{
    // In DropDown style, input events go to the entry child, not the combo.
    if (style_ == ComboStyle::DropDown) return gtk_bin_get_child(GTK_BIN(widget()));
    return widget();
}

GtkEntry *ComboBox::entry() const
{
    if (style_ != ComboStyle::DropDown) return nullptr;
    return GTK_ENTRY(gtk_bin_get_child(GTK_BIN(widget())));
}

void ComboBox::set_style(ComboStyle s)
{
    if (s == style_) return;
    // The index and text are saved before build() replaces the widget, because the new one starts
    // with nothing selected.
    int idx = item_index();
    std::string t = caption();
    style_ = s;
    build();
    // The state is restored under CodeChange so switching style raises no events. Typed text that
    // matches no item is kept only when switching to DropDown.
    CodeChange g(code_);
    if (idx >= 0) set_item_index(idx);
    else if (s == ComboStyle::DropDown) set_caption(t);
}

void ComboBox::set_items(const std::vector<std::string> &items)
{
    clear_items();
    for (auto &i : items) add_item(i);
}

void ComboBox::add_item(const std::string &item)
{
    CodeChange g(code_);
    items_.push_back(item);
    gtk_combo_box_append_text(GTK_COMBO_BOX(widget()), item.c_str());
}

void ComboBox::clear_items()
{
    CodeChange g(code_);
    // In DropDown style, the typed text is saved and put back, so clearing the list leaves the
    // entry as it was.
    std::string t = style_ == ComboStyle::DropDown ? caption() : std::string();
    // Removing from the last row to the first keeps each remaining index valid while rows go.
    for (size_t i = items_.size(); i-- > 0;)
        gtk_combo_box_remove_text(GTK_COMBO_BOX(widget()), static_cast<gint>(i));
    items_.clear();
    if (style_ == ComboStyle::DropDown) set_caption(t);
}

int ComboBox::item_index() const { return gtk_combo_box_get_active(GTK_COMBO_BOX(widget())); }

void ComboBox::set_item_index(int i)
{
    CodeChange g(code_);
    // An index past the end selects nothing. For example, with 5 items, 7 becomes -1. Negative
    // values reach GTK unchanged.
    if (i >= static_cast<int>(items_.size())) i = -1;
    gtk_combo_box_set_active(GTK_COMBO_BOX(widget()), i);
}

// Unlike set_item_index, no CodeChange guard is used here, so selecting from code raises OnSelect
// and OnChange like a user's choice.
void ComboBox::select(int i) { gtk_combo_box_set_active(GTK_COMBO_BOX(widget()), i); }

std::string ComboBox::caption() const
{
    if (style_ == ComboStyle::DropDown) return gtk_entry_get_text(entry());
    int i = item_index();
    // In list styles the caption is the active item's text, or empty when none is active.
    return i >= 0 && i < static_cast<int>(items_.size()) ? items_[i] : std::string();
}

void ComboBox::set_caption(const std::string &c)
{
    CodeChange g(code_);
    if (style_ == ComboStyle::DropDown) {
        gtk_entry_set_text(entry(), c.c_str());
        return;
    }
    auto it = std::find(items_.begin(), items_.end(), c);
    // In list styles, setting the caption selects the first item equal to it, or nothing when
    // there is no match.
    set_item_index(it == items_.end() ? -1 : static_cast<int>(it - items_.begin()));
}

void ComboBox::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "Style")
        set_style(
            static_cast<ComboStyle>(props::to_enum(key, v, {"csDropDown", "csDropDownList"})));
    else if (key == "Items") set_items(to_strings(key, v));
    else if (key == "ItemIndex") set_item_index(props::to_int(key, v));
    else if (key == "MaxLength") max_length = props::to_int(key, v);
    else if (key == "DropDownCount" || key == "Sorted") {
        // The drop-down shows every item.
    } else Control::set_property(key, v);
}

// ---------------------------------------------------------------------------------------------
// ListBox, CheckListBox

ListBox::ListBox(Component *owner) : ListBox(owner, false) {}

ListBox::ListBox(Component *owner, bool with_checks) : Control(owner)
{
    // Column 0 holds the check state and column 1 the text. A plain ListBox fills column 0 too but
    // shows no column for it.
    store_ = gtk_list_store_new(2, G_TYPE_BOOLEAN, G_TYPE_STRING);
    view_ = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store_));
    // The view holds its own reference to the store, so store_ stays valid for as long as view_
    // lives.
    g_object_unref(store_);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view_), FALSE);
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(view_), FALSE);
    if (with_checks) {
        GtkCellRenderer *tr = gtk_cell_renderer_toggle_new();
        gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view_), -1, "", tr, "active", 0,
                                                    nullptr);
        // The toggle renderer is stored on the view under a key so that the CheckListBox
        // constructor and toggle() can find it again.
        g_object_set_data(G_OBJECT(view_), "vx-toggle", tr);
    }
    GtkCellRenderer *r = gtk_cell_renderer_text_new();
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view_), -1, "", r, "text", 1,
                                                nullptr);
    // The scrolled window becomes the control's widget. view_ is the tree view inside it.
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(sw), view_);
    gtk_widget_show(view_);
    width_ = 121;
    height_ = 97;
    set_widget(sw);
    connect_input_events();
    // Selection changes raise OnClick unless a CodeChange guard is active.
    on_signal<void()>(gtk_tree_view_get_selection(GTK_TREE_VIEW(view_)), "changed", [this] {
        if (!code_) OnClick(this);
    });
}

int ListBox::count() const
{
    return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store_), nullptr);
}

// Fills it with row i. Returns false for a negative i or one past the last row.
static bool nth(GtkListStore *s, int i, GtkTreeIter *it)
{
    return i >= 0 && gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(s), it, nullptr, i);
}

std::string ListBox::item(int i) const
{
    GtkTreeIter it;
    // An index out of range gives an empty string.
    if (!nth(store_, i, &it)) return {};
    gchar *t = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(store_), &it, 1, &t, -1);
    std::string out = t ? t : "";
    g_free(t);
    return out;
}

std::vector<std::string> ListBox::items() const
{
    std::vector<std::string> out;
    int n = count();
    for (int i = 0; i < n; ++i) out.push_back(item(i));
    return out;
}

void ListBox::set_items(const std::vector<std::string> &items)
{
    clear();
    for (auto &i : items) add_item(i);
}

void ListBox::add_item(const std::string &text)
{
    CodeChange g(code_);
    GtkTreeIter it;
    gtk_list_store_append(store_, &it);
    gtk_list_store_set(store_, &it, 0, FALSE, 1, text.c_str(), -1);
}

void ListBox::set_item(int i, const std::string &text)
{
    GtkTreeIter it;
    if (nth(store_, i, &it)) gtk_list_store_set(store_, &it, 1, text.c_str(), -1);
}

void ListBox::delete_item(int i)
{
    CodeChange g(code_);
    GtkTreeIter it;
    if (nth(store_, i, &it)) gtk_list_store_remove(store_, &it);
}

void ListBox::clear()
{
    CodeChange g(code_);
    gtk_list_store_clear(store_);
}

void ListBox::set_multi_select(bool m)
{
    multi_ = m;
    CodeChange g(code_);
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(view()),
                                m ? GTK_SELECTION_MULTIPLE : GTK_SELECTION_SINGLE);
}

// Prefers the cursor row when it is selected, otherwise the first selected row. For example, with
// rows 2 and 5 selected, a cursor on 5 gives 5 and a cursor on row 3 gives 2.
int ListBox::item_index() const
{
    GtkTreePath *p = nullptr;
    gtk_tree_view_get_cursor(view(), &p, nullptr);
    int idx = -1;
    if (p) {
        idx = gtk_tree_path_get_indices(p)[0];
        gtk_tree_path_free(p);
        if (selected(idx)) return idx;
    }
    for (int i = 0, n = count(); i < n; ++i)
        if (selected(i)) return i;
    return -1;
}

void ListBox::set_item_index(int i)
{
    CodeChange g(code_);
    GtkTreeSelection *sel = gtk_tree_view_get_selection(view());
    // The selection is cleared first, so an index out of range leaves nothing selected.
    gtk_tree_selection_unselect_all(sel);
    if (i < 0 || i >= count()) return;
    GtkTreePath *p = gtk_tree_path_new_from_indices(i, -1);
    gtk_tree_view_set_cursor(view(), p, nullptr, FALSE);
    gtk_tree_selection_select_path(sel, p);
    gtk_tree_path_free(p);
}

bool ListBox::selected(int i) const
{
    GtkTreeIter it;
    return nth(store_, i, &it) &&
           gtk_tree_selection_iter_is_selected(gtk_tree_view_get_selection(view()), &it);
}

void ListBox::set_selected(int i, bool s)
{
    CodeChange g(code_);
    GtkTreeIter it;
    if (!nth(store_, i, &it)) return;
    GtkTreeSelection *sel = gtk_tree_view_get_selection(view());
    if (s) gtk_tree_selection_select_iter(sel, &it);
    else gtk_tree_selection_unselect_iter(sel, &it);
}

int ListBox::sel_count() const
{
    return gtk_tree_selection_count_selected_rows(gtk_tree_view_get_selection(view()));
}

void ListBox::select_all()
{
    CodeChange g(code_);
    gtk_tree_selection_select_all(gtk_tree_view_get_selection(view()));
}

void ListBox::clear_selection()
{
    CodeChange g(code_);
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(view()));
}

void ListBox::click_item(int i)
{
    // Only moves the cursor, with no CodeChange guard, so the selection changes as a user's click
    // would and OnClick fires.
    if (i < 0 || i >= count()) return;
    GtkTreePath *p = gtk_tree_path_new_from_indices(i, -1);
    gtk_tree_view_set_cursor(view(), p, nullptr, FALSE);
    gtk_tree_path_free(p);
}

void ListBox::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "Items") set_items(to_strings(key, v));
    else if (key == "MultiSelect") set_multi_select(props::to_bool(key, v));
    else if (key == "ExtendedSelect" || key == "Sorted") props::to_bool(key, v);
    else if (key == "ItemIndex") set_item_index(props::to_int(key, v));
    else Control::set_property(key, v);
}

CheckListBox::CheckListBox(Component *owner) : ListBox(owner, true)
{
    register_event("OnClickCheck", OnClickCheck);
    auto *tr = static_cast<GtkCellRenderer *>(g_object_get_data(G_OBJECT(view_), "vx-toggle"));
    on_signal<void(gchar *)>(tr, "toggled", [this](gchar *path) {
        // GTK passes the row as a path string. List rows are single-level, so "3" becomes row 3.
        // The handler flips column 0 and raises OnClickCheck.
        int i = std::atoi(path);
        GtkTreeIter it;
        if (!nth(store_, i, &it)) return;
        gboolean on = FALSE;
        gtk_tree_model_get(GTK_TREE_MODEL(store_), &it, 0, &on, -1);
        gtk_list_store_set(store_, &it, 0, !on, -1);
        OnClickCheck(this);
    });
}

bool CheckListBox::checked(int i) const
{
    GtkTreeIter it;
    if (!nth(store_, i, &it)) return false;
    gboolean on = FALSE;
    gtk_tree_model_get(GTK_TREE_MODEL(store_), &it, 0, &on, -1);
    return on;
}

void CheckListBox::set_checked(int i, bool c)
{
    GtkTreeIter it;
    // Setting a check from code raises no OnClickCheck, because only the renderer's toggled signal
    // does that.
    if (nth(store_, i, &it)) gtk_list_store_set(store_, &it, 0, c, -1);
}

void CheckListBox::toggle(int i)
{
    auto *tr = g_object_get_data(G_OBJECT(view_), "vx-toggle");
    std::string path = std::to_string(i);
    // Emitting the renderer's signal with the row's path runs the same handler as a user's click,
    // so the check flips and OnClickCheck fires.
    g_signal_emit_by_name(tr, "toggled", path.c_str());
}

}  // namespace ui
