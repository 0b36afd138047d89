#include "platform/ui/stdctrls.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

#include "platform/resstring.h"
#include "platform/ui/form.h"
#include "platform/ui/props.h"

namespace ui {

namespace {

// Marks changes made by code, so that the change signals they cause reach no handler.
struct CodeChange {
    int &depth;
    explicit CodeChange(int &d) : depth(d) { ++depth; }
    ~CodeChange() { --depth; }
};

GtkWidget *find_label(GtkWidget *w)
{
    if (!w) return nullptr;
    if (GTK_IS_LABEL(w)) return w;
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget *found = nullptr;
    for (GList *l = kids; l && !found; l = l->next) found = find_label(GTK_WIDGET(l->data));
    g_list_free(kids);
    return found;
}

std::vector<std::string> to_strings(const std::string &key, const nlohmann::json &v)
{
    if (!v.is_array()) throw LayoutError(key + ": list of texts expected");
    std::vector<std::string> out;
    for (auto &e : v) out.push_back(props::to_string(key, e));
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Panel, GroupBox

Panel::Panel(Component *owner) : Container(owner)
{
    GtkWidget *box = gtk_event_box_new();
    GtkWidget *fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(box), fixed);
    gtk_widget_show(fixed);
    // The caption sits first in the fixed, so that every child is drawn over it.
    label_ = gtk_label_new(nullptr);
    gtk_fixed_put(GTK_FIXED(fixed), label_, 0, 0);
    frame_ = box;
    set_widget(box);
    set_fixed(fixed);
    width_ = 185;
    height_ = 41;
    apply_size();
    connect_input_events();
    // A new font or theme changes the caption's size.
    on_signal<void(GtkStyle *)>(label_, "style-set", [this](GtkStyle *) { center_caption(); },
                                true);
}

void Panel::center_caption()
{
    if (caption_.empty()) return;
    GtkRequisition r;
    gtk_widget_size_request(label_, &r);
    int x = (width_ - r.width) / 2, y = (height_ - r.height) / 2;
    GtkWidget *fixed = gtk_widget_get_parent(label_);
    int old_x = 0, old_y = 0;
    gtk_container_child_get(GTK_CONTAINER(fixed), label_, "x", &old_x, "y", &old_y, nullptr);
    if (x != old_x || y != old_y) gtk_fixed_move(GTK_FIXED(fixed), label_, x, y);
}

void Panel::set_bevel(int shadow)
{
    if (shadow == GTK_SHADOW_NONE) return;
    on_signal<gboolean(GdkEventExpose *)>(
        widget(), "expose-event",
        [this, shadow](GdkEventExpose *e) -> gboolean {
            gtk_paint_shadow(gtk_widget_get_style(widget()), e->window, GTK_STATE_NORMAL,
                             static_cast<GtkShadowType>(shadow), &e->area, widget(), "frame", 0,
                             0, width_, height_);
            return FALSE;
        },
        true);
}

void Panel::set_caption(const std::string &c)
{
    caption_ = c;
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label_), mnemonic_to_gtk(c).c_str());
    if (c.empty()) {
        gtk_widget_hide(label_);
        return;
    }
    gtk_widget_show(label_);
    center_caption();
}

void Panel::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "BevelOuter" || key == "BevelInner") {
        int b = props::to_enum(key, v, {"bvNone", "bvLowered", "bvRaised", "bvSpace"});
        set_bevel(b == 1 ? GTK_SHADOW_IN : b == 2 ? GTK_SHADOW_OUT : GTK_SHADOW_NONE);
    } else if (key == "BorderWidth" || key == "BevelWidth") {
        props::to_int(key, v);
    } else {
        Container::set_property(key, v);
    }
}

GroupBox::GroupBox(Component *owner) : Container(owner)
{
    GtkWidget *frame = gtk_frame_new(nullptr);
    GtkWidget *fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(frame), fixed);
    gtk_widget_show(fixed);
    set_widget(frame);
    set_fixed(fixed);
    width_ = 185;
    height_ = 105;
    apply_size();
}

void GroupBox::set_caption(const std::string &c)
{
    caption_ = c;
    gtk_frame_set_label(GTK_FRAME(widget()), c.empty() ? nullptr : strip_mnemonic(c).c_str());
    apply_font();
}

GtkWidget *GroupBox::text_widget() const
{
    GtkWidget *l = gtk_frame_get_label_widget(GTK_FRAME(widget()));
    return l ? l : widget();
}

// ---------------------------------------------------------------------------------------------
// Label

Label::Label(Component *owner) : Control(owner)
{
    label_ = gtk_label_new(nullptr);
    gtk_misc_set_alignment(GTK_MISC(label_), 0, 0);
    gtk_widget_show(label_);
    GtkWidget *box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_container_add(GTK_CONTAINER(box), label_);
    set_widget(box);
    connect_input_events();
    on_signal<gboolean(GdkEventButton *)>(box, "button-release-event", [this](GdkEventButton *e) -> gboolean {
        if (e->button == 1) OnClick(this);
        return FALSE;
    });
}

