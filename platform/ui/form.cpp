/*
 * Implements forms: top-level GTK windows that can also be moved into a panel and back, built from
 * JSON layouts. Each form owns a window holding a vertical box; the box holds an optional menu bar
 * above a client event box with a fixed container, and that client is the form's control widget. A
 * Loader creates and places the named children, applies their properties and binds events to
 * handlers named in a Binding, then resolves references and bound fields once every component
 * exists. A registry maps form class names to factories, and check_all_layouts uses it to try
 * every layout resource. Showing, closing, modal runs and release share the flags shown_,
 * visible_, modal_, modal_result_, released_ and closing_; release frees the form later from an
 * idle callback, which first checks app().form_alive with the form's serial.
 */
#include "platform/ui/form.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/layout.h"
#include "platform/ui/props.h"
#include "platform/ui/responder.h"

namespace ui {

namespace {
// Source of each form's serial. A callback that captured a form pointer checks it together with
// this number through app().form_alive before touching the form.
unsigned long g_next_serial = 1;
}

Form::Form(Component *owner) : Container(owner), serial_(g_next_serial++)
{
    register_event("OnCreate", OnCreate);
    register_event("OnDestroy", OnDestroy);
    register_event("OnShow", OnShow);
    register_event("OnHide", OnHide);
    register_event("OnActivate", OnActivate);
    register_event("OnDeactivate", OnDeactivate);
    register_event("OnCloseQuery", OnCloseQuery);
    register_event("OnClose", OnClose);
    register_event("OnMessage", OnMessage);

    width_ = 320;
    height_ = 240;
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Takes the form's own reference to the floating toplevel; it is dropped after
    // gtk_widget_destroy in the destructor.
    g_object_ref_sink(window_);
    accel_ = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window_), accel_);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), vbox);
    gtk_widget_show(vbox);
    client_ = gtk_event_box_new();
    GtkWidget *fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(client_), fixed);
    gtk_widget_show(fixed);
    set_widget(client_);
    set_fixed(fixed);
    // The client is packed at the end with expand and fill, so a bar added by set_menu_bar with
    // pack_start sits above it and the client takes the remaining space.
    gtk_box_pack_end(GTK_BOX(vbox), client_, TRUE, TRUE, 0);
    visible_ = false;  // the window is hidden; the client inside it stays shown
    apply_window_bounds();
    apply_border();

    // A window-manager close goes through close(), which may refuse; returning TRUE keeps GTK from
    // destroying the window itself.
    on_signal<gboolean(GdkEvent *)>(window_, "delete-event", [this](GdkEvent *) -> gboolean {
        close();
        return TRUE;
    });
    on_signal<void(GtkAllocation *)>(client_, "size-allocate", [this](GtkAllocation *a) {
        // The user resized the window: follow it (fixed-size windows keep their size).
        if (embedded_ || !gtk_window_get_resizable(GTK_WINDOW(window_))) return;
        // Allocations no more than 1 pixel wide are ignored, as are those equal to the stored
        // size, so a resize the form requested itself does not fire OnResize a second time.
        if (a->width <= 1 || (a->width == width_ && a->height == height_)) return;
        width_ = a->width;
        height_ = a->height;
        realign();
        OnResize(this);
    });
    on_signal<gboolean(GdkEventFocus *)>(window_, "focus-in-event",
                                         [this](GdkEventFocus *) -> gboolean {
                                             OnActivate(this);
                                             return FALSE;
                                         });
    on_signal<gboolean(GdkEventFocus *)>(window_, "focus-out-event",
                                         [this](GdkEventFocus *) -> gboolean {
                                             OnDeactivate(this);
                                             return FALSE;
                                         });
    on_signal<gboolean(GdkEventKey *)>(window_, "key-press-event",
                                       [this](GdkEventKey *e) -> gboolean {
                                           if (!key_preview) return FALSE;
                                           unsigned key = e->keyval;
                                           ShiftState s = 0;
                                           if (e->state & GDK_SHIFT_MASK) s |= ssShift;
                                           if (e->state & GDK_CONTROL_MASK) s |= ssCtrl;
                                           if (e->state & GDK_MOD1_MASK) s |= ssAlt;
                                           OnKeyDown(this, key, s);
                                           // A handler that sets key to 0 consumes the key: TRUE
                                           // stops GTK from passing the event on to the focused
                                           // widget.
                                           return key == 0 ? TRUE : FALSE;
                                       });
    // Matched by remove_form in the destructor; this registration is what form_alive checks.
    app().add_form(this);
}

