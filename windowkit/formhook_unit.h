// Base class of every window of the two programs with windows: adjusts the controls of a
// freshly loaded layout (group-box children, string grids, bit-button kinds, track bars, fonts,
// large buttons) and supplies the caption and handle operations of the wizard pages. Also the
// picture class TPngImage for PNG pictures stored with their class name in front.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/form.h"
#include "platform/ui/grids.h"
#include "platform/ui/stdctrls.h"

class TFormHook : public ui::Form {
public:
    explicit TFormHook(ui::Component *owner);

    // Class-wide flags, both false at start. SetScaling also sets the scaled property of every
    // window the application owns now; SetLargeButtons affects windows created afterwards.
    static void SetScaling(bool flag);
    static void SetLargeButtons(bool flag);
    static bool Scaling();
    static bool LargeButtons();

    std::string GetCaptionText() const { return caption(); }
    GtkWidget *GetWindowHandle() const { return handle(); }

    // Column count 10; the columns added beyond the designed count get width 0; no focus
    // rectangle.
    static void FixStringGrid(ui::StringGrid &grid);

protected:
    // The adjustment pass, run right after the layout is loaded.
    void after_load() override;
};

// The rules of the adjustment pass, as plain functions.
namespace formhook {
// Top of a control inside a group box: 12 pixels up under a caption, else 4.
int groupbox_child_top(int top, bool groupbox_has_caption);
// Fonts above 9 points lose one point.
int adjusted_font_size(int points);
// A button lower than 30 pixels with the large-button flag: height 30, top 2 higher when above 2.
void large_button(int &top, int &height);
// The modal result and caption ("&OK") of a bit-button kind (Custom and Help: 0 and "").
int kind_result(ui::BitBtnKind kind);
std::string kind_caption(ui::BitBtnKind kind);
}  // namespace formhook

// PNG pictures stored in layouts: a short string with the class name ("\x09TPngImage"), then
// the raw PNG file bytes.
class TPngImage {
public:
    TPngImage() = default;
    ~TPngImage();
    TPngImage(const TPngImage &) = delete;
    TPngImage &operator=(const TPngImage &) = delete;

    // The stream the inherited reader gets: the stored class name with its length byte, a
    // 4-byte little-endian count of the remaining bytes, then those bytes. pos is set to just
    // after the class name.
    static std::vector<std::uint8_t> TransformStream(const std::vector<std::uint8_t> &stored,
                                                     size_t &pos);
    // Reads the stored picture data; false (and no picture) when it holds no readable PNG.
    bool ReadData(const std::vector<std::uint8_t> &stored);
    GdkPixbuf *pixbuf() const { return pixbuf_; }
    int Width() const;
    int Height() const;

private:
    GdkPixbuf *pixbuf_ = nullptr;
};
