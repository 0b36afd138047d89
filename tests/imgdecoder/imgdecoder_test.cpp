// The image decoder: target sizes, the area-averaging reduction and the BMP bytes computed by
// hand, and the program run as a real process on pictures made with GdkPixbuf and ImageMagick.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "imgdecoder/imgdecoder_unit.h"
#include "tests/support/testutil.h"

using vxtest::built_program;
using vxtest::run;

namespace {

uint32_t le32(const std::string &s, size_t at)
{
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 |
           static_cast<uint8_t>(s[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

// A picture with a smooth gradient and some structure, as RGB pixels.
RImagePixels pattern(int w, int h)
{
    RImagePixels p;
    p.width = w;
    p.height = h;
    p.channels = 3;
    p.rowstride = w * 3;
    p.data.resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *px = &p.data[(static_cast<size_t>(y) * w + x) * 3];
            px[0] = static_cast<uint8_t>(x * 255 / w);
            px[1] = static_cast<uint8_t>(y * 255 / h);
            px[2] = static_cast<uint8_t>(((x / 16 + y / 16) % 2) ? 220 : 30);
        }
    return p;
}

void save_pixbuf(const RImagePixels &p, const std::string &path, const char *type,
                 const char *quality = nullptr)
{
    GdkPixbuf *pb = gdk_pixbuf_new_from_data(p.data.data(), GDK_COLORSPACE_RGB, FALSE, 8, p.width,
                                             p.height, p.rowstride, nullptr, nullptr);
    GError *err = nullptr;
    gboolean ok = quality
                      ? gdk_pixbuf_save(pb, path.c_str(), type, &err, "quality", quality, nullptr)
                      : gdk_pixbuf_save(pb, path.c_str(), type, &err, nullptr);
    g_object_unref(pb);
    ASSERT_TRUE(ok) << (err ? err->message : "");
}

std::string bmp_of(const RImagePixels &p, int s)
{
    int w = 0, h = 0;
    imgtargetsize(p.width, p.height, s, w, h);
    return imgencodebmp24(imgareareduce(p, w, h));
}

}  // namespace

TEST(ImgDecoderScaling, TargetSizesRoundTiesToEven)
{
    struct {
        int W, H, s, w, h;
    } cases[] = {
        {640, 480, 15, 20, 15}, {480, 640, 15, 15, 20}, {15, 15, 15, 15, 15},
        {100, 100, 15, 15, 15}, {5, 2, 1, 2, 1},        {7, 2, 1, 4, 1},
        {2, 5, 1, 1, 2},        {2, 7, 1, 1, 4},        {1000, 30, 15, 500, 15},
        {41, 30, 15, 20, 15},   {43, 30, 15, 22, 15},  // 20.5 -> 20, 21.5 -> 22
    };
    for (const auto &c : cases) {
        int w = 0, h = 0;
        imgtargetsize(c.W, c.H, c.s, w, h);
        EXPECT_EQ(w, c.w) << c.W << "x" << c.H;
        EXPECT_EQ(h, c.h) << c.W << "x" << c.H;
    }
}

TEST(ImgDecoderScaling, AreaAverageByHand)
{
    // 3 x 2 to 2 x 1: destination X=0 takes source column 0 fully and half of column 1,
    // X=1 the other half of column 1 and column 2; the area of each is 6 units.
    RImagePixels p;
    p.width = 3;
    p.height = 2;
    p.channels = 3;
    p.rowstride = 12;  // padded rows
    p.data.assign(24, 0);
    const int red[2][3] = {{40, 21, 30}, {55, 50, 62}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            p.data[y * 12 + x * 3] = static_cast<uint8_t>(red[y][x]);
            p.data[y * 12 + x * 3 + 1] = 255;
            p.data[y * 12 + x * 3 + 2] = static_cast<uint8_t>(y * 6);
        }
    RRgbImage r = imgareareduce(p, 2, 1);
    ASSERT_EQ(r.rgb.size(), 6u);
    EXPECT_EQ(r.rgb[0], 44);  // 261 / 6 = 43.5: tie to even
    EXPECT_EQ(r.rgb[3], 42);  // 255 / 6 = 42.5: tie to even
    EXPECT_EQ(r.rgb[1], 255);
    EXPECT_EQ(r.rgb[4], 255);
    EXPECT_EQ(r.rgb[2], 3);  // 18 / 6
    EXPECT_EQ(r.rgb[5], 3);

    // Alpha composites over black.
    RImagePixels a;
    a.width = a.height = 1;
    a.channels = 4;
    a.rowstride = 4;
    a.data = {200, 100, 50, 128};
    RRgbImage ra = imgareareduce(a, 1, 1);
    EXPECT_EQ(ra.rgb, (std::vector<uint8_t>{100, 50, 25}));

    // Reducing by whole factors is the plain block mean.
    RImagePixels big = pattern(60, 45);
    RRgbImage rb = imgareareduce(big, 20, 15);
    for (int Y : {0, 7, 14})
        for (int X : {0, 9, 19})
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 3; ++x)
                        sum += big.data[((Y * 3 + y) * 60 + X * 3 + x) * 3 + c];
                int mean = (2 * sum + 9) / 18;  // exact halves cannot occur with 9 values
                EXPECT_EQ(rb.rgb[(Y * 20 + X) * 3 + c], mean);
            }
}

