/*
 * Keeps an ordered list of picture references, each scaled to the list's width and height as it
 * enters, and draws or hands them out by index. Every add path (file, memory, stock) ends in add,
 * which takes its own reference through fit, so callers release theirs afterwards. A parallel
 * vector records each picture's stock id and is kept in step on every add, remove and clear. This
 * lets set_size render stock icons again instead of rescaling an already scaled copy.
 */
#include "platform/ui/imagelist.h"

#include <nlohmann/json.hpp>

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/ui/canvas.h"
#include "platform/ui/props.h"
#include "platform/ui/stdctrls.h"

namespace ui {

ImageList::ImageList(Component *owner) : Component(owner) {}

ImageList::~ImageList() { clear(); }

void ImageList::set_size(int w, int h)
{
    width_ = std::max(1, w);
    height_ = std::max(1, h);
    for (size_t i = 0; i < pictures_.size(); ++i) {
        // Stock icons are rendered again from the theme; other pictures can only be rescaled from
        // their current copy, so repeated size changes compound the scaling.
        GdkPixbuf *src = stock_[i].empty() ? nullptr : render_stock(stock_[i]);
        GdkPixbuf *now = fit(src ? src : pictures_[i]);
        // fit returned its own reference, so the rendered source is released here.
        if (src) g_object_unref(src);
        if (!now) continue;  // out of memory: the old picture stays
        g_object_unref(pictures_[i]);
        pictures_[i] = now;
    }
}

GdkPixbuf *ImageList::fit(GdkPixbuf *pb) const
{
    // Same size: a new reference to the same pixbuf rather than a copy, so the caller's later
    // unref (as in add_from_file) leaves the stored picture alive.
    if (gdk_pixbuf_get_width(pb) == width_ && gdk_pixbuf_get_height(pb) == height_)
        return GDK_PIXBUF(g_object_ref(pb));
    return gdk_pixbuf_scale_simple(pb, width_, height_, GDK_INTERP_BILINEAR);
}

int ImageList::add(GdkPixbuf *pb)
{
    // A null input or a failed scaling returns -1 before either vector grows, so pictures_ and
    // stock_ stay the same length.
    GdkPixbuf *own = pb ? fit(pb) : nullptr;
    if (!own) return -1;
    pictures_.push_back(own);
    // An empty id marks a non-stock picture; add_stock overwrites it after a successful add.
    stock_.emplace_back();
    return count() - 1;
}

int ImageList::add_from_file(const std::string &path)
{
    GdkPixbuf *pb = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
    int i = add(pb);
    if (pb) g_object_unref(pb);
    return i;
}

int ImageList::add_from_memory(const void *data, size_t size)
{
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(loader, static_cast<const guchar *>(data), size, nullptr);
    // Close runs even when write failed, to finish the loader; the result is ok only when both
    // calls succeed.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    // The loader still holds the pixbuf here; add takes its own reference through fit before the
    // loader is released.
    int i = add(ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr);
    g_object_unref(loader);
    return i;
}

GdkPixbuf *ImageList::render_stock(const std::string &stock_id)
{
    GtkIconSet *set = gtk_icon_factory_lookup_default(stock_id.c_str());
    if (!set) return nullptr;
    // Size -1: the largest picture of the set (scaled down to the list's size by the caller).
    return gtk_icon_set_render_icon(set, gtk_widget_get_default_style(), GTK_TEXT_DIR_LTR,
                                    GTK_STATE_NORMAL, static_cast<GtkIconSize>(-1), nullptr,
                                    nullptr);
}

int ImageList::add_stock(const std::string &stock_id)
{
    GdkPixbuf *pb = render_stock(stock_id);
    int i = add(pb);
    if (pb) g_object_unref(pb);
    if (i >= 0) stock_.back() = stock_id;
    return i;
}

void ImageList::remove(int index)
{
    // picture() checks the range, so a wrong index returns before any unref or erase.
    if (!picture(index)) return;
    g_object_unref(pictures_[static_cast<size_t>(index)]);
    pictures_.erase(pictures_.begin() + index);
    stock_.erase(stock_.begin() + index);
}

void ImageList::clear()
{
    for (GdkPixbuf *pb : pictures_) g_object_unref(pb);
    pictures_.clear();
    stock_.clear();
}

GdkPixbuf *ImageList::picture(int index) const
{
    if (index < 0 || index >= count()) return nullptr;
    return pictures_[static_cast<size_t>(index)];
}

bool ImageList::draw(Canvas &canvas, int x, int y, int index) const
{
    GdkPixbuf *pb = picture(index);
    if (!pb) return false;
    canvas.draw_pixbuf(x, y, pb);
    return true;
}

bool ImageList::get_image(int index, Image &target) const
{
    GdkPixbuf *pb = picture(index);
    if (!pb) return false;
    target.set_pixbuf(pb);
    return true;
}

void ImageList::set_property(const std::string &key, const nlohmann::json &v)
{
    if (key == "Width") set_size(props::to_int(key, v), height_);
    else if (key == "Height") set_size(width_, props::to_int(key, v));
    else if (key == "Stock") {
        if (!v.is_array()) throw LayoutError(name() + ": Stock must be a list of stock icons");
        // Icons are added in order; the first unknown id throws, and the icons before it stay in
        // the list.
        for (auto &e : v) {
            std::string id = props::to_string(key, e);
            if (add_stock(id) < 0)
                throw LayoutError(name() + ": unknown stock icon \"" + id + "\"");
        }
    } else Component::set_property(key, v);
}

}  // namespace ui
