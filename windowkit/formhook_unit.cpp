/*
 * Adjusts every TFormHook form after its layout is loaded: controls in group boxes move up, string
 * grids get ten columns, standard bit buttons get modal results and captions, fonts above 9 points
 * shrink by one and, when switched on, short buttons grow. Two process-wide flags drive this:
 * scaling, copied into each form at construction and load and pushed to root-owned forms by
 * SetScaling, and large buttons, read only in after_load, so changing it affects forms loaded
 * later. The formhook helpers hold the numeric rules apart from the walk over the controls.
 * TPngImage decodes stored PNG data into a GdkPixbuf it owns.
 */
#include "windowkit/formhook_unit.h"

#include <cstring>

#include "platform/resstring.h"
#include "platform/ui/application.h"

// The module's texts stay local: other modules declare texts of the same names.
namespace {
VX_RESOURCESTRING(rscaptionok, "formhook_unit.rscaptionok", "&OK");
VX_RESOURCESTRING(rscaptioncancel, "formhook_unit.rscaptioncancel", "&Abbrechen");
VX_RESOURCESTRING(rscaptionyes, "formhook_unit.rscaptionyes", "&Ja");
VX_RESOURCESTRING(rscaptionno, "formhook_unit.rscaptionno", "&Nein");
VX_RESOURCESTRING(rscaptionclose, "formhook_unit.rscaptionclose", "&Schließen");
VX_RESOURCESTRING(rscaptionabort, "formhook_unit.rscaptionabort", "&Abbrechen");
VX_RESOURCESTRING(rscaptionretry, "formhook_unit.rscaptionretry", "&Wiederholen");
VX_RESOURCESTRING(rscaptionignore, "formhook_unit.rscaptionignore", "&Ignorieren");
VX_RESOURCESTRING(rscaptionall, "formhook_unit.rscaptionall", "&Alle");
VX_RESOURCESTRING(rscaptionnotoall, "formhook_unit.rscaptionnotoall", "&Nein Alle");
VX_RESOURCESTRING(rscaptionyestoall, "formhook_unit.rscaptionyestoall", "&Ja Alle");
}  // namespace

namespace {
bool g_scaling = false;
bool g_large_buttons = false;
}  // namespace

namespace formhook {

int groupbox_child_top(int top, bool groupbox_has_caption)
{
    // Children move up 12 under a captioned group box and 4 under one without; top 20 under a
    // caption becomes 8.
    return top - (groupbox_has_caption ? 12 : 4);
}

// Only sizes above 9 shrink, by exactly one point: 12 becomes 11, 9 stays 9.
int adjusted_font_size(int points) { return points > 9 ? points - 1 : points; }

// Buttons at least 30 high stay; a shorter one becomes 30 high and moves up 2 when its top exceeds
// 2, so top 10 and height 25 give top 8 and height 30.
void large_button(int &top, int &height)
{
    if (height >= 30) return;
    height = 30;
    if (top > 2) top -= 2;
}

int kind_result(ui::BitBtnKind kind)
{
    using K = ui::BitBtnKind;
    switch (kind) {
    case K::OK: return ui::mrOk;
    case K::Cancel: return ui::mrCancel;
    case K::Yes: return ui::mrYes;
    case K::No: return ui::mrNo;
    case K::Close: return ui::mrClose;
    case K::Abort: return ui::mrAbort;
    case K::Retry: return ui::mrRetry;
    case K::Ignore: return ui::mrIgnore;
    case K::All: return ui::mrAll;
    case K::NoToAll: return ui::mrNoToAll;
    case K::YesToAll: return ui::mrYesToAll;
    case K::Help:
    case K::Custom: break;
    }
    // Help and Custom give mrNone.
    return ui::mrNone;
}

std::string kind_caption(ui::BitBtnKind kind)
{
    using K = ui::BitBtnKind;
    switch (kind) {
    case K::OK: return rscaptionok;
    case K::Cancel: return rscaptioncancel;
    case K::Yes: return rscaptionyes;
    case K::No: return rscaptionno;
    case K::Close: return rscaptionclose;
    case K::Abort: return rscaptionabort;
    case K::Retry: return rscaptionretry;
    case K::Ignore: return rscaptionignore;
    case K::All: return rscaptionall;
    case K::NoToAll: return rscaptionnotoall;
    case K::YesToAll: return rscaptionyestoall;
    case K::Help:
    case K::Custom: break;
    }
    // Help and Custom give an empty caption.
    return {};
}

}  // namespace formhook

TFormHook::TFormHook(ui::Component *owner) : ui::Form(owner) { scaled = g_scaling; }

void TFormHook::SetScaling(bool flag)
{
    g_scaling = flag;
    // Only forms owned directly by the application root are updated; other forms keep their flag
    // until they are loaded again.
    for (ui::Component *c : ui::app().root()->components())
        if (auto *f = dynamic_cast<ui::Form *>(c)) f->scaled = flag;
}

void TFormHook::SetLargeButtons(bool flag) { g_large_buttons = flag; }
bool TFormHook::Scaling() { return g_scaling; }
bool TFormHook::LargeButtons() { return g_large_buttons; }

