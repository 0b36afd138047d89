// Components and controls. A component has an owner that frees it, a name and a tag; a control
// is a component with a GTK widget, a parent container, bounds, alignment and the common
// properties. Containers place their children at pixel positions (GtkFixed) and run the align
// pass whenever their client size changes.
#pragma once

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <nlohmann/json_fwd.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/trampoline.h"
#include "platform/ui/types.h"

namespace ui {

class Container;
class Form;
class PopupMenu;
class Action;

class Component {
public:
    explicit Component(Component *owner);
    virtual ~Component();
    Component(const Component &) = delete;
    Component &operator=(const Component &) = delete;

    // The layout type name ("TPanel", "TForm", ...).
    virtual const char *class_name() const { return "TComponent"; }

    Component *owner() const { return owner_; }
    const std::string &name() const { return name_; }
    void set_name(const std::string &n) { name_ = n; }
    std::intptr_t tag = 0;

    // Owned components in creation order.
    const std::vector<Component *> &components() const { return components_; }
    int component_count() const { return static_cast<int>(components_.size()); }
    Component *find_component(const std::string &name) const;  // owned, by name (any case)

    // True while the destructor chain runs (owners free their components first).
    bool destroying() const { return destroying_; }

    // Layout support: sets one property from the layout, throws LayoutError for unknown
    // names or bad values. Event names ("OnClick") are looked up in events().
    virtual void set_property(const std::string &key, const nlohmann::json &value);
    EventBase *find_event(const std::string &name) const;
    // Reference properties ("PopupMenu": "pmList") are set once every component exists.
    virtual void set_reference(const std::string &key, Component *target);
    virtual bool is_reference(const std::string &key) const;

    // Gives the component to another owner (nullptr: nobody frees it).
    void change_owner(Component *new_owner);
    // Runs before the component is freed by its owner or by free_component (forms fire
    // OnDestroy here, while the whole object still exists).
    virtual void before_destruction() {}
    // Layout support: takes a nested non-control child (menu items, actions); false when this
    // component has no place for it.
    virtual bool add_layout_child(Component *) { return false; }

protected:
    void register_event(const char *name, EventBase &ev) { events_[name] = &ev; }
    // Records a signal connection that is cut when the component is destroyed.
    template <class Sig, class F>
    void on_signal(gpointer inst, const char *sig, F &&f, bool after = false);
    void disconnect_all();
    // Cuts the recorded connections to one object (before that object is destroyed).
    void disconnect_object(gpointer obj);
    void mark_destroying();

private:
    Component *owner_ = nullptr;
    std::string name_;
    std::vector<Component *> components_;
    std::map<std::string, EventBase *> events_;
    std::vector<std::pair<GObject *, gulong>> signals_;
    bool destroying_ = false;
};

class Control : public Component {
public:
    explicit Control(Component *owner);
    ~Control() override;
    const char *class_name() const override { return "TControl"; }

    // The outer widget, placed into the parent's GtkFixed.
    GtkWidget *widget() const { return widget_; }

    Container *parent() const { return parent_; }
    virtual void set_parent(Container *p);

    int left() const { return left_; }
    int top() const { return top_; }
    int width() const { return width_; }
    int height() const { return height_; }
    void set_left(int v) { set_bounds(v, top_, width_, height_); }
    void set_top(int v) { set_bounds(left_, v, width_, height_); }
    void set_width(int v) { set_bounds(left_, top_, v, height_); }
    void set_height(int v) { set_bounds(left_, top_, width_, v); }
    virtual void set_bounds(int l, int t, int w, int h);
    Rect bounds_rect() const { return {left_, top_, left_ + width_, top_ + height_}; }

    Align align() const { return align_; }
    void set_align(Align a);
    unsigned anchors() const { return anchors_; }
    void set_anchors(unsigned a);

    bool visible() const { return visible_; }
    virtual void set_visible(bool v);
    void show() { set_visible(true); }
    void hide() { set_visible(false); }
    // Visible and every parent visible (and the form shown).
    bool is_showing() const;
    bool enabled() const { return enabled_; }
    virtual void set_enabled(bool e);

    // Caption of labels, buttons, boxes and forms; text of edits. "&" marks the mnemonic.
    virtual std::string caption() const { return caption_; }
    virtual void set_caption(const std::string &c);
    std::string text() const { return caption(); }
    void set_text(const std::string &t) { set_caption(t); }