void Label::click()
{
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
    set_font_underline(true);
    set_font_color(clHotLight);
    set_cursor(GDK_HAND2);
}

void Label::set_caption(const std::string &c)
{
    caption_ = c;
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label_), mnemonic_to_gtk(c).c_str());
    fit();
}

void Label::set_alignment(TextAlign a)
{
    align_ = a;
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
    if (word_wrap_) gtk_widget_set_size_request(label_, width_, -1);
}

void Label::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "Alignment")
        set_alignment(static_cast<TextAlign>(
            props::to_enum(key, v, {"taLeftJustify", "taRightJustify", "taCenter"})));
    else if (key == "WordWrap") set_word_wrap(props::to_bool(key, v));
    else if (key == "AutoSize") set_auto_size(props::to_bool(key, v));
    else if (key == "Layout") props::to_enum(key, v, {"tlTop", "tlCenter", "tlBottom"});
    else Control::set_property(key, v);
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
    on_signal<void()>(widget(), "changed", [this] {
        if (!code_) OnChange(this);
    });
    on_signal<void(gchar *, gint, gint *)>(
        widget(), "insert-text", [this](gchar *text, gint len, gint *pos) {
            if (code_ || inserting_ || max_length <= 0) return;
            glong have = g_utf8_strlen(gtk_entry_get_text(entry()), -1);
            if (len < 0) len = static_cast<gint>(std::strlen(text));
            glong adding = g_utf8_strlen(text, len);
            if (have + adding <= max_length) return;
            g_signal_stop_emission_by_name(widget(), "insert-text");
            glong room = std::max<glong>(0, max_length - have);
            if (room == 0) return;
            const gchar *end = g_utf8_offset_to_pointer(text, room);
            inserting_ = true;
            gtk_editable_insert_text(GTK_EDITABLE(widget()), text, static_cast<gint>(end - text),
                                     pos);
            inserting_ = false;
        });
}

std::string Edit::caption() const { return gtk_entry_get_text(entry()); }

void Edit::set_caption(const std::string &c)
{
    CodeChange g(code_);
    caption_ = c;
    gtk_entry_set_text(entry(), c.c_str());
}

void Edit::set_read_only(bool r) { gtk_editable_set_editable(GTK_EDITABLE(widget()), !r); }

void Edit::set_password_char(char c)
{
    gtk_entry_set_visibility(entry(), c == 0);
    if (c) gtk_entry_set_invisible_char(entry(), static_cast<gunichar>(c));
}

void Edit::select_all() { gtk_editable_select_region(GTK_EDITABLE(widget()), 0, -1); }

void Edit::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "MaxLength") max_length = props::to_int(key, v);
    else if (key == "ReadOnly") set_read_only(props::to_bool(key, v));
    else if (key == "PasswordChar") {
        std::string s = props::to_string(key, v);
        set_password_char(s.empty() ? 0 : s[0]);
    } else Control::set_property(key, v);
}

// ---------------------------------------------------------------------------------------------
// Memo

Memo::Memo(Component *owner) : Control(owner)
{
    register_event("OnChange", OnChange);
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
    on_signal<void()>(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_)), "changed", [this] {
        if (!code_) OnChange(this);
    });
}

std::string Memo::caption() const
{
    GtkTextBuffer *b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_));
    GtkTextIter s, e;
    gtk_text_buffer_get_bounds(b, &s, &e);
    gchar *t = gtk_text_buffer_get_text(b, &s, &e, FALSE);
    std::string out = t;
    g_free(t);
    return out;
}

void Memo::set_caption(const std::string &c)
{
    CodeChange g(code_);
    std::string n = normalize_line_breaks(c);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view_)), n.c_str(),
                             static_cast<gint>(n.size()));
}

std::vector<std::string> Memo::lines() const
{
    std::string t = caption();
    std::vector<std::string> out;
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

int Memo::line_count() const { return static_cast<int>(lines().size()); }

int Memo::char_count() const
{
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
    GtkTextMark *m = gtk_text_buffer_create_mark(b, nullptr, &end, FALSE);
    gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(view_), m);
    gtk_text_buffer_delete_mark(b, m);
}

void Memo::set_read_only(bool r)
{
    gtk_text_view_set_editable(GTK_TEXT_VIEW(view_), !r);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view_), !r);
}

void Memo::set_word_wrap(bool w)
{
    word_wrap_ = w;
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view_), w ? GTK_WRAP_WORD_CHAR : GTK_WRAP_NONE);
}

void Memo::set_scroll_bars(ScrollBars s)
{
    auto pol = [](bool on) { return on ? GTK_POLICY_ALWAYS : GTK_POLICY_NEVER; };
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
        for (auto &l : to_strings(key, v)) t += l + "\n";
        if (!t.empty()) t.pop_back();
        set_caption(t);
    } else if (key == "ReadOnly") set_read_only(props::to_bool(key, v));
    else if (key == "WordWrap") set_word_wrap(props::to_bool(key, v));
    else if (key == "ScrollBars")
        set_scroll_bars(static_cast<ScrollBars>(props::to_enum(
            key, v, {"ssNone", "ssHorizontal", "ssVertical", "ssBoth", "ssAutoBoth"})));
    else if (key == "BorderStyle") {
        bool none = props::to_enum(key, v, {"bsNone", "bsSingle"}) == 0;
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(widget()),
                                            none ? GTK_SHADOW_NONE : GTK_SHADOW_IN);
    } else Control::set_property(key, v);
}

