// The controls under Xvfb: code changes never fire change handlers, user input (real GTK
// signals) does; grid selection, hidden columns and owner drawing; pages, menus, actions.
#include <gtest/gtest.h>

#include "tests/platform/uitest.h"

namespace {

using vxtest::UiTest;

// The edit takes 4 characters, the spin edit runs from 1 to 9 and starts at 3, and the page
// control starts on ts2. Grid column 1 is hidden by width 0 and row 0 is a fixed header. Popup
// item miCheck checks itself, miA and miB form a radio pair with miA checked, and actions acHelp
// and acMark have F1 and Ctrl+M.
const char *kLayout = R"({
  "class": "TControls", "name": "Controls", "Width": 600, "Height": 500,
  "children": [
    {"type": "TEdit", "name": "ed", "MaxLength": 4, "OnChange": "Changed"},
    {"type": "TCheckBox", "name": "cb", "Caption": "&Rekursiv", "Top": 30, "OnClick": "Clicked"},
    {"type": "TComboBox", "name": "combo", "Top": 60, "Items": ["eins", "zwei"], "OnChange": "Changed"},
    {"type": "TComboBox", "name": "comboEdit", "Top": 90, "Style": "csDropDown", "Items": ["a"],
     "Text": "frei"},
    {"type": "TCheckListBox", "name": "clb", "Top": 120, "Items": ["x", "y", "z"],
     "MultiSelect": true, "OnClickCheck": "Clicked", "PopupMenu": "pm"},
    {"type": "TStringGrid", "name": "grid", "Left": 200, "Top": 0, "Width": 380, "Height": 200,
     "ColCount": 4, "RowCount": 6, "FixedRows": 1, "FixedCols": 0,
     "Options": ["goRowSelect", "goRangeSelect", "goVertLine"], "ColWidths": [80, 0, 80, 80],
     "OnDrawCell": "DrawCell", "OnSelectCell": "SelectCell"},
    {"type": "TPageControl", "name": "pc", "Left": 200, "Top": 220, "Width": 300, "Height": 200,
     "ActivePage": "ts2", "OnChange": "Changed", "children": [
       {"type": "TTabSheet", "name": "ts1", "Caption": "Eins", "children": [
          {"type": "TLabel", "name": "lbl1", "Caption": "auf Seite 1"}]},
       {"type": "TTabSheet", "name": "ts2", "Caption": "Zwei"}
     ]},
    {"type": "TTrackBar", "name": "tb", "Top": 250, "Max": 20, "OnChange": "Changed"},
    {"type": "TSpinEdit", "name": "spin", "Top": 300, "MinValue": 1, "MaxValue": 9, "Value": 3,
     "OnChange": "Changed"},
    {"type": "TImage", "name": "img", "Top": 330, "Width": 40, "Height": 40, "Stretch": true,
     "OnClick": "Clicked"},
    {"type": "TPopupMenu", "name": "pm", "children": [
       {"type": "TMenuItem", "name": "miCheck", "Caption": "Haken", "AutoCheck": true, "OnClick": "Clicked"},
       {"type": "TMenuItem", "name": "miSub", "Caption": "Mehr", "children": [
          {"type": "TMenuItem", "name": "miA", "Caption": "A", "RadioItem": true, "AutoCheck": true, "Checked": true},
          {"type": "TMenuItem", "name": "miB", "Caption": "B", "RadioItem": true, "AutoCheck": true}
       ]}
    ]},
    {"type": "TActionList", "name": "al", "children": [
       {"type": "TAction", "name": "acHelp", "ShortCut": "F1", "OnExecute": "Clicked"},
       {"type": "TAction", "name": "acMark", "ShortCut": "Ctrl+M", "OnExecute": "Clicked"}
    ]}
  ]
})";

struct TControls : ui::Form {
    ui::Edit *ed;
    ui::CheckBox *cb;
    ui::ComboBox *combo, *comboEdit;
    ui::CheckListBox *clb;
    ui::StringGrid *grid;
    ui::PageControl *pc;
    ui::TabSheet *ts1, *ts2;
    ui::TrackBar *tb;
    ui::SpinEdit *spin;
    ui::Image *img;
    ui::MenuItem *miCheck, *miA, *miB;
    ui::Action *acHelp, *acMark;
    // One entry per handler call, "change <name>" or "click <name>", in call order; take() empties
    // it.
    std::vector<std::string> events;
    // (column, row) of every DrawCell call, so the test can show the hidden column is never drawn.
    std::vector<std::pair<int, int>> drawn;
    // SelectCell refuses this row; -1 matches no grid row, so nothing is refused until a test sets
    // it.
    int refuse_row = -1;

