// The memory one decoded picture may take. A picture is refused as soon as its size is known
// (before any pixel memory is taken) when its decoded pixels, 4 bytes each, together with what
// its decoder needs besides them, would pass this limit. The image decoder program and the
// preview pictures of the evaluation window refuse the same pictures.
#pragma once

#include <cstdint>

namespace vx {

inline constexpr uint64_t image_memory_limit = uint64_t{512} << 20;

// True when a picture of width x height pixels (4 bytes each) and `extra` bytes of decoder
// memory stays within image_memory_limit. Sizes below 0 count as 0; nothing overflows.
constexpr bool image_fits(int64_t width, int64_t height, uint64_t extra = 0)
{
    const uint64_t w = width > 0 ? uint64_t(width) : 0, h = height > 0 ? uint64_t(height) : 0;
    if (extra > image_memory_limit) return false;
    const uint64_t room = (image_memory_limit - extra) / 4;  // pixels that still fit
    return w == 0 || h == 0 || h <= room / w;
}

}  // namespace vx
