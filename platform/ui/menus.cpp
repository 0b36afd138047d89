/*
 * Builds GTK menu widgets for menu items, main and popup menus, and binds text shortcuts to the
 * accelerator group of the owning form. Each MenuItem owns a ref-sunk GTK menu item that rebuild
 * replaces when the item changes kind (plain, check, separator), keeping its place in the shell
 * and its submenu. Items link to their parent item or their top-level MenuBase, and each
 * destructor clears these links. code_ counts changes made from code so the activate handler
 * ignores them; a user activation runs through activated to OnClick or the linked Action.
 */
#include "platform/ui/menus.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "platform/ui/form.h"
#include "platform/ui/props.h"

namespace ui {

bool parse_shortcut(const std::string &text, guint &key, GdkModifierType &mods)
{
    key = 0;
    mods = GdkModifierType(0);
    std::string rest = text;
    while (true) {
        size_t plus = rest.find('+');
        // Each segment before a '+' must be a modifier; a trailing '+' stops the loop, so "Ctrl++"
        // ends with rest "+" and binds the '+' key with Ctrl.
        if (plus == std::string::npos || plus + 1 >= rest.size()) break;
        std::string m = rest.substr(0, plus);
        std::transform(m.begin(), m.end(), m.begin(), ::tolower);
        // German modifier names are accepted alongside the English ones; any other segment rejects
        // the whole text.
        if (m == "ctrl" || m == "strg") mods = GdkModifierType(mods | GDK_CONTROL_MASK);
        else if (m == "shift" || m == "umschalt") mods = GdkModifierType(mods | GDK_SHIFT_MASK);
        else if (m == "alt") mods = GdkModifierType(mods | GDK_MOD1_MASK);
        else return false;
        rest = rest.substr(plus + 1);
    }
    static const std::pair<const char *, guint> named[] = {
        {"esc", GDK_KEY_Escape},     {"escape", GDK_KEY_Escape},
        {"enter", GDK_KEY_Return},   {"return", GDK_KEY_Return},
        {"del", GDK_KEY_Delete},     {"delete", GDK_KEY_Delete},
        {"entf", GDK_KEY_Delete},    {"ins", GDK_KEY_Insert},
        {"insert", GDK_KEY_Insert},  {"space", GDK_KEY_space},
        {"tab", GDK_KEY_Tab},        {"up", GDK_KEY_Up},
        {"down", GDK_KEY_Down},      {"left", GDK_KEY_Left},
        {"right", GDK_KEY_Right},    {"pgup", GDK_KEY_Page_Up},
        {"pgdn", GDK_KEY_Page_Down}, {"home", GDK_KEY_Home},
        {"end", GDK_KEY_End},        {"backspace", GDK_KEY_BackSpace}};
    std::string low = rest;
    std::transform(low.begin(), low.end(), low.begin(), ::tolower);
    // Named keys match the part after the last modifier, ignoring case.
    for (auto &[n, k] : named)
        if (low == n) key = k;
    // "F5": atoi gives 5, so the key is GDK_KEY_F1 + 4; numbers outside 1..24 leave key 0.
    if (!key && low.size() >= 2 && low[0] == 'f' &&
        std::isdigit(static_cast<unsigned char>(low[1]))) {
        int n = std::atoi(low.c_str() + 1);
        if (n >= 1 && n <= 24) key = GDK_KEY_F1 + static_cast<guint>(n - 1);
    }
    // A single character maps through its code after lowercasing, so "Ctrl+M" binds lowercase m.
    if (!key && low.size() == 1) key = gdk_unicode_to_keyval(static_cast<unsigned char>(low[0]));
    return key != 0;
}

GClosure *connect_shortcut(Component *owner, const std::string &shortcut, std::function<void()> fn,
                           GtkAccelGroup **group)
{
    guint key;
    GdkModifierType mods;
    if (!parse_shortcut(shortcut, key, mods))
        throw LayoutError("unknown shortcut \"" + shortcut + "\"");
    Form *form = nullptr;
    // Walks up the owners to the first Form; without one the shortcut is not bound and nullptr is
    // returned, while a bad shortcut has already thrown.
    for (Component *c = owner; c && !form; c = c->owner()) form = dynamic_cast<Form *>(c);
    if (!form) return nullptr;
    using Thunk = detail::SignalThunk<gboolean, GObject *, guint, GdkModifierType>;
    // The callback is heap-held and given to the closure with Thunk::destroy as its destroy
    // notifier; returning TRUE marks the key as handled.
    auto *f = new Thunk::Fn([fn = std::move(fn)](GObject *, guint, GdkModifierType) {
        fn();
        return TRUE;
    });
    GClosure *cl = g_cclosure_new(reinterpret_cast<GCallback>(&Thunk::call), f, &Thunk::destroy);
    *group = form->accel_group();
    // The group reference taken here is dropped in disconnect_shortcut, so the stored pointer
    // stays valid while the closure is connected.
    g_object_ref(*group);
    gtk_accel_group_connect(*group, key, mods, GTK_ACCEL_VISIBLE, cl);
    return cl;
}

void disconnect_shortcut(GtkAccelGroup *&group, GClosure *&closure)
{
    // Both pointers end up null, so a second call, as set_shortcut makes before rebinding, does
    // nothing.
    if (group && closure) gtk_accel_group_disconnect(group, closure);
    if (group) g_object_unref(group);
    group = nullptr;
    closure = nullptr;
}

// ---------------------------------------------------------------------------------------------
// MenuItem

MenuItem::MenuItem(Component *owner) : Component(owner)
{
    register_event("OnClick", OnClick);
    // A plain widget is built at once, so widget_ is set for every other method.
    rebuild(false);
}

MenuItem::~MenuItem()
{
    // The item first unlinks from its parent item or top menu so they hold no pointer to it; its
    // sub-items only lose their parent link and are not deleted here.
    mark_destroying();
    disconnect_shortcut(accel_, accel_closure_);
    if (parent_) parent_->remove(this);
    if (menu_) menu_->remove(this);
    for (MenuItem *i : items_) i->parent_ = nullptr;
    if (widget_) {
        gtk_widget_destroy(widget_);
        g_object_unref(widget_);
    }
}

void MenuItem::rebuild(bool check)
{
    GtkWidget *old = widget_;
    int index = -1;
    // The old widget's position in its shell is recorded so the new widget goes back to the same
    // index.
    if (old && shell_) {
        GList *kids = gtk_container_get_children(GTK_CONTAINER(shell_));
        index = g_list_index(kids, old);
        g_list_free(kids);
    }
    is_check_ = check;
    if (caption_ == "-") widget_ = gtk_separator_menu_item_new();
    else if (check)
        widget_ = gtk_check_menu_item_new_with_mnemonic(mnemonic_to_gtk(caption_).c_str());
    else widget_ = gtk_menu_item_new_with_mnemonic(mnemonic_to_gtk(caption_).c_str());
    // ref_sink gives the item its own reference, released after destroy when the widget is
    // replaced or the item is destroyed.
    g_object_ref_sink(widget_);
    if (check) {
        // GTK's set_active emits activate on a check item; raising code_ keeps that from looking
        // like a user click.
        ++code_;
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget_), checked_);
        gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(widget_), radio_item);
        --code_;
    }
    if (submenu_) {
        // A submenu belongs to one menu item at a time, so it is detached from the old widget
        // first.
        if (old) gtk_menu_item_set_submenu(GTK_MENU_ITEM(old), nullptr);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget_), submenu_);
    }
    gtk_widget_set_sensitive(widget_, enabled_);
    if (visible_) gtk_widget_show(widget_);
    on_signal<void()>(widget_, "activate", [this] {
        if (!code_) activated();
    });
    // Handlers on the old widget are disconnected before it is destroyed, so it no longer calls
    // activated; the new widget then takes the old index.
    if (old) {
        disconnect_object(old);
        GtkWidget *shell = shell_;
        if (shell) gtk_container_remove(GTK_CONTAINER(shell), old);
        gtk_widget_destroy(old);
        g_object_unref(old);
        if (shell) attach_to(shell, index);
    }
}

