// Image fingerprints: crafted BMPs checked by hand-computed values and header rules, and the
// whole way through the image decoder program with pictures made by GdkPixbuf.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <functional>
#include <string>
#include <vector>

#include "duplicates/engine/afpcomp_unit.h"
#include "duplicates/engine/afpdecoder_img_unit.h"
#include "tests/support/testutil.h"

namespace {

struct Rgb {
    int r, g, b;
};

void put32(std::string &s, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

// A 24-bit BMP; pixel(x, y) with y counted from the top row.
std::string make_bmp(int w, int h, const std::function<Rgb(int, int)> &pixel, int bpp = 24)
{
    const int bytespp = bpp / 8;
    const int row = w * bytespp, pad = (4 - row % 4) % 4;
    std::string s(54 + static_cast<size_t>(row + pad) * h, '\0');
    s[0] = 'B';
    s[1] = 'M';
    put32(s, 2, static_cast<uint32_t>(s.size()));
    put32(s, 10, 54);
    put32(s, 14, 40);
    put32(s, 18, static_cast<uint32_t>(w));
    put32(s, 22, static_cast<uint32_t>(h));
    s[26] = 1;
    s[28] = static_cast<char>(bpp);
    size_t pos = 54;
    for (int r = 0; r < h; ++r) {
        for (int x = 0; x < w; ++x) {
            Rgb p = pixel(x, h - 1 - r);
            s[pos] = static_cast<char>(p.b);
            s[pos + 1] = static_cast<char>(p.g);
            s[pos + 2] = static_cast<char>(p.r);
            pos += static_cast<size_t>(bytespp);
        }
        pos += static_cast<size_t>(pad);
    }
    return s;
}

Rgb grey(int v) { return {v, v, v}; }

bool save_png(const std::string &path, int w, int h, const std::function<Rgb(int, int)> &pixel,
              const char *type = "png", const char *quality = nullptr)
{
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
    guchar *px = gdk_pixbuf_get_pixels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgb p = pixel(x, y);
            px[y * stride + x * 3] = static_cast<guchar>(p.r);
            px[y * stride + x * 3 + 1] = static_cast<guchar>(p.g);
            px[y * stride + x * 3 + 2] = static_cast<guchar>(p.b);
        }
    gboolean ok = quality ? gdk_pixbuf_save(pb, path.c_str(), type, nullptr, "quality", quality,
                                            nullptr)
                          : gdk_pixbuf_save(pb, path.c_str(), type, nullptr, nullptr);
    g_object_unref(pb);
    return ok;
}

}  // namespace

TEST(AfpImage, GreyDifferencesAndNormalisationByHand)
{
    // Grey 100 everywhere except the top row: x=1 200, x=2 50 (a fall of 150), x=3 200 (a
    // rise of 150), x=4 200.
    auto pix = [](int x, int y) {
        if (y == 0 && (x == 1 || x == 3 || x == 4)) return grey(200);
        if (y == 0 && x == 2) return grey(50);
        return grey(100);
    };
    RAFP r;
    std::string err;
    ASSERT_TRUE(TAFPDecoder_img::CreateAfp(make_bmp(15, 15, pix), r, err)) << err;
    ASSERT_EQ(r.values1.size(), 225u);
    // Before scaling: grey x 127 div 255 gives 49 (100), 99 (200), 24 (50); differences
    // 228 -> 113, 255 -> 127, 128 -> 63, 28 -> 13. S = 221 x 49 + 3 x 99 + 24 = 11150,
    // m = 2 x round(11150 / 224) = 100; v -> round(v / 100 x 127), at most 127.
    const RAFPValArray top1 = {62, 126, 30, 126, 126, 62, 62, 62, 62, 62, 62, 62, 62, 62, 62};
    const RAFPValArray top2 = {0, 127, 127, 127, 80, 17, 80, 80, 80, 80, 80, 80, 80, 80, 80};
    EXPECT_EQ(RAFPValArray(r.values1.begin(), r.values1.begin() + 15), top1);
    EXPECT_EQ(RAFPValArray(r.values2.begin(), r.values2.begin() + 15), top2);
    EXPECT_EQ(r.values1[224], 62);
    EXPECT_EQ(r.values2[210], 0);
    EXPECT_EQ(r.values2[211], 80);
    EXPECT_EQ(r.valid, 1);

    // Black: S = 0, nothing is scaled; differences 128 -> 63.
    ASSERT_TRUE(
        TAFPDecoder_img::CreateAfp(make_bmp(15, 15, [](int, int) { return grey(0); }), r, err));
    EXPECT_EQ(r.values1, RAFPValArray(225, 0));
    EXPECT_EQ(r.values2[0], 0);
    EXPECT_EQ(r.values2[1], 63);

    // One dark-red pixel (grey round(4.5) = 4, ties to even) in black: S = 4 x 127 div 255
    // = 1, m = 2 x round(1 / 224) = 0, so every value of both planes becomes 0.
    auto dot = [](int x, int y) -> Rgb { return x == 1 && y == 1 ? Rgb{15, 0, 0} : grey(0); };
    ASSERT_TRUE(TAFPDecoder_img::CreateAfp(make_bmp(15, 15, dot), r, err));
    EXPECT_EQ(r.values1, RAFPValArray(225, 0));
    EXPECT_EQ(r.values2, RAFPValArray(225, 0));
}