// ---------------------------------------------------------------------------------------------
// Buttons

Button::Button(Component *owner) : Control(owner)
{
    set_widget(gtk_button_new_with_mnemonic(""));
    connect_input_events();
    on_signal<void()>(widget(), "clicked", [this] { clicked(); });
}

void Button::clicked()
{
    OnClick(this);
    if (modal_result != mrNone && !destroying())
        if (Form *f = parent_form()) f->set_modal_result(modal_result);
}

void Button::click() { gtk_button_clicked(GTK_BUTTON(widget())); }

GtkWidget *Button::text_widget() const
{
    GtkWidget *l = find_label(widget());
    return l ? l : widget();
}

void Button::set_caption(const std::string &c)
{
    caption_ = c;
    gtk_button_set_label(GTK_BUTTON(widget()), mnemonic_to_gtk(c).c_str());
    gtk_button_set_use_underline(GTK_BUTTON(widget()), TRUE);
    apply_font();
}

void Button::set_cancel(bool c)
{
    Form *f = parent_form();
    if (c && f)
        gtk_widget_add_accelerator(widget(), "clicked", f->accel_group(), GDK_KEY_Escape,
                                   GdkModifierType(0), GtkAccelFlags(0));
}

void Button::set_default(bool d)
{
    gtk_widget_set_can_default(widget(), d);
    if (d) gtk_widget_grab_default(widget());
}

void Button::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "ModalResult")
        modal_result = props::to_enum(key, v,
                                      {"mrNone", "mrOk", "mrCancel", "mrAbort", "mrRetry",
                                       "mrIgnore", "mrYes", "mrNo", "mrAll", "mrNoToAll",
                                       "mrYesToAll", "mrClose"});
    else if (key == "Cancel") set_cancel(props::to_bool(key, v));
    else if (key == "Default") set_default(props::to_bool(key, v));
    else Control::set_property(key, v);
}

namespace {
VX_RESOURCESTRING(rsbtnok, "buttons.rsok", "&OK");
VX_RESOURCESTRING(rsbtncancel, "buttons.rscancel", "&Abbrechen");
VX_RESOURCESTRING(rsbtnyes, "buttons.rsyes", "&Ja");
VX_RESOURCESTRING(rsbtnno, "buttons.rsno", "&Nein");
VX_RESOURCESTRING(rsbtnclose, "buttons.rsclose", "&Schließen");
VX_RESOURCESTRING(rsbtnabort, "buttons.rsabort", "&Abbrechen");
VX_RESOURCESTRING(rsbtnretry, "buttons.rsretry", "&Wiederholen");
VX_RESOURCESTRING(rsbtnignore, "buttons.rsignore", "&Ignorieren");
VX_RESOURCESTRING(rsbtnall, "buttons.rsall", "&Alle");
VX_RESOURCESTRING(rsbtnnotoall, "buttons.rsnotoall", "&Nein Alle");
VX_RESOURCESTRING(rsbtnyestoall, "buttons.rsyestoall", "&Ja Alle");
VX_RESOURCESTRING(rsbtnhelp, "buttons.rshelp", "&Hilfe");

const char *kind_stock(BitBtnKind k)
{
    switch (k) {
    case BitBtnKind::OK: return GTK_STOCK_OK;
    case BitBtnKind::Cancel: return GTK_STOCK_CANCEL;
    case BitBtnKind::Help: return GTK_STOCK_HELP;
    case BitBtnKind::Yes: return GTK_STOCK_YES;
    case BitBtnKind::No: return GTK_STOCK_NO;
    case BitBtnKind::Close: return GTK_STOCK_CLOSE;
    case BitBtnKind::Abort: return GTK_STOCK_STOP;
    case BitBtnKind::Retry: return GTK_STOCK_REFRESH;
    case BitBtnKind::Ignore: return GTK_STOCK_DIALOG_INFO;
    case BitBtnKind::All: return GTK_STOCK_APPLY;
    case BitBtnKind::NoToAll: return GTK_STOCK_NO;
    case BitBtnKind::YesToAll: return GTK_STOCK_YES;
    case BitBtnKind::Custom: break;
    }
    return nullptr;
}
}  // namespace