    explicit TControls(ui::Component *o) : ui::Form(o)
    {
        ui::Binding b;
        b.field("ed", ed).field("cb", cb).field("combo", combo).field("comboEdit", comboEdit);
        b.field("clb", clb).field("grid", grid).field("pc", pc).field("ts1", ts1);
        b.field("ts2", ts2).field("tb", tb).field("spin", spin).field("img", img);
        b.field("miCheck", miCheck).field("miA", miA).field("miB", miB);
        b.field("acHelp", acHelp).field("acMark", acMark);
        // Binds the handler names in the layout's On* keys to member functions; the layout names
        // no other handlers.
        b.on("Changed", this, &TControls::Changed);
        b.on("Clicked", this, &TControls::Clicked);
        b.on("DrawCell", this, &TControls::DrawCell);
        b.on("SelectCell", this, &TControls::SelectCell);
        load_json_text(kLayout, b);
    }
    void Changed(ui::Component *s) { events.push_back("change " + s->name()); }
    void Clicked(ui::Component *s) { events.push_back("click " + s->name()); }
    void DrawCell(ui::Component *, int c, int r, const ui::Rect &, const ui::GridDrawState &,
                  ui::Canvas &cv)
    {
        drawn.emplace_back(c, r);
        cv.text_width("x");
    }
    // Selection is refused only for refuse_row; every other row is allowed.
    void SelectCell(ui::Component *, int, int r, bool &can) { can = r != refuse_row; }
    // Returns the events so far and clears them, so each check sees only what happened since the
    // last take().
    std::vector<std::string> take()
    {
        auto e = events;
        events.clear();
        return e;
    }
};

using Ev = std::vector<std::string>;

// Setters called from code must leave events empty, while the user entry points (click, select,
// user_set_*) fire the handlers.
TEST_F(UiTest, CodeChangesFireNoHandlersUserInputDoes)
{
    auto *f = ui::app().create_form<TControls>();
    f->show();
    f->ed->set_text("länger als vier");
    f->cb->set_checked(true);
    // Index 1 is "zwei", checked through text() below.
    f->combo->set_item_index(1);
    f->tb->set_position(5);
    f->spin->set_value(7);
    // Moves from the layout's ActivePage ts2 to ts1.
    f->pc->set_active_page(f->ts1);
    EXPECT_EQ(f->take(), Ev{});
    // Text set by code may be longer than the maximum length.
    EXPECT_EQ(f->ed->text(), "länger als vier");
    EXPECT_EQ(f->combo->text(), "zwei");
    EXPECT_EQ(f->pc->active_page(), f->ts1);

    // cb was checked by code above, so this click unchecks it and records "click cb".
    f->cb->click();
    EXPECT_FALSE(f->cb->checked());
    f->combo->select(0);
    f->tb->user_set_position(9);
    f->spin->user_set_value(99);  // clamped to the range
    f->pc->user_select(1);
    // The events come in the order of the calls above; cb fires its OnClick, the others OnChange.
    EXPECT_EQ(f->take(), (Ev{"click cb", "change combo", "change tb", "change spin", "change pc"}));
    // 99 is cut to MaxValue 9.
    EXPECT_EQ(f->spin->value(), 9);
    // Typed but not confirmed by Enter or a focus change: the value still takes it over.
    gtk_entry_set_text(GTK_ENTRY(f->spin->widget()), "4");
    EXPECT_EQ(f->spin->value(), 4);
    EXPECT_EQ(f->take(), (Ev{"change spin"}));
    gtk_entry_set_text(GTK_ENTRY(f->spin->widget()), "12");
    EXPECT_EQ(f->spin->value(), 9);  // clamped like any other input
    // Empty, blank or partly numeric text leaves the last value 9 in place.
    for (const char *notanumber : {"", "  ", "abc", "5x"}) {
        gtk_entry_set_text(GTK_ENTRY(f->spin->widget()), notanumber);
        EXPECT_EQ(f->spin->value(), 9) << '"' << notanumber << '"';
    }
    gtk_entry_set_text(GTK_ENTRY(f->spin->widget()), "9");
    // The track bar, the free-text combo and the chosen combo item keep what they were given
    // earlier, untouched by the spin edit input.
    EXPECT_EQ(f->tb->position(), 9);
    EXPECT_EQ(f->comboEdit->text(), "frei");
    EXPECT_EQ(f->combo->item_index(), 0);
}