void MenuItem::attach_to(GtkWidget *shell, int index)
{
    shell_ = shell;
    gtk_menu_shell_insert(GTK_MENU_SHELL(shell), widget_, index);
}

void MenuItem::activated()
{
    // An item with sub-items only opens its submenu: no check toggling and no OnClick.
    if (!items_.empty()) return;  // opening a sub-menu
    // A radio item always becomes checked when clicked; a plain auto-check item toggles.
    if (auto_check) set_checked(radio_item ? true : !checked_);
    // The action runs only when no OnClick handler is set; with a handler, OnClick runs instead.
    if (action_ && !OnClick) action_->execute();
    else OnClick(this);
}

// Emits activate, so the click goes through the same handler and code_ check as a user click.
void MenuItem::click() { gtk_menu_item_activate(GTK_MENU_ITEM(widget_)); }

void MenuItem::set_caption(const std::string &c)
{
    // Switching to or from a separator needs another widget kind; otherwise only the label text
    // changes, as "Open" to "Close" does.
    bool sep_change = (c == "-") != (caption_ == "-");
    caption_ = c;
    if (sep_change) {
        rebuild(is_check_);
    } else if (caption_ != "-") {
        GtkWidget *l = gtk_bin_get_child(GTK_BIN(widget_));
        // Separators have no label child, hence the type check.
        if (GTK_IS_LABEL(l))
            gtk_label_set_text_with_mnemonic(GTK_LABEL(l), mnemonic_to_gtk(c).c_str());
    }
}