int bitbtn_kind_result(BitBtnKind k)
{
    switch (k) {
    case BitBtnKind::OK: return mrOk;
    case BitBtnKind::Cancel: return mrCancel;
    case BitBtnKind::Yes: return mrYes;
    case BitBtnKind::No: return mrNo;
    case BitBtnKind::Close: return mrClose;
    case BitBtnKind::Abort: return mrAbort;
    case BitBtnKind::Retry: return mrRetry;
    case BitBtnKind::Ignore: return mrIgnore;
    case BitBtnKind::All: return mrAll;
    case BitBtnKind::NoToAll: return mrNoToAll;
    case BitBtnKind::YesToAll: return mrYesToAll;
    case BitBtnKind::Help:
    case BitBtnKind::Custom: break;
    }
    return mrNone;
}

std::string bitbtn_kind_caption(BitBtnKind k)
{
    switch (k) {
    case BitBtnKind::OK: return rsbtnok;
    case BitBtnKind::Cancel: return rsbtncancel;
    case BitBtnKind::Yes: return rsbtnyes;
    case BitBtnKind::No: return rsbtnno;
    case BitBtnKind::Close: return rsbtnclose;
    case BitBtnKind::Abort: return rsbtnabort;
    case BitBtnKind::Retry: return rsbtnretry;
    case BitBtnKind::Ignore: return rsbtnignore;
    case BitBtnKind::All: return rsbtnall;
    case BitBtnKind::NoToAll: return rsbtnnotoall;
    case BitBtnKind::YesToAll: return rsbtnyestoall;
    case BitBtnKind::Help: return rsbtnhelp;
    case BitBtnKind::Custom: break;
    }
    return {};
}

BitBtn::BitBtn(Component *owner) : Button(owner) {}

void BitBtn::set_kind(BitBtnKind k)
{
    kind_ = k;
    const char *stock = kind_stock(k);
    glyph_ = stock ? stock : "";
    update_glyph();
    if (k != BitBtnKind::Custom && k != BitBtnKind::Help) modal_result = bitbtn_kind_result(k);
    if (caption_.empty() && k != BitBtnKind::Custom) set_caption(bitbtn_kind_caption(k));
}

void BitBtn::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "Kind")
        set_kind(static_cast<BitBtnKind>(props::to_enum(
            key, v,
            {"bkCustom", "bkOK", "bkCancel", "bkHelp", "bkYes", "bkNo", "bkClose", "bkAbort",
             "bkRetry", "bkIgnore", "bkAll", "bkNoToAll", "bkYesToAll"})));
    else if (key == "NumGlyphs") num_glyphs = props::to_int(key, v);
    else if (key == "Glyph") set_image_from_stock(props::to_string(key, v));
    else Button::set_property(key, v);
}

void BitBtn::set_image_from_stock(const std::string &stock)
{
    glyph_ = stock;
    update_glyph();
}

void BitBtn::set_caption(const std::string &c)
{
    Button::set_caption(c);
    update_glyph();
}

void BitBtn::apply_size()
{
    Button::apply_size();
    update_glyph();
}

void BitBtn::update_glyph()
{
    GtkWidget *w = widget();
    if (!w) return;
    bool fits = false;
    if (!glyph_.empty()) {
        // Icon (16), spacing (2), the caption and the button's frame and padding (about 14).
        PangoLayout *l = gtk_widget_create_pango_layout(text_widget(), strip_mnemonic(caption_).c_str());
        int tw = 0, th = 0;
        pango_layout_get_pixel_size(l, &tw, &th);
        g_object_unref(l);
        fits = tw + 16 + 2 + 14 <= width_;
    }
    std::string want = fits ? glyph_ : std::string();
    if (want == shown_glyph_) return;
    shown_glyph_ = want;
    gtk_button_set_image(GTK_BUTTON(w), want.empty() ? nullptr
                                                     : gtk_image_new_from_stock(
                                                           want.c_str(), GTK_ICON_SIZE_BUTTON));
}

SpeedButton::SpeedButton(Component *owner) : Button(owner)
{
    gtk_button_set_focus_on_click(GTK_BUTTON(widget()), FALSE);
    width_ = 23;
    height_ = 22;
    apply_size();
}

void SpeedButton::set_flat(bool f)
{
    gtk_button_set_relief(GTK_BUTTON(widget()), f ? GTK_RELIEF_NONE : GTK_RELIEF_NORMAL);
}

bool SpeedButton::down() const { return down_; }

void SpeedButton::set_down(bool d)
{
    down_ = d;
    if (d && group_index > 0 && parent())
        for (Control *c : parent()->controls())
            if (auto *s = dynamic_cast<SpeedButton *>(c); s && s != this &&
                                                          s->group_index == group_index)
                s->set_down(false);
    gtk_widget_set_state(widget(), d ? GTK_STATE_ACTIVE : GTK_STATE_NORMAL);
}

void SpeedButton::clicked()
{
    if (group_index > 0) set_down(allow_all_up && down_ ? false : true);
    Button::clicked();
}

void SpeedButton::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "Flat") set_flat(props::to_bool(key, v));
    else if (key == "GroupIndex") group_index = props::to_int(key, v);
    else if (key == "AllowAllUp") allow_all_up = props::to_bool(key, v);
    else if (key == "Down") set_down(props::to_bool(key, v));
    else Button::set_property(key, v);
}

// ---------------------------------------------------------------------------------------------
// CheckBox, RadioButton