Form::~Form()
{
    // Fires OnDestroy unless free_component or a failed load has already marked it as fired.
    before_destruction();
    mark_destroying();
    app().remove_form(this);
    if (embedded_) {
        // Leave the panel; the client widget is destroyed with the control.
        Control::set_parent(nullptr);
    }
    // Destroys the window together with the client if the client is still inside it; the unref
    // then drops the reference taken in the constructor.
    gtk_widget_destroy(window_);
    g_object_unref(window_);
    g_object_unref(accel_);
}

void Form::before_destruction()
{
    // Guarantees OnDestroy fires at most once per form.
    if (destroy_fired_) return;
    destroy_fired_ = true;
    OnDestroy(this);
}

// Fires OnDestroy while the most-derived object is still intact, before delete runs the
// destructors. A null pointer does nothing.
void free_component(Component *c)
{
    if (!c) return;
    c->before_destruction();
    delete c;
}

// ---------------------------------------------------------------------------------------------
// Form classes

namespace {
std::map<std::string, FormFactory> &form_classes()
{
    // A function-local static is built on first use, so registrations made during static
    // initialisation in other files work whatever the initialisation order.
    static std::map<std::string, FormFactory> m;
    return m;
}
}  // namespace

void register_form_class(const std::string &cls, FormFactory f)
{
    // Registering a class name again replaces the earlier factory.
    form_classes()[cls] = std::move(f);
}

Form *create_form_of_class(const std::string &cls, Component *owner)
{
    auto it = form_classes().find(cls);
    return it == form_classes().end() ? nullptr : it->second(owner);
}

// Tries every layout resource and collects the failures as messages instead of throwing. A class
// with a registered factory is built by that factory. Otherwise a plain Form loads the layout with
// a lenient Binding, so handlers that are not bound are skipped, while structural and property
// errors still count.
std::vector<std::string> check_all_layouts()
{
    std::vector<std::string> errors;
    for (const std::string &res : layout_resources()) {
        try {
            nlohmann::json j = nlohmann::json::parse(read_layout(res));
            std::string cls = j.value("class", std::string());
            Form *f = create_form_of_class(cls, nullptr);
            if (!f) {
                f = new Form(nullptr);
                Binding b;
                b.lenient = true;
                try {
                    f->load(res, b);
                } catch (...) {
                    // Frees the half-built form before the error goes on to the outer catch, which
                    // records it.
                    free_component(f);
                    throw;
                }
            }
            free_component(f);
        } catch (const std::exception &e) {
            std::string what = e.what();
            // rfind at position 0 is a prefix test. Messages from load already begin with the
            // resource name and are kept as they are; any other message gets "res: " put in front.
            errors.push_back(what.rfind(res, 0) == 0 ? what : res + ": " + what);
        }
    }
    return errors;
}

// ---------------------------------------------------------------------------------------------
// Loading

void Form::load(const std::string &resource, const Binding &b)
{
    // Parse errors and layout errors come back as LayoutError prefixed with the resource name; any
    // other exception passes through unchanged.
    std::string text = read_layout(resource);
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception &e) {
        throw LayoutError(resource + ": " + e.what());
    }
    try {
        build_from(j, b);
    } catch (const LayoutError &e) {
        // As in created, the failed form must not run OnDestroy when the exception destroys it.
        destroy_fired_ = true;
        throw LayoutError(resource + ": " + e.what());
    } catch (...) {
        destroy_fired_ = true;
        throw;
    }
    created();
}

