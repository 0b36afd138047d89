// Link labels and panel captions under Xvfb: what is drawn (pixels of an off-screen snapshot,
// so other windows on the display cannot cover them), the hand cursor over the label only, and
// the click arriving through the real GTK signal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include "tests/platform/uitest.h"

namespace {

using vxtest::UiTest;

const char *kLayout = R"({
  "class": "TLinkForm", "name": "LinkForm", "Width": 360, "Height": 220, "Color": "clWhite",
  "children": [
    {"type": "TLinkLabel", "name": "lnk", "Left": 10, "Top": 10, "Caption": "https://example.org/",
     "OnClick": "Clicked"},
    {"type": "TLabel", "name": "plain", "Left": 10, "Top": 40, "Caption": "&Datei öffnen",
     "Font": {"Underline": true, "Size": 12}, "OnClick": "Clicked"},
    {"type": "TLabel", "name": "normal", "Left": 200, "Top": 40, "Caption": "ohne Linie"},
    {"type": "TPanel", "name": "pnl", "Left": 10, "Top": 80, "Width": 200, "Height": 80,
     "Color": "clWhite", "Font": {"Color": "clBlack", "Bold": true}, "Caption": "Tafel mit Text",
     "children": [
       {"type": "TImage", "name": "cover", "Left": 0, "Top": 0, "Width": 100, "Height": 80}
     ]},
    {"type": "TPanel", "name": "blank", "Left": 230, "Top": 80, "Width": 100, "Height": 80,
     "Color": "clWhite"}
  ]
})";

struct TLinkForm : ui::Form {
    ui::LinkLabel *lnk;
    ui::Label *plain, *normal;
    ui::Panel *pnl, *blank;
    ui::Image *cover;
    std::vector<std::string> clicks;

    explicit TLinkForm(ui::Component *o) : ui::Form(o)
    {
        ui::Binding b;
        b.field("lnk", lnk).field("plain", plain).field("normal", normal).field("pnl", pnl);
        b.field("blank", blank).field("cover", cover);
        b.on("Clicked", this, &TLinkForm::Clicked);
        load_json_text(kLayout, b);
    }
    void Clicked(ui::Component *s) { clicks.push_back(s->name()); }
};

// An off-screen picture of a realized widget and everything on it.
struct Snapshot {
    GdkPixbuf *pb = nullptr;
    explicit Snapshot(GtkWidget *w)
    {
        GdkPixmap *pm = gtk_widget_get_snapshot(w, nullptr);
        if (!pm) return;
        int width = 0, height = 0;
        gdk_drawable_get_size(pm, &width, &height);
        pb = gdk_pixbuf_get_from_drawable(nullptr, pm, nullptr, 0, 0, 0, 0, width, height);
        g_object_unref(pm);
    }
    ~Snapshot()
    {
        if (pb) g_object_unref(pb);
    }
    int width() const { return gdk_pixbuf_get_width(pb); }
    int height() const { return gdk_pixbuf_get_height(pb); }
    ui::Color at(int x, int y) const
    {
        const guchar *p = gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) +
                          x * gdk_pixbuf_get_n_channels(pb);
        return (ui::Color(p[0]) << 16) | (ui::Color(p[1]) << 8) | p[2];
    }
    void save(const std::string &name) const
    {
        const char *dir = std::getenv("VX_SCREENSHOTS");
        if (dir && pb)
            gdk_pixbuf_save(pb, (std::string(dir) + "/" + name + ".png").c_str(), "png", nullptr,
                            nullptr);
    }
};

bool dark(ui::Color c) { return ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) < 3 * 96; }

// The box around the dark pixels inside r; nullopt when there are none.
std::optional<ui::Rect> dark_box(const Snapshot &s, const ui::Rect &r)
{
    std::optional<ui::Rect> box;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            if (!dark(s.at(x, y))) continue;
            if (!box) box = ui::Rect{x, y, x + 1, y + 1};
            box->left = std::min(box->left, x);
            box->top = std::min(box->top, y);
            box->right = std::max(box->right, x + 1);
            box->bottom = std::max(box->bottom, y + 1);
        }
    return box;
}

