// Main menu, popup menus with (check) items, and actions with shortcuts.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/component.h"

namespace ui {

class Form;
class Action;
class MenuBase;

// Parses "Ctrl+M", "Shift+F3", "F1", "Escape", "Del", "Alt+X" into a GDK key and modifiers.
bool parse_shortcut(const std::string &text, guint &key, GdkModifierType &mods);

class MenuItem : public Component {
public:
    explicit MenuItem(Component *owner);
    ~MenuItem() override;
    const char *class_name() const override { return "TMenuItem"; }
    void set_property(const std::string &key, const nlohmann::json &value) override;
    bool is_reference(const std::string &key) const override;
    void set_reference(const std::string &key, Component *target) override;
    bool add_layout_child(Component *c) override;

    const std::string &caption() const { return caption_; }
    void set_caption(const std::string &c);  // "-" makes a separator
    bool checked() const { return checked_; }
    void set_checked(bool c);  // does not fire OnClick
    bool auto_check = false;
    bool radio_item = false;
    int group_index = 0;
    bool enabled() const { return enabled_; }
    void set_enabled(bool e);
    bool visible() const { return visible_; }
    void set_visible(bool v);
    void set_shortcut(const std::string &s);
    Action *action() const { return action_; }
    void set_action(Action *a);

    // Sub-items.
    void add(MenuItem *item);
    void remove(MenuItem *item);
    const std::vector<MenuItem *> &items() const { return items_; }
    MenuItem *parent_item() const { return parent_; }

    // Activates the item as the user would (emits "activate").
    void click();
    GtkWidget *widget() const { return widget_; }
    NotifyEvent OnClick;

private:
    friend class MenuBase;
    MenuBase *menu_ = nullptr;  // the menu holding this item at its top level
    void rebuild(bool check);
    void attach_to(GtkWidget *shell, int index);
    void activated();
    GtkWidget *widget_ = nullptr;
    GtkWidget *submenu_ = nullptr;
    GtkWidget *shell_ = nullptr;  // the menu (shell) the item sits in
    MenuItem *parent_ = nullptr;
    std::vector<MenuItem *> items_;
    std::string caption_;
    std::string shortcut_;
    bool checked_ = false, enabled_ = true, visible_ = true, is_check_ = false;
    int code_ = 0;
    Action *action_ = nullptr;
    GtkAccelGroup *accel_ = nullptr;
    GClosure *accel_closure_ = nullptr;
};

// A menu's top items (shared by main and popup menus).
class MenuBase : public Component {
public:
    explicit MenuBase(Component *owner, GtkWidget *shell);
    ~MenuBase() override;
    bool add_layout_child(Component *c) override;
    void add(MenuItem *item);
    void remove(MenuItem *item);
    const std::vector<MenuItem *> &items() const { return items_; }
    MenuItem *find_item(const std::string &name) const;  // any depth
    GtkWidget *shell() const { return shell_; }

private:
    GtkWidget *shell_;
    std::vector<MenuItem *> items_;
};

class MainMenu : public MenuBase {
public:
    explicit MainMenu(Component *owner);
    const char *class_name() const override { return "TMainMenu"; }
};

class PopupMenu : public MenuBase {
public:
    explicit PopupMenu(Component *owner);
    const char *class_name() const override { return "TPopupMenu"; }
    // Shows the menu at the mouse (button/time of the event that opened it; 0 from code).
    void popup(Control *for_control, guint button = 0, guint32 time = 0);
    Control *popup_component() const { return popup_component_; }
    NotifyEvent OnPopup;

private:
    Control *popup_component_ = nullptr;
};

class Action : public Component {
public:
    explicit Action(Component *owner);
    ~Action() override;
    const char *class_name() const override { return "TAction"; }
    void set_property(const std::string &key, const nlohmann::json &value) override;
    std::string caption;
    bool enabled = true;
    bool checked = false;
    bool visible = true;
    // Binds the shortcut to the form's accelerators (the action's owner form).
    void set_shortcut(const std::string &s);
    const std::string &shortcut() const { return shortcut_; }
    // Runs OnExecute when enabled; true when it ran.
    bool execute();
    NotifyEvent OnExecute;

private:
    std::string shortcut_;
    GtkAccelGroup *accel_ = nullptr;
    GClosure *closure_ = nullptr;
};

class ActionList : public Component {
public:
    explicit ActionList(Component *owner) : Component(owner) {}
    const char *class_name() const override { return "TActionList"; }
    bool add_layout_child(Component *c) override;
    const std::vector<Action *> &actions() const { return actions_; }

private:
    std::vector<Action *> actions_;
};

// Connects a shortcut on the accelerator group of the form that owns owner (walking up the
// owners); returns the closure to disconnect, or nullptr when no form owns it.
GClosure *connect_shortcut(Component *owner, const std::string &shortcut, std::function<void()> fn,
                           GtkAccelGroup **group);
void disconnect_shortcut(GtkAccelGroup *&group, GClosure *&closure);

}  // namespace ui