// Same steps as load, but with text already in hand, so messages carry no resource prefix.
void Form::load_json_text(const std::string &json, const Binding &b)
{
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception &e) {
        throw LayoutError(e.what());
    }
    try {
        build_from(j, b);
    } catch (...) {
        destroy_fired_ = true;
        throw;
    }
    created();
}

void Form::created()
{
    // A form whose creation fails is being destroyed by the exception: its class's members are
    // gone before ~Form runs, so OnDestroy (bound to them) must not fire.
    try {
        // after_load runs before OnCreate, so OnCreate handlers see the form after that step.
        after_load();
        OnCreate(this);
    } catch (...) {
        destroy_fired_ = true;
        throw;
    }
}

namespace {

// State for one layout pass. names holds every name seen, the form's own included, to reject
// duplicates. refs is filled during the pass and resolved only afterwards, because a reference may
// name a component that is declared later.
struct Loader {
    Form *form;
    const Binding &binding;
    std::set<std::string> names;
    struct Ref {
        Component *c;
        std::string key, target;
    };
    std::vector<Ref> refs;

    // The JSON value is a handler name looked up in the binding. With lenient set, a missing
    // handler is skipped silently, but an unknown event or a handler with the wrong signature
    // always throws.
    void bind_event(Component *c, const std::string &key, const nlohmann::json &v)
    {
        EventBase *ev = c->find_event(key);
        if (!ev) throw LayoutError(c->name() + ": " + c->class_name() + " has no event " + key);
        std::string h = props::to_string(key, v);
        auto it = binding.handlers().find(h);
        if (it == binding.handlers().end() && binding.lenient) return;
        if (it == binding.handlers().end())
            throw LayoutError(c->name() + "." + key + ": handler \"" + h + "\" is not bound");
        if (!ev->assign_any(it->second))
            throw LayoutError(c->name() + "." + key + ": handler \"" + h +
                              "\" has the wrong signature");
    }

    void apply(Component *c, const nlohmann::json &obj)
    {
        for (auto &[key, v] : obj.items()) {
            // Structural keys are read by children and build_from, not by the component.
            if (key == "type" || key == "name" || key == "class" || key == "children") continue;
            // Keys like "OnClick" ("On" followed by an upper-case letter) are events; "Only" or
            // "On" fall through to reference and property handling.
            if (key.size() > 2 && key[0] == 'O' && key[1] == 'n' && std::isupper(key[2]))
                bind_event(c, key, v);
            else if (c->is_reference(key)) refs.push_back({c, key, props::to_string(key, v)});
            else c->set_property(key, v);
        }
    }

    // Builds the children depth-first. Every child is created with the form as its owner, whatever
    // its visual parent, which lets build_from find nested names through find_component on the
    // form.
    void children(Component *parent, const nlohmann::json &obj)
    {
        auto it = obj.find("children");
        if (it == obj.end()) return;
        if (!it->is_array()) throw LayoutError(parent->name() + ": children must be a list");
        for (auto &child : *it) {
            if (!child.is_object()) throw LayoutError(parent->name() + ": child must be an object");
            std::string type = props::to_string("type", child.value("type", nlohmann::json()));
            std::string name = props::to_string("name", child.value("name", nlohmann::json()));
            if (name.empty()) throw LayoutError("a " + type + " without a name");
            // Names must be unique across the whole form, not only among siblings.
            if (!names.insert(name).second) throw LayoutError("duplicate name " + name);
            Component *c = create_component(type, form);
            c->set_name(name);
            auto *ctl = dynamic_cast<Control *>(c);
            auto *cont = dynamic_cast<Container *>(parent);
            // A control inside a container becomes its visual child. Anything else is offered to
            // the parent's add_layout_child; a refusal is an error only when the child is a
            // control or the parent is not a container. So a timer inside a panel is accepted even
            // if refused, but a button under a timer fails.
            if (ctl && cont) {
                ctl->set_parent(cont);
            } else if (!parent->add_layout_child(c) && (ctl || !cont)) {
                // Non-visual components (timers, dialogs, action lists) may sit anywhere.
                throw LayoutError(name + ": a " + type + " cannot be placed in " + parent->name());
            }
            // Properties are applied after the component is placed, and its own children are built
            // after its properties.
            apply(c, child);
            children(c, child);
        }
    }
};

}  // namespace

