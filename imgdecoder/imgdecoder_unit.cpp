#include "imgdecoder/imgdecoder_unit.h"

#include "imgdecoder/imgfilecheck_unit.h"
#include "platform/atomicwrite.h"
#include "platform/fdio.h"
#include "platform/strutil.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace {

// A failure reported by the program: its class name and message form the output line.
struct ImgFailure {
    std::string classname;
    std::string message;
};

// Integer quotient rounded to the nearest integer, ties to even (num >= 0, den > 0).
int64_t div_round_even(int64_t num, int64_t den)
{
    int64_t q = num / den, r = num % den;
    if (2 * r > den || (2 * r == den && (q & 1))) ++q;
    return q;
}

void put16(std::string &s, size_t at, uint32_t v)
{
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string &s, size_t at, uint32_t v)
{
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}

// The loader type for the file's extension, or nullptr.
const char *loader_type(const std::string &path)
{
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return nullptr;
    std::string ext = vx::ascii_lower(vx::trim(name.substr(dot)));
    if (ext == ".bmp") return "bmp";
    if (ext == ".jpg" || ext == ".jpeg") return "jpeg";
    if (ext == ".gif") return "gif";
    if (ext == ".png") return "png";
    return nullptr;
}

// Saves the bytes through the program's file replacement (a temporary file beside the target
// that takes its place when complete; links kept, a read-only target refused).
void save_file(const std::string &target, const std::string &bytes)
{
    mode_t mask = umask(0);
    umask(mask);
    vx::FileReplacement out;
    std::string err;
    if (!out.begin(target, &err, false, 0666 & ~mask))
        throw ImgFailure{"EFCreateError", "Cannot create file \"" + target + "\". " +
                                              std::strerror(out.lasterrno())};
    if (!out.write(bytes.data(), bytes.size(), &err) || !out.commit(&err))
        throw ImgFailure{"EWriteError",
                         "Cannot write file \"" + target + "\". " + std::strerror(out.lasterrno())};
}

