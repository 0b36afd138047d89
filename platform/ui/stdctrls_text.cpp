// Text controls: Label, Edit, Memo (stdctrls.h).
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
// Label

Label::Label(Component *owner) : Control(owner)
{
    // A GtkLabel has no window of its own, so it sits in an event box that receives the button
    // releases for OnClick. Making the box's window invisible means the box draws nothing itself.
    // Alignment 0, 0 puts the text at the top left.
    label_ = gtk_label_new(nullptr);
    gtk_misc_set_alignment(GTK_MISC(label_), 0, 0);
    gtk_widget_show(label_);
    GtkWidget *box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_container_add(GTK_CONTAINER(box), label_);
    set_widget(box);
    connect_input_events();
    on_signal<gboolean(GdkEventButton *)>(box, "button-release-event",
                                          [this](GdkEventButton *e) -> gboolean {
                                              // Only the left button fires OnClick. Returning
                                              // FALSE lets other handlers still see the release.
                                              if (e->button == 1) OnClick(this);
                                              return FALSE;
                                          });
}

void Label::click()
{
    // Builds a synthetic left-button release and emits it on the event box, so the same handler as
    // a real click runs. The window gets its own reference because gdk_event_free releases the
    // event's window; without an input window, the field stays null.
    GdkEvent *e = gdk_event_new(GDK_BUTTON_RELEASE);
    if (GdkWindow *win = input_window(widget())) e->button.window = GDK_WINDOW(g_object_ref(win));
    e->button.button = 1;
    e->button.send_event = TRUE;
    e->button.time = GDK_CURRENT_TIME;
    gboolean handled = FALSE;
    g_signal_emit_by_name(widget(), "button-release-event", e, &handled);
    gdk_event_free(e);
}

LinkLabel::LinkLabel(Component *owner) : Label(owner)
{
    // Link look: underlined text in the theme's link colour with a hand cursor; clicks still go
    // through Label's OnClick.
    set_font_underline(true);
    set_font_color(clHotLight);
    set_cursor(GDK_HAND2);
}

void Label::set_caption(const std::string &c)
{
    caption_ = c;
    // caption_ keeps the text as given, while GTK receives it converted by mnemonic_to_gtk. fit
    // then resizes an auto-sized label to the new text.
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label_), mnemonic_to_gtk(c).c_str());
    fit();
}

void Label::set_alignment(TextAlign a)
{
    align_ = a;
    // The text's position in the label's space and the justification of its lines both follow the
    // alignment; the vertical position stays at the top.
    float x = a == TextAlign::Left ? 0.f : a == TextAlign::Right ? 1.f : 0.5f;
    gtk_misc_set_alignment(GTK_MISC(label_), x, 0);
    gtk_label_set_justify(GTK_LABEL(label_), a == TextAlign::Left    ? GTK_JUSTIFY_LEFT
                                             : a == TextAlign::Right ? GTK_JUSTIFY_RIGHT
                                                                     : GTK_JUSTIFY_CENTER);
}

void Label::set_word_wrap(bool w)
{
    word_wrap_ = w;
    gtk_label_set_line_wrap(GTK_LABEL(label_), w);
    fit();
}

void Label::set_auto_size(bool a)
{
    auto_size_ = a;
    fit();
}

void Label::fit()
{
    // Auto size applies only without wrapping. The label's size request is cleared so it reports
    // its natural size, and the control is then placed at its current corner with that size. A
    // wrapping label keeps its set size.
    if (auto_size_ && !word_wrap_) {
        gtk_widget_set_size_request(label_, -1, -1);
        GtkRequisition r;
        gtk_widget_size_request(label_, &r);
        Control::place(left_, top_, r.width, r.height);
    }
    apply_size();
}