// The control's rectangle in the coordinates of its form's window.
ui::Rect on_form(ui::Control *c)
{
    GtkWidget *w = c->widget();
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(w, gtk_widget_get_toplevel(w), 0, 0, &x, &y);
    return {x, y, x + c->width(), y + c->height()};
}

// True when some pixel row inside r is one unbroken line at least min_len long of pixels that
// pass ink() (lines are smoothed, so their pixels are blends with the background).
bool has_line(const Snapshot &s, const ui::Rect &r, const std::function<bool(ui::Color)> &ink,
              int min_len)
{
    for (int y = r.top; y < r.bottom; ++y) {
        int run = 0;
        for (int x = r.left; x < r.right; ++x) {
            run = ink(s.at(x, y)) ? run + 1 : 0;
            if (run >= min_len) return true;
        }
    }
    return false;
}

// Whether the label's text carries an underline over all of it (not only the mnemonic letter).
bool underlined_whole(ui::Label *l)
{
    PangoLayout *layout = gtk_label_get_layout(l->label());
    PangoAttrList *attrs = pango_layout_get_attributes(layout);
    if (!attrs) return false;
    int len = static_cast<int>(strlen(pango_layout_get_text(layout)));
    PangoAttrIterator *it = pango_attr_list_get_iterator(attrs);
    bool whole = false;
    do {
        auto *u = reinterpret_cast<PangoAttrInt *>(
            pango_attr_iterator_get(it, PANGO_ATTR_UNDERLINE));
        if (u && u->value == PANGO_UNDERLINE_SINGLE && u->attr.start_index == 0 &&
            u->attr.end_index >= static_cast<guint>(len))
            whole = true;
    } while (pango_attr_iterator_next(it));
    pango_attr_iterator_destroy(it);
    return whole;
}

class LinkPanel : public UiTest {
protected:
    TLinkForm *show()
    {
        auto *f = ui::app().create_form<TLinkForm>();
        f->show();
        EXPECT_TRUE(wait_for([&] { return gtk_widget_get_mapped(f->lnk->widget()); }));
        pump();
        return f;
    }
};

TEST_F(LinkPanel, LinkLabelIsUnderlinedInTheLinkColour)
{
    TLinkForm *f = show();
    ui::Color link = ui::link_color(GTK_WIDGET(f->lnk->label()));
    // A pixel of the link colour blended with the white background.
    auto linkish = [link](ui::Color c) {
        auto ch = [](ui::Color v, int sh) { return static_cast<int>((v >> sh) & 0xFF); };
        if (c == ui::clWhite) return false;
        for (int sh : {0, 8, 16})  // every channel lies between the link's and white
            if (ch(c, sh) < ch(link, sh) - 8) return false;
        // and the blend keeps the link's hue: the strongest channel stays strongest
        int strongest = ch(link, 0) >= ch(link, 8) && ch(link, 0) >= ch(link, 16) ? 0
                        : ch(link, 8) >= ch(link, 16)                             ? 8
                                                                                  : 16;
        for (int sh : {0, 8, 16})
            if (sh != strongest && ch(c, sh) > ch(c, strongest) - 40) return false;
        return true;
    };
    auto ink = [](ui::Color c) { return c != ui::clWhite; };
    EXPECT_EQ(f->lnk->font_color(), ui::clHotLight);
    EXPECT_TRUE(underlined_whole(f->lnk));
    EXPECT_TRUE(underlined_whole(f->plain));  // also with a mnemonic in the caption
    EXPECT_FALSE(underlined_whole(f->normal));

    Snapshot shot(GTK_WIDGET(f->window()));
    ASSERT_TRUE(shot.pb);
    shot.save("linkpanel_form");
    ui::Rect r = on_form(f->lnk);
    // The underline: one unbroken row of the link colour across most of the text.
    EXPECT_TRUE(has_line(shot, r, linkish, r.width() * 3 / 4)) << "no underline in the link colour";
    ui::Rect rp = on_form(f->plain);
    EXPECT_TRUE(has_line(shot, rp, ink, rp.width() * 3 / 4));
    ui::Rect rn = on_form(f->normal);
    EXPECT_FALSE(has_line(shot, rn, ink, rn.width() * 3 / 4));

    // A new text keeps the look.
    f->lnk->set_caption("mailto:support@example.org");
    EXPECT_TRUE(underlined_whole(f->lnk));
    f->plain->set_font_underline(false);
    EXPECT_FALSE(underlined_whole(f->plain));
}

