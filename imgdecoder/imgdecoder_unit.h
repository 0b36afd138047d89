// The image decoder program's work: load one BMP, JPEG, GIF or PNG picture, reduce it so that
// its smaller side has a given length, and give it as a 24-bit BMP.
//
// Reduction: exact area averaging (a box filter with fractional coverage). The picture is
// composited over black by its alpha; each destination pixel is the average of the source
// area it covers, every source pixel weighted by the part of it inside that area. The sums
// are integers and the average is rounded to the nearest integer, ties to even, so the output
// bytes depend only on the decoded source pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/imagelimit.h"

// Decoded pixels: rows from the top, 3 (RGB) or 4 (RGBA) bytes per pixel. The pixels are in
// `data`, or, when `pixels` is set, in the decoder's own buffer that `keep` holds alive (so a
// large picture is never copied).
struct RImagePixels {
    int width = 0;
    int height = 0;
    int channels = 3;
    int rowstride = 0;
    std::vector<uint8_t> data;
    const uint8_t *pixels = nullptr;
    std::shared_ptr<const void> keep;
    const uint8_t *bytes() const { return pixels ? pixels : data.data(); }
};

// Memory that one picture may take: the decoded pixels together with what the decoder needs
// besides them, and later the source pixels together with the reduced picture. A picture
// beyond it is refused like a picture that cannot be read (no output, exit code 0). The
// evaluation window's previews refuse by the same limit.
constexpr uint64_t kImgMemoryLimit = vx::image_memory_limit;

// Pixels of the reduced picture: rows from the top, RGB.
struct RRgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// Size of the reduced picture for source W x H and edge length s (s <= W and s <= H): the
// smaller side becomes s, the other round(s x long / short) with ties to even.
void imgtargetsize(int W, int H, int s, int &w, int &h);
// Area-averaging reduction to w x h (w <= W, h <= H, both at least 1).
RRgbImage imgareareduce(const RImagePixels &src, int w, int h);
// The 24-bit uncompressed BMP: 54-byte header, BGR rows bottom-up, each padded to 4 bytes.
std::string imgencodebmp24(const RRgbImage &img);

class TConvert_img {
public:
    TConvert_img() = default;
    // The BMP of the picture, or an empty text when it cannot be loaded or is smaller than
    // the edge length.
    std::string Convert(const std::string &path, int edgelength);
    bool LoadImage(const std::string &path);
    bool ScaleImage(int edgelength);

private:
    void freeall();
    bool hassource_ = false;
    RImagePixels sourceimage_;
    bool hasresult_ = false;
    RRgbImage resultbitmap_;
};

// The program body: arguments as given to main; writes the BMP to standard output or to the
// named file; failures are one line "class: message" on standard output and exit code 1.
int imgdecodermain(int argc, char **argv);
