// Forms: top-level windows made from a layout resource, or embedded borderless into a panel of
// another form (set_parent). See platform/README.md for the layout format and binding.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/ui/component.h"

namespace ui {

enum class BorderStyle { None, Single, Sizeable, Dialog, ToolWindow, SizeToolWin };
enum class Position { Designed, ScreenCenter, MainFormCenter, OwnerFormCenter };
enum class FormStyle { Normal, StayOnTop };
enum BorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };

// What a form class gives its layout: member pointers to components and handler functions,
// each by its name in the layout.
class Binding {
public:
    // ptr is set to the component of that name; the component must be a T (or derived).
    template <class T> Binding &field(const std::string &name, T *&ptr)
    {
        fields_[name] = Field{[&ptr](Component *c) {
                                  ptr = dynamic_cast<T *>(c);
                                  return ptr != nullptr;
                              },
                              typeid(T).name()};
        return *this;
    }
    // A handler of the exact signature of the event it is bound to.
    template <class Sig> Binding &handler(const std::string &name, std::function<Sig> fn)
    {
        handlers_[name] = std::any(std::move(fn));
        return *this;
    }
    // A member function as handler: on("BitBtnOkClick", this, &TMyForm::BitBtnOkClick).
    template <class C, class... A>
    Binding &on(const std::string &name, C *self, void (C::*fn)(A...))
    {
        return handler<void(A...)>(
            name, std::function<void(A...)>([self, fn](A... a) { (self->*fn)(a...); }));
    }

    struct Field {
        std::function<bool(Component *)> set;
        const char *type;
    };
    const std::map<std::string, Field> &fields() const { return fields_; }
    const std::map<std::string, std::any> &handlers() const { return handlers_; }
    // A lenient binding leaves handler names it does not know unbound (layout checks only).
    bool lenient = false;

private:
    std::map<std::string, Field> fields_;
    std::map<std::string, std::any> handlers_;
};

class Form : public Container {
public:
    explicit Form(Component *owner);
    ~Form() override;
    const char *class_name() const override { return class_name_.c_str(); }

    // Loads the layout (resource path "/vx/forms/<file>.json" or a file path starting with
    // "/" that is not a resource), creates the components, binds fields and handlers, runs
    // after_load() and then OnCreate. Throws LayoutError on any mismatch.
    void load(const std::string &resource, const Binding &b);
    // Same from a JSON text (tests, generated layouts).
    void load_json_text(const std::string &json, const Binding &b);
    bool loading() const { return loading_; }

    // Top-level window (nullptr while embedded).
    GtkWindow *window() const { return embedded_ ? nullptr : GTK_WINDOW(window_); }
    // The native handle: the top-level window, or the client widget while embedded.
    GtkWidget *handle() const { return embedded_ ? widget() : window_; }

    void set_caption(const std::string &c) override;
    void set_bounds(int l, int t, int w, int h) override;
    void set_parent(Container *p) override;
    void set_visible(bool v) override;
    void set_enabled(bool e) override;
    bool showing() const { return shown_; }

    BorderStyle border_style() const { return border_style_; }
    void set_border_style(BorderStyle b);
    unsigned border_icons() const { return border_icons_; }
    void set_border_icons(unsigned icons);
    Position position() const { return position_; }
    void set_position(Position p) { position_ = p; }
    FormStyle form_style() const { return form_style_; }
    void set_form_style(FormStyle s);
    bool scaled = false;
    bool key_preview = false;
    int client_width() const override { return width_; }
    int client_height() const override { return height_; }
    void set_client_size(int w, int h) { set_bounds(left_, top_, w, h); }

    void show();
    void hide() { set_visible(false); }
    // Shows the form modally and returns its modal result (mrCancel when closed otherwise).
    int show_modal();
    int modal_result() const { return modal_result_; }
    // Setting a non-zero result ends a modal loop (through the close query).
    void set_modal_result(int r);
    bool is_modal() const { return modal_; }
    // Close query, then OnClose with the close action (hide; free for embedded pages that
    // choose it). Returns false when the close was refused.
    bool close();
    bool close_query();
    // Frees the form from the idle loop; an embedded form leaves its panel at once, so a page
    // can close itself inside its own handler.
    void release();

    Control *active_control() const { return active_control_; }
    void set_active_control(Control *c);
    void bring_to_front();

    NotifyEvent OnCreate, OnDestroy, OnShow, OnHide, OnActivate, OnDeactivate;
    CloseQueryEvent OnCloseQuery;
    CloseEvent OnClose;
    // Posted messages (Application::post_message).
    Event<void(Component *, int, std::intptr_t, std::intptr_t)> OnMessage;

    void set_property(const std::string &key, const nlohmann::json &value) override;
    void before_destruction() override;

    // Accelerators (actions and menu shortcuts) of this form.
    GtkAccelGroup *accel_group() const { return accel_; }
    unsigned long serial() const { return serial_; }
    void set_class_name(const std::string &n) { class_name_ = n; }
    // Puts a menu bar above the client area (main menus call this).
    void set_menu_bar(GtkWidget *bar);

protected:
    // Runs after the components are created and bound, before OnCreate.
    virtual void after_load() {}

private:
    void build_from(const nlohmann::json &layout, const Binding &b);
    // after_load() and OnCreate; a failure there leaves OnDestroy unfired.
    void created();
    void apply_window_bounds();
    void apply_border();
    void center_on_screen();
    void end_modal_if_needed();
    GtkWidget *window_ = nullptr;  // the top-level window (kept while embedded)
    GtkWidget *client_ = nullptr;  // event box around the fixed: our widget()
    GtkAccelGroup *accel_ = nullptr;
    std::string class_name_ = "TForm";
    BorderStyle border_style_ = BorderStyle::Sizeable;
    unsigned border_icons_ = biSystemMenu | biMinimize | biMaximize;
    Position position_ = Position::Designed;
    FormStyle form_style_ = FormStyle::Normal;
    bool embedded_ = false;
    bool shown_ = false;
    bool loading_ = false;
    bool modal_ = false;
    bool released_ = false;
    bool closing_ = false;
    bool destroy_fired_ = false;
    int modal_result_ = mrNone;
    Control *active_control_ = nullptr;
    unsigned long serial_;
};

// Frees a component now (fires a form's OnDestroy first).
void free_component(Component *c);

// Form classes by their layout class name, so that every layout can be checked with the class
// that binds it. VX_REGISTER_FORM(TMyForm) in the form's .cpp registers it.
using FormFactory = std::function<Form *(Component *owner)>;
void register_form_class(const std::string &cls, FormFactory f);
// Creates a form of a registered class; nullptr when the class is not registered.
Form *create_form_of_class(const std::string &cls, Component *owner);

// Loads every layout resource in the program: with its registered form class when there is
// one, else leniently (types, properties and references checked, handlers not). Returns one
// error text per layout that fails (empty when all load).
std::vector<std::string> check_all_layouts();

}  // namespace ui

#define VX_REGISTER_FORM(T)                                                                      \
    [[maybe_unused]] static const bool vx_form_registered_##T =                                  \
        (::ui::register_form_class(#T,                                                           \
                                   [](::ui::Component *o) -> ::ui::Form * { return new T(o); }), \
         true)

namespace ui {

}  // namespace ui
