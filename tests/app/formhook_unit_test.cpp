// Base form: the adjustment pass on a real layout, its rules as tables, and the stored PNG.
#include <gtest/gtest.h>

#include "tests/platform/uitest.h"
#include "windowkit/formhook_unit.h"

namespace {

using vxtest::UiTest;

TEST(FormHookRules, GroupBoxFontAndLargeButton)
{
    // A child of a group box with a caption moves from top 20 to 8, and one without a caption to
    // 16. This matches cbAudio in gbTypes and lblPlain in gbPlain below.
    EXPECT_EQ(formhook::groupbox_child_top(20, true), 8);
    EXPECT_EQ(formhook::groupbox_child_top(20, false), 16);
    struct {
        int in, out;
    } fonts[] = {{8, 8}, {9, 9}, {10, 9}, {12, 11}, {0, 0}};
    // Sizes above 9 shrink by one, so 12 becomes 11. Sizes of 9 and below, and 0, stay as they
    // are.
    for (auto &f : fonts) EXPECT_EQ(formhook::adjusted_font_size(f.in), f.out) << f.in;
    struct {
        int top, height, new_top, new_height;
    } buttons[] = {
        {10, 25, 8, 30}, {2, 25, 2, 30}, {3, 25, 1, 30}, {10, 30, 10, 30}, {10, 40, 10, 40}};
    // Buttons lower than 30 become 30 high and move up by 2 if their top stays at least 1: 10 goes
    // to 8 and 3 to 1, but 2 stays. Buttons of 30 and higher keep their place and size.
    for (auto &b : buttons) {
        int t = b.top, h = b.height;
        formhook::large_button(t, h);
        EXPECT_EQ(t, b.new_top) << b.top << "/" << b.height;
        EXPECT_EQ(h, b.new_height) << b.top << "/" << b.height;
    }
}

TEST(FormHookRules, BitButtonKinds)
{
    using K = ui::BitBtnKind;
    struct {
        K kind;
        int result;
        const char *caption;
    } kinds[] = {
        {K::OK, 1, "&OK"},
        {K::Cancel, 2, "&Abbrechen"},
        {K::Yes, 6, "&Ja"},
        {K::No, 7, "&Nein"},
        {K::Close, 11, "&Schließen"},
        {K::Abort, 3, "&Abbrechen"},
        {K::Retry, 4, "&Wiederholen"},
        {K::Ignore, 5, "&Ignorieren"},
        {K::All, 8, "&Alle"},
        {K::NoToAll, 9, "&Nein Alle"},
        {K::YesToAll, 10, "&Ja Alle"},
        {K::Help, 0, ""},
    };
    // Each kind has a fixed modal result number and a default caption with an & accelerator. Help
    // has 0 and an empty caption.
    for (auto &k : kinds) {
        EXPECT_EQ(formhook::kind_result(k.kind), k.result) << k.caption;
        EXPECT_EQ(formhook::kind_caption(k.kind), k.caption);
    }
}

// The layout holds one control for each adjustment rule, so a single form creation exercises them
// all.
const char *kLayout = R"({
  "class": "THookTest", "name": "HookTest", "Caption": "Prüfung", "Width": 500, "Height": 400,
  "children": [
    {"type": "TGroupBox", "name": "gbTypes", "Caption": "Dateitypen", "Left": 0, "Top": 0,
     "Width": 200, "Height": 100, "children": [
       {"type": "TCheckBox", "name": "cbAudio", "Left": 10, "Top": 20}
     ]},
    {"type": "TGroupBox", "name": "gbPlain", "Left": 200, "Top": 0, "Width": 200, "Height": 100,
     "children": [
       {"type": "TLabel", "name": "lblPlain", "Left": 7, "Top": 20, "Caption": "x"}
     ]},
    {"type": "TBitBtn", "name": "btnAbort", "Kind": "bkAbort", "Caption": "Ich stimme nicht zu",
     "Left": 10, "Top": 110, "Height": 25},
    {"type": "TBitBtn", "name": "btnAbort2", "Kind": "bkAbort", "Left": 100, "Top": 2, "Height": 25},
    {"type": "TBitBtn", "name": "btnHelp", "Kind": "bkHelp", "Caption": "Hilfe", "ModalResult": "mrRetry",
     "Left": 200, "Top": 110, "Height": 40},
    {"type": "TButton", "name": "btnSmall", "Left": 300, "Top": 150, "Height": 25,
     "Font": {"Size": 12}},
    {"type": "TLabel", "name": "lblSmall", "Left": 10, "Top": 200, "Caption": "klein", "Font": {"Size": 8}},
    {"type": "TTrackBar", "name": "tbVol", "Left": 10, "Top": 250},
    {"type": "TStringGrid", "name": "sg3", "Left": 10, "Top": 300, "ColCount": 3},
    {"type": "TStringGrid", "name": "sg12", "Left": 200, "Top": 300, "ColCount": 12}
  ]
})";

