// Containers, images, timers, the clipboard (stdctrls.h).
#include "platform/ui/stdctrls.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

#include "platform/resstring.h"
#include "platform/ui/form.h"
#include "platform/ui/props.h"
#include "platform/ui/stdctrls_shared.h"

namespace ui {

using detail::CodeChange;
using detail::find_label;
using detail::to_strings;

// ---------------------------------------------------------------------------------------------
// Panel, GroupBox

Panel::Panel(Component *owner) : Container(owner)
{
    // The fixed gives children absolute positions; the event box around it receives the panel's
    // input events.
    GtkWidget *box = gtk_event_box_new();
    GtkWidget *fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(box), fixed);
    gtk_widget_show(fixed);
    // The caption sits first in the fixed, so that every child is drawn over it.
    label_ = gtk_label_new(nullptr);
    gtk_fixed_put(GTK_FIXED(fixed), label_, 0, 0);
    frame_ = box;
    set_widget(box);
    set_fixed(fixed);
    width_ = 185;
    height_ = 41;
    apply_size();
    connect_input_events();
    // A new font or theme changes the caption's size.
    on_signal<void(GtkStyle *)>(
        label_, "style-set", [this](GtkStyle *) { center_caption(); }, true);
}

// Centres the label from its requested size: a 60 x 17 label on the default 185 x 41 panel lands
// at 62, 12. A label wider than the panel gets a negative x.
void Panel::center_caption()
{
    if (caption_.empty()) return;
    GtkRequisition r;
    gtk_widget_size_request(label_, &r);
    int x = (width_ - r.width) / 2, y = (height_ - r.height) / 2;
    GtkWidget *fixed = gtk_widget_get_parent(label_);
    int old_x = 0, old_y = 0;
    gtk_container_child_get(GTK_CONTAINER(fixed), label_, "x", &old_x, "y", &old_y, nullptr);
    // Moving only on a real change keeps repeated calls from queueing needless relayouts.
    if (x != old_x || y != old_y) gtk_fixed_move(GTK_FIXED(fixed), label_, x, y);
}

void Panel::set_bevel(int shadow)
{
    // GTK_SHADOW_NONE connects nothing, so bvNone leaves the panel flat.
    if (shadow == GTK_SHADOW_NONE) return;
    on_signal<gboolean(GdkEventExpose *)>(
        widget(), "expose-event",
        [this, shadow](GdkEventExpose *e) -> gboolean {
            // Paints the shadow over the whole width_ x height_ area; returning FALSE lets the
            // default drawing go on.
            gtk_paint_shadow(gtk_widget_get_style(widget()), e->window, GTK_STATE_NORMAL,
                             static_cast<GtkShadowType>(shadow), &e->area, widget(), "frame", 0, 0,
                             width_, height_);
            return FALSE;
        },
        true);
}

void Panel::set_caption(const std::string &c)
{
    caption_ = c;
    // The text is replaced before the empty check, so a later show never brings back an old
    // caption.
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label_), mnemonic_to_gtk(c).c_str());
    if (c.empty()) {
        gtk_widget_hide(label_);
        return;
    }
    gtk_widget_show(label_);
    center_caption();
}

void Panel::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "BevelOuter" || key == "BevelInner") {
        int b = props::to_enum(key, v, {"bvNone", "bvLowered", "bvRaised", "bvSpace"});
        // bvLowered draws sunken (GTK_SHADOW_IN) and bvRaised raised (GTK_SHADOW_OUT); bvNone and
        // bvSpace draw nothing.
        set_bevel(b == 1 ? GTK_SHADOW_IN : b == 2 ? GTK_SHADOW_OUT : GTK_SHADOW_NONE);
    } else if (key == "BorderWidth" || key == "BevelWidth") {
        props::to_int(key, v);
    } else {
        Container::set_property(key, v);
    }
}

GroupBox::GroupBox(Component *owner) : Container(owner)
{
    GtkWidget *frame = gtk_frame_new(nullptr);
    GtkWidget *fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(frame), fixed);
    gtk_widget_show(fixed);
    set_widget(frame);
    set_fixed(fixed);
    width_ = 185;
    height_ = 105;
    apply_size();
}

void GroupBox::set_caption(const std::string &c)
{
    caption_ = c;
    // An empty caption removes the frame's label entirely; otherwise the mnemonic marker is
    // stripped. apply_font follows because text_widget now returns the frame's new label.
    gtk_frame_set_label(GTK_FRAME(widget()), c.empty() ? nullptr : strip_mnemonic(c).c_str());
    apply_font();
}

GtkWidget *GroupBox::text_widget() const
{
    GtkWidget *l = gtk_frame_get_label_widget(GTK_FRAME(widget()));
    // Without a caption, the frame itself takes the font.
    return l ? l : widget();
}

// ---------------------------------------------------------------------------------------------
// Image