TEST_F(UiTest, EnterAndExitFollowTheFocusBetweenControlsNotTheWindowsActivation)
{
    vxtest::FocusByTest focus;
    auto *f = ui::app().create_form<TControls>();
    f->show();
    // The window must be mapped before it can be given the focus.
    ASSERT_TRUE(wait_for([&] { return gtk_widget_get_mapped(GTK_WIDGET(f->window())); }));
    vxtest::window_focus(f, true);
    f->cb->set_focus();
    pump();
    // Drops any events from setup; the enter and exit handlers are attached only after this.
    f->take();
    // Both are cast to ui::Control so the initializer list has one element type.
    for (ui::Control *c : {static_cast<ui::Control *>(f->ed), static_cast<ui::Control *>(f->cb)}) {
        c->OnEnter = [f](ui::Component *s) { f->events.push_back("enter " + s->name()); };
        c->OnExit = [f](ui::Component *s) { f->events.push_back("exit " + s->name()); };
    }
    f->ed->set_focus();
    pump();
    f->cb->set_focus();
    pump();
    // The control that loses the focus reports exit before the next one reports enter.
    EXPECT_EQ(f->take(), (Ev{"exit cb", "enter ed", "exit ed", "enter cb"}));

    // A message box or another program takes the focus and gives it back: nothing is left or
    // entered, so an OnEnter that shows a box cannot bring it back in a loop.
    vxtest::window_focus(f, false);
    pump();
    vxtest::window_focus(f, true);
    pump();
    // After the round trip the focus is still on cb and no enter or exit was recorded.
    EXPECT_TRUE(f->cb->focused());
    EXPECT_EQ(f->take(), Ev{});

    f->ed->set_focus();
    pump();
    f->cb->set_focus();
    pump();
    // Enter and exit keep working after the window lost and regained activation.
    EXPECT_EQ(f->take(), (Ev{"exit cb", "enter ed", "exit ed", "enter cb"}));
}

TEST_F(UiTest, MaxLengthLimitsTypingOnly)
{
    auto *f = ui::app().create_form<TControls>();
    f->ed->set_text("ab");
    // The cursor sits after "ab"; of "cdef" only "cd" fits under MaxLength 4.
    gint pos = 2;
    gtk_editable_insert_text(GTK_EDITABLE(f->ed->widget()), "cdef", 4, &pos);
    EXPECT_EQ(f->ed->text(), "abcd");
    // The insert above moved pos to the end; the text is full, so "g" is rejected.
    gtk_editable_insert_text(GTK_EDITABLE(f->ed->widget()), "g", 1, &pos);
    EXPECT_EQ(f->ed->text(), "abcd");
    // Only the accepted insert produced an event; set_text from code produced none.
    EXPECT_EQ(f->take(), (Ev{"change ed"}));
    // Five characters, past MaxLength 4, are kept because they come from code.
    f->ed->set_text("äöüßé");  // by code: kept whole
    EXPECT_EQ(f->ed->text(), "äöüßé");
}

// An editable combo limited to 3 characters whose second item is longer than the limit.
const char *kComboLimitLayout = R"({
  "class": "TComboLimit", "name": "ComboLimit", "Width": 300, "Height": 80,
  "children": [
    {"type": "TComboBox", "name": "box", "Style": "csDropDown", "MaxLength": 3,
     "Items": ["x", "längeres Wort"], "OnChange": "Changed"}
  ]
})";

struct TComboLimit : ui::Form {
    ui::ComboBox *box;
    int changes = 0;
    explicit TComboLimit(ui::Component *o) : ui::Form(o)
    {
        ui::Binding b;
        b.field("box", box);
        b.on("Changed", this, &TComboLimit::Changed);
        load_json_text(kComboLimitLayout, b);
    }
    void Changed(ui::Component *) { ++changes; }
};