    int font_size() const { return font_size_; }  // points; 0 = theme default
    void set_font_size(int pt);
    bool font_bold() const { return font_bold_; }
    void set_font_bold(bool b);
    // Underlined caption (drawn where the caption is a GTK label: labels, panels, link labels).
    bool font_underline() const { return font_underline_; }
    void set_font_underline(bool u);
    Color color() const { return color_; }
    virtual void set_color(Color c);
    Color font_color() const { return font_color_; }
    // clHotLight takes the theme's link colour; other theme colours mean the default colour.
    void set_font_color(Color c);
    const std::string &hint() const { return hint_; }
    void set_hint(const std::string &h);
    bool show_hint = true;
    // GDK cursor type, or -1 for the default cursor. It shows over the control only (also for
    // controls without a window of their own, such as labels and images).
    int cursor() const { return cursor_; }
    void set_cursor(int gdk_cursor_type);
    PopupMenu *popup_menu() const { return popup_; }
    void set_popup_menu(PopupMenu *m);

    void set_focus();
    bool focused() const;
    virtual bool can_focus() const;
    void repaint();

    // The form this control sits on (walks up the parents); nullptr when not on a form.
    Form *parent_form() const;

    NotifyEvent OnClick, OnDblClick, OnResize, OnEnter, OnExit;
    MouseEvent OnMouseDown, OnMouseUp;
    KeyEvent OnKeyDown, OnKeyUp;

    void set_property(const std::string &key, const nlohmann::json &value) override;
    void set_reference(const std::string &key, Component *target) override;
    bool is_reference(const std::string &key) const override;

    // Used by the container: position without touching the anchor reference.
    void place(int l, int t, int w, int h);
    // Records the distances to the parent's edges that anchors keep.
    void update_anchor_reference();

protected:
    // Sets the widget up (ref-sunk, shown unless invisible); called once by the subclass.
    void set_widget(GtkWidget *w);
    // Swaps the widget (a control whose style needs another GTK widget); the old one is
    // destroyed, position, size and the common properties carry over. Signals of the old
    // widget must have been disconnected.
    void replace_widget(GtkWidget *w);
    // The widget whose input signals (click, keys, mouse) we listen to.
    virtual GtkWidget *event_widget() const { return widget_; }
    // The widget that draws the caption text (font and font colour go there).
    virtual GtkWidget *text_widget() const { return widget_; }
    virtual void apply_size();
    void apply_font();
    virtual void apply_color();
    // Connects the common input signals of event_widget(); called once by the subclass.
    void connect_input_events();
    virtual void size_changed() {}

    int left_ = 0, top_ = 0, width_ = 75, height_ = 25;
    std::string caption_;
    bool visible_ = true, enabled_ = true;

private:
    friend class Container;
    GtkWidget *widget_ = nullptr;
    Container *parent_ = nullptr;
    Align align_ = Align::None;
    unsigned anchors_ = akLeft | akTop;
    int anchor_right_ = 0, anchor_bottom_ = 0;  // distances to the parent's right/bottom edge
    int font_size_ = 0;
    bool font_bold_ = false, font_underline_ = false;
    Color color_ = clDefault, font_color_ = clDefault;
    std::string hint_;
    int cursor_ = -1;
    PopupMenu *popup_ = nullptr;
};

// A control that holds child controls at pixel positions.
class Container : public Control {
public:
    explicit Container(Component *owner);
    ~Container() override;
    const char *class_name() const override { return "TWinControl"; }

    const std::vector<Control *> &controls() const { return children_; }
    int control_count() const { return static_cast<int>(children_.size()); }

    // The size of the area children are placed in.
    virtual int client_width() const;
    virtual int client_height() const;

    // Runs the align pass now (aligned children first: top, bottom, left, right, client;
    // then anchored ones).
    void realign();

    // The GtkFixed that children are put into.
    GtkWidget *fixed() const { return fixed_; }

protected:
    void set_fixed(GtkWidget *fixed);
    // Extra size of the frame around the client area (group boxes, page sheets).
    virtual int frame_width() const { return 0; }
    virtual int frame_height() const { return 0; }

private:
    friend class Control;
    void add_child(Control *c);
    void remove_child(Control *c);
    GtkWidget *fixed_ = nullptr;
    std::vector<Control *> children_;
    int alloc_w_ = -1, alloc_h_ = -1;
    bool aligning_ = false;
};

// Text helpers of the layer (pure, no display needed).
// "&" marks the mnemonic, "&&" is a literal "&"; GTK uses "_".
std::string mnemonic_to_gtk(const std::string &caption);
// Removes the marker: "&Abbrechen" -> "Abbrechen", "A && B" -> "A & B".
std::string strip_mnemonic(const std::string &caption);
// "\n\r", "\r\n" and a lone "\r" become one "\n".
std::string normalize_line_breaks(const std::string &text);

// The window that takes a widget's input: its own window, or for an event box without a visible
// window its input-only window; nullptr while unrealized or when it has none of its own.
GdkWindow *input_window(GtkWidget *w);

template <class Sig, class F>
void Component::on_signal(gpointer inst, const char *sig, F &&f, bool after)
{
    gulong id = detail::Connector<Sig>::connect(inst, sig, std::forward<F>(f), after);
    signals_.emplace_back(G_OBJECT(inst), id);
}

}  // namespace ui