class THookTest : public TFormHook {
public:
    explicit THookTest(ui::Component *owner) : TFormHook(owner)
    {
        ui::Binding b;
        // The layout is loaded in the constructor, so the adjustment pass finds the controls when
        // create_form builds the form.
        load_json_text(kLayout, b);
    }
    template <class T> T *get(const char *n) { return dynamic_cast<T *>(find_component(n)); }
};

TEST_F(UiTest, FormHookAdjustsAFreshLayout)
{
    // The large-button setting takes effect when a form is created, so it is switched off right
    // away. This form keeps its enlarged buttons, and later tests start without them.
    TFormHook::SetLargeButtons(true);
    auto *f = ui::app().create_form<THookTest>();
    TFormHook::SetLargeButtons(false);
    EXPECT_EQ(f->get<ui::Control>("cbAudio")->top(), 8);
    EXPECT_EQ(f->get<ui::Control>("cbAudio")->left(), 10);
    EXPECT_EQ(f->get<ui::Control>("lblPlain")->top(), 16);
    auto *abort1 = f->get<ui::BitBtn>("btnAbort");
    // An explicit caption survives the pass, while the kind still supplies the modal result.
    // btnAbort2 has no caption and gets the kind's, and btnHelp's explicit ModalResult wins over
    // its kind.
    EXPECT_EQ(abort1->caption(), "Ich stimme nicht zu");
    EXPECT_EQ(abort1->modal_result, ui::mrAbort);
    auto *abort2 = f->get<ui::BitBtn>("btnAbort2");
    EXPECT_EQ(abort2->caption(), "&Abbrechen");
    auto *help = f->get<ui::BitBtn>("btnHelp");
    EXPECT_EQ(help->modal_result, ui::mrRetry);
    EXPECT_EQ(help->caption(), "Hilfe");
    // Large buttons: 25 high at top 110 -> 30 at 108; at top 2 it stays at 2; 40 stays.
    EXPECT_EQ(abort1->height(), 30);
    EXPECT_EQ(abort1->top(), 108);
    EXPECT_EQ(abort2->top(), 2);
    EXPECT_EQ(abort2->height(), 30);
    EXPECT_EQ(help->height(), 40);
    EXPECT_EQ(f->get<ui::Control>("btnSmall")->font_size(), 11);
    EXPECT_EQ(f->get<ui::Control>("lblSmall")->font_size(), 8);
    EXPECT_EQ(f->get<ui::TrackBar>("tbVol")->scale_pos(), 0);
    auto *g3 = f->get<ui::StringGrid>("sg3");
    // Every grid ends with 10 columns. sg3 grows from 3 and sg12 shrinks from 12. Columns added to
    // sg3 get width 0, which hides them, and the others are 64 wide.
    EXPECT_EQ(g3->col_count(), 10);
    EXPECT_EQ(g3->col_width(2), 64);
    for (int c = 3; c < 10; ++c) EXPECT_EQ(g3->col_width(c), 0) << c;
    EXPECT_FALSE(g3->focus_rect);
    auto *g12 = f->get<ui::StringGrid>("sg12");
    EXPECT_EQ(g12->col_count(), 10);
    EXPECT_EQ(g12->col_width(9), 64);
    // Hidden columns keep their values.
    g3->set_cell(7, 1, "versteckt");
    EXPECT_EQ(g3->cell(7, 1), "versteckt");
    EXPECT_EQ(f->GetCaptionText(), "Prüfung");
    EXPECT_EQ(f->GetWindowHandle(), GTK_WIDGET(f->window()));
}

