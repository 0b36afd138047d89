// The image list: pictures of one size, kept in order and drawn by index (row marks of a grid,
// pictures handed to image controls).
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <vector>

#include "platform/ui/component.h"

namespace ui {

class Canvas;
class Image;

class ImageList : public Component {
public:
    explicit ImageList(Component *owner);
    ~ImageList() override;
    const char *class_name() const override { return "TImageList"; }
    // "Width", "Height" (the picture size, 16 x 16 by default) and "Stock": GTK stock icons
    // ("gtk-yes") added in order.
    void set_property(const std::string &key, const nlohmann::json &value) override;

    int width() const { return width_; }
    int height() const { return height_; }
    // Changes the picture size (sizes below 1 are taken as 1); the pictures in the list are
    // brought to the new size (stock icons rendered anew).
    void set_size(int w, int h);
    int count() const { return static_cast<int>(pictures_.size()); }

    // Adds a picture, scaled to the list's size when it has another size (the caller keeps its
    // reference). Returns the new picture's index, -1 (nothing added) when there is no picture.
    int add(GdkPixbuf *pb);
    // Any format GdkPixbuf reads; -1 when the file or the data holds no readable picture.
    int add_from_file(const std::string &path);
    int add_from_memory(const void *data, size_t size);
    // A GTK stock icon; -1 for an unknown one.
    int add_stock(const std::string &stock_id);
    // A wrong index changes nothing.
    void remove(int index);
    void clear();

    // The picture at index (owned by the list), nullptr for a wrong index.
    GdkPixbuf *picture(int index) const;
    // Draws the picture with its top-left corner at (x, y); false (nothing drawn) for a wrong
    // index.
    bool draw(Canvas &canvas, int x, int y, int index) const;
    // Hands the picture to an image control; false (the image unchanged) for a wrong index.
    bool get_image(int index, Image &target) const;

private:
    GdkPixbuf *fit(GdkPixbuf *pb) const;  // a new reference at the list's size, or nullptr
    static GdkPixbuf *render_stock(const std::string &stock_id);
    int width_ = 16, height_ = 16;
    std::vector<GdkPixbuf *> pictures_;
    std::vector<std::string> stock_;  // per picture: its stock icon, empty for other pictures
};

}  // namespace ui
