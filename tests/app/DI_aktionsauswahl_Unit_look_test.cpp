// Step 1 as the user sees it: every explanatory label shows its whole text within the label's
// size (no line cut off at the bottom), and every button shows its whole caption. With
// VX_SCREENSHOTS naming a folder, a picture of the page with each group open is written there.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "app/DI_aktionsauswahl_Unit.h"
#include "platform/ui/stdctrls.h"
#include "tests/platform/uitest.h"

namespace {

// Height in pixels of the label's text wrapped at the label's width, in the label's font.
int wrappedheight(ui::Label &l)
{
    PangoLayout *layout = gtk_widget_create_pango_layout(GTK_WIDGET(l.label()),
                                                         l.caption().c_str());
    pango_layout_set_width(layout, l.width() * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return h;
}

// Width the button asks for with its caption.
int requestedwidth(ui::Control &c)
{
    GtkRequisition req;
    gtk_widget_set_size_request(c.widget(), -1, -1);
    gtk_widget_size_request(c.widget(), &req);
    gtk_widget_set_size_request(c.widget(), c.width(), c.height());
    return req.width;
}

class ActionChoiceLook : public vxtest::UiTest {};

TEST_F(ActionChoiceLook, LabelsAndCaptionsAreShownWhole)
{
    auto *page = new TDI_aktionsauswahl(ui::app().root());
    page->show();
    pump();
    int labels = 0;
    for (int group = 0; group <= 3; ++group) {
        page->showsubmenu(group);
        pump();
        for (ui::Component *c : page->components()) {
            auto *ctl = dynamic_cast<ui::Control *>(c);
            if (!ctl || !ctl->visible() || (ctl->parent() && !ctl->parent()->visible())) continue;
            if (auto *l = dynamic_cast<ui::Label *>(c)) {
                ++labels;
                EXPECT_LE(wrappedheight(*l), l->height()) << l->name() << ": " << l->caption();
            }
            if (auto *b = dynamic_cast<ui::BitBtn *>(c)) {
                EXPECT_LE(requestedwidth(*b), b->width()) << b->name() << ": " << b->caption();
            }
        }
        vxtest::screenshot(page, "DI_aktionsauswahl_" + std::to_string(group));
    }
    EXPECT_GE(labels, 5);
}

}  // namespace