CheckBox::CheckBox(Component *owner) : Control(owner)
{
    register_event("OnChange", OnChange);
    set_widget(gtk_check_button_new_with_mnemonic(""));
    width_ = 97;
    height_ = 19;
    apply_size();
    connect_input_events();
    on_signal<void()>(widget(), "toggled", [this] {
        if (code_) return;
        OnClick(this);
        OnChange(this);
    });
}

GtkWidget *CheckBox::text_widget() const
{
    GtkWidget *l = find_label(widget());
    return l ? l : widget();
}

void CheckBox::set_caption(const std::string &c)
{
    caption_ = c;
    gtk_button_set_label(GTK_BUTTON(widget()), mnemonic_to_gtk(c).c_str());
    gtk_button_set_use_underline(GTK_BUTTON(widget()), TRUE);
    apply_font();
}

bool CheckBox::checked() const
{
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget()));
}

void CheckBox::set_checked(bool c)
{
    CodeChange g(code_);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget()), c);
}

void CheckBox::click() { gtk_button_clicked(GTK_BUTTON(widget())); }

void CheckBox::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "Checked") set_checked(props::to_bool(key, v));
    else if (key == "AllowGrayed" || key == "State") {
        // Grey (third) state is not used.
    } else Control::set_property(key, v);
}

RadioButton::RadioButton(Component *owner) : CheckBox(owner)
{
    // A radio button replaces the check button widget made by CheckBox.
    GtkWidget *rb = gtk_radio_button_new_with_mnemonic(nullptr, "");
    disconnect_all();
    replace_widget(rb);
    connect_input_events();
    on_signal<void()>(widget(), "toggled", [this] {
        if (code_ || !checked()) return;
        OnClick(this);
        OnChange(this);
    });
}

void RadioButton::set_parent(Container *p)
{
    CheckBox::set_parent(p);
    if (!p) return;
    // Radio buttons of one parent form one group.
    for (Control *c : p->controls()) {
        if (c == this) continue;
        if (auto *r = dynamic_cast<RadioButton *>(c)) {
            CodeChange g(code_);
            bool was = checked();
            gtk_radio_button_set_group(GTK_RADIO_BUTTON(widget()),
                                       gtk_radio_button_get_group(GTK_RADIO_BUTTON(r->widget())));
            if (!was) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget()), FALSE);
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// ComboBox

ComboBox::ComboBox(Component *owner) : Control(owner)
{
    register_event("OnChange", OnChange);
    register_event("OnSelect", OnSelect);
    width_ = 145;
    height_ = 25;
    build();
}

void ComboBox::build()
{
    GtkWidget *w = style_ == ComboStyle::DropDown ? gtk_combo_box_entry_new_text()
                                                  : gtk_combo_box_new_text();
    if (widget()) {
        disconnect_all();
        replace_widget(w);
    } else {
        set_widget(w);
    }
    {
        CodeChange g(code_);
        for (auto &i : items_) gtk_combo_box_append_text(GTK_COMBO_BOX(w), i.c_str());
    }
    connect_input_events();
    on_signal<void()>(w, "changed", [this] {
        if (code_) return;
        if (item_index() >= 0) OnSelect(this);
        OnChange(this);
    });
}

GtkWidget *ComboBox::event_widget() const
{
    if (style_ == ComboStyle::DropDown) return gtk_bin_get_child(GTK_BIN(widget()));
    return widget();
}

void ComboBox::set_style(ComboStyle s)
{
    if (s == style_) return;
    int idx = item_index();
    std::string t = caption();
    style_ = s;
    build();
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
    std::string t = style_ == ComboStyle::DropDown ? caption() : std::string();
    for (size_t i = items_.size(); i-- > 0;)
        gtk_combo_box_remove_text(GTK_COMBO_BOX(widget()), static_cast<gint>(i));
    items_.clear();
    if (style_ == ComboStyle::DropDown) set_caption(t);
}

int ComboBox::item_index() const { return gtk_combo_box_get_active(GTK_COMBO_BOX(widget())); }

void ComboBox::set_item_index(int i)
{
    CodeChange g(code_);
    if (i >= static_cast<int>(items_.size())) i = -1;
    gtk_combo_box_set_active(GTK_COMBO_BOX(widget()), i);
}

void ComboBox::select(int i) { gtk_combo_box_set_active(GTK_COMBO_BOX(widget()), i); }

std::string ComboBox::caption() const
{
    if (style_ == ComboStyle::DropDown)
        return gtk_entry_get_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(widget()))));
    int i = item_index();
    return i >= 0 && i < static_cast<int>(items_.size()) ? items_[i] : std::string();
}

void ComboBox::set_caption(const std::string &c)
{
    CodeChange g(code_);
    if (style_ == ComboStyle::DropDown) {
        gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(widget()))), c.c_str());
        return;
    }
    auto it = std::find(items_.begin(), items_.end(), c);
    set_item_index(it == items_.end() ? -1 : static_cast<int>(it - items_.begin()));
}