void Label::apply_size()
{
    GtkWidget *w = widget();
    if (!w) return;
    gtk_widget_set_size_request(w, width_, height_);
    // With wrapping on, the label's width is fixed to the control's width so GTK wraps lines
    // there; the height stays free.
    if (word_wrap_) gtk_widget_set_size_request(label_, width_, -1);
}

void Label::set_property(const std::string &key, const nlohmann::json &v)
{
    // Layout is converted and discarded.
    if (key == "Alignment")
        set_alignment(static_cast<TextAlign>(
            props::to_enum(key, v, {"taLeftJustify", "taRightJustify", "taCenter"})));
    else if (key == "WordWrap") set_word_wrap(props::to_bool(key, v));
    else if (key == "AutoSize") set_auto_size(props::to_bool(key, v));
    else if (key == "Layout") props::to_enum(key, v, {"tlTop", "tlCenter", "tlBottom"});
    else Control::set_property(key, v);
    // A font change alters the natural text size, so the label is refitted after Control has
    // applied the font.
    if (key == "Font") fit();
}

// ---------------------------------------------------------------------------------------------
// Edit

Edit::Edit(Component *owner) : Control(owner)
{
    register_event("OnChange", OnChange);
    set_widget(gtk_entry_new());
    height_ = 23;
    width_ = 121;
    apply_size();
    connect_input_events();
    // changed fires for both code and user edits; code_ lets only user edits through.
    on_signal<void()>(widget(), "changed", [this] {
        if (!code_) OnChange(this);
    });
    on_signal<void(gchar *, gint, gint *)>(
        widget(), "insert-text", [this](gchar *text, gint len, gint *pos) {
            // The limit applies only to typed or pasted text. Code changes, this handler's own
            // shortened insertion (inserting_) and a max_length of 0 or less all pass unchecked.
            if (code_ || inserting_ || max_length <= 0) return;
            detail::limit_insert(entry(), max_length, inserting_, text, len, pos);
        });
}

void detail::limit_insert(GtkEntry *entry, int max, bool &inserting, gchar *text, gint len,
                          gint *pos)
{
    // Counts characters, not bytes; a negative len means the text is NUL-terminated. Example: max
    // 5, entry "abc", paste "defg": 3 + 4 > 5, so the paste is stopped and "de" (room 2) is
    // inserted in its place.
    glong have = g_utf8_strlen(gtk_entry_get_text(entry), -1);
    if (len < 0) len = static_cast<gint>(std::strlen(text));
    glong adding = g_utf8_strlen(text, len);
    if (have + adding <= max) return;
    // Stopping the emission cancels GTK's default insertion of the whole text.
    g_signal_stop_emission_by_name(entry, "insert-text");
    glong room = std::max<glong>(0, max - have);
    // With no room left, the insertion is simply dropped.
    if (room == 0) return;
    const gchar *end = g_utf8_offset_to_pointer(text, room);
    // inserting is set around the nested insert so that, passing through the handler again, the
    // text is not cut a second time.
    inserting = true;
    gtk_editable_insert_text(GTK_EDITABLE(entry), text, static_cast<gint>(end - text), pos);
    inserting = false;
}

// Reads the live entry text, so user typing is included; caption_ only holds what code last set.
std::string Edit::caption() const { return gtk_entry_get_text(entry()); }

void Edit::set_caption(const std::string &c)
{
    // Text set by code fires changed, which CodeChange keeps from OnChange. The length limit is
    // skipped as well, so a caption longer than MaxLength is kept whole.
    CodeChange g(code_);
    caption_ = c;
    gtk_entry_set_text(entry(), c.c_str());
}

void Edit::set_read_only(bool r) { gtk_editable_set_editable(GTK_EDITABLE(widget()), !r); }

void Edit::set_password_char(char c)
{
    // A zero char shows the text; any other char hides it and uses that char as the mask.
    gtk_entry_set_visibility(entry(), c == 0);
    if (c) gtk_entry_set_invisible_char(entry(), static_cast<gunichar>(c));
}

