// Drawing surface handed to owner-draw handlers (cairo + pango underneath).
#pragma once

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/ui/types.h"

namespace ui {

class Canvas {
public:
    Canvas(cairo_t *cr, GtkWidget *widget);
    ~Canvas();
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    Color brush = clWhite;  // fill colour
    Color pen = clBlack;    // line colour
    Color font_color = clBlack;
    int font_size = 0;  // points; 0 = the widget's font
    bool font_bold = false;

    void fill_rect(const Rect &r);
    void frame_rect(const Rect &r);
    void line(int x1, int y1, int x2, int y2);
    // Text with its top-left corner at (x, y), clipped to clip.
    void text_rect(const Rect &clip, int x, int y, const std::string &text);
    void text_out(int x, int y, const std::string &text);
    int text_width(const std::string &text);
    int text_height(const std::string &text);
    void draw_pixbuf(int x, int y, GdkPixbuf *pb);
    cairo_t *cairo() const { return cr_; }

private:
    void set_color(Color c);
    PangoLayout *layout(const std::string &text);
    cairo_t *cr_;
    GtkWidget *widget_;
    PangoLayout *layout_ = nullptr;
};

// Theme colours resolved (clBtnFace, clWindow, clHotLight, clDefault -> RGB).
Color resolve_color(Color c, GtkWidget *w);
// The theme's colour of links (the widget's "link-color" style property).
Color link_color(GtkWidget *w);

}  // namespace ui