void Form::build_from(const nlohmann::json &j, const Binding &b)
{
    if (!j.is_object()) throw LayoutError("a layout must be a JSON object");
    // While loading_ is set, set_bounds stores sizes without realigning or firing OnResize.
    loading_ = true;
    Loader ld{this, b, {}, {}};
    class_name_ = props::to_string("class", j.value("class", nlohmann::json()));
    set_name(props::to_string("name", j.value("name", nlohmann::json())));
    ld.names.insert(name());
    ld.apply(this, j);
    ld.children(this, j);
    for (auto &r : ld.refs) {
        Component *t = find_component(r.target);
        // The form itself can be a reference target; this check lets a reference that names the
        // form resolve to the form.
        if (!t && r.target == name()) t = this;
        if (!t) throw LayoutError(r.c->name() + "." + r.key + ": no component " + r.target);
        r.c->set_reference(r.key, t);
    }
    // Every bound field must exist in the layout with a matching type; lenient mode does not relax
    // this.
    for (auto &[fname, field] : b.fields()) {
        Component *c = find_component(fname);
        if (!c) throw LayoutError("bound component \"" + fname + "\" is not in the layout");
        if (!field.set(c))
            throw LayoutError("component \"" + fname + "\" is a " + c->class_name() +
                              ", the code expects another type");
    }
    loading_ = false;
    // Anchor references are refreshed only after loading ends and every bound is set, then a
    // single realign lays out the whole form.
    for (Component *c : components())
        if (auto *ctl = dynamic_cast<Control *>(c)) ctl->update_anchor_reference();
    realign();
}

