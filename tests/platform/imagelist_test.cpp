// The image list: pictures from files, memory and stock icons at the list's size, given back and
// drawn by index; wrong indexes and unreadable pictures are refused without harm.
#include <gtest/gtest.h>

#include <cairo.h>

#include "tests/platform/uitest.h"

namespace {

using vxtest::UiTest;

// A one-colour PNG of the given size (rgb as 0xRRGGBB).
std::string png(int w, int h, guint32 rgb)
{
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
    gdk_pixbuf_fill(pb, (rgb << 8) | 0xFF);
    gchar *buf = nullptr;
    gsize n = 0;
    gdk_pixbuf_save_to_buffer(pb, &buf, &n, "png", nullptr, nullptr);
    g_object_unref(pb);
    std::string out(buf, n);
    g_free(buf);
    return out;
}

guint32 pixel(GdkPixbuf *pb, int x, int y)
{
    const guchar *p = gdk_pixbuf_get_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) +
                      x * gdk_pixbuf_get_n_channels(pb);
    return (guint32(p[0]) << 16) | (guint32(p[1]) << 8) | p[2];
}

TEST_F(UiTest, ImageListGivesBackItsPicturesByIndex)
{
    vxtest::TempDir tmp;
    vxtest::write_file(tmp.file("rot.png"), png(32, 8, 0xFF0000));
    vxtest::write_file(tmp.file("kaputt.png"), "\x89PNG kein Bild");
    std::string blue = png(16, 16, 0x0000FF);

    ui::ImageList il(nullptr);
    EXPECT_EQ(il.add_from_file(tmp.file("rot.png")), 0);
    EXPECT_EQ(il.add_from_memory(blue.data(), blue.size()), 1);
    EXPECT_EQ(il.add_stock("gtk-yes"), 2);
    // Unreadable pictures add nothing.
    EXPECT_EQ(il.add_from_file(tmp.file("kaputt.png")), -1);
    EXPECT_EQ(il.add_from_file(tmp.file("fehlt.png")), -1);
    EXPECT_EQ(il.add_from_memory("nope", 4), -1);
    EXPECT_EQ(il.add_stock("gtk-gibt-es-nicht"), -1);
    EXPECT_EQ(il.add(nullptr), -1);
    ASSERT_EQ(il.count(), 3);

    // Every picture has the list's size (the 32 x 8 one scaled), in the order added.
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(il.picture(i), nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(il.picture(i)), 16);
        EXPECT_EQ(gdk_pixbuf_get_height(il.picture(i)), 16);
    }
    EXPECT_EQ(pixel(il.picture(0), 8, 8), 0xFF0000u);
    EXPECT_EQ(pixel(il.picture(1), 8, 8), 0x0000FFu);

    // A new size: every picture follows, the stock icon rendered anew.
    il.set_size(24, 20);
    EXPECT_EQ(gdk_pixbuf_get_width(il.picture(2)), 24);
    EXPECT_EQ(gdk_pixbuf_get_height(il.picture(0)), 20);
    EXPECT_EQ(pixel(il.picture(0), 20, 18), 0xFF0000u);

    il.remove(0);
    EXPECT_EQ(il.count(), 2);
    EXPECT_EQ(pixel(il.picture(0), 8, 8), 0x0000FFu);
    il.clear();
    EXPECT_EQ(il.count(), 0);
}

TEST_F(UiTest, ImageListRefusesWrongIndexes)
{
    std::string red = png(16, 16, 0xFF0000);
    ui::ImageList il(nullptr);
    ASSERT_EQ(il.add_from_memory(red.data(), red.size()), 0);

    cairo_surface_t *surf = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 40);
    cairo_t *cr = cairo_create(surf);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    GtkWidget *w = gtk_label_new(nullptr);
    g_object_ref_sink(w);
    {
        ui::Canvas cv(cr, w);
        ui::Image img(nullptr);
        for (int bad : {-1, 1, 1000}) {
            EXPECT_EQ(il.picture(bad), nullptr) << bad;
            EXPECT_FALSE(il.draw(cv, 0, 0, bad)) << bad;
            EXPECT_FALSE(il.get_image(bad, img)) << bad;
            il.remove(bad);
        }
        EXPECT_TRUE(img.empty());
        EXPECT_EQ(il.count(), 1);
        // Drawn at its place, nothing elsewhere.
        EXPECT_TRUE(il.draw(cv, 20, 10, 0));
        EXPECT_TRUE(il.get_image(0, img));
        EXPECT_EQ(img.picture_width(), 16);
    }
    cairo_surface_flush(surf);
    auto at = [&](int x, int y) {
        auto *row = reinterpret_cast<const guint32 *>(cairo_image_surface_get_data(surf) +
                                                      y * cairo_image_surface_get_stride(surf));
        return row[x] & 0xFFFFFFu;
    };
    EXPECT_EQ(at(20, 10), 0xFF0000u);
    EXPECT_EQ(at(35, 25), 0xFF0000u);
    EXPECT_EQ(at(19, 10), 0xFFFFFFu);
    EXPECT_EQ(at(20, 26), 0xFFFFFFu);
    cairo_destroy(cr);
    cairo_surface_destroy(surf);
    g_object_unref(w);
}

TEST_F(UiTest, ImageListFromALayout)
{
    struct TListForm : ui::Form {
        ui::ImageList *il = nullptr;
        explicit TListForm(ui::Component *o) : ui::Form(o)
        {
            ui::Binding b;
            b.field("il", il);
            // Width comes after Stock (the keys are applied in name order): the icons follow.
            load_json_text(R"({"class": "TListForm", "name": "ListForm", "children": [
              {"type": "TImageList", "name": "il", "Width": 24, "Height": 24,
               "Stock": ["gtk-yes", "gtk-no"]}]})",
                           b);
        }
    };
    auto *f = ui::app().create_form<TListForm>();
    ASSERT_EQ(f->il->count(), 2);
    EXPECT_EQ(gdk_pixbuf_get_width(f->il->picture(1)), 24);
    EXPECT_EQ(f->il->owner(), f);
}

}  // namespace