TEST_F(LinkPanel, HandCursorOverTheLinkOnly)
{
    TLinkForm *f = show();
    GdkWindow *own = ui::input_window(f->lnk->widget());
    ASSERT_NE(own, nullptr);
    GdkWindow *form_win = gtk_widget_get_window(GTK_WIDGET(f->window()));
    EXPECT_NE(own, gtk_widget_get_window(f->lnk->widget())) << "the label draws into its parent";
    GdkCursor *cur = gdk_window_get_cursor(own);
    ASSERT_NE(cur, nullptr);
    EXPECT_EQ(gdk_cursor_get_cursor_type(cur), GDK_HAND2);
    // The window the label sits on keeps its own cursor.
    EXPECT_EQ(gdk_window_get_cursor(gtk_widget_get_window(f->lnk->widget())), nullptr);
    EXPECT_EQ(gdk_window_get_cursor(form_win), nullptr);
    f->lnk->set_cursor(-1);
    EXPECT_EQ(gdk_window_get_cursor(own), nullptr);
}

TEST_F(LinkPanel, ClickArrivesThroughTheRealSignal)
{
    TLinkForm *f = show();
    GdkWindow *win = ui::input_window(f->lnk->widget());
    ASSERT_NE(win, nullptr);
    // Through the X server to the label's own input window.
    ASSERT_TRUE(vxtest::send_button(win, 3, 3, 1, true));
    ASSERT_TRUE(vxtest::send_button(win, 3, 3, 1, false));
    EXPECT_TRUE(wait_for([&] { return !f->clicks.empty(); }));
    // The right button is no click.
    vxtest::send_button(win, 3, 3, 3, true);
    vxtest::send_button(win, 3, 3, 3, false);
    pump();
    f->plain->click();
    EXPECT_EQ(f->clicks, (std::vector<std::string>{"lnk", "plain"}));
}

TEST_F(LinkPanel, PanelCaptionIsDrawnCentredUnderTheChildren)
{
    TLinkForm *f = show();
    // The left half of the panel is covered by a yellow picture (a child without a window).
    GdkPixbuf *yellow = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 100, 80);
    gdk_pixbuf_fill(yellow, 0xFFFF00FF);
    f->cover->set_pixbuf(yellow);
    g_object_unref(yellow);
    pump();

    Snapshot shot(GTK_WIDGET(f->window()));
    ASSERT_TRUE(shot.pb);
    ui::Rect p = on_form(f->pnl);
    ui::Rect right_half{p.left + 100, p.top, p.right, p.bottom};
    std::optional<ui::Rect> text = dark_box(shot, right_half);
    ASSERT_TRUE(text) << "no caption drawn";
    EXPECT_NEAR((text->top + text->bottom) / 2, (p.top + p.bottom) / 2, 2);
    EXPECT_FALSE(dark_box(shot, {p.left, p.top, p.left + 100, p.bottom})) << "caption over a child";
    EXPECT_FALSE(dark_box(shot, on_form(f->blank))) << "an empty caption draws nothing";

    // Without the cover the whole caption shows, centred; a new caption and a new size too.
    f->cover->hide();
    for (int step = 0; step < 3; ++step) {
        if (step == 1) f->pnl->set_caption("Kurz");
        if (step == 2) f->pnl->set_width(300);
        pump();
        Snapshot s(GTK_WIDGET(f->window()));
        ui::Rect pr = on_form(f->pnl);
        std::optional<ui::Rect> t = dark_box(s, pr);
        ASSERT_TRUE(t) << "step " << step;
        EXPECT_NEAR((t->left + t->right) / 2, (pr.left + pr.right) / 2, 2) << "step " << step;
        EXPECT_NEAR((t->top + t->bottom) / 2, (pr.top + pr.bottom) / 2, 2) << "step " << step;
        // The first caption also runs under where the cover was.
        if (step == 0) {
            EXPECT_LT(t->left, p.left + 100);
        }
        if (step == 2) s.save("linkpanel_panel");
    }
    f->pnl->set_caption("");
    pump();
    Snapshot none(GTK_WIDGET(f->window()));
    EXPECT_FALSE(dark_box(none, on_form(f->pnl)));
}

}  // namespace