Image::Image(Component *owner) : Control(owner)
{
    image_ = gtk_image_new();
    gtk_widget_show(image_);
    GtkWidget *box = gtk_event_box_new();
    // Without a visible window, the box paints nothing of its own but still receives button
    // events.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_container_add(GTK_CONTAINER(box), image_);
    width_ = 105;
    height_ = 105;
    set_widget(box);
    connect_input_events();
    on_signal<gboolean(GdkEventButton *)>(box, "button-release-event",
                                          [this](GdkEventButton *e) -> gboolean {
                                              // Only the left button clicks; FALSE lets other
                                              // handlers see the release.
                                              if (e->button == 1) OnClick(this);
                                              return FALSE;
                                          });
}

Image::~Image()
{
    if (pixbuf_) g_object_unref(pixbuf_);
}

void Image::set_pixbuf(GdkPixbuf *pb)
{
    // Taking the new reference before dropping the old one keeps the call valid when pb is the
    // pixbuf already held.
    if (pb) g_object_ref(pb);
    if (pixbuf_) g_object_unref(pixbuf_);
    pixbuf_ = pb;
    // A pixbuf and a stock icon exclude each other.
    stock_.clear();
    refresh();
}

void Image::clear() { set_pixbuf(nullptr); }

bool Image::load_from_file(const std::string &path)
{
    GdkPixbuf *pb = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    set_pixbuf(pb);
    // set_pixbuf took its own reference, so the one from loading is dropped; on failure the image
    // ends up cleared.
    if (pb) g_object_unref(pb);
    return pb != nullptr;
}

bool Image::load_from_memory(const void *data, size_t size)
{
    GdkPixbufLoader *ld = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(ld, static_cast<const guchar *>(data), size, nullptr);
    // The loader is closed even when writing failed, and both steps must succeed.
    ok = gdk_pixbuf_loader_close(ld, nullptr) && ok;
    // The loader owns this pixbuf; set_pixbuf's reference keeps it alive past g_object_unref(ld).
    GdkPixbuf *pb = ok ? gdk_pixbuf_loader_get_pixbuf(ld) : nullptr;
    set_pixbuf(pb);
    g_object_unref(ld);
    return pb != nullptr;
}

void Image::set_stock(const std::string &stock_id)
{
    // set_pixbuf clears stock_, so the id is stored only afterwards.
    set_pixbuf(nullptr);
    stock_ = stock_id;
    refresh();
}

int Image::picture_width() const { return pixbuf_ ? gdk_pixbuf_get_width(pixbuf_) : 0; }
int Image::picture_height() const { return pixbuf_ ? gdk_pixbuf_get_height(pixbuf_) : 0; }

// The largest icon size, up to dialog size, whose icons the control shows whole (the smallest
// size when none fits).
static GtkIconSize stock_size(int width, int height)
{
    // Sizes are tried from largest to smallest. With the usual 48, 32, 24, 20 and 16 pixel sizes,
    // a 40 x 40 control gets GTK_ICON_SIZE_DND.
    for (GtkIconSize size : {GTK_ICON_SIZE_DIALOG, GTK_ICON_SIZE_DND, GTK_ICON_SIZE_LARGE_TOOLBAR,
                             GTK_ICON_SIZE_BUTTON, GTK_ICON_SIZE_MENU}) {
        int w = 0, h = 0;
        if (gtk_icon_size_lookup(size, &w, &h) && w <= width && h <= height) return size;
    }
    return GTK_ICON_SIZE_MENU;
}

void Image::refresh()
{
    // A stock icon wins over any pixbuf.
    if (!stock_.empty()) {
        gtk_image_set_from_stock(GTK_IMAGE(image_), stock_.c_str(), stock_size(width_, height_));
        return;
    }
    if (!pixbuf_) {
        gtk_image_clear(GTK_IMAGE(image_));
        return;
    }
    int pw = gdk_pixbuf_get_width(pixbuf_), ph = gdk_pixbuf_get_height(pixbuf_);
    int w = pw, h = ph;
    // Stretch always fills the control, while Proportional alone only shrinks a picture larger
    // than the control. A control of zero width or height shows the picture unscaled.
    if ((stretch || (proportional && (pw > width_ || ph > height_))) && width_ > 0 && height_ > 0) {
        w = width_;
        h = height_;
        if (proportional) {
            // Keeps the aspect ratio: 200 x 100 in 105 x 105 gives s = 0.525 and 105 x 52. The max
            // keeps at least one pixel.
            double s = std::min(static_cast<double>(width_) / pw,
                                static_cast<double>(height_) / ph);
            w = std::max(1, static_cast<int>(pw * s));
            h = std::max(1, static_cast<int>(ph * s));
        }
    }
    float align = center ? 0.5f : 0.0f;
    // Center puts the picture in the middle; otherwise it sits top left.
    gtk_misc_set_alignment(GTK_MISC(image_), align, align);
    if (w == pw && h == ph) {
        gtk_image_set_from_pixbuf(GTK_IMAGE(image_), pixbuf_);
    } else {
        GdkPixbuf *scaled = gdk_pixbuf_scale_simple(pixbuf_, w, h, GDK_INTERP_BILINEAR);
        gtk_image_set_from_pixbuf(GTK_IMAGE(image_), scaled);
        // The image holds its own reference to the scaled copy, so this one is dropped.
        if (scaled) g_object_unref(scaled);
    }
}

