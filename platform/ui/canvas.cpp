/*
 * Wraps a cairo context and its widget for owner-draw handlers. Every colour passes through
 * resolve_color, which turns theme colours (high byte set) into RGB from the widget's style. Plain
 * RGB values pass unchanged. All text uses one PangoLayout, created on first use and reused. Each
 * call re-applies font_size and font_bold to it and sets the new text. The destructor drops that
 * layout.
 */
#include "platform/ui/canvas.h"

namespace ui {

Color resolve_color(Color c, GtkWidget *w)
{
    // Plain RGB colours have a zero high byte and are returned unchanged.
    if (!(c & 0xFF000000u)) return c;
    if (c == clHotLight) return link_color(w);
    GtkStyle *st = gtk_widget_get_style(w);
    // clWindow takes the style's base colour, clDefault its text colour, and every other theme
    // colour its background colour.
    GdkColor g = c == clWindow ? st->base[GTK_STATE_NORMAL] : st->bg[GTK_STATE_NORMAL];
    if (c == clDefault) g = st->text[GTK_STATE_NORMAL];
    // GdkColor channels are 16-bit; shifting right by 8 keeps the high byte. For example, red
    // 0xFFFF becomes 0xFF.
    return (static_cast<Color>(g.red >> 8) << 16) | (static_cast<Color>(g.green >> 8) << 8) |
           static_cast<Color>(g.blue >> 8);
}

Color link_color(GtkWidget *w)
{
    GdkColor *g = nullptr;
    if (w) gtk_widget_style_get(w, "link-color", &g, nullptr);
    if (!g) return 0x0000EE;  // the toolkit's own default when the theme names none
    Color c = (static_cast<Color>(g->red >> 8) << 16) | (static_cast<Color>(g->green >> 8) << 8) |
              static_cast<Color>(g->blue >> 8);
    // gtk_widget_style_get hands back a copy that the caller must free.
    gdk_color_free(g);
    return c;
}

Canvas::Canvas(cairo_t *cr, GtkWidget *widget) : cr_(cr), widget_(widget) {}

Canvas::~Canvas()
{
    if (layout_) g_object_unref(layout_);
}

void Canvas::set_color(Color c)
{
    c = resolve_color(c, widget_);
    cairo_set_source_rgb(cr_, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                         (c & 0xFF) / 255.0);
}

void Canvas::fill_rect(const Rect &r)
{
    set_color(brush);
    cairo_rectangle(cr_, r.left, r.top, r.width(), r.height());
    cairo_fill(cr_);
}

void Canvas::frame_rect(const Rect &r)
{
    set_color(pen);
    cairo_set_line_width(cr_, 1);
    // The 0.5 offsets centre a 1-pixel line on pixel centres, and width-1 keeps the frame inside
    // r. For a rectangle at left 10 and 10 wide, the lines cover pixels 10 and 19.
    cairo_rectangle(cr_, r.left + 0.5, r.top + 0.5, r.width() - 1, r.height() - 1);
    cairo_stroke(cr_);
}

void Canvas::line(int x1, int y1, int x2, int y2)
{
    set_color(pen);
    cairo_set_line_width(cr_, 1);
    cairo_move_to(cr_, x1 + 0.5, y1 + 0.5);
    cairo_line_to(cr_, x2 + 0.5, y2 + 0.5);
    cairo_stroke(cr_);
}

PangoLayout *Canvas::layout(const std::string &text)
{
    if (!layout_) layout_ = gtk_widget_create_pango_layout(widget_, nullptr);
    PangoFontDescription *fd = pango_font_description_copy(
        gtk_widget_get_style(widget_)->font_desc);
    // font_size is in points; PANGO_SCALE converts it to Pango units. The base font comes from the
    // widget's style each time.
    if (font_size > 0) pango_font_description_set_size(fd, font_size * PANGO_SCALE);
    pango_font_description_set_weight(fd, font_bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout_, fd);
    pango_font_description_free(fd);
    pango_layout_set_text(layout_, text.c_str(), static_cast<int>(text.size()));
    return layout_;
}

void Canvas::text_rect(const Rect &clip, int x, int y, const std::string &text)
{
    // save/restore keeps the clip from lasting beyond this call.
    cairo_save(cr_);
    cairo_rectangle(cr_, clip.left, clip.top, clip.width(), clip.height());
    cairo_clip(cr_);
    set_color(font_color);
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout(text));
    cairo_restore(cr_);
}

void Canvas::text_out(int x, int y, const std::string &text)
{
    set_color(font_color);
    cairo_move_to(cr_, x, y);
    pango_cairo_show_layout(cr_, layout(text));
}

int Canvas::text_width(const std::string &text)
{
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout(text), &w, &h);
    return w;
}

int Canvas::text_height(const std::string &text)
{
    int w = 0, h = 0;
    // An empty string is measured as sample text, so it still reports the height of one line.
    pango_layout_get_pixel_size(layout(text.empty() ? std::string("Ag") : text), &w, &h);
    return h;
}

void Canvas::draw_pixbuf(int x, int y, GdkPixbuf *pb)
{
    if (!pb) return;
    // The pixbuf's top-left corner goes at (x, y); cairo_paint draws it within the current clip.
    gdk_cairo_set_source_pixbuf(cr_, pb, x, y);
    cairo_paint(cr_);
}

}  // namespace ui