TEST_F(UiTest, FormHookScalingReachesExistingWindows)
{
    auto *f = ui::app().create_form<THookTest>();
    EXPECT_FALSE(f->scaled);
    // SetScaling reaches forms that already exist as well as forms created afterwards, in both
    // directions.
    TFormHook::SetScaling(true);
    EXPECT_TRUE(f->scaled);
    auto *g = ui::app().create_form<THookTest>();
    EXPECT_TRUE(g->scaled);
    TFormHook::SetScaling(false);
    EXPECT_FALSE(f->scaled);
    EXPECT_FALSE(g->scaled);
}

// Builds a 3 by 2 RGB PNG in memory. The encoder's buffer is freed with g_free and the pixbuf
// released once the bytes are copied.
std::vector<std::uint8_t> tiny_png()
{
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
    gdk_pixbuf_fill(pb, 0xff000000);
    gchar *buf = nullptr;
    gsize n = 0;
    gdk_pixbuf_save_to_buffer(pb, &buf, &n, "png", nullptr, nullptr);
    std::vector<std::uint8_t> out(buf, buf + n);
    g_free(buf);
    g_object_unref(pb);
    return out;
}

TEST(PngImage, StoredClassNameThenPng)
{
    std::vector<std::uint8_t> png = tiny_png();
    // The stored form is a length byte of 9, the class name, and then the raw PNG bytes.
    std::vector<std::uint8_t> stored = {9, 'T', 'P', 'n', 'g', 'I', 'm', 'a', 'g', 'e'};
    stored.insert(stored.end(), png.begin(), png.end());
    size_t pos = 0;
    // TransformStream inserts a 4-byte little-endian PNG length after the 10-byte name and sets
    // pos to 10, the first byte after the name.
    auto ms = TPngImage::TransformStream(stored, pos);
    EXPECT_EQ(pos, 10u);
    ASSERT_EQ(ms.size(), stored.size() + 4);
    EXPECT_TRUE(std::equal(ms.begin(), ms.begin() + 10, stored.begin()));
    std::uint32_t len = ms[10] | ms[11] << 8 | ms[12] << 16 |
                        static_cast<std::uint32_t>(ms[13]) << 24;
    EXPECT_EQ(len, png.size());
    EXPECT_TRUE(std::equal(ms.begin() + 14, ms.end(), png.begin()));
    TPngImage img;
    ASSERT_TRUE(img.ReadData(stored));
    EXPECT_EQ(img.Width(), 3);
    EXPECT_EQ(img.Height(), 2);
    // Short or broken data: no picture, no crash.
    for (size_t cut : {0u, 5u, 10u, 14u, 30u}) {
        std::vector<std::uint8_t> s(stored.begin(), stored.begin() + static_cast<long>(cut));
        EXPECT_FALSE(img.ReadData(s)) << cut;
        EXPECT_EQ(img.Width(), 0);
    }
    std::vector<std::uint8_t> junk = {9, 'T', 'P', 'n', 'g', 'I', 'm', 'a', 'g', 'e', 1, 2, 3};
    // A valid name followed by bytes that are not a PNG is refused.
    EXPECT_FALSE(img.ReadData(junk));
}

}  // namespace
