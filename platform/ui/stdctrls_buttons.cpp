// Buttons, check boxes, radio buttons (stdctrls.h).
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
// Buttons

Button::Button(Component *owner) : Control(owner)
{
    // The button is made with an empty mnemonic label so that it has a label child for find_label
    // and set_caption to work on.
    set_widget(gtk_button_new_with_mnemonic(""));
    connect_input_events();
    // Every "clicked" emission, whether from the user or from click(), runs clicked(), which
    // raises OnClick and passes on the modal result.
    on_signal<void()>(widget(), "clicked", [this] { clicked(); });
}

void Button::clicked()
{
    // OnClick runs first. The destroying() check comes after it because the handler may already
    // have started tearing the control down.
    OnClick(this);
    // Only a button whose modal_result is not mrNone touches the form. For example, a button set
    // to mrOk sets its parent form's modal result to mrOk once OnClick returns.
    if (modal_result != mrNone && !destroying())
        if (Form *f = parent_form()) f->set_modal_result(modal_result);
}

// Emitting the GTK signal sends a click from code down the same path as a user's click: clicked(),
// OnClick, then the modal result.
void Button::click() { gtk_button_clicked(GTK_BUTTON(widget())); }

GtkWidget *Button::text_widget() const
{
    // Falls back to the button itself when no label child is found, so callers that measure or
    // style the text always get a widget.
    GtkWidget *l = find_label(widget());
    return l ? l : widget();
}

void Button::set_caption(const std::string &c)
{
    caption_ = c;
    // mnemonic_to_gtk rewrites the caption's & marker (as in "&OK"), and use_underline makes GTK
    // treat the marked letter as the access key.
    gtk_button_set_label(GTK_BUTTON(widget()), mnemonic_to_gtk(c).c_str());
    gtk_button_set_use_underline(GTK_BUTTON(widget()), TRUE);
    // The font is applied after the label is set so that the new text is shown in the control's
    // font.
    apply_font();
}

void Button::set_cancel(bool c)
{
    Form *f = parent_form();
    // Only turning Cancel on does anything: Escape in the parent form's accelerator group then
    // emits "clicked". With no parent form yet, the call has no effect.
    if (c && f)
        gtk_widget_add_accelerator(widget(), "clicked", f->accel_group(), GDK_KEY_Escape,
                                   GdkModifierType(0), GtkAccelFlags(0));
}

void Button::set_default(bool d)
{
    // GTK only lets a widget that can be default grab the default, so can_default is set first.
    gtk_widget_set_can_default(widget(), d);
    if (d) gtk_widget_grab_default(widget());
}

void Button::set_property(const std::string &key, const nlohmann::json &v)
{
    // modal_result holds whatever to_enum yields for one of these names. Any key not handled here
    // falls through to Control.
    if (key == "ModalResult")
        modal_result = props::to_enum(
            key, v,
            {"mrNone", "mrOk", "mrCancel", "mrAbort", "mrRetry", "mrIgnore", "mrYes", "mrNo",
             "mrAll", "mrNoToAll", "mrYesToAll", "mrClose"});
    else if (key == "Cancel") set_cancel(props::to_bool(key, v));
    else if (key == "Default") set_default(props::to_bool(key, v));
    else Control::set_property(key, v);
}

namespace {
// Default captions for the BitBtn kinds, each named by a resource key with built-in text, read by
// bitbtn_kind_caption.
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

// Gives the stock icon for a kind. NoToAll and YesToAll reuse the No and Yes icons, and Custom
// gets nullptr, which set_kind turns into an empty glyph.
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

// Help and Custom map to mrNone, so clicking them sets no modal result on the form.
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

// Every kind except Custom has a caption, Help included. Custom gets an empty string.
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
    // Help and Custom keep whatever modal_result was set before, for example from a ModalResult
    // property, instead of resetting it.
    if (k != BitBtnKind::Custom && k != BitBtnKind::Help) modal_result = bitbtn_kind_result(k);
    // An existing caption wins. The kind's default text is applied only when caption_ is empty, so
    // loading Caption before Kind keeps the custom text.
    if (caption_.empty() && k != BitBtnKind::Custom) set_caption(bitbtn_kind_caption(k));
}

void BitBtn::set_property(const std::string &key, const nlohmann::json &v)
{
    // The value from to_enum is cast straight to BitBtnKind, so this list has to follow the order
    // of that enum's values.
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
    // A named stock icon replaces the icon chosen by the kind.
    glyph_ = stock;
    update_glyph();
}

void BitBtn::set_caption(const std::string &c)
{
    Button::set_caption(c);
    // A new caption changes how much room the icon has, so whether it fits is checked again.
    update_glyph();
}

void BitBtn::apply_size()
{
    Button::apply_size();
    // A new width can make the icon fit or stop fitting, so the glyph is re-evaluated after every
    // resize.
    update_glyph();
}