void Edit::select_all() { gtk_editable_select_region(GTK_EDITABLE(widget()), 0, -1); }

void Edit::set_property(const std::string &key, const nlohmann::json &v)
{
    // MaxLength is checked only on later insertions; text already present is not cut.
    if (key == "MaxLength") max_length = props::to_int(key, v);
    else if (key == "ReadOnly") set_read_only(props::to_bool(key, v));
    else if (key == "PasswordChar") {
        std::string s = props::to_string(key, v);
        // Only the first byte of the string is used; an empty string turns masking off.
        set_password_char(s.empty() ? 0 : s[0]);
    } else Control::set_property(key, v);
}

// ---------------------------------------------------------------------------------------------
// Memo

Memo::Memo(Component *owner) : Control(owner)
{
    register_event("OnChange", OnChange);
    // The text view sits in a framed scrolled window that shows no bars by default; the view wraps
    // at word or character boundaries.
    GtkWidget *sw = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(sw), GTK_SHADOW_IN);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(sw), GTK_POLICY_NEVER, GTK_POLICY_NEVER);
    view_ = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view_), GTK_WRAP_WORD_CHAR);
    gtk_container_add(GTK_CONTAINER(sw), view_);
    gtk_widget_show(view_);
    width_ = 185;
    height_ = 90;
    set_widget(sw);
    connect_input_events();
    // OnChange hangs on the buffer's changed signal and is filtered by code_, as in the other
    // controls.
    on_signal<void()>(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_)), "changed", [this] {
        if (!code_) OnChange(this);
    });
}

std::string Memo::caption() const
{
    GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_));
    GtkTextIter s, e;
    gtk_text_buffer_get_bounds(b, &s, &e);
    // FALSE leaves out hidden characters. GTK's copy of the text is freed once it has been copied
    // into the std::string.
    gchar *t = gtk_text_buffer_get_text(b, &s, &e, FALSE);
    std::string out = t;
    g_free(t);
    return out;
}

void Memo::set_caption(const std::string &c)
{
    CodeChange g(code_);
    // The normalized text replaces the whole buffer; its length is passed in bytes.
    std::string n = normalize_line_breaks(c);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_)), n.c_str(),
                             static_cast<gint>(n.size()));
}

std::vector<std::string> Memo::lines() const
{
    std::string t = caption();
    std::vector<std::string> out;
    // An empty memo has no lines. Splitting is at '\n', and a trailing break starts no empty line:
    // "a\nb\n" gives two lines, while "a\n\nb" gives three.
    if (t.empty()) return out;
    size_t start = 0;
    while (true) {
        size_t nl = t.find('\n', start);
        if (nl == std::string::npos) {
            out.push_back(t.substr(start));
            break;
        }
        out.push_back(t.substr(start, nl - start));
        start = nl + 1;
        if (start == t.size()) break;  // a final line break ends the last line
    }
    return out;
}

// Builds the whole list of lines on each call.
int Memo::line_count() const { return static_cast<int>(lines().size()); }

int Memo::char_count() const
{
    // Counts characters, not bytes.
    return gtk_text_buffer_get_char_count(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_)));
}

void Memo::add_line(const std::string &line)
{
    CodeChange g(code_);
    // Like a list of lines: every added line ends with a line break.
    GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(b, &end);
    std::string add = normalize_line_breaks(line) + "\n";
    // A non-empty buffer not ending in '\n' gets a break in front, so the new line starts on its
    // own: "x" followed by add_line("y") gives "x\ny\n".
    if (gtk_text_buffer_get_char_count(b) > 0) {
        GtkTextIter last = end;
        gtk_text_iter_backward_char(&last);
        if (gtk_text_iter_get_char(&last) != '\n') add = "\n" + add;
    }
    gtk_text_buffer_insert(b, &end, add.c_str(), static_cast<gint>(add.size()));
}