// MaxLength on an editable combo counts characters, not bytes, for typing and pasting alike, but
// not for set_text or list choices.
TEST_F(UiTest, EditableComboLimitsTypingAndPastingToCharacters)
{
    auto *f = ui::app().create_form<TComboLimit>();
    f->show();
    pump();
    // Only the csDropDown style has an entry, hence the null check.
    GtkWidget *entry = GTK_WIDGET(f->box->entry());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(f->box->max_length, 3);
    struct Case {
        const char *before;
        bool typed;  // else pasted in one piece
        const char *input;
        const char *after;
    };
    // For example "äöüß" is 8 bytes but 4 characters, so the limit of 3 keeps "äöü"; "a" plus
    // "€€€" keeps two euro signs, whole, to reach 3 characters.
    const Case cases[] = {
        {"", true, "abcd", "abc"},
        {"", true, "äöüß", "äöü"},         // two bytes a character: characters count
        {"", true, "日本語の", "日本語"},  // three bytes a character
        {"abc", true, "d", "abc"},         // full: nothing more goes in
        {"", false, "abcd", "abc"},
        {"a", false, "€€€", "a€€"},  // cut at a character boundary
        {"ab", false, "é", "abé"},
        {"", false, "ab", "ab"},  // what fits goes in whole
    };
    for (const Case &c : cases) {
        f->box->set_text(c.before);
        // Position -1 puts the cursor at the end, so input is appended to the before text.
        gtk_editable_set_position(GTK_EDITABLE(entry), -1);
        if (c.typed) vxtest::type_keys(entry, c.input);
        else vxtest::paste_text(entry, c.input);
        EXPECT_EQ(f->box->text(), c.after) << c.before << " + " << c.input;
    }
    // Typing changes the text, so the handler hears of it.
    EXPECT_GT(f->changes, 0);
    // Text set by code and an item chosen from the list are not cut.
    f->box->set_text("länger als drei");
    EXPECT_EQ(f->box->text(), "länger als drei");
    // Item 1 is 13 characters, far past the limit, and still taken whole.
    f->box->select(1);
    EXPECT_EQ(f->box->text(), "längeres Wort");
    // Typing after the chosen item is limited again: the text is longer than the limit already.
    gtk_editable_set_position(GTK_EDITABLE(entry), -1);
    vxtest::type_keys(entry, "!");
    EXPECT_EQ(f->box->text(), "längeres Wort");
    // A style change keeps the limit on the new edit.
    f->box->set_style(ui::ComboStyle::DropDownList);
    // The style round trip gives the combo a new entry, so entry() is fetched again below.
    f->box->set_style(ui::ComboStyle::DropDown);
    f->box->set_text("");
    vxtest::paste_text(GTK_WIDGET(f->box->entry()), "wxyz");
    EXPECT_EQ(f->box->text(), "wxy");
}

TEST_F(UiTest, CheckListBoxAndPopupMenu)
{
    auto *f = ui::app().create_form<TControls>();
    // Together with set_checked below this leaves one "click clb"; z at index 2 is now checked.
    f->clb->toggle(2);
    EXPECT_TRUE(f->clb->checked(2));
    f->clb->set_checked(0, true);
    EXPECT_EQ(f->take(), (Ev{"click clb"}));
    f->clb->set_selected(0, true);
    f->clb->set_selected(2, true);
    EXPECT_EQ(f->clb->sel_count(), 2);
    EXPECT_TRUE(f->clb->selected(2));
    // Only miCheck and miSub are top-level items; miA and miB sit under miSub.
    EXPECT_EQ(f->clb->popup_menu()->items().size(), 2u);
    f->miCheck->click();
    EXPECT_TRUE(f->miCheck->checked());
    f->miCheck->click();
    EXPECT_FALSE(f->miCheck->checked());
    // miA and miB are a RadioItem pair, so checking miB unchecks miA.
    f->miB->click();
    EXPECT_TRUE(f->miB->checked());
    EXPECT_FALSE(f->miA->checked());
    // Only miCheck has an OnClick in the layout, so miB's click records nothing.
    EXPECT_EQ(f->take(), (Ev{"click miCheck", "click miCheck"}));
    f->clb->delete_item(1);
    EXPECT_EQ(f->clb->items(), (std::vector<std::string>{"x", "z"}));
    // After "y" at index 1 is removed, "z" moves to index 1 and keeps the check set by toggle(2).
    EXPECT_TRUE(f->clb->checked(1));
}

TEST_F(UiTest, ActionShortcutsRunThroughTheFormsAccelerators)
{
    auto *f = ui::app().create_form<TControls>();
    f->show();
    GObject *win = G_OBJECT(f->window());
    // gtk_accel_groups_activate returns TRUE when an accelerator on the window handled the key.
    EXPECT_TRUE(gtk_accel_groups_activate(win, GDK_KEY_F1, GdkModifierType(0)));
    EXPECT_TRUE(gtk_accel_groups_activate(win, GDK_KEY_m, GDK_CONTROL_MASK));
    f->acMark->enabled = false;
    gtk_accel_groups_activate(win, GDK_KEY_m, GDK_CONTROL_MASK);
    // The disabled acMark records no third click.
    EXPECT_EQ(f->take(), (Ev{"click acHelp", "click acMark"}));
}