TEST(AfpImage, LayoutAndPadding)
{
    struct {
        int w, h;
    } sizes[] = {{15, 20}, {20, 15}, {17, 15}, {15, 15}, {15, 33}};
    for (auto s : sizes) {
        // Each pixel's blue value encodes its position; grey = round(0.11 x blue).
        auto pix = [&](int x, int y) -> Rgb { return {0, 0, (y * s.w + x) % 2 ? 200 : 100}; };
        RAFP r;
        std::string err;
        ASSERT_TRUE(TAFPDecoder_img::CreateAfp(make_bmp(s.w, s.h, pix), r, err)) << err;
        ASSERT_EQ(r.values1.size(), static_cast<size_t>(s.w * s.h));
        // Index y x w + x holds pixel (x, y) counted from the top: the last stored row comes
        // first (a flipped order shows with an odd width and an even height).
        for (int k = 0; k < s.w * s.h; ++k)
            EXPECT_EQ(r.values1[k], r.values1[k % 2]) << s.w << "x" << s.h << " at " << k;
        EXPECT_LT(r.values1[0], r.values1[1]);
    }
}

TEST(AfpImage, HeaderChecks)
{
    auto pix = [](int x, int y) { return grey((x * 7 + y * 3) % 256); };
    const std::string good = make_bmp(15, 20, pix);
    auto with32 = [&](size_t at, uint32_t v) {
        std::string s = good;
        put32(s, at, v);
        return s;
    };
    struct {
        std::string bmp;
        std::string error;
    } cases[] = {
        {good + std::string(10241 - good.size(), '\0'), "BMP>Buffersize"},
        {"BN" + good.substr(2), "BMP Header"},
        {"", "BMP Header"},
        {with32(10, 55), "BMP Header (offset)"},
        {with32(14, 108), "BMP Header (infoblocksize)"},
        {with32(18, 0), "BMP Header (h/w=0)"},
        {with32(22, 0xFFFFFFF1u), "BMP Header (h/w=0)"},
        {make_bmp(16, 16, pix), "BMP Header (h/w<>afpimagesaize)"},
        {make_bmp(15, 15, pix, 32), "BMP Header (pixelformat)"},
        {with32(30, 1), "BMP Header (compression)"},
        {good.substr(0, good.size() - 1), "BMP>Buffersize"},
        {with32(22, 2000000000), "BMP>Buffersize"},
    };
    for (const auto &c : cases) {
        RAFP r;
        std::string err;
        EXPECT_FALSE(TAFPDecoder_img::CreateAfp(c.bmp, r, err)) << c.error;
        EXPECT_EQ(err, "CreateAfp(img): " + c.error);
    }
    RAFP r;
    std::string err;
    EXPECT_TRUE(TAFPDecoder_img::CreateAfp(good + "trailing", r, err)) << err;
}

TEST(AfpImage, ThroughTheImageDecoderProgram)
{
    vxtest::TempDir dir;
    auto scene = [](int x, int y) -> Rgb {
        // Soft shapes: a bright disc on a gradient.
        const int dx = x - 300, dy = y - 200;
        if (dx * dx + dy * dy < 120 * 120) return {230, 210, 90};
        return {x * 255 / 640, y * 255 / 480, 120};
    };
    auto other = [](int x, int y) -> Rgb {
        return {(x / 40 + y / 40) % 2 ? 240 : 20, 128, y * 255 / 480};
    };
    ASSERT_TRUE(save_png(dir.file("a.png"), 640, 480, scene));
    ASSERT_TRUE(save_png(dir.file("a small.png"), 320, 240,
                         [&](int x, int y) { return scene(2 * x, 2 * y); }));
    ASSERT_TRUE(save_png(dir.file("a90.jpg"), 640, 480, scene, "jpeg", "90"));
    ASSERT_TRUE(save_png(dir.file("a%o 50.jpeg"), 640, 480, scene, "jpeg", "50"));
    ASSERT_TRUE(save_png(dir.file("b.png"), 640, 480, other));

    TAFPDecoder_img img;
    RAFP r;
    std::string err;
    EXPECT_FALSE(img.Decode(dir.file("a.png"), r, err));  // no folder set
    EXPECT_EQ(err, "");
    img.imgdecoderdir = dir.path();
    EXPECT_FALSE(img.Decode(dir.file("a.png"), r, err));
    EXPECT_EQ(err, "Decoder nicht gefunden: vendroliximgdecoder");
    img.imgdecoderdir = VX_BUILD_DIR;

    TAFPComp comp;
    comp.SetCount(5);
    int k = 0;
    for (const char *name : {"a.png", "a small.png", "a90.jpg", "a%o 50.jpeg", "b.png"}) {
        RAFP f;
        ASSERT_TRUE(img.Decode(dir.file(name), f, err)) << name << ": " << err;
        EXPECT_EQ(f.values1.size(), 300u) << name;  // 20 x 15
        f.kind = 'I';
        comp.Add(k++, f);
    }
    std::string ti, tj;
    int32_t off = 0, score = 0;
    for (int j = 1; j < 4; ++j) {
        EXPECT_TRUE(comp.Compare(0, j, false, false, 85, 95, ti, tj, off, score))
            << "picture " << j << " score " << score;
    }
    EXPECT_FALSE(comp.Compare(0, 4, false, false, 85, 95, ti, tj, off, score)) << score;

    // Too small and unreadable pictures: no output, "decoderoutputstream error (empty)".
    ASSERT_TRUE(save_png(dir.file("tiny.png"), 10, 100, scene));
    EXPECT_FALSE(img.Decode(dir.file("tiny.png"), r, err));
    EXPECT_EQ(err, "decoderoutputstream error (empty)");
    EXPECT_FALSE(img.Decode(dir.file("missing.png"), r, err));
    EXPECT_EQ(err, "decoderoutputstream error (empty)");
}