void Memo::scroll_to_end()
{
    GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_));
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(b, &end);
    // A temporary mark at the end is needed because the view scrolls to marks; it is deleted right
    // after.
    GtkTextMark *m = gtk_text_buffer_create_mark(b, nullptr, &end, FALSE);
    gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(view_), m);
    gtk_text_buffer_delete_mark(b, m);
}

void Memo::set_read_only(bool r)
{
    // Read-only also hides the text cursor.
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view_), !r);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view_), !r);
}

void Memo::set_word_wrap(bool w)
{
    word_wrap_ = w;
    // word_wrap_ is kept for set_scroll_bars, which reads it only when it runs; this call does not
    // change the scroll policy.
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view_), w ? GTK_WRAP_WORD_CHAR : GTK_WRAP_NONE);
}

void Memo::set_scroll_bars(ScrollBars s)
{
    auto pol = [](bool on) { return on ? GTK_POLICY_ALWAYS : GTK_POLICY_NEVER; };
    // The named bars are always shown and the others never; AutoBoth shows each bar only when
    // needed. Example: Vertical with wrapping off ends as horizontal automatic, vertical always.
    GtkPolicyType h = pol(s == ScrollBars::Horizontal || s == ScrollBars::Both);
    GtkPolicyType v = pol(s == ScrollBars::Vertical || s == ScrollBars::Both);
    if (s == ScrollBars::AutoBoth) h = v = GTK_POLICY_AUTOMATIC;
    // Without a horizontal bar and without wrapping, long lines would widen the view.
    if (h == GTK_POLICY_NEVER && !word_wrap_) h = GTK_POLICY_AUTOMATIC;
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(widget()), h, v);
}

void Memo::set_color(Color c)
{
    Control::set_color(c);
    // Control::set_color handles the outer widget, so the view's base colour is set separately.
    // Button face takes the scrolled window's theme background. Plain 0xRRGGBB values are widened
    // to GDK's 16-bit channels by multiplying by 257 (0xFF becomes 0xFFFF, 0x80 becomes 0x8080).
    // Other theme colours reset the view to its theme base.
    if (c == clBtnFace) {
        GtkStyle *st = gtk_widget_get_style(widget());
        gtk_widget_modify_base(view_, GTK_STATE_NORMAL, &st->bg[GTK_STATE_NORMAL]);
    } else if (!(c & 0xFF000000u)) {
        GdkColor gc{0, static_cast<guint16>(((c >> 16) & 0xFF) * 257),
                    static_cast<guint16>(((c >> 8) & 0xFF) * 257),
                    static_cast<guint16>((c & 0xFF) * 257)};
        gtk_widget_modify_base(view_, GTK_STATE_NORMAL, &gc);
    } else {
        gtk_widget_modify_base(view_, GTK_STATE_NORMAL, nullptr);
    }
}

void Memo::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "Lines") {
        std::string t;
        // Lines are joined with '\n' and the final break is removed: ["a", "b"] becomes "a\nb",
        // and an empty list gives empty text.
        for (auto &l : to_strings(key, v)) t += l + "\n";
        if (!t.empty()) t.pop_back();
        set_caption(t);
    } else if (key == "ReadOnly") set_read_only(props::to_bool(key, v));
    else if (key == "WordWrap") set_word_wrap(props::to_bool(key, v));
    else if (key == "ScrollBars")
        set_scroll_bars(static_cast<ScrollBars>(props::to_enum(
            key, v, {"ssNone", "ssHorizontal", "ssVertical", "ssBoth", "ssAutoBoth"})));
    else if (key == "BorderStyle") {
        // bsNone removes the frame shadow; bsSingle restores the inset one.
        bool none = props::to_enum(key, v, {"bsNone", "bsSingle"}) == 0;
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(widget()),
                                            none ? GTK_SHADOW_NONE : GTK_SHADOW_IN);
    } else Control::set_property(key, v);
}

}  // namespace ui