TEST_F(UiTest, GridHiddenColumnsSelectionAndDrawing)
{
    auto *f = ui::app().create_form<TControls>();
    f->show();
    ui::StringGrid *g = f->grid;
    // Only rows 1 to 5 are filled; row 0 is the fixed header.
    for (int r = 1; r < 6; ++r)
        for (int c = 0; c < 4; ++c) g->set_cell(c, r, std::to_string(c) + "/" + std::to_string(r));
    EXPECT_EQ(g->cell(1, 3), "1/3");  // the hidden column keeps its value
    EXPECT_EQ(g->col_width(1), 0);
    int c = -2, r = -2;
    ui::Rect rc = g->cell_rect(2, 2);
    // The left edge is 80 for column 0 plus 0 for the hidden column 1.
    EXPECT_EQ(rc.left, 80);  // column 1 takes no room
    g->mouse_to_cell(rc.left + 3, rc.top + 3, c, r);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(r, 2);

    g->click_cell(0, 2);
    EXPECT_EQ(g->row(), 2);
    // Shift extends from row 2 to row 4, giving {2,3,4}; the ctrl click below takes 3 out again.
    g->click_cell(0, 4, ui::ssShift);
    EXPECT_EQ(g->selected_rows(), (std::vector<int>{2, 3, 4}));
    g->click_cell(0, 3, ui::ssCtrl);
    EXPECT_EQ(g->selected_rows(), (std::vector<int>{2, 4}));
    g->click_cell(0, 1);
    EXPECT_EQ(g->selected_rows(), (std::vector<int>{1}));
    g->press_key(GDK_KEY_Down, ui::ssShift);
    g->press_key(GDK_KEY_Down, ui::ssShift);
    // Two shift+Down presses from row 1 extend the selection to rows 1 to 3.
    EXPECT_EQ(g->selected_rows(), (std::vector<int>{1, 2, 3}));
    // End goes to the last row, 5 of RowCount 6, and the selection shrinks to that row.
    g->press_key(GDK_KEY_End);
    EXPECT_EQ(g->row(), 5);
    EXPECT_EQ(g->selected_rows(), (std::vector<int>{5}));
    // A refused cell keeps the selection where it was.
    f->refuse_row = 2;
    g->click_cell(0, 2);
    EXPECT_EQ(g->row(), 5);
    // The fixed header row is never selected.
    g->click_cell(0, 0);
    EXPECT_EQ(g->row(), 5);

    // Row count 6 becomes 7 and the old row 1 moves to row 2; delete_row(1) moves it back.
    g->insert_row(1);
    EXPECT_EQ(g->row_count(), 7);
    EXPECT_EQ(g->cell(0, 2), "0/1");
    g->delete_row(1);
    EXPECT_EQ(g->cell(0, 1), "0/1");
    g->set_row_height(3, 60);
    // Row 3 is now 60 high, so row 4 starts 60 below row 3.
    EXPECT_EQ(g->cell_rect(0, 4).top - g->cell_rect(0, 3).top, 60);

    // Drawing is done after show, so the test waits until DrawCell has run at least once.
    EXPECT_TRUE(wait_for([&] { return !f->drawn.empty(); }));
    for (auto &[dc, dr] : f->drawn) EXPECT_NE(dc, 1) << "hidden column drawn";
}

TEST_F(UiTest, ImageFromMemoryAndClipboard)
{
    auto *f = ui::app().create_form<TControls>();
    // A 7x5 RGB picture is saved as PNG into memory so load_from_memory gets real image data.
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 7, 5);
    gchar *buf = nullptr;
    gsize n = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pb, &buf, &n, "png", nullptr, nullptr));
    g_object_unref(pb);
    EXPECT_TRUE(f->img->load_from_memory(buf, n));
    g_free(buf);
    EXPECT_EQ(f->img->picture_width(), 7);
    // Four bytes of text are not an image; the load fails and leaves the image empty, dropping the
    // picture loaded before.
    EXPECT_FALSE(f->img->load_from_memory("nope", 4));
    EXPECT_TRUE(f->img->empty());
    vxtest::TempDir tmp;
    // The file is missing in a fresh temporary folder, so the load fails.
    EXPECT_FALSE(f->img->load_from_file(tmp.file("missing.png")));

    ui::clipboard_set_text("/pfad/zur datei.mp3");
    EXPECT_EQ(ui::clipboard_text(), "/pfad/zur datei.mp3");
}

}  // namespace