// GLib's own warnings must not reach standard error.
GLogWriterOutput discard_log(GLogLevelFlags, const GLogField *, gsize, gpointer)
{
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

void imgtargetsize(int W, int H, int s, int &w, int &h)
{
    if (H < W) {
        h = s;
        w = static_cast<int>(std::nearbyint(static_cast<double>(s) * W / H));
    } else {
        w = s;
        h = static_cast<int>(std::nearbyint(static_cast<double>(s) * H / W));
    }
}

RRgbImage imgareareduce(const RImagePixels &src, int w, int h)
{
    const int64_t W = src.width, H = src.height;
    RRgbImage out;
    out.width = w;
    out.height = h;
    out.rgb.assign(static_cast<size_t>(w) * h * 3, 0);
    // In x, source pixel x covers [x*w, (x+1)*w) and destination pixel X covers
    // [X*W, (X+1)*W) on a common integer axis; likewise in y with h and H. Every overlap is
    // an integer and each destination pixel's area is W*H. As h <= H, a source row reaches
    // at most two destination rows: the sums are kept for those two only.
    const int64_t w3 = int64_t(w) * 3;
    std::vector<int64_t> rowsum(static_cast<size_t>(w3));
    std::vector<int64_t> acc(static_cast<size_t>(w3) * 2, 0);
    const int64_t den = W * H * 255;
    int64_t base = 0;  // destination row of acc's first half
    auto finish = [&](int64_t Y, const int64_t *sums) {
        if (Y >= h) return;
        uint8_t *dst = out.rgb.data() + Y * w3;
        for (int64_t i = 0; i < w3; ++i)
            dst[i] = static_cast<uint8_t>(div_round_even(sums[i], den));
    };
    const bool alpha = src.channels == 4;
    const uint8_t *pixels = src.bytes();
    for (int64_t y = 0; y < H; ++y) {
        std::fill(rowsum.begin(), rowsum.end(), 0);
        const uint8_t *row = pixels + y * src.rowstride;
        for (int64_t x = 0; x < W; ++x) {
            const uint8_t *p = row + x * src.channels;
            const int64_t a = alpha ? p[3] : 255;
            const int64_t lo = x * w, hi = (x + 1) * w;
            for (int64_t X = lo / W; X < w && X * W < hi; ++X) {
                const int64_t ov = std::min(hi, (X + 1) * W) - std::max(lo, X * W);
                for (int c = 0; c < 3; ++c) rowsum[X * 3 + c] += ov * p[c] * a;
            }
        }
        const int64_t lo = y * h, hi = (y + 1) * h;
        while (base < lo / H) {
            finish(base, acc.data());
            std::copy(acc.begin() + w3, acc.end(), acc.begin());
            std::fill(acc.begin() + w3, acc.end(), 0);
            ++base;
        }
        for (int64_t Y = lo / H; Y < h && Y * H < hi; ++Y) {
            const int64_t ov = std::min(hi, (Y + 1) * H) - std::max(lo, Y * H);
            int64_t *dst = acc.data() + (Y - base) * w3;
            for (int64_t i = 0; i < w3; ++i) dst[i] += ov * rowsum[i];
        }
    }
    finish(base, acc.data());
    finish(base + 1, acc.data() + w3);
    return out;
}

std::string imgencodebmp24(const RRgbImage &img)
{
    const size_t rowbytes = static_cast<size_t>(img.width) * 3;
    const size_t padded = (rowbytes + 3) & ~size_t{3};
    const size_t datasize = padded * img.height;
    std::string s(54 + datasize, '\0');
    s[0] = 'B';
    s[1] = 'M';
    put32(s, 2, static_cast<uint32_t>(s.size()));
    put32(s, 10, 54);
    put32(s, 14, 40);
    put32(s, 18, static_cast<uint32_t>(img.width));
    put32(s, 22, static_cast<uint32_t>(img.height));
    put16(s, 26, 1);
    put16(s, 28, 24);
    put32(s, 30, 0);
    put32(s, 34, static_cast<uint32_t>(datasize));
    for (int r = 0; r < img.height; ++r) {
        // Stored bottom row first.
        const uint8_t *src = img.rgb.data() + static_cast<size_t>(img.height - 1 - r) * rowbytes;
        char *dst = s.data() + 54 + r * padded;
        for (int x = 0; x < img.width; ++x) {
            dst[3 * x] = static_cast<char>(src[3 * x + 2]);
            dst[3 * x + 1] = static_cast<char>(src[3 * x + 1]);
            dst[3 * x + 2] = static_cast<char>(src[3 * x]);
        }
    }
    return s;
}

void TConvert_img::freeall()
{
    hassource_ = false;
    sourceimage_ = RImagePixels{};
    hasresult_ = false;
    resultbitmap_ = RRgbImage{};
}

namespace {

// The loader learns the picture's size before it takes memory for the pixels: a picture
// beyond the limit is refused there (a size of 0 x 0 makes the loader fail).
struct SizeGuard {
    uint64_t decoderbytes = 0;
    bool refused = false;
};

void on_size_prepared(GdkPixbufLoader *loader, gint width, gint height, gpointer data)
{
    auto *guard = static_cast<SizeGuard *>(data);
    if (!vx::image_fits(width, height, guard->decoderbytes)) {
        guard->refused = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
    }
}

}  // namespace

bool TConvert_img::LoadImage(const std::string &path)
{
    hassource_ = false;
    sourceimage_ = RImagePixels{};
    const char *type = loader_type(path);
    if (!type) return false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    // A file cut short or broken in its structure gives no picture: the loaders would hand out
    // the part decoded so far.
    const RImageFileFacts facts = imgcheckfile(fd, static_cast<uint64_t>(st.st_size), type);
    if (!facts.complete) {
        close(fd);
        return false;
    }
    GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type(type, nullptr);
    if (!loader) {
        close(fd);
        return false;
    }
    SizeGuard guard;
    guard.decoderbytes = facts.decoderbytes;
    g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &guard);
    bool ok = true;
    std::vector<guchar> buf(1 << 16);
    while (ok && !guard.refused) {
        ssize_t n = vx::read_retry(fd, buf.data(), buf.size());
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = gdk_pixbuf_loader_write(loader, buf.data(), static_cast<gsize>(n), nullptr);
    }
    close(fd);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok && !guard.refused;
    GdkPixbuf *pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pb && gdk_pixbuf_get_colorspace(pb) == GDK_COLORSPACE_RGB &&
        gdk_pixbuf_get_bits_per_sample(pb) == 8) {
        RImagePixels &img = sourceimage_;
        img.width = gdk_pixbuf_get_width(pb);
        img.height = gdk_pixbuf_get_height(pb);
        img.channels = gdk_pixbuf_get_n_channels(pb);
        img.rowstride = gdk_pixbuf_get_rowstride(pb);
        if (img.width > 0 && img.height > 0 && (img.channels == 3 || img.channels == 4)) {
            // The decoder's pixels are used where they are, not copied.
            g_object_ref(pb);
            img.keep = std::shared_ptr<const void>(
                pb, [](const void *p) { g_object_unref(const_cast<void *>(p)); });
            img.pixels = gdk_pixbuf_read_pixels(pb);
            hassource_ = true;
        }
    }
    g_object_unref(loader);
    if (!hassource_) sourceimage_ = RImagePixels{};
    return hassource_;
}