void ComboBox::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "Style")
        set_style(static_cast<ComboStyle>(props::to_enum(key, v, {"csDropDown", "csDropDownList"})));
    else if (key == "Items") set_items(to_strings(key, v));
    else if (key == "ItemIndex") set_item_index(props::to_int(key, v));
    else if (key == "DropDownCount" || key == "Sorted") {
        // The drop-down shows every item.
    } else Control::set_property(key, v);
}

// ---------------------------------------------------------------------------------------------
// ListBox, CheckListBox

ListBox::ListBox(Component *owner) : ListBox(owner, false) {}

ListBox::ListBox(Component *owner, bool with_checks) : Control(owner)
{
    store_ = gtk_list_store_new(2, G_TYPE_BOOLEAN, G_TYPE_STRING);
    view_ = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store_));
    g_object_unref(store_);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view_), FALSE);
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(view_), FALSE);
    if (with_checks) {
        GtkCellRenderer *tr = gtk_cell_renderer_toggle_new();
        gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view_), -1, "", tr, "active", 0,
                                                    nullptr);
        g_object_set_data(G_OBJECT(view_), "vx-toggle", tr);
    }
    GtkCellRenderer *r = gtk_cell_renderer_text_new();
    gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(view_), -1, "", r, "text", 1,
                                                nullptr);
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
    on_signal<void()>(gtk_tree_view_get_selection(GTK_TREE_VIEW(view_)), "changed", [this] {
        if (!code_) OnClick(this);
    });
}

int ListBox::count() const
{
    return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store_), nullptr);
}

static bool nth(GtkListStore *s, int i, GtkTreeIter *it)
{
    return i >= 0 && gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(s), it, nullptr, i);
}

std::string ListBox::item(int i) const
{
    GtkTreeIter it;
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
    if (nth(store_, i, &it)) gtk_list_store_set(store_, &it, 0, c, -1);
}

void CheckListBox::toggle(int i)
{
    auto *tr = g_object_get_data(G_OBJECT(view_), "vx-toggle");
    std::string path = std::to_string(i);
    g_signal_emit_by_name(tr, "toggled", path.c_str());
}

// ---------------------------------------------------------------------------------------------
// ProgressBar, TrackBar, SpinEdit

ProgressBar::ProgressBar(Component *owner) : Control(owner)
{
    set_widget(gtk_progress_bar_new());
    width_ = 150;
    height_ = 20;
    apply_size();
}

void ProgressBar::update()
{
    double span = static_cast<double>(max_) - static_cast<double>(min_);
    double f = span > 0 ? (static_cast<double>(pos_) - min_) / span : 0.0;
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widget()), std::clamp(f, 0.0, 1.0));
}

void ProgressBar::set_min(std::int32_t v)
{
    min_ = v;
    if (max_ < min_) max_ = min_;
    pos_ = std::clamp(pos_, min_, max_);
    update();
}

void ProgressBar::set_max(std::int32_t v)
{
    max_ = v;
    if (min_ > max_) min_ = max_;
    pos_ = std::clamp(pos_, min_, max_);
    update();
}

void ProgressBar::set_position(std::int32_t v)
{
    pos_ = std::clamp(v, min_, max_);
    update();
}

void ProgressBar::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "Min") set_min(props::to_int(key, v));
    else if (key == "Max") set_max(props::to_int(key, v));
    else if (key == "Position") set_position(props::to_int(key, v));
    else if (key == "Smooth") props::to_bool(key, v);
    else Control::set_property(key, v);
}

TrackBar::TrackBar(Component *owner) : Control(owner)
{
    register_event("OnChange", OnChange);
    width_ = 150;
    height_ = 40;
    build(false);
}

void TrackBar::build(bool vertical)
{
    int pos = widget() ? position() : min_;
    GtkWidget *w = vertical ? gtk_vscale_new_with_range(min_, std::max(max_, min_ + 1), 1)
                            : gtk_hscale_new_with_range(min_, std::max(max_, min_ + 1), 1);
    gtk_scale_set_digits(GTK_SCALE(w), 0);
    if (widget()) {
        disconnect_all();
        replace_widget(w);
    } else {
        set_widget(w);
    }
    connect_input_events();
    set_scale_pos(scale_pos_);
    {
        CodeChange g(code_);
        gtk_range_set_value(GTK_RANGE(w), pos);
    }
    on_signal<void()>(w, "value-changed", [this] {
        if (!code_) OnChange(this);
    });
}

int TrackBar::position() const
{
    return static_cast<int>(gtk_range_get_value(GTK_RANGE(widget())) + 0.5);
}

void TrackBar::set_min(int v)
{
    CodeChange g(code_);
    min_ = v;
    gtk_range_set_range(GTK_RANGE(widget()), min_, std::max(max_, min_ + 1));
}

void TrackBar::set_max(int v)
{
    CodeChange g(code_);
    max_ = v;
    gtk_range_set_range(GTK_RANGE(widget()), min_, std::max(max_, min_ + 1));
}

