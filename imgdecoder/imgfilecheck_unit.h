// Checks on a picture file before it is decoded: whether the file holds the whole picture
// (a file cut short or broken in its structure gives no picture, never a partly decoded one),
// and how much memory its decoder needs beyond the decoded pixels.
#pragma once

#include <cstdint>
#include <string>

struct RImageFileFacts {
    // The structure is whole: PNG up to its IEND chunk, JPEG up to its end-of-image marker,
    // GIF up to the end of its first picture's data, an uncompressed BMP with all its rows.
    bool complete = false;
    // Memory the decoder holds besides the decoded pixels (the coefficients of a progressive
    // JPEG), in bytes.
    uint64_t decoderbytes = 0;
};

// `type` is the loader type chosen by the extension: "png", "jpeg", "gif" or "bmp". The file
// is read with pread from the open descriptor; `size` is its length.
RImageFileFacts imgcheckfile(int fd, uint64_t size, const std::string &type);