void TFormHook::FixStringGrid(ui::StringGrid &grid)
{
    int designed = grid.col_count();
    // Columns from the designed count up to index 9 get width 0, so a grid designed with 4 columns
    // still shows only those four; a grid designed with more than 10 is cut to 10.
    grid.set_col_count(10);
    for (int c = designed; c <= 9; ++c) grid.set_col_width(c, 0);
    grid.focus_rect = false;
}

void TFormHook::after_load()
{
    scaled = g_scaling;
    try {
        // Only components owned by this form are visited.
        for (ui::Component *comp : components()) {
            auto *c = dynamic_cast<ui::Control *>(comp);
            if (!c) continue;
            if (auto *gb = dynamic_cast<ui::GroupBox *>(c->parent()))
                c->set_top(formhook::groupbox_child_top(c->top(), !gb->caption().empty()));
            if (auto *g = dynamic_cast<ui::StringGrid *>(c)) FixStringGrid(*g);
            if (auto *bb = dynamic_cast<ui::BitBtn *>(c);
                bb && bb->kind() != ui::BitBtnKind::Custom) {
                bb->num_glyphs = 1;
                // Help buttons keep their designed modal result and caption.
                if (bb->kind() != ui::BitBtnKind::Help)
                    bb->modal_result = formhook::kind_result(bb->kind());
                // A caption set in the layout wins over the standard text.
                if (bb->caption().empty() && bb->kind() != ui::BitBtnKind::Help)
                    bb->set_caption(formhook::kind_caption(bb->kind()));
            }
            if (auto *tb = dynamic_cast<ui::TrackBar *>(c)) tb->set_scale_pos(0);
            if (c->font_size() > 9) c->set_font_size(formhook::adjusted_font_size(c->font_size()));
            // Takes effect only when the flag was set before this form loaded.
            if (g_large_buttons && dynamic_cast<ui::Button *>(c) && c->height() < 30) {
                int top = c->top(), height = c->height();
                formhook::large_button(top, height);
                c->set_bounds(c->left(), top, c->width(), height);
            }
        }
    } catch (...) {
        // The controls not visited yet stay as designed; the window is made all the same.
    }
}

// ---------------------------------------------------------------------------------------------
// TPngImage

TPngImage::~TPngImage()
{
    if (pixbuf_) g_object_unref(pixbuf_);
}

std::vector<std::uint8_t> TPngImage::TransformStream(const std::vector<std::uint8_t> &stored,
                                                     size_t &pos)
{
    static const char kName[] = "TPngImage";
    // The head is the class name plus its length byte, 10 bytes, or the whole input when it is
    // shorter.
    size_t head = std::min(stored.size(), sizeof(kName) - 1 + 1);  // name and its length byte
    std::vector<std::uint8_t> out(stored.begin(), stored.begin() + static_cast<long>(head));
    // The bytes after the head, written little-endian in front of them to form the length prefix
    // the reader below expects; 300 remaining bytes insert 2C 01 00 00.
    std::uint32_t rest = static_cast<std::uint32_t>(stored.size() - head);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(rest >> (8 * i)));
    out.insert(out.end(), stored.begin() + static_cast<long>(head), stored.end());
    pos = head;
    return out;
}

bool TPngImage::ReadData(const std::vector<std::uint8_t> &stored)
{
    // Any earlier image is released first, so a failed read leaves none.
    if (pixbuf_) g_object_unref(pixbuf_);
    pixbuf_ = nullptr;
    size_t pos = 0;
    std::vector<std::uint8_t> ms = TransformStream(stored, pos);
    // The inherited reader: a 4-byte length, then that many bytes of PNG.
    if (ms.size() < pos + 4) return false;
    std::uint32_t len = 0;
    for (int i = 0; i < 4; ++i) len |= static_cast<std::uint32_t>(ms[pos + i]) << (8 * i);
    // A zero length, or one running past the data, fails.
    if (len == 0 || len > ms.size() - pos - 4) return false;
    static const std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Data shorter than the 8-byte PNG signature, or not starting with it, is rejected before the
    // loader runs.
    if (len < 8 || std::memcmp(&ms[pos + 4], kSig, 8) != 0) return false;
    GdkPixbufLoader *ld = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!ld) return false;
    bool ok = gdk_pixbuf_loader_write(ld, &ms[pos + 4], len, nullptr);
    // close runs even after a failed write so the loader is finished; both must succeed.
    ok = gdk_pixbuf_loader_close(ld, nullptr) && ok;
    if (ok) {
        pixbuf_ = gdk_pixbuf_loader_get_pixbuf(ld);
        // The loader owns its pixbuf, so an own reference keeps it alive after the loader is
        // unreferenced below.
        if (pixbuf_) g_object_ref(pixbuf_);
    }
    g_object_unref(ld);
    return pixbuf_ != nullptr;
}

// Without a decoded image the size is 0 by 0.
int TPngImage::Width() const { return pixbuf_ ? gdk_pixbuf_get_width(pixbuf_) : 0; }
int TPngImage::Height() const { return pixbuf_ ? gdk_pixbuf_get_height(pixbuf_) : 0; }