void TrackBar::set_position(int v)
{
    CodeChange g(code_);
    gtk_range_set_value(GTK_RANGE(widget()), std::clamp(v, min_, max_));
}

void TrackBar::user_set_position(int v) { gtk_range_set_value(GTK_RANGE(widget()), std::clamp(v, min_, max_)); }

void TrackBar::set_scale_pos(int p)
{
    scale_pos_ = p;
    GtkPositionType t = p == 0 ? GTK_POS_LEFT : p == 1 ? GTK_POS_RIGHT : p == 2 ? GTK_POS_TOP
                                                                                : GTK_POS_BOTTOM;
    gtk_scale_set_value_pos(GTK_SCALE(widget()), t);
}

void TrackBar::set_vertical(bool v)
{
    if (v != GTK_IS_VSCALE(widget())) build(v);
}

void TrackBar::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "Min") set_min(props::to_int(key, v));
    else if (key == "Max") set_max(props::to_int(key, v));
    else if (key == "Position") set_position(props::to_int(key, v));
    else if (key == "Frequency") frequency = props::to_int(key, v);
    else if (key == "Orientation")
        set_vertical(props::to_enum(key, v, {"trHorizontal", "trVertical"}) == 1);
    else if (key == "ScalePos")
        set_scale_pos(props::to_enum(key, v, {"trLeft", "trRight", "trTop", "trBottom"}));
    else if (key == "TickStyle" || key == "TickMarks") props::to_string(key, v);
    else Control::set_property(key, v);
}

SpinEdit::SpinEdit(Component *owner) : Control(owner)
{
    register_event("OnChange", OnChange);
    set_widget(gtk_spin_button_new_with_range(min_, max_, 1));
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(widget()), 0);
    width_ = 60;
    height_ = 23;
    apply_size();
    connect_input_events();
    on_signal<void()>(widget(), "value-changed", [this] {
        if (!code_) OnChange(this);
    });
}

int SpinEdit::value() const
{
    // What was typed counts even when neither Enter nor a focus change confirmed it yet (a
    // dialog closed with its button right after typing); the typed value fires OnChange. Text
    // that is no number keeps the value as it was.
    const char *text = gtk_entry_get_text(GTK_ENTRY(widget()));
    char *end = nullptr;
    g_strtod(text, &end);
    while (end && g_ascii_isspace(*end)) ++end;
    if (end != text && end && *end == 0) gtk_spin_button_update(GTK_SPIN_BUTTON(widget()));
    return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widget()));
}

void SpinEdit::set_value(int v)
{
    CodeChange g(code_);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget()), v);
}

void SpinEdit::user_set_value(int v) { gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget()), v); }

void SpinEdit::set_range(int min, int max)
{
    CodeChange g(code_);
    min_ = min;
    max_ = std::max(min, max);
    gtk_spin_button_set_range(GTK_SPIN_BUTTON(widget()), min_, max_);
}

void SpinEdit::set_increment(int inc)
{
    gtk_spin_button_set_increments(GTK_SPIN_BUTTON(widget()), inc, inc * 10);
}

void SpinEdit::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "MinValue") set_range(props::to_int(key, v), max_);
    else if (key == "MaxValue") set_range(min_, props::to_int(key, v));
    else if (key == "Value") set_value(props::to_int(key, v));
    else if (key == "Increment") set_increment(props::to_int(key, v));
    else Control::set_property(key, v);
}

// ---------------------------------------------------------------------------------------------
// Image

Image::Image(Component *owner) : Control(owner)
{
    image_ = gtk_image_new();
    gtk_widget_show(image_);
    GtkWidget *box = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_container_add(GTK_CONTAINER(box), image_);
    width_ = 105;
    height_ = 105;
    set_widget(box);
    connect_input_events();
    on_signal<gboolean(GdkEventButton *)>(box, "button-release-event", [this](GdkEventButton *e) -> gboolean {
        if (e->button == 1) OnClick(this);
        return FALSE;
    });
}

Image::~Image()
{
    if (pixbuf_) g_object_unref(pixbuf_);
}

void Image::set_pixbuf(GdkPixbuf *pb)
{
    if (pb) g_object_ref(pb);
    if (pixbuf_) g_object_unref(pixbuf_);
    pixbuf_ = pb;
    stock_.clear();
    refresh();
}

void Image::clear() { set_pixbuf(nullptr); }

bool Image::load_from_file(const std::string &path)
{
    GdkPixbuf *pb = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    set_pixbuf(pb);
    if (pb) g_object_unref(pb);
    return pb != nullptr;
}

bool Image::load_from_memory(const void *data, size_t size)
{
    GdkPixbufLoader *ld = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(ld, static_cast<const guchar *>(data), size, nullptr);
    ok = gdk_pixbuf_loader_close(ld, nullptr) && ok;
    GdkPixbuf *pb = ok ? gdk_pixbuf_loader_get_pixbuf(ld) : nullptr;
    set_pixbuf(pb);
    g_object_unref(ld);
    return pb != nullptr;
}