void MenuItem::set_checked(bool c)
{
    checked_ = c;
    // A plain item is rebuilt as a check item the first time it is checked or unchecked; checked_
    // is set first so rebuild shows the new state.
    if (!is_check_) rebuild(true);
    ++code_;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget_), c);
    --code_;
    // Checking a radio item unchecks the other checked radio items of the same parent with the
    // same group_index; those calls pass false, so the recursion stops there. Top-level items have
    // no parent_ and get no such exclusion.
    if (c && radio_item && parent_)
        for (MenuItem *s : parent_->items_)
            if (s != this && s->radio_item && s->group_index == group_index && s->checked_)
                s->set_checked(false);
}

void MenuItem::set_enabled(bool e)
{
    enabled_ = e;
    gtk_widget_set_sensitive(widget_, e);
}

void MenuItem::set_visible(bool v)
{
    visible_ = v;
    if (v) gtk_widget_show(widget_);
    else gtk_widget_hide(widget_);
}

void MenuItem::set_shortcut(const std::string &s)
{
    disconnect_shortcut(accel_, accel_closure_);
    shortcut_ = s;
    if (s.empty()) return;
    // The handler reads enabled_ when the key is pressed, so disabling the item also disables its
    // shortcut.
    accel_closure_ = connect_shortcut(
        owner(), s,
        [this] {
            if (enabled_) click();
        },
        &accel_);
    // The accel label shows the key only when the shortcut was bound; with no owning form the
    // label stays as it is.
    if (GtkWidget *l = gtk_bin_get_child(GTK_BIN(widget_));
        l && accel_closure_ && GTK_IS_ACCEL_LABEL(l))
        gtk_accel_label_set_accel_closure(GTK_ACCEL_LABEL(l), accel_closure_);
}

void MenuItem::set_action(Action *a)
{
    action_ = a;
    // The action's caption is copied only when the item has none, once when the link is made.
    if (a && caption_.empty()) set_caption(a->caption);
}

void MenuItem::add(MenuItem *item)
{
    // The GTK submenu is created on the first sub-item.
    if (!submenu_) {
        submenu_ = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget_), submenu_);
    }
    item->parent_ = this;
    items_.push_back(item);
    item->attach_to(submenu_, -1);
}

void MenuItem::remove(MenuItem *item)
{
    items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
    // The widget is removed only while it still sits in this submenu.
    if (submenu_ && item->widget_ && gtk_widget_get_parent(item->widget_) == submenu_)
        gtk_container_remove(GTK_CONTAINER(submenu_), item->widget_);
    item->parent_ = nullptr;
    item->shell_ = nullptr;
}

bool MenuItem::add_layout_child(Component *c)
{
    auto *mi = dynamic_cast<MenuItem *>(c);
    if (!mi) return false;
    add(mi);
    return true;
}

void MenuItem::set_property(const std::string &key, const nlohmann::json &v)
{
    using namespace props;
    if (key == "Caption") set_caption(to_string(key, v));
    else if (key == "Checked") set_checked(to_bool(key, v));
    else if (key == "AutoCheck") auto_check = to_bool(key, v);
    else if (key == "RadioItem") {
        radio_item = to_bool(key, v);
        // true rebuilds the item as a check item drawn as a radio; false does not rebuild.
        if (radio_item) rebuild(true);
    } else if (key == "GroupIndex") group_index = to_int(key, v);
    else if (key == "Enabled") set_enabled(to_bool(key, v));
    else if (key == "Visible") set_visible(to_bool(key, v));
    else if (key == "ShortCut") set_shortcut(to_string(key, v));
    else if (key == "Hint") gtk_widget_set_tooltip_text(widget_, to_string(key, v).c_str());
    else Component::set_property(key, v);
}