void BitBtn::update_glyph()
{
    GtkWidget *w = widget();
    if (!w) return;
    bool fits = false;
    if (!glyph_.empty()) {
        // Icon (16), spacing (2), the caption and the button's frame and padding (about 14).
        PangoLayout *l = gtk_widget_create_pango_layout(text_widget(),
                                                        strip_mnemonic(caption_).c_str());
        int tw = 0, th = 0;
        pango_layout_get_pixel_size(l, &tw, &th);
        g_object_unref(l);
        // For example, a caption 40 pixels wide needs 40 + 16 + 2 + 14 = 72, so the icon shows in
        // a 75-pixel button and is dropped in a 70-pixel one.
        fits = tw + 16 + 2 + 14 <= width_;
    }
    std::string want = fits ? glyph_ : std::string();
    // shown_glyph_ caches the last applied name, with empty meaning no image, so repeated resizes
    // don't rebuild an unchanged image.
    if (want == shown_glyph_) return;
    shown_glyph_ = want;
    // Passing nullptr removes any image from the button.
    gtk_button_set_image(
        GTK_BUTTON(w),
        want.empty() ? nullptr : gtk_image_new_from_stock(want.c_str(), GTK_ICON_SIZE_BUTTON));
}

SpeedButton::SpeedButton(Component *owner) : Button(owner)
{
    // A speed button does not take keyboard focus when clicked.
    gtk_button_set_focus_on_click(GTK_BUTTON(widget()), FALSE);
    // The default size is 23 by 22, applied at once because it differs from Button's.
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
    // Pressing a grouped button (group_index above 0) raises every other SpeedButton with the same
    // group_index under the same parent. Those calls pass false, so they don't recurse further.
    if (d && group_index > 0 && parent())
        for (Control *c : parent()->controls())
            if (auto *s = dynamic_cast<SpeedButton *>(c);
                s && s != this && s->group_index == group_index)
                s->set_down(false);
    // The active state gives the button its pressed look.
    gtk_widget_set_state(widget(), d ? GTK_STATE_ACTIVE : GTK_STATE_NORMAL);
}

void SpeedButton::clicked()
{
    // In a group, a click presses the button. It is released only when allow_all_up is set and it
    // was already down, so with allow_all_up off, clicking a down button keeps it down. Buttons in
    // group 0 never stay down. The state changes before OnClick, so handlers see it.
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
    // code_ is set by CodeChange during changes made in code, so set_checked fires nothing, while
    // user toggles and click() fire OnClick and then OnChange.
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
    // Wrapping is applied again after the label text changes, so a wrapping label keeps its width
    // request.
    apply_wrap();
}

void CheckBox::set_word_wrap(bool w)
{
    word_wrap_ = w;
    apply_wrap();
}

void CheckBox::apply_wrap()
{
    GtkWidget *l = find_label(widget());
    if (!l) return;
    gtk_label_set_line_wrap(GTK_LABEL(l), word_wrap_);
    // The label gets the control's width less the indicator and its spacing.
    gtk_widget_set_size_request(l, word_wrap_ ? std::max(1, width_ - 24) : -1, -1);
}

bool CheckBox::checked() const { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget())); }

void CheckBox::set_checked(bool c)
{
    // The guard marks the change as made by code for this scope, so the toggled handler returns
    // early.
    CodeChange g(code_);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget()), c);
}

// A click in code flips the box and, since code_ is not set, fires OnClick and OnChange.
void CheckBox::click() { gtk_button_clicked(GTK_BUTTON(widget())); }

void CheckBox::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "Checked") set_checked(props::to_bool(key, v));
    else if (key == "WordWrap") set_word_wrap(props::to_bool(key, v));
    else if (key == "AllowGrayed" || key == "State") {
        // Grey (third) state is not used.
    } else Control::set_property(key, v);
    // This runs after the branches above, so a new Width is in place when the wrapping label's
    // width is worked out again.
    if (word_wrap_ && key == "Width") apply_wrap();
}

RadioButton::RadioButton(Component *owner) : CheckBox(owner)
{
    // A radio button replaces the check button widget made by CheckBox.
    GtkWidget *rb = gtk_radio_button_new_with_mnemonic(nullptr, "");
    // CheckBox's handlers are disconnected before the widget is swapped. Input events and a
    // radio-specific toggled handler are then connected to the new widget.
    disconnect_all();
    replace_widget(rb);
    connect_input_events();
    on_signal<void()>(widget(), "toggled", [this] {
        // Toggling fires on both the button losing the check and the one gaining it. Only the
        // newly checked one reports, so one user choice raises one OnClick and one OnChange.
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
            // code_ is set so that state changes from joining the group raise no events.
            CodeChange g(code_);
            bool was = checked();
            gtk_radio_button_set_group(GTK_RADIO_BUTTON(widget()),
                                       gtk_radio_button_get_group(GTK_RADIO_BUTTON(r->widget())));
            // A button that was unchecked before joining is forced unchecked again, so joining
            // does not change its checked state.
            if (!was) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget()), FALSE);
            break;
        }
    }
}

}  // namespace ui
