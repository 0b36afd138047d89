// A check box or radio button whose layout asks for WordWrap breaks a long caption into lines
// within its own width instead of running past it.
#include <gtest/gtest.h>

#include "tests/platform/uitest.h"

namespace {

// Two buttons share one long caption and a width of 200: the radio button asks for WordWrap and is
// 60 high, the check box does not, so the check box's label is the one-line measure.
class TWrapForm : public ui::Form {
public:
    explicit TWrapForm(ui::Component *o) : ui::Form(o)
    {
        ui::Binding b;
        // Names the members that load_json_text fills from the children of the same name in the
        // layout.
        b.field("wrapped", wrapped).field("plain", plain);
        load_json_text(R"({"class": "TWrapForm", "name": "WrapForm", "Width": 400, "Height": 200,
          "children": [
            {"type": "TRadioButton", "name": "wrapped", "Width": 200, "Height": 60,
             "WordWrap": true, "Caption": "ein sehr langer Text, der nie in eine Zeile von zweihundert Punkten passt"},
            {"type": "TCheckBox", "name": "plain", "Top": 80, "Width": 200,
             "Caption": "ein sehr langer Text, der nie in eine Zeile von zweihundert Punkten passt"}]})",
                       b);
    }
    ui::RadioButton *wrapped = nullptr;
    ui::CheckBox *plain = nullptr;
};

// Depth-first search for the first GtkLabel inside a button's widget tree; returns nullptr when
// there is none. Only the list from gtk_container_get_children is freed, not the widgets in it.
GtkWidget *label_of(GtkWidget *w)
{
    if (GTK_IS_LABEL(w)) return w;
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    GtkWidget *found = nullptr;
    GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList *l = kids; l && !found; l = l->next) found = label_of(GTK_WIDGET(l->data));
    g_list_free(kids);
    return found;
}

}  // namespace

class CheckBoxWrap : public vxtest::UiTest {};

TEST_F(CheckBoxWrap, LongCaptionBreaksWithinTheWidth)
{
    auto *f = new TWrapForm(ui::app().root());
    f->show();
    pump();
    GtkWidget *wl = label_of(f->wrapped->widget());
    GtkWidget *pl = label_of(f->plain->widget());
    ASSERT_NE(wl, nullptr);
    ASSERT_NE(pl, nullptr);
    GtkRequisition w, p;
    gtk_widget_size_request(wl, &w);
    gtk_widget_size_request(pl, &p);
    EXPECT_TRUE(gtk_label_get_line_wrap(GTK_LABEL(wl)));
    // With the flag the label keeps within the button's width of 200 and needs more height than
    // the unwrapped one, while the plain check box's label grows past 200; that last check shows
    // the caption is too long for one line, so the first two really test wrapping.
    EXPECT_LE(w.width, 200);
    EXPECT_GT(w.height, p.height) << "two lines or more";
    EXPECT_GT(p.width, 200) << "without the flag the caption runs on in one line";
    // A new caption keeps the wrapping.
    f->wrapped->set_caption(std::string(200, 'x') + " y");
    // The label is looked up afresh, so the check still holds if set_caption replaced the label
    // widget.
    EXPECT_TRUE(gtk_label_get_line_wrap(GTK_LABEL(label_of(f->wrapped->widget()))));
}
