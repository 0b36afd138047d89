/*
 * Wraps a GTK notebook as a page control whose pages are tab sheets; each sheet is an event box
 * holding a fixed for its children, plus a separate tab label. A sheet joins or leaves a notebook
 * only through set_parent. Around every change made from code, the control's code_ counter is
 * raised, so the switch-page handler fires OnChange only for switches the user makes. size_changed
 * gives every sheet the notebook's page area.
 */
#include "platform/ui/pages.h"

#include <nlohmann/json.hpp>

#include "platform/ui/props.h"

namespace ui {

TabSheet::TabSheet(Component *owner) : Container(owner)
{
    GtkWidget *box = gtk_event_box_new();
    GtkWidget *fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(box), fixed);
    gtk_widget_show(fixed);
    set_widget(box);
    set_fixed(fixed);
    tab_label_ = gtk_label_new(nullptr);
    // The sheet holds its own reference to the tab label, so the same label survives removal from
    // one notebook and appending to another; the destructor drops it.
    g_object_ref_sink(tab_label_);
    gtk_widget_show(tab_label_);
}

TabSheet::~TabSheet() { g_object_unref(tab_label_); }

PageControl *TabSheet::page_control() const { return dynamic_cast<PageControl *>(parent()); }

int TabSheet::page_index() const
{
    PageControl *pc = page_control();
    // Gives -1 when the sheet is not inside a page control.
    return pc ? gtk_notebook_page_num(GTK_NOTEBOOK(pc->widget()), widget()) : -1;
}

void TabSheet::set_parent(Container *p)
{
    if (PageControl *old = page_control()) {
        old->code_++;
        // The index is read before Container::set_parent, while parent() still names the old
        // control.
        int i = page_index();
        if (i >= 0) gtk_notebook_remove_page(GTK_NOTEBOOK(old->widget()), i);
        old->code_--;
    }
    Container::set_parent(p);
    if (auto *pc = dynamic_cast<PageControl *>(p)) {
        pc->code_++;
        gtk_notebook_append_page(GTK_NOTEBOOK(pc->widget()), widget(), tab_label_);
        pc->code_--;
        // Re-lays out every sheet, the new one included, to the page area.
        pc->size_changed();
    }
}

void TabSheet::set_caption(const std::string &c)
{
    caption_ = c;
    if (tab_label_)
        gtk_label_set_text_with_mnemonic(GTK_LABEL(tab_label_), mnemonic_to_gtk(c).c_str());
}

void TabSheet::set_tab_visible(bool v)
{
    tab_visible_ = v;
    if (PageControl *pc = page_control()) {
        pc->code_++;
        // Hiding a page's widget hides its tab as well and can make the notebook switch pages,
        // hence the raised code_.
        if (v) gtk_widget_show(widget());
        else gtk_widget_hide(widget());
        pc->code_--;
    }
}

void TabSheet::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "TabVisible") set_tab_visible(props::to_bool(key, v));
    else if (key == "ImageIndex") props::to_int(key, v);
    else Container::set_property(key, v);
}

PageControl::PageControl(Component *owner) : Container(owner)
{
    register_event("OnChange", OnChange);
    GtkWidget *nb = gtk_notebook_new();
    gtk_notebook_set_scrollable(GTK_NOTEBOOK(nb), TRUE);
    width_ = 289;
    height_ = 193;
    set_widget(nb);
    connect_input_events();
    // switch-page fires for switches made from code too; a code_ above zero marks those.
    on_signal<void(gpointer, guint)>(
        nb, "switch-page",
        [this](gpointer, guint) {
            if (!code_) OnChange(this);
        },
        true);
}

void PageControl::size_changed()
{
    // The sheets fill the notebook's page area (tabs on top).
    int w = std::max(0, width_ - 8), h = std::max(0, height_ - 32);
    // Example: the default 289 x 193 gives each sheet 281 x 161; a control smaller than 8 x 32
    // gives 0 in that direction.
    for (Control *c : controls())
        if (auto *s = dynamic_cast<TabSheet *>(c)) {
            s->place(0, 0, w, h);
            s->realign();
        }
}

int PageControl::page_count() const { return gtk_notebook_get_n_pages(GTK_NOTEBOOK(widget())); }

TabSheet *PageControl::page(int i) const
{
    GtkWidget *w = gtk_notebook_get_nth_page(GTK_NOTEBOOK(widget()), i);
    // Maps the notebook's widget back to its sheet by scanning the children; nullptr when no child
    // owns it.
    for (Control *c : controls())
        if (c->widget() == w) return dynamic_cast<TabSheet *>(c);
    return nullptr;
}

TabSheet *PageControl::active_page() const { return page(active_page_index()); }

int PageControl::active_page_index() const
{
    return gtk_notebook_get_current_page(GTK_NOTEBOOK(widget()));
}

void PageControl::set_active_page_index(int i)
{
    // code_ hides this switch from the handler, so no OnChange.
    code_++;
    gtk_notebook_set_current_page(GTK_NOTEBOOK(widget()), i);
    code_--;
}

void PageControl::set_active_page(TabSheet *p)
{
    // A sheet of another control, or nullptr, is ignored.
    if (p && p->page_control() == this) set_active_page_index(p->page_index());
}

// Unlike set_active_page_index, this leaves code_ alone, so the switch fires OnChange.
void PageControl::user_select(int i) { gtk_notebook_set_current_page(GTK_NOTEBOOK(widget()), i); }

void PageControl::set_property(const std::string &key, const nlohmann::json &v)
{
    // Only "tpTop" is accepted; any other name throws LayoutError.
    if (key == "TabPosition") props::to_enum(key, v, {"tpTop"});
    else Container::set_property(key, v);
}

bool PageControl::is_reference(const std::string &key) const
{
    return key == "ActivePage" || Container::is_reference(key);
}

void PageControl::set_reference(const std::string &key, Component *t)
{
    if (key != "ActivePage") return Container::set_reference(key, t);
    auto *s = dynamic_cast<TabSheet *>(t);
    // Naming any other kind of component as ActivePage is a layout error.
    if (!s) throw LayoutError(name() + ": ActivePage must name a TTabSheet");
    set_active_page(s);
}

}  // namespace ui
