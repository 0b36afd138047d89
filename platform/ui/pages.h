// Page control with tab sheets that can be shown and hidden.
#pragma once

#include "platform/ui/component.h"

namespace ui {

class PageControl;

// A notebook page: an event box with a fixed for its children, shown in a PageControl once
// set_parent gives it one.
class TabSheet : public Container {
public:
    explicit TabSheet(Component *owner);
    ~TabSheet() override;
    const char *class_name() const override { return "TTabSheet"; }
    void set_parent(Container *p) override;
    void set_caption(const std::string &c) override;
    void set_property(const std::string &key, const nlohmann::json &value) override;
    bool tab_visible() const { return tab_visible_; }
    void set_tab_visible(bool v);
    PageControl *page_control() const;
    int page_index() const;

private:
    // Owned reference, reused as the tab each time the sheet is appended.
    GtkWidget *tab_label_;
    // Stored even while the sheet has no page control; it is applied only when there is one.
    bool tab_visible_ = true;
};

// A notebook of TabSheets; tabs follow the order in which sheets were parented to it.
class PageControl : public Container {
public:
    explicit PageControl(Component *owner);
    const char *class_name() const override { return "TPageControl"; }
    void set_property(const std::string &key, const nlohmann::json &value) override;
    bool is_reference(const std::string &key) const override;
    void set_reference(const std::string &key, Component *target) override;
    int page_count() const;
    TabSheet *page(int i) const;
    TabSheet *active_page() const;
    void set_active_page(TabSheet *p);  // from code: no OnChange
    int active_page_index() const;
    void set_active_page_index(int i);
    // Switches the page as the user would (fires OnChange).
    void user_select(int i);
    // Fired from the notebook's switch-page signal, only while code_ is zero.
    NotifyEvent OnChange;

protected:
    void size_changed() override;

private:
    // TabSheet raises code_ around its own notebook changes.
    friend class TabSheet;
    // Depth of notebook changes made from code; while it is nonzero, OnChange stays silent.
    int code_ = 0;
};

}  // namespace ui