void Image::set_stock(const std::string &stock_id)
{
    set_pixbuf(nullptr);
    stock_ = stock_id;
    refresh();
}

int Image::picture_width() const { return pixbuf_ ? gdk_pixbuf_get_width(pixbuf_) : 0; }
int Image::picture_height() const { return pixbuf_ ? gdk_pixbuf_get_height(pixbuf_) : 0; }

void Image::refresh()
{
    if (!stock_.empty()) {
        gtk_image_set_from_stock(GTK_IMAGE(image_), stock_.c_str(), GTK_ICON_SIZE_DIALOG);
        return;
    }
    if (!pixbuf_) {
        gtk_image_clear(GTK_IMAGE(image_));
        return;
    }
    int pw = gdk_pixbuf_get_width(pixbuf_), ph = gdk_pixbuf_get_height(pixbuf_);
    int w = pw, h = ph;
    if ((stretch || (proportional && (pw > width_ || ph > height_))) && width_ > 0 &&
        height_ > 0) {
        w = width_;
        h = height_;
        if (proportional) {
            double s = std::min(static_cast<double>(width_) / pw, static_cast<double>(height_) / ph);
            w = std::max(1, static_cast<int>(pw * s));
            h = std::max(1, static_cast<int>(ph * s));
        }
    }
    float align = center ? 0.5f : 0.0f;
    gtk_misc_set_alignment(GTK_MISC(image_), align, align);
    if (w == pw && h == ph) {
        gtk_image_set_from_pixbuf(GTK_IMAGE(image_), pixbuf_);
    } else {
        GdkPixbuf *scaled = gdk_pixbuf_scale_simple(pixbuf_, w, h, GDK_INTERP_BILINEAR);
        gtk_image_set_from_pixbuf(GTK_IMAGE(image_), scaled);
        if (scaled) g_object_unref(scaled);
    }
}

void Image::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "Stretch") stretch = props::to_bool(key, v);
    else if (key == "Proportional") proportional = props::to_bool(key, v);
    else if (key == "Center") center = props::to_bool(key, v);
    else if (key == "Transparent") transparent = props::to_bool(key, v);
    else if (key == "Stock") {
        set_stock(props::to_string(key, v));
        return;
    } else {
        Control::set_property(key, v);
        return;
    }
    refresh();
}

// ---------------------------------------------------------------------------------------------
// Timer

Timer::Timer(Component *owner) : Component(owner)
{
    register_event("OnTimer", OnTimer);
    restart();
}

Timer::~Timer()
{
    if (source_) g_source_remove(source_);
}

void Timer::restart()
{
    if (source_) g_source_remove(source_);
    source_ = 0;
    if (!enabled_ || interval_ == 0) return;
    source_ = add_timeout(interval_, [this] {
        OnTimer(this);
        return true;  // a timer that was stopped or freed has removed its source already
    });
}

void Timer::set_interval(unsigned ms)
{
    interval_ = ms;
    restart();
}

void Timer::set_enabled(bool e)
{
    enabled_ = e;
    restart();
}

void Timer::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "Interval") set_interval(static_cast<unsigned>(props::to_int(key, v)));
    else if (key == "Enabled") set_enabled(props::to_bool(key, v));
    else Component::set_property(key, v);
}

// ---------------------------------------------------------------------------------------------
// Clipboard, path shortening

void clipboard_set_text(const std::string &text)
{
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(),
                           static_cast<gint>(text.size()));
}

std::string clipboard_text()
{
    gchar *t = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    std::string out = t ? t : "";
    g_free(t);
    return out;
}

std::string shorten_path(const Control &c, const std::string &path, int width)
{
    PangoLayout *layout = gtk_widget_create_pango_layout(c.widget(), nullptr);
    auto fits = [&](const std::string &s) {
        pango_layout_set_text(layout, s.c_str(), static_cast<int>(s.size()));
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        return w <= width;
    };
    std::string out = path;
    if (!fits(path)) {
        // "/first/.../last": drop directories after the first one until it fits.
        std::vector<std::string> parts;
        size_t s = 0;
        while (s <= path.size()) {
            size_t sl = path.find('/', s);
            if (sl == std::string::npos) sl = path.size();
            parts.push_back(path.substr(s, sl - s));
            s = sl + 1;
        }
        bool done = false;
        for (size_t drop = 1; !done && parts.size() > 2 && drop + 2 <= parts.size(); ++drop) {
            std::string t = parts[0] + "/" + parts[1] + "/...";
            for (size_t i = 2 + drop; i < parts.size(); ++i) t += "/" + parts[i];
            if (drop + 2 == parts.size()) t = parts[0] + "/" + parts[1] + "/.../" + parts.back();
            if (fits(t)) {
                out = t;
                done = true;
            }
        }
        if (!done) {
            // Only the end of the file name: "...name.ext".
            std::string tail = parts.back();
            const char *p = tail.c_str();
            while (*p && !fits("..." + std::string(p))) p = g_utf8_next_char(p);
            out = "..." + std::string(p);
        }
    }
    g_object_unref(layout);
    return out;
}

}  // namespace ui