void Image::set_property(const std::string &key, const nlohmann::json &v)
{
    // The flag keys fall through to refresh. Stock returns early because set_stock already
    // refreshes.
    if (key == "Stretch") stretch = props::to_bool(key, v);
    else if (key == "Proportional") proportional = props::to_bool(key, v);
    else if (key == "Center") center = props::to_bool(key, v);
    else if (key == "Transparent") transparent = props::to_bool(key, v);
    else if (key == "Stock") {
        set_stock(props::to_string(key, v));
        return;
    } else {
        Control::set_property(key, v);
        return;
    }
    refresh();
}

// ---------------------------------------------------------------------------------------------
// Timer

Timer::Timer(Component *owner) : Component(owner)
{
    register_event("OnTimer", OnTimer);
    // With the defaults (1000 ms, enabled), the timer starts ticking as soon as it is built.
    restart();
}

Timer::~Timer()
{
    // Removing the source keeps the callback from running on a freed timer.
    if (source_) g_source_remove(source_);
}

void Timer::restart()
{
    // The old source is removed first, so at most one timeout is active; a disabled timer or an
    // interval of 0 leaves none.
    if (source_) g_source_remove(source_);
    source_ = 0;
    if (!enabled_ || interval_ == 0) return;
    source_ = add_timeout(interval_, [this] {
        OnTimer(this);
        return true;  // a timer that was stopped or freed has removed its source already
    });
}

void Timer::set_interval(unsigned ms)
{
    interval_ = ms;
    restart();
}

void Timer::set_enabled(bool e)
{
    enabled_ = e;
    restart();
}

void Timer::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "Interval") set_interval(static_cast<unsigned>(props::to_int(key, v)));
    else if (key == "Enabled") set_enabled(props::to_bool(key, v));
    else Component::set_property(key, v);
}

// ---------------------------------------------------------------------------------------------
// Clipboard, path shortening

void clipboard_set_text(const std::string &text)
{
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(),
                           static_cast<gint>(text.size()));
}

std::string clipboard_text()
{
    // Waits, running the main loop, until the clipboard owner answers; no text gives an empty
    // string.
    gchar *t = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    std::string out = t ? t : "";
    g_free(t);
    return out;
}

std::string shorten_path(const Control &c, const std::string &path, int width)
{
    // Widths are measured in the control's own font through a Pango layout.
    PangoLayout *layout = gtk_widget_create_pango_layout(c.widget(), nullptr);
    auto fits = [&](const std::string &s) {
        pango_layout_set_text(layout, s.c_str(), static_cast<int>(s.size()));
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        return w <= width;
    };
    std::string out = path;
    if (!fits(path)) {
        // "/first/.../last": drop directories after the first one until it fits.
        std::vector<std::string> parts;
        size_t s = 0;
        // Splits at every '/': "/home/user/docs/file.txt" gives "", "home", "user", "docs",
        // "file.txt". A trailing slash gives an empty last part.
        while (s <= path.size()) {
            size_t sl = path.find('/', s);
            if (sl == std::string::npos) sl = path.size();
            parts.push_back(path.substr(s, sl - s));
            s = sl + 1;
        }
        bool done = false;
        // Each pass drops one more directory after the second part: the example tries
        // "/home/.../docs/file.txt", then "/home/.../file.txt", and keeps the first that fits.
        // Paths of one or two parts go straight to the file name.
        for (size_t drop = 1; !done && parts.size() > 2 && drop + 2 <= parts.size(); ++drop) {
            std::string t = parts[0] + "/" + parts[1] + "/...";
            for (size_t i = 2 + drop; i < parts.size(); ++i) t += "/" + parts[i];
            // Once every middle part is gone, the result is first/second/.../last.
            if (drop + 2 == parts.size()) t = parts[0] + "/" + parts[1] + "/.../" + parts.back();
            if (fits(t)) {
                out = t;
                done = true;
            }
        }
        if (!done) {
            // Only the end of the file name: "...name.ext".
            std::string tail = parts.back();
            const char *p = tail.c_str();
            while (*p && !fits("..." + std::string(p))) p = g_utf8_next_char(p);
            out = "..." + std::string(p);
        }
    }
    g_object_unref(layout);
    return out;
}

}  // namespace ui