bool TConvert_img::ScaleImage(int edgelength)
{
    hasresult_ = false;
    if (!hassource_ || edgelength < 1 || sourceimage_.width < edgelength ||
        sourceimage_.height < edgelength)
        return false;
    int w = 0, h = 0;
    imgtargetsize(sourceimage_.width, sourceimage_.height, edgelength, w, h);
    if (w < 1 || h < 1 || w > sourceimage_.width || h > sourceimage_.height) return false;
    // The source and the reduced picture are held together; the BMP is made from the reduced
    // picture once the source is freed.
    const uint64_t source = uint64_t(sourceimage_.rowstride) * uint64_t(sourceimage_.height);
    const uint64_t reduced = uint64_t(w) * uint64_t(h) * 3;
    if (source + reduced > kImgMemoryLimit || 2 * reduced + 4 * uint64_t(h) > kImgMemoryLimit)
        return false;
    resultbitmap_ = imgareareduce(sourceimage_, w, h);
    hasresult_ = true;
    return true;
}

std::string TConvert_img::Convert(const std::string &path, int edgelength)
{
    freeall();
    std::string bmp;
    if (LoadImage(path) && ScaleImage(edgelength)) {
        hassource_ = false;
        sourceimage_ = RImagePixels{};
        bmp = imgencodebmp24(resultbitmap_);
    }
    freeall();
    return bmp;
}

int imgdecodermain(int argc, char **argv)
{
    g_log_set_writer_func(discard_log, nullptr, nullptr);
    // A reader that went away must give a write error, not end the program silently.
    signal(SIGPIPE, SIG_IGN);
    try {
        if (argc - 1 < 3) throw ImgFailure{"Exception", "parametererror (count)"};
        int size = 0;
        if (!vx::parse_int32(argv[2], size) || size < 1)
            throw ImgFailure{"Exception", "parametererror (destsize)"};
        TConvert_img conv;
        std::string bmp = conv.Convert(argv[1], size);
        if (bmp.empty()) return 0;
        std::string target = vx::ascii_lower(argv[3]);
        if (target == "pipe" || target == "pipe:1") {
            if (!vx::write_full(1, bmp.data(), bmp.size()))
                throw ImgFailure{"EWriteError",
                                 std::string("Stream write error. ") + std::strerror(errno)};
        } else {
            save_file(argv[3], bmp);
        }
        return 0;
    } catch (const ImgFailure &f) {
        std::string line = f.classname + ": " + f.message + "\n";
        vx::write_full(1, line.data(), line.size());
    } catch (const std::exception &e) {
        std::string line = std::string("Exception: ") + e.what() + "\n";
        vx::write_full(1, line.data(), line.size());
    }
    return 1;
}