bool MenuItem::is_reference(const std::string &key) const
{
    return key == "Action" || Component::is_reference(key);
}

void MenuItem::set_reference(const std::string &key, Component *t)
{
    // Keys other than "Action" go to Component's handling.
    if (key != "Action") return Component::set_reference(key, t);
    auto *a = dynamic_cast<Action *>(t);
    if (!a) throw LayoutError(name() + ": Action must name a TAction");
    set_action(a);
}

// ---------------------------------------------------------------------------------------------
// Menus

MenuBase::MenuBase(Component *owner, GtkWidget *shell) : Component(owner), shell_(shell)
{
    g_object_ref_sink(shell_);
}

MenuBase::~MenuBase()
{
    mark_destroying();
    // Items can outlive the menu's widget; their links are cleared so their destructors do not
    // call back into this menu.
    for (MenuItem *i : items_) {
        i->shell_ = nullptr;
        i->menu_ = nullptr;
    }
    gtk_widget_destroy(shell_);
    g_object_unref(shell_);
}

void MenuBase::remove(MenuItem *item)
{
    items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
    if (item->widget_ && gtk_widget_get_parent(item->widget_) == shell_)
        gtk_container_remove(GTK_CONTAINER(shell_), item->widget_);
    item->menu_ = nullptr;
    item->shell_ = nullptr;
}

void MenuBase::add(MenuItem *item)
{
    item->menu_ = this;
    items_.push_back(item);
    item->attach_to(shell_, -1);
}

bool MenuBase::add_layout_child(Component *c)
{
    auto *mi = dynamic_cast<MenuItem *>(c);
    if (!mi) return false;
    add(mi);
    return true;
}

static MenuItem *find_in(const std::vector<MenuItem *> &items, const std::string &name)
{
    for (MenuItem *i : items) {
        // Depth first: each item is checked before its sub-items, and the first match wins.
        if (i->name() == name) return i;
        if (MenuItem *f = find_in(i->items(), name)) return f;
    }
    return nullptr;
}

MenuItem *MenuBase::find_item(const std::string &name) const { return find_in(items_, name); }

MainMenu::MainMenu(Component *owner) : MenuBase(owner, gtk_menu_bar_new())
{
    // Only a Form owner gets the bar installed; any other owner leaves it unattached.
    if (auto *f = dynamic_cast<Form *>(owner)) f->set_menu_bar(shell());
    gtk_widget_show(shell());
}

PopupMenu::PopupMenu(Component *owner) : MenuBase(owner, gtk_menu_new())
{
    register_event("OnPopup", OnPopup);
}

void PopupMenu::popup(Control *for_control, guint button, guint32 time)
{
    // popup_component is set and OnPopup fires before the menu shows, so handlers can adjust items
    // for that control.
    popup_component_ = for_control;
    OnPopup(this);
    gtk_menu_popup(GTK_MENU(shell()), nullptr, nullptr, nullptr, nullptr, button,
                   time ? time : gtk_get_current_event_time());
}

// ---------------------------------------------------------------------------------------------
// Actions

Action::Action(Component *owner) : Component(owner) { register_event("OnExecute", OnExecute); }

Action::~Action()
{
    mark_destroying();
    disconnect_shortcut(accel_, closure_);
}

bool Action::execute()
{
    // Does nothing once teardown has begun, so a shortcut firing then runs no handler.
    if (!enabled || destroying()) return false;
    OnExecute(this);
    return true;
}

void Action::set_shortcut(const std::string &s)
{
    disconnect_shortcut(accel_, closure_);
    shortcut_ = s;
    if (!s.empty())
        closure_ = connect_shortcut(
            owner(), s, [this] { execute(); }, &accel_);
}

void Action::set_property(const std::string &key, const nlohmann::json &v)
{
    using namespace props;
    // These are plain fields: changing them later does not update menu items already linked to the
    // action.
    if (key == "Caption") caption = to_string(key, v);
    else if (key == "Enabled") enabled = to_bool(key, v);
    else if (key == "Checked") checked = to_bool(key, v);
    else if (key == "Visible") visible = to_bool(key, v);
    else if (key == "ShortCut") set_shortcut(to_string(key, v));
    else Component::set_property(key, v);
}

bool ActionList::add_layout_child(Component *c)
{
    auto *a = dynamic_cast<Action *>(c);
    if (!a) return false;
    // Only Action children are collected; any other child returns false.
    actions_.push_back(a);
    return true;
}

}  // namespace ui