TEST(ImgDecoderScaling, BmpBytes)
{
    RRgbImage img;
    img.width = 2;
    img.height = 2;
    img.rgb = {1, 2, 3, 4,  5,  6,    // top row
               7, 8, 9, 10, 11, 12};  // bottom row
    std::string b = imgencodebmp24(img);
    ASSERT_EQ(b.size(), 54u + 2 * 8);
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(le32(b, 2), 70u);
    EXPECT_EQ(le32(b, 10), 54u);
    EXPECT_EQ(le32(b, 14), 40u);
    EXPECT_EQ(le32(b, 18), 2u);
    EXPECT_EQ(le32(b, 22), 2u);
    EXPECT_EQ(le32(b, 26), 1u | 24u << 16);  // planes, bits per pixel
    EXPECT_EQ(le32(b, 30), 0u);
    EXPECT_EQ(le32(b, 34), 16u);
    // Bottom row first, blue-green-red, two zero bytes of padding per row.
    const std::string pixels("\x09\x08\x07\x0c\x0b\x0a\x00\x00\x03\x02\x01\x06\x05\x04\x00\x00",
                             16);
    EXPECT_EQ(b.substr(54), pixels);
}

TEST(ImgDecoderProgram, PicturesToBmpOnStandardOutput)
{
    vxtest::TempDir dir;
    const std::string prog = built_program("vendroliximgdecoder");
    RImagePixels portrait = pattern(480, 640);
    RImagePixels landscape = pattern(640, 480);
    save_pixbuf(portrait, dir.file("p.png"), "png");
    save_pixbuf(landscape, dir.file("l.bmp"), "bmp");
    save_pixbuf(landscape, dir.file("l.JPEG"), "jpeg", "90");
    save_pixbuf(portrait, dir.file("p.tif"), "tiff");
    save_pixbuf(portrait, dir.file("png-named.jpg"), "png");

    // Lossless inputs give exactly the reduction of the source pixels.
    auto r = run({prog, dir.file("p.png"), "15", "pipe:1"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.out.size(), 54u + 20 * 48);  // 45 bytes + 3 padding per row
    EXPECT_EQ(r.out, bmp_of(portrait, 15));

    r = run({prog, dir.file("l.bmp"), "15", "PIPE:1"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, bmp_of(landscape, 15));
    EXPECT_EQ(r.out.size(), 954u);

    r = run({prog, dir.file("l.JPEG"), "15", "Pipe", "ignored"});
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.out.size(), 954u);
    EXPECT_EQ(le32(r.out, 18), 20u);
    EXPECT_EQ(le32(r.out, 22), 15u);
    // JPEG loses a little: close to the exact reduction, never equal by chance of layout.
    const std::string exact = bmp_of(landscape, 15);
    int maxdiff = 0;
    for (size_t i = 54; i < exact.size(); ++i)
        maxdiff = std::max(
            maxdiff, std::abs(static_cast<uint8_t>(r.out[i]) - static_cast<uint8_t>(exact[i])));
    EXPECT_LE(maxdiff, 12);

    // Unknown extension, data not matching its extension, missing file, a folder:
    // nothing written, exit code 0.
    for (const std::string &p :
         {dir.file("p.tif"), dir.file("png-named.jpg"), dir.file("missing.png"), dir.path()}) {
        r = run({prog, p, "15", "pipe:1"});
        EXPECT_EQ(r.exit_code, 0) << p;
        EXPECT_EQ(r.out, "") << p;
        EXPECT_EQ(r.err, "") << p;
    }
    // Smaller than the edge length: no output.
    r = run({prog, dir.file("p.png"), "481", "pipe:1"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
}

TEST(ImgDecoderProgram, GifThroughImageMagick)
{
    if (!vxtest::have_program("convert")) GTEST_SKIP() << "ImageMagick missing";
    vxtest::TempDir dir;
    const std::string prog = built_program("vendroliximgdecoder");
    ASSERT_EQ(
        run({"convert", "-size", "10x100", "gradient:red-blue", dir.file("thin.gif")}).exit_code,
        0);
    ASSERT_EQ(run({"convert", "-size", "40x30", "xc:#336699", dir.file("flat.gif")}).exit_code, 0);
    auto r = run({prog, dir.file("thin.gif"), "15", "pipe:1"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    r = run({prog, dir.file("flat.gif"), "15", "pipe:1"});
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.out.size(), 54u + 15 * 60);
    // One flat colour stays that colour (GIF keeps it exactly).
    EXPECT_EQ(r.out.substr(54, 3), "\x99\x66\x33");
    EXPECT_EQ(r.out.substr(r.out.size() - 3), "\x99\x66\x33");
}

TEST(ImgDecoderProgram, ParameterErrors)
{
    vxtest::TempDir dir;
    const std::string prog = built_program("vendroliximgdecoder");
    save_pixbuf(pattern(30, 30), dir.file("a.png"), "png");
    for (std::string size : {"0", "-3", "abc", "", "15x", "99999999999"}) {
        auto r = run({prog, dir.file("a.png"), size, "pipe:1"});
        EXPECT_EQ(r.exit_code, 1) << size;
        EXPECT_EQ(r.out, "Exception: parametererror (destsize)\n") << size;
        EXPECT_EQ(r.err, "") << size;
    }
    auto r = run({prog, dir.file("a.png"), "15"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "Exception: parametererror (count)\n");
}

TEST(ImgDecoderProgram, FileOutputReplacesTargetWhole)
{
    vxtest::TempDir dir;
    const std::string prog = built_program("vendroliximgdecoder");
    RImagePixels p = pattern(45, 30);
    save_pixbuf(p, dir.file("a.png"), "png");
    vxtest::write_file(dir.file("out.bmp"), std::string(5000, 'x'));
    auto r = run({prog, dir.file("a.png"), "15", dir.file("out.bmp")});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(vxtest::read_file(dir.file("out.bmp")), bmp_of(p, 15));
    // Nothing else was left in the folder.
    auto ls = run({"ls", "-A", dir.path()});
    EXPECT_EQ(ls.out, "a.png\nout.bmp\n");

    // A target in a missing folder: one line on standard output, exit code 1.
    r = run({prog, dir.file("a.png"), "15", dir.file("no/such/out.bmp")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out.rfind("EFCreateError: ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.err, "");
}

TEST(ImgDecoderProgram, ClosedPipeIsAWriteErrorNotACrash)
{
    vxtest::TempDir dir;
    const std::string prog = built_program("vendroliximgdecoder");
    save_pixbuf(pattern(450, 300), dir.file("a.png"), "png");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);  // nobody reads
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::string a1 = dir.file("a.png");
    char *argv[] = {const_cast<char *>(prog.c_str()), a1.data(), const_cast<char *>("15"),
                    const_cast<char *>("pipe:1"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(ImgDecoderProgram, CutOrBrokenPicturesGiveNoPicture)
{
    // A picture cut short would be decoded as far as its data goes; it must give nothing, as
    // an unreadable file does, while the whole file gives its BMP.
    vxtest::TempDir dir;
    const std::string prog = built_program("vendroliximgdecoder");
    RImagePixels p = pattern(96, 64);
    save_pixbuf(p, dir.file("w.png"), "png");
    save_pixbuf(p, dir.file("w.jpg"), "jpeg", "90");
    save_pixbuf(p, dir.file("w.bmp"), "bmp");
    struct Case {
        const char *name, *ext;
        double keep;  // part of the file kept; 1 = whole
        bool picture;
    } cases[] = {
        {"whole PNG", "png", 1, true},           {"PNG cut in half", "png", 0.5, false},
        {"PNG without IEND", "png", -12, false}, {"whole JPEG", "jpg", 1, true},
        {"JPEG cut in half", "jpg", 0.5, false}, {"JPEG without its end marker", "jpg", -2, false},
        {"whole BMP", "bmp", 1, true},           {"BMP cut in half", "bmp", 0.5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = vxtest::read_file(dir.file(std::string("w.") + c.ext));
        const size_t n = c.keep < 0 ? whole.size() - size_t(-c.keep)
                                    : size_t(whole.size() * c.keep);
        const std::string path = dir.file(std::string("c.") + c.ext);
        vxtest::write_file(path, whole.substr(0, n));
        auto r = run({prog, path, "15", "pipe:1"});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        if (c.picture) EXPECT_EQ(r.out.size(), 54u + 15 * 68);  // 23 x 15, rows of 69 + 3 bytes
        else EXPECT_EQ(r.out, "");
    }
}

TEST(ImgDecoderProgram, HugePictureIsRefusedBeforeItsPixelsAreTaken)
{
    // A valid 20000 x 20000 PNG of about one MB would need 1.2 GB of pixels: refused like an
    // unreadable picture, and the decoder stays far below the limit of 512 MB.
    if (!vxtest::have_program("python3")) GTEST_SKIP() << "python3 missing";
    vxtest::TempDir dir;
    const std::string png = dir.file("huge.png");
    auto made = run({"python3", "-c", R"PY(
import struct, sys, zlib
w = h = 20000
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
z = zlib.compressobj(9)
row = bytes(w + 1)
data = b"".join(z.compress(row) for _ in range(h)) + z.flush()
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", data) + chunk(b"IEND", b""))
)PY",
                     png});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    auto r = run({built_program("vendroliximgdecoder"), png, "15", "pipe:1"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    struct rusage ru {};
    getrusage(RUSAGE_CHILDREN, &ru);
    EXPECT_LT(ru.ru_maxrss, 512L * 1024) << "largest child's peak in KiB";
}