void Form::set_property(const std::string &key, const nlohmann::json &v)
{
    using namespace props;
    // to_enum yields the index in the listed order, so "bsDialog" becomes 3 and is cast to
    // BorderStyle.
    if (key == "BorderStyle")
        set_border_style(static_cast<BorderStyle>(to_enum(
            key, v,
            {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"})));
    else if (key == "BorderIcons") {
        if (!v.is_array()) throw LayoutError("BorderIcons: list expected");
        unsigned icons = 0;
        for (auto &e : v)
            icons |= 1u << to_enum(key, e, {"biSystemMenu", "biMinimize", "biMaximize"});
        set_border_icons(icons);
    } else if (key == "Position")
        set_position(static_cast<Position>(to_enum(
            key, v, {"poDesigned", "poScreenCenter", "poMainFormCenter", "poOwnerFormCenter"})));
    else if (key == "FormStyle")
        set_form_style(static_cast<FormStyle>(to_enum(key, v, {"fsNormal", "fsStayOnTop"})));
    else if (key == "ClientWidth") set_width(to_int(key, v));
    else if (key == "ClientHeight") set_height(to_int(key, v));
    else if (key == "KeyPreview") key_preview = to_bool(key, v);
    else if (key == "Scaled") scaled = to_bool(key, v);
    else Container::set_property(key, v);
}

// ---------------------------------------------------------------------------------------------
// Window

void Form::set_caption(const std::string &c)
{
    caption_ = c;
    gtk_window_set_title(GTK_WINDOW(window_), c.c_str());
}

void Form::apply_window_bounds()
{
    GtkWindow *w = GTK_WINDOW(window_);
    // Sizes are clamped to at least 1, so a form sized 0 x 0 asks for a 1 x 1 window.
    gtk_window_set_default_size(w, std::max(width_, 1), std::max(height_, 1));
    // A resizable window clears the client's size request so the user can shrink it below the
    // stored size; a fixed one pins the client to exactly width_ x height_.
    if (gtk_window_get_resizable(w)) {
        gtk_widget_set_size_request(client_, -1, -1);
        gtk_window_resize(w, std::max(width_, 1), std::max(height_, 1));
    } else {
        gtk_widget_set_size_request(client_, width_, height_);
    }
    // Only a designed position is applied here; centred positions are computed by set_visible when
    // the form is shown.
    if (position_ == Position::Designed) gtk_window_move(w, left_, top_);
}

void Form::set_bounds(int l, int t, int w, int h)
{
    if (embedded_) {
        Control::set_bounds(l, t, w, h);
        return;
    }
    // Compared before the fields are overwritten: only a real size change outside loading realigns
    // and fires OnResize; a move alone does not.
    bool sized = w != width_ || h != height_;
    left_ = l;
    top_ = t;
    width_ = std::max(w, 0);
    height_ = std::max(h, 0);
    apply_window_bounds();
    if (sized && !loading_) {
        realign();
        OnResize(this);
    }
}

void Form::apply_border()
{
    GtkWindow *w = GTK_WINDOW(window_);
    bool sizeable = border_style_ == BorderStyle::Sizeable ||
                    border_style_ == BorderStyle::SizeToolWin;
    gtk_window_set_decorated(w, border_style_ != BorderStyle::None);
    gtk_window_set_resizable(w, sizeable);
    gtk_window_set_type_hint(
        w, border_style_ == BorderStyle::Dialog ? GDK_WINDOW_TYPE_HINT_DIALOG
           : border_style_ == BorderStyle::ToolWindow || border_style_ == BorderStyle::SizeToolWin
               ? GDK_WINDOW_TYPE_HINT_UTILITY
               : GDK_WINDOW_TYPE_HINT_NORMAL);
    // The close button is offered only when biSystemMenu is among the border icons.
    gtk_window_set_deletable(w, (border_icons_ & biSystemMenu) != 0);
    apply_window_bounds();
}

void Form::set_border_style(BorderStyle b)
{
    border_style_ = b;
    apply_border();
}

void Form::set_border_icons(unsigned icons)
{
    border_icons_ = icons;
    apply_border();
}

void Form::set_form_style(FormStyle s)
{
    form_style_ = s;
    gtk_window_set_keep_above(GTK_WINDOW(window_), s == FormStyle::StayOnTop);
}

void Form::set_menu_bar(GtkWidget *bar)
{
    GtkWidget *vbox = gtk_bin_get_child(GTK_BIN(window_));
    gtk_box_pack_start(GTK_BOX(vbox), bar, FALSE, FALSE, 0);
}

void Form::set_enabled(bool e)
{
    Control::set_enabled(e);
    gtk_widget_set_sensitive(client_, e);
}

void Form::set_parent(Container *p)
{
    // Three cases: entering a panel from the window, leaving a panel back into the window, or
    // moving between panels, which plain Control handling covers.
    if (p == parent()) return;
    if (p && !embedded_) {
        // Becomes a borderless child of the panel: the client moves out of the window.
        if (shown_) {
            gtk_widget_hide(window_);
            shown_ = false;
        }
        // The extra reference keeps the client alive while it is out of the vbox; removing it from
        // its only container would otherwise destroy it.
        g_object_ref(client_);
        gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(client_)), client_);
        embedded_ = true;
        gtk_widget_set_size_request(client_, width_, height_);
        if (visible_) gtk_widget_show(client_);
        Control::set_parent(p);
        g_object_unref(client_);
    } else if (!p && embedded_) {
        Control::set_parent(nullptr);
        embedded_ = false;
        // Back in the window the client is shown, but the form counts as hidden until it is shown
        // again.
        gtk_box_pack_end(GTK_BOX(gtk_bin_get_child(GTK_BIN(window_))), client_, TRUE, TRUE, 0);
        gtk_widget_show(client_);
        visible_ = false;
        apply_window_bounds();
    } else {
        Control::set_parent(p);
    }
}

void Form::set_visible(bool v)
{
    // When embedded, OnShow and OnHide fire only on an actual change of visibility.
    if (embedded_) {
        bool was = visible_;
        Control::set_visible(v);
        if (v && !was) OnShow(this);
        if (!v && was) OnHide(this);
        return;
    }
    // shown_ tracks the window itself, so showing an already shown form does nothing.
    if (v == shown_) return;
    GtkWindow *w = GTK_WINDOW(window_);
    if (v) {
        Form *mf = app().main_form();
        if (form_style_ == FormStyle::StayOnTop && mf && mf != this && mf->window())
            gtk_window_set_transient_for(w, mf->window());
        if (position_ == Position::ScreenCenter) {
            center_on_screen();
        } else if (position_ == Position::MainFormCenter ||
                   position_ == Position::OwnerFormCenter) {
            Form *ref = mf;
            if (position_ == Position::OwnerFormCenter)
                if (auto *of = dynamic_cast<Form *>(owner())) ref = of;
            if (ref && ref != this && ref->showing() && ref->window()) {
                int x = 0, y = 0, rw = 0, rh = 0;
                gtk_window_get_position(ref->window(), &x, &y);
                gtk_window_get_size(ref->window(), &rw, &rh);
                // Centres on the reference window: a reference at x 100 with width 800 and a form
                // 400 wide gives left_ = 100 + 200 = 300.
                left_ = x + (rw - width_) / 2;
                top_ = y + (rh - height_) / 2;
                gtk_window_move(w, left_, top_);
            } else {
                center_on_screen();
            }
        }
        visible_ = true;
        shown_ = true;
        gtk_widget_show(window_);
        OnShow(this);
    } else {
        visible_ = false;
        shown_ = false;
        gtk_widget_hide(window_);
        OnHide(this);
    }
}

// Places the window in the middle of its screen. The toolkit's centring policy is not used: a
// position requested while the layout was read (the designed left and top) would win over it.
void Form::center_on_screen()
{
    GdkScreen *screen = gtk_window_get_screen(GTK_WINDOW(window_));
    // A form larger than the screen is put at 0: screen width 1920 and form width 2000 give -40,
    // clamped to 0.
    left_ = std::max(0, (gdk_screen_get_width(screen) - width_) / 2);
    top_ = std::max(0, (gdk_screen_get_height(screen) - height_) / 2);
    gtk_window_move(GTK_WINDOW(window_), left_, top_);
}

void Form::show()
{
    set_visible(true);
    bring_to_front();
}

void Form::bring_to_front()
{
    // Raising applies only to a shown top-level window, not to an embedded form.
    if (!embedded_ && shown_) gtk_window_present(GTK_WINDOW(window_));
}

void Form::set_active_control(Control *c)
{
    active_control_ = c;
    if (c && c->can_focus()) c->set_focus();
}

bool Form::close_query()
{
    bool can = true;
    // Handlers may clear can to refuse; with no handler the form may close.
    OnCloseQuery(this, can);
    return can;
}

bool Form::close()
{
    // closing_ blocks re-entry, for example a handler calling close again; the Reset guard clears
    // it on every return path.
    if (closing_) return false;
    closing_ = true;
    struct Reset {
        bool &b;
        ~Reset() { b = false; }
    } reset{closing_};
    if (!close_query()) return false;
    CloseAction a = CloseAction::Hide;
    // Closing a modal form without a result ends it with mrCancel.
    if (modal_ && modal_result_ == mrNone) modal_result_ = mrCancel;
    OnClose(this, a);
    switch (a) {
    case CloseAction::None:
        // Putting back mrNone keeps show_modal's loop running.
        if (modal_) modal_result_ = mrNone;
        return false;
    case CloseAction::Free: release(); break;
    case CloseAction::Hide:
    case CloseAction::Minimize: set_visible(false); break;
    }
    // Closing the main form ends the program, whatever close action was chosen.
    if (app().main_form() == this) app().terminate();
    return true;
}

void Form::set_modal_result(int r)
{
    modal_result_ = r;
    // Wakes the blocking iteration in show_modal so its loop re-checks the result.
    if (modal_ && r != mrNone) g_main_context_wakeup(nullptr);
}

// Runs a nested main loop until a result is set, the form is hidden or released, or the program
// terminates. A result set by a button still passes through close_query and OnClose, and a refusal
// from either clears the result and resumes the loop. The return value is the modal result,
// mrCancel when no button decided it.
int Form::show_modal()
{
    Responder &resp = Responder::instance();
    modal_result_ = mrNone;
    modal_ = true;
    GtkWindow *w = GTK_WINDOW(window_);
    Form *parent = app().dialog_parent();
    if (parent && parent != this && parent->window())
        gtk_window_set_transient_for(w, parent->window());
    gtk_window_set_modal(w, TRUE);
    app().push_modal(this);
    show();
    // While enabled, the test responder is told the form is up so it can answer it.
    if (resp.enabled()) resp.modal_shown(*this);
    // Copied locally because a handler may free the form during the loop; form_alive with this
    // serial detects that before any member is read again.
    unsigned long serial = serial_;
    while (true) {
        while (modal_result_ == mrNone && shown_ && !released_ && !app().terminated())
            g_main_context_iteration(nullptr, TRUE);
        if (!app().form_alive(this, serial)) return mrCancel;
        if (modal_result_ == mrNone) {
            modal_result_ = mrCancel;  // hidden, released or the program ends
            break;
        }
        if (!shown_ || released_) break;
        // A button set the result: close query and close action, as closing would.
        if (!close_query()) {
            modal_result_ = mrNone;
            continue;
        }
        CloseAction a = CloseAction::Hide;
        OnClose(this, a);
        if (a == CloseAction::None) {
            modal_result_ = mrNone;
            continue;
        }
        if (a == CloseAction::Free) released_ = true;
        break;
    }
    app().pop_modal(this);
    gtk_window_set_modal(w, FALSE);
    modal_ = false;
    if (shown_) set_visible(false);
    int r = modal_result_;
    // A release requested during the run is carried out only now, after modal_ is cleared, so
    // release takes its non-modal path and frees the form.
    if (released_) {
        released_ = false;
        release();
    }
    return r;
}

void Form::release()
{
    // Inside a modal run, release only ends the loop; show_modal calls release again once the loop
    // is over.
    if (modal_) {
        // Ends the modal loop first; show_modal frees the form afterwards.
        released_ = true;
        if (modal_result_ == mrNone) modal_result_ = mrCancel;
        g_main_context_wakeup(nullptr);
        return;
    }
    if (released_) return;
    released_ = true;
    if (embedded_) {
        Control::set_visible(false);
        Control::set_parent(nullptr);
    } else if (shown_) {
        shown_ = false;
        visible_ = false;
        gtk_widget_hide(window_);
    }
    // The form leaves its owner before the deferred free, and it is hidden or removed from its
    // panel at once.
    change_owner(nullptr);
    unsigned long serial = serial_;
    // The form is deleted from an idle callback after the current handler returns; the serial
    // check skips deletion if the form was already freed by then.
    add_idle([this, serial] {
        if (app().form_alive(this, serial)) free_component(this);
        return false;
    });
}

}  // namespace ui
