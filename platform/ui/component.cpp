/*
 * Implements the component ownership tree and the base behaviour of controls and containers on
 * GTK. Each component registers with its owner when constructed, and the owner deletes its
 * remaining components, last created first. The signal connections recorded in signals_ are cut
 * before any deletion, so no callback reaches an object being torn down. A Control holds a sunk
 * reference to its GtkWidget, mirrors its geometry, font, colours and cursor onto it, and turns
 * GDK input events into its On* events. A Container puts child widgets in a GtkFixed and lays them
 * out in realign by Align and Anchors. set_property and set_reference apply layout values by key;
 * unknown keys reach Component, which throws LayoutError.
 */
#include "platform/ui/component.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "platform/ui/canvas.h"
#include "platform/ui/form.h"
#include "platform/ui/menus.h"
#include "platform/ui/props.h"

namespace ui {

// ---------------------------------------------------------------------------------------------
// Component

Component::Component(Component *owner) : owner_(owner)
{
    // Joins the owner's list, so the owner deletes it unless it is deleted or moved earlier.
    if (owner_) owner_->components_.push_back(this);
}

Component::~Component()
{
    // Marked first, so the whole owned subtree stops handling signals before any member is
    // deleted.
    mark_destroying();
    // Owned components go first, the last created first.
    while (!components_.empty()) {
        Component *c = components_.back();
        c->before_destruction();
        delete c;  // removes itself from components_
    }
    if (owner_) {
        // Leaving the owner's list is what lets the owner's deletion loop above move on to the
        // next component.
        auto &v = owner_->components_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
}

void Component::mark_destroying()
{
    // Idempotent, because the Control and Container destructors call it again.
    if (destroying_) return;
    destroying_ = true;
    disconnect_all();
    for (Component *c : components_) c->mark_destroying();
}

void Component::disconnect_all()
{
    for (auto &[obj, id] : signals_)
        if (g_signal_handler_is_connected(obj, id)) g_signal_handler_disconnect(obj, id);
    signals_.clear();
}

void Component::disconnect_object(gpointer obj)
{
    for (auto it = signals_.begin(); it != signals_.end();) {
        if (it->first == obj) {
            if (g_signal_handler_is_connected(it->first, it->second))
                g_signal_handler_disconnect(it->first, it->second);
            it = signals_.erase(it);
        } else {
            ++it;
        }
    }
}

// Moves the component from one owner's list to another's. nullptr leaves it without an owner, so
// no owner will delete it.
void Component::change_owner(Component *new_owner)
{
    if (owner_) {
        auto &v = owner_->components_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    owner_ = new_owner;
    if (owner_) owner_->components_.push_back(this);
}

static bool same_name(const std::string &a, const std::string &b)
{
    // Compares byte by byte, ignoring ASCII case; "Button1" matches "BUTTON1". The cast to
    // unsigned char keeps tolower defined for bytes above 127.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

Component *Component::find_component(const std::string &name) const
{
    // Searches only directly owned components and returns the first match.
    for (Component *c : components_)
        if (same_name(c->name(), name)) return c;
    return nullptr;
}

EventBase *Component::find_event(const std::string &name) const
{
    auto it = events_.find(name);
    return it == events_.end() ? nullptr : it->second;
}

void Component::set_property(const std::string &key, const nlohmann::json &value)
{
    if (key == "Tag") {
        // Tag is the only property known at this level. Derived classes handle their own keys and
        // pass the rest down to here.
        tag = props::to_int(key, value);
        return;
    }
    // The message names the class, the component and the offending key.
    throw LayoutError(std::string(class_name()) + " " + name_ + ": unknown property \"" + key +
                      "\"");
}

// This level has no reference properties, so set_reference always throws here.
bool Component::is_reference(const std::string &) const { return false; }

void Component::set_reference(const std::string &key, Component *)
{
    throw LayoutError(std::string(class_name()) + " " + name_ + ": unknown reference \"" + key +
                      "\"");
}

// ---------------------------------------------------------------------------------------------
// Control

Control::Control(Component *owner) : Component(owner)
{
    // Registered under their names, so find_event can look them up by name.
    register_event("OnClick", OnClick);
    register_event("OnDblClick", OnDblClick);
    register_event("OnResize", OnResize);
    register_event("OnEnter", OnEnter);
    register_event("OnExit", OnExit);
    register_event("OnMouseDown", OnMouseDown);
    register_event("OnMouseUp", OnMouseUp);
    register_event("OnKeyDown", OnKeyDown);
    register_event("OnKeyUp", OnKeyUp);
}

// The window of a control's widget, or nullptr while it is not placed in one.
static GtkWidget *toplevel_window(GtkWidget *w)
{
    GtkWidget *top = gtk_widget_get_toplevel(w);
    // gtk_widget_get_toplevel returns the widget itself when it has no parent, so the result must
    // also be checked to be a window.
    return gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? top : nullptr;
}

// Window data: a weak reference to the widget of the control the window's focus last entered
// (it reads as nothing once that widget is gone).
static const char *const kEnteredControl = "vx-entered-control";

static bool entered_is(GtkWidget *top, GtkWidget *w)
{
    // The data is absent until some control of the window has first received the focus.
    auto *ref = static_cast<GWeakRef *>(g_object_get_data(G_OBJECT(top), kEnteredControl));
    if (!ref) return false;
    gpointer o = g_weak_ref_get(ref);
    // g_weak_ref_get adds a strong reference. It is dropped at once because only the identity is
    // compared.
    if (o) g_object_unref(o);
    return o == w;
}

static void set_entered(GtkWidget *top, GtkWidget *w)
{
    if (!w) {
        // Setting nullptr runs the destroy notify of the previous value, which clears and frees
        // the old weak reference.
        g_object_set_data(G_OBJECT(top), kEnteredControl, nullptr);
        return;
    }
    // A fresh weak reference each time. g_object_set_data_full frees the one it replaces through
    // the notify.
    auto *ref = new GWeakRef;
    g_weak_ref_init(ref, w);
    g_object_set_data_full(G_OBJECT(top), kEnteredControl, ref, [](gpointer p) {
        auto *r = static_cast<GWeakRef *>(p);
        g_weak_ref_clear(r);
        delete r;
    });
}

Control::~Control()
{
    mark_destroying();
    if (parent_) parent_->remove_child(this);
    parent_ = nullptr;
    if (widget_) {
        // Destroy first, then unref to release the reference taken by g_object_ref_sink in
        // set_widget.
        gtk_widget_destroy(widget_);
        g_object_unref(widget_);
        widget_ = nullptr;
    }
}

void Control::set_widget(GtkWidget *w)
{
    widget_ = w;
    // Sinking the floating reference makes the control an owner of the widget, so it survives
    // being removed from the fixed.
    g_object_ref_sink(widget_);
    apply_size();
    // A control made visible before it had a widget gets the widget shown here.
    if (visible_) gtk_widget_show(widget_);
}

void Control::replace_widget(GtkWidget *w)
{
    GtkWidget *old = widget_;
    // The old widget is removed from the fixed only if it is still a child of it.
    if (parent_ && parent_->fixed_ && gtk_widget_get_parent(old) == parent_->fixed_)
        gtk_container_remove(GTK_CONTAINER(parent_->fixed_), old);
    gtk_widget_destroy(old);
    g_object_unref(old);
    widget_ = nullptr;
    set_widget(w);
    // The new widget takes the old one's place. Sensitivity, tooltip, font and colour are
    // re-applied because they were set on the old widget.
    if (parent_ && parent_->fixed_) gtk_fixed_put(GTK_FIXED(parent_->fixed_), w, left_, top_);
    gtk_widget_set_sensitive(w, enabled_);
    if (!hint_.empty()) gtk_widget_set_tooltip_text(w, hint_.c_str());
    apply_font();
    apply_color();
}

void Control::set_parent(Container *p)
{
    if (p == parent_) return;
    if (parent_) {
        Container *old = parent_;
        old->remove_child(this);
        parent_ = nullptr;
        // The old parent realigns, so the remaining aligned siblings close the gap.
        if (align_ != Align::None) old->realign();
    }
    parent_ = p;
    if (p) {
        p->add_child(this);
        // The anchor distances are measured against the new parent's client area.
        update_anchor_reference();
        if (align_ != Align::None) p->realign();
    }
}

void Control::place(int l, int t, int w, int h)
{
    // Negative sizes are clamped to zero.
    w = std::max(w, 0);
    h = std::max(h, 0);
    bool moved = l != left_ || t != top_;
    bool sized = w != width_ || h != height_;
    left_ = l;
    top_ = t;
    width_ = w;
    height_ = h;
    // Moves the widget in the fixed only when the position changed and the widget is actually in a
    // fixed.
    if (moved && parent_ && parent_->fixed_ && widget_)
        gtk_fixed_move(GTK_FIXED(parent_->fixed_), widget_, l, t);
    if (sized) {
        apply_size();
        size_changed();
        // OnResize fires only when the size changed, and never during destruction.
        if (!destroying()) OnResize(this);
    }
}

void Control::apply_size()
{
    if (widget_) gtk_widget_set_size_request(widget_, width_, height_);
}

void Control::set_bounds(int l, int t, int w, int h)
{
    // place is what realign itself calls. set_bounds also refreshes the anchor distances and
    // realigns the parent, which is why those two steps stay out of place.
    place(l, t, w, h);
    update_anchor_reference();
    if (parent_ && align_ != Align::None) parent_->realign();
}

void Control::update_anchor_reference()
{
    if (!parent_) return;
    // For example, a parent client width of 400 with left 300 and width 80 gives anchor_right_ 20.
    anchor_right_ = parent_->client_width() - (left_ + width_);
    anchor_bottom_ = parent_->client_height() - (top_ + height_);
}

void Control::set_align(Align a)
{
    if (a == align_) return;
    align_ = a;
    if (parent_) parent_->realign();
}

void Control::set_anchors(unsigned a)
{
    anchors_ = a;
    update_anchor_reference();
}

void Control::set_visible(bool v)
{
    // visible_ is kept even without a widget; set_widget applies it later.
    visible_ = v;
    if (widget_) {
        if (v) gtk_widget_show(widget_);
        else gtk_widget_hide(widget_);
    }
    // A hidden aligned control gives its space to its siblings.
    if (parent_ && align_ != Align::None) parent_->realign();
}

bool Control::is_showing() const
{
    if (!visible_) return false;
    if (parent_) return parent_->is_showing();
    // A control without a parent counts as showing only when it is a Form that is showing.
    if (auto *f = dynamic_cast<const Form *>(this)) return f->showing();
    return false;
}

void Control::set_enabled(bool e)
{
    enabled_ = e;
    if (widget_) gtk_widget_set_sensitive(widget_, e);
}

void Control::set_caption(const std::string &c) { caption_ = c; }

void Control::set_font_size(int pt)
{
    font_size_ = pt;
    apply_font();
}

void Control::set_font_bold(bool b)
{
    font_bold_ = b;
    apply_font();
}

void Control::set_font_underline(bool u)
{
    font_underline_ = u;
    apply_font();
}

void Control::apply_font()
{
    GtkWidget *w = text_widget();
    if (!w) return;
    if (GTK_IS_LABEL(w)) {
        // Kept by the label across text changes (the mnemonic underline is added on top).
        PangoAttrList *attrs = pango_attr_list_new();
        if (font_underline_)
            pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        gtk_label_set_attributes(GTK_LABEL(w), attrs);
        pango_attr_list_unref(attrs);
    }
    // With neither size nor bold set, the widget goes back to the theme font.
    if (font_size_ <= 0 && !font_bold_) {
        gtk_widget_modify_font(w, nullptr);
        return;
    }
    // Starts from a copy of the theme font, so only size and weight change.
    PangoFontDescription *fd = pango_font_description_copy(gtk_widget_get_style(w)->font_desc);
    if (font_size_ > 0) pango_font_description_set_size(fd, font_size_ * PANGO_SCALE);
    pango_font_description_set_weight(fd, font_bold_ ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    gtk_widget_modify_font(w, fd);
    pango_font_description_free(fd);
}

static bool to_gdk(Color c, GdkColor &out)
{
    // Theme colours are rejected; callers pass nullptr then, which restores the theme's own
    // colour.
    if (c & 0xFF000000u) return false;  // theme colours
    out.pixel = 0;
    // Each 8-bit channel is scaled to 16 bits by 257: 0xFF becomes 0xFFFF and 0x80 becomes 0x8080.
    out.red = static_cast<guint16>(((c >> 16) & 0xFF) * 257);
    out.green = static_cast<guint16>(((c >> 8) & 0xFF) * 257);
    out.blue = static_cast<guint16>((c & 0xFF) * 257);
    return true;
}

void Control::set_color(Color c)
{
    color_ = c;
    apply_color();
}

void Control::apply_color()
{
    if (!widget_) return;
    GdkColor gc;
    gtk_widget_modify_bg(widget_, GTK_STATE_NORMAL, to_gdk(color_, gc) ? &gc : nullptr);
}

void Control::set_font_color(Color c)
{
    font_color_ = c;
    if (GtkWidget *w = text_widget()) {
        // clHotLight is resolved to the theme's link colour here, because to_gdk would reject it
        // as a theme colour.
        if (c == clHotLight) c = link_color(w);
        GdkColor gc;
        // Both fg and text are set, so the colour applies whether the widget draws with its
        // foreground or its text colour.
        gtk_widget_modify_fg(w, GTK_STATE_NORMAL, to_gdk(c, gc) ? &gc : nullptr);
        gtk_widget_modify_text(w, GTK_STATE_NORMAL, to_gdk(c, gc) ? &gc : nullptr);
    }
}

void Control::set_hint(const std::string &h)
{
    hint_ = h;
    if (widget_) gtk_widget_set_tooltip_text(widget_, h.empty() ? nullptr : h.c_str());
}

GdkWindow *input_window(GtkWidget *w)
{
    GdkWindow *win = gtk_widget_get_window(w);
    // A widget with its own window, or one not yet realized (nullptr), is answered directly.
    if (!win || gtk_widget_get_has_window(w)) return win;
    // A widget without a window of its own draws into its parent's window; the window of the
    // parent is not ours to change. An event box without a visible window keeps an input-only
    // child window of that window, which belongs to the widget.
    GdkWindow *found = nullptr;
    // gdk_window_peek_children does not transfer the list, so it is not freed here.
    GList *kids = gdk_window_peek_children(win);
    for (GList *l = kids; l && !found; l = l->next) {
        gpointer owner = nullptr;
        gdk_window_get_user_data(GDK_WINDOW(l->data), &owner);
        if (owner == w) found = GDK_WINDOW(l->data);
    }
    return found;
}

static void apply_cursor(GtkWidget *w, int type)
{
    GdkWindow *win = input_window(w);
    if (!win) return;
    // A negative type removes the cursor, so the window falls back to its parent's cursor.
    if (type < 0) {
        gdk_window_set_cursor(win, nullptr);
        return;
    }
    GdkCursor *cur = gdk_cursor_new(static_cast<GdkCursorType>(type));
    gdk_window_set_cursor(win, cur);
    gdk_cursor_unref(cur);
}

void Control::set_cursor(int type)
{
    // Only the first real cursor connects the realize handler, which re-applies cursor_ whenever
    // the window is created. Later calls just update cursor_, which the handler reads.
    bool first = cursor_ == -1 && type != -1;
    cursor_ = type;
    GtkWidget *w = event_widget();
    if (!w) return;
    if (first)
        on_signal<void()>(
            w, "realize", [this] { apply_cursor(event_widget(), cursor_); }, true);
    apply_cursor(w, type);
}

void Control::set_popup_menu(PopupMenu *m) { popup_ = m; }

void Control::set_focus()
{
    if (GtkWidget *w = event_widget()) gtk_widget_grab_focus(w);
}

bool Control::focused() const
{
    GtkWidget *w = event_widget();
    return w && gtk_widget_has_focus(w);
}

bool Control::can_focus() const
{
    GtkWidget *w = event_widget();
    // Focusable only if GTK allows focus and the control is both showing and enabled.
    return w && gtk_widget_get_can_focus(w) && is_showing() && enabled_;
}

void Control::repaint()
{
    if (widget_) {
        gtk_widget_queue_draw(widget_);
        // process_updates redraws at once instead of waiting for the main loop.
        if (GdkWindow *win = gtk_widget_get_window(widget_)) gdk_window_process_updates(win, TRUE);
    }
}

Form *Control::parent_form() const
{
    // Walks up the parent chain, starting with the control itself.
    for (const Control *c = this; c; c = c->parent_)
        if (auto *f = dynamic_cast<const Form *>(c)) return const_cast<Form *>(f);
    return nullptr;
}

static ShiftState shift_of(guint state)
{
    ShiftState s = 0;
    if (state & GDK_SHIFT_MASK) s |= ssShift;
    if (state & GDK_CONTROL_MASK) s |= ssCtrl;
    if (state & GDK_MOD1_MASK) s |= ssAlt;
    return s;
}

void Control::connect_input_events()
{
    GtkWidget *w = event_widget();
    gtk_widget_add_events(w, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK |
                                 GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
    on_signal<gboolean(GdkEventButton *)>(
        w, "button-press-event", [this](GdkEventButton *e) -> gboolean {
            ShiftState s = shift_of(e->state);
            // GDK numbers the buttons 1 left, 2 middle and 3 right; any other button is treated as
            // left.
            MouseButton b = e->button == 3   ? MouseButton::Right
                            : e->button == 2 ? MouseButton::Middle
                                             : MouseButton::Left;
            // GDK delivers a plain press for each click before the 2BUTTON_PRESS. A double click
            // therefore gives OnMouseDown twice and OnDblClick once.
            if (e->type == GDK_2BUTTON_PRESS) {
                OnDblClick(this);
                return FALSE;
            }
            // Triple-click events and other press types are ignored.
            if (e->type != GDK_BUTTON_PRESS) return FALSE;
            OnMouseDown(this, b, s, static_cast<int>(e->x), static_cast<int>(e->y));
            if (b == MouseButton::Right && popup_) {
                popup_->popup(this, e->button, e->time);
                // TRUE stops further handling, so the widget does not also act on the right click
                // that opened the menu.
                return TRUE;
            }
            return FALSE;
        });
    on_signal<gboolean(GdkEventButton *)>(
        w, "button-release-event", [this](GdkEventButton *e) -> gboolean {
            MouseButton b = e->button == 3   ? MouseButton::Right
                            : e->button == 2 ? MouseButton::Middle
                                             : MouseButton::Left;
            OnMouseUp(this, b, shift_of(e->state), static_cast<int>(e->x), static_cast<int>(e->y));
            return FALSE;
        });
    on_signal<gboolean(GdkEventKey *)>(w, "key-press-event", [this](GdkEventKey *e) -> gboolean {
        unsigned key = e->keyval;
        OnKeyDown(this, key, shift_of(e->state));
        // TRUE, which stops GTK's own handling, is returned only when key is 0 after OnKeyDown.
        return key == 0 ? TRUE : FALSE;
    });
    on_signal<gboolean(GdkEventKey *)>(w, "key-release-event", [this](GdkEventKey *e) -> gboolean {
        unsigned key = e->keyval;
        OnKeyUp(this, key, shift_of(e->state));
        return key == 0 ? TRUE : FALSE;
    });
    // OnEnter and OnExit follow the focus between the controls of a window: a window losing the
    // focus and getting it back (another program, a message box) leaves and enters nothing.
    on_signal<gboolean(GdkEventFocus *)>(w, "focus-in-event",
                                         [this, w](GdkEventFocus *) -> gboolean {
                                             if (GtkWidget *top = toplevel_window(w)) {
                                                 // Focus returning to the control the window last
                                                 // entered fires no second OnEnter.
                                                 if (entered_is(top, w)) return FALSE;
                                                 set_entered(top, w);
                                             }
                                             OnEnter(this);
                                             return FALSE;
                                         });
    on_signal<gboolean(GdkEventFocus *)>(
        w, "focus-out-event", [this, w](GdkEventFocus *) -> gboolean {
            if (GtkWidget *top = toplevel_window(w)) {
                // The window is losing the focus (it is taken from the window before the control).
                if (!gtk_window_is_active(GTK_WINDOW(top)) ||
                    !gtk_window_has_toplevel_focus(GTK_WINDOW(top)))
                    return FALSE;
                // Cleared before OnExit, so the next control to receive the focus fires OnEnter.
                set_entered(top, nullptr);
            }
            OnExit(this);
            return FALSE;
        });
}

void Control::set_property(const std::string &key, const nlohmann::json &v)
{
    using namespace props;
    // Keys not matched here fall through to Component::set_property, which knows Tag and throws on
    // anything else.
    if (key == "Left") set_left(to_int(key, v));
    else if (key == "Top") set_top(to_int(key, v));
    else if (key == "Width") set_width(to_int(key, v));
    else if (key == "Height") set_height(to_int(key, v));
    else if (key == "Align") set_align(to_align(v));
    else if (key == "Anchors") set_anchors(to_anchors(v));
    else if (key == "Visible") set_visible(to_bool(key, v));
    else if (key == "Enabled") set_enabled(to_bool(key, v));
    else if (key == "Caption" || key == "Text") set_caption(to_string(key, v));
    else if (key == "Font") {
        // Each font key goes to its own setter; for example {"Size": 10, "Bold": true} sets both.
        // An unknown font key throws.
        if (!v.is_object()) throw LayoutError("Font must be an object");
        for (auto &[k, fv] : v.items()) {
            if (k == "Size") set_font_size(to_int(k, fv));
            else if (k == "Bold") set_font_bold(to_bool(k, fv));
            else if (k == "Underline") set_font_underline(to_bool(k, fv));
            else if (k == "Color") set_font_color(to_color(fv));
            else throw LayoutError(name() + ": unknown font property \"" + k + "\"");
        }
    } else if (key == "Color") set_color(to_color(v));
    else if (key == "Hint") set_hint(to_string(key, v));
    else if (key == "ShowHint") show_hint = to_bool(key, v);
    else if (key == "Cursor") set_cursor(to_cursor(v));
    else if (key == "TabOrder" || key == "TabStop") {
        // Focus order follows the order of the children.
    } else Component::set_property(key, v);
}

bool Control::is_reference(const std::string &key) const
{
    return key == "PopupMenu" || Component::is_reference(key);
}

void Control::set_reference(const std::string &key, Component *target)
{
    if (key == "PopupMenu") {
        auto *m = dynamic_cast<PopupMenu *>(target);
        // The target must be a PopupMenu; any other component raises LayoutError.
        if (!m) throw LayoutError(name() + ": PopupMenu must name a TPopupMenu");
        set_popup_menu(m);
    } else Component::set_reference(key, target);
}

// ---------------------------------------------------------------------------------------------
// Container

Container::Container(Component *owner) : Control(owner) {}

Container::~Container()
{
    // Container's destructor body runs before Control's, so destruction is first marked here and
    // signal handlers stop before the children leave the fixed.
    mark_destroying();
    // The children keep their own widgets (each holds a reference); they only leave the fixed.
    while (!children_.empty()) {
        Control *c = children_.back();
        remove_child(c);
        // parent_ is cleared, so a child's own later destruction or set_parent never reaches this
        // container.
        c->parent_ = nullptr;
    }
}

void Container::set_fixed(GtkWidget *fixed)
{
    fixed_ = fixed;
    // The children are placed by us; the fixed itself asks for no minimum size, so a window
    // can always be made smaller.
    on_signal<void(GtkRequisition *)>(fixed_, "size-request", [](GtkRequisition *r) {
        // A 1×1 request lets the window shrink below the children's extent.
        r->width = 1;
        r->height = 1;
    });
}

int Container::client_width() const { return std::max(0, width_ - frame_width()); }
int Container::client_height() const { return std::max(0, height_ - frame_height()); }

void Container::add_child(Control *c)
{
    children_.push_back(c);
    // A child without a widget yet is only listed; replace_widget puts its widget in the fixed
    // later.
    if (fixed_ && c->widget_) {
        gtk_fixed_put(GTK_FIXED(fixed_), c->widget_, c->left_, c->top_);
    }
}

void Container::remove_child(Control *c)
{
    children_.erase(std::remove(children_.begin(), children_.end(), c), children_.end());
    if (fixed_ && c->widget_ && gtk_widget_get_parent(c->widget_) == fixed_)
        gtk_container_remove(GTK_CONTAINER(fixed_), c->widget_);
}

void Container::realign()
{
    // aligning_ blocks re-entry from place, whose OnResize handlers may call set_bounds. Nothing
    // is laid out during destruction.
    if (aligning_ || destroying()) return;
    // Skipped while the parent form is loading.
    if (Form *f = parent_form(); f && f->loading()) return;
    aligning_ = true;
    int cw = client_width(), ch = client_height();
    // r is the free client area that each pass shrinks from its side.
    Rect r{0, 0, cw, ch};
    auto pass = [&](Align a) {
        std::vector<Control *> v;
        for (Control *c : children_)
            if (c->visible_ && c->align_ == a) v.push_back(c);
        // Sorted by current position, with ties keeping child order. Top controls stack from the
        // smallest top down; Bottom controls stack from the lowest bottom edge up.
        std::stable_sort(v.begin(), v.end(), [a](Control *x, Control *y) {
            switch (a) {
            case Align::Top: return x->top_ < y->top_;
            case Align::Bottom: return x->top_ + x->height_ > y->top_ + y->height_;
            case Align::Left: return x->left_ < y->left_;
            case Align::Right: return x->left_ + x->width_ > y->left_ + y->width_;
            default: return false;
            }
        });
        for (Control *c : v) {
            switch (a) {
            case Align::Top:
                // For example, in a 300×200 client area, a Top control 30 high gets (0,0,300,30),
                // a Bottom control 20 high gets (0,180,300,20), and a Client control gets
                // (0,30,300,150).
                c->place(r.left, r.top, r.width(), c->height_);
                r.top += c->height_;
                break;
            case Align::Bottom:
                c->place(r.left, r.bottom - c->height_, r.width(), c->height_);
                r.bottom -= c->height_;
                break;
            case Align::Left:
                c->place(r.left, r.top, c->width_, std::max(0, r.height()));
                r.left += c->width_;
                break;
            case Align::Right:
                c->place(r.right - c->width_, r.top, c->width_, std::max(0, r.height()));
                r.right -= c->width_;
                break;
            case Align::Client:
                // Every Client control gets the same remaining rectangle.
                c->place(r.left, r.top, std::max(0, r.width()), std::max(0, r.height()));
                break;
            case Align::None: break;
            }
        }
    };
    pass(Align::Top);
    pass(Align::Bottom);
    pass(Align::Left);
    pass(Align::Right);
    pass(Align::Client);
    // Unaligned controls keep their own box, adjusted only by their right and bottom anchors.
    for (Control *c : children_) {
        if (c->align_ != Align::None) continue;
        int l = c->left_, t = c->top_, w = c->width_, h = c->height_;
        if (c->anchors_ & akRight) {
            // Anchored on both sides, the width stretches. For example, cw 500, left 10 and
            // anchor_right_ 20 give a width of 470.
            if (c->anchors_ & akLeft) w = cw - l - c->anchor_right_;
            else l = cw - w - c->anchor_right_;
        }
        if (c->anchors_ & akBottom) {
            // Anchored only to the bottom, the control moves and keeps its height at the recorded
            // distance from the bottom edge.
            if (c->anchors_ & akTop) h = ch - t - c->anchor_bottom_;
            else t = ch - h - c->anchor_bottom_;
        }
        c->place(l, t, w, h);
    }
    aligning_ = false;
    // Children whose size did not change still lay out their own children.
    for (Control *c : children_)
        if (auto *sub = dynamic_cast<Container *>(c)) sub->realign();
}

// ---------------------------------------------------------------------------------------------
// Text helpers

std::string mnemonic_to_gtk(const std::string &caption)
{
    // A single & becomes GTK's _ marker, && becomes a literal &, and _ is doubled. For example,
    // "&Save_as" becomes "_Save__as".
    std::string out;
    out.reserve(caption.size() + 2);
    for (size_t i = 0; i < caption.size(); ++i) {
        char ch = caption[i];
        if (ch == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&') {
                out += '&';
                ++i;
            } else {
                out += '_';
            }
        } else if (ch == '_') {
            out += "__";
        } else {
            out += ch;
        }
    }
    return out;
}

// Drops mnemonic markers and turns && into &. For example, "&Load && go" becomes "Load & go"; a
// trailing lone & is dropped.
std::string strip_mnemonic(const std::string &caption)
{
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&') {
                out += '&';
                ++i;
            }
        } else {
            out += caption[i];
        }
    }
    return out;
}

// "\r\n", "\n\r" and a lone "\r" each become one "\n". For example, "a\r\nb\rc" becomes "a\nb\nc".
std::string normalize_line_breaks(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '\n') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\r') ++i;
        } else if (ch == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace ui
