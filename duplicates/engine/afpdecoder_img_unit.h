// Image fingerprints: the image decoder program reduces a picture to a 15-pixel edge and
// returns a 24-bit BMP; its pixels become a grey plane and a horizontal-difference plane.
#pragma once

#include <cstdint>
#include <string>

#include "duplicates/engine/afpdecode_unit.h"
#include "platform/resstring.h"

VX_RESOURCESTRING(rsdecodernotfound, "afpdecoder_img_unit.rsdecodernotfound",
                  "Decoder nicht gefunden: %s");

// Edge length asked of the image decoder and required of one side of its picture.
inline constexpr int afpimagesaize = 15;

class TAFPDecoder_img {
public:
    static constexpr int32_t buffersize = 10240;

    // Folder of the image decoder program; empty: no image gets a fingerprint.
    std::string imgdecoderdir;

    // Runs the image decoder program on the picture and makes the fingerprint's planes.
    bool Decode(const std::string &path, RAFP &r, std::string &error);
    // Checks the BMP and computes both planes; error is "CreateAfp(img): " + reason.
    static bool CreateAfp(const std::string &bmp, RAFP &r, std::string &error);
    // Scales both planes against twice the mean of the grey plane.
    static void Normalize(RAFP &r);
    // valid := 1 when the difference plane sums to more than 1000.
    static void SetValidByStructure(RAFP &r);
};
