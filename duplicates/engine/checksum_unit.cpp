/*
 * Computes a CRC-32 and an XXH3-128 hash in one sequential read of a whole file or of a byte range
 * within it. FileCRC and FilePartCRC both pass to compute, which reads the range in pieces of
 * piecesize bytes into the object's buffer and feeds each piece to both the CRC register and the
 * hash state. The range length and hash are kept in hash_ for lasthash. crc32_bytewise and
 * crc32_fast perform the same raw register step, one through the compile-time byte table and one
 * through zlib.
 */
#include "duplicates/engine/checksum_unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "platform/fdio.h"

namespace {

// Builds the 256-entry table for the reflected CRC-32 register step at compile time, shifting each
// byte value through eight bit steps.
constexpr std::array<uint32_t, 256> make_table()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 256> crctable = make_table();

}  // namespace

uint32_t crc32_bytewise(uint32_t reg, const uint8_t *data, size_t len)
{
    // Runs the raw register with no complement, so its results can be compared directly with
    // crc32_fast over the same data.
    for (size_t i = 0; i < len; ++i) reg = TCRC32::UpdateCRC(data[i], reg);
    return reg;
}

// zlib complements on entry and on exit, so XOR-ing before and after leaves only the bare register
// step.
uint32_t crc32_fast(uint32_t reg, const uint8_t *data, size_t len)
{
    // zlib works on the complemented register.
    return static_cast<uint32_t>(crc32_z(reg ^ 0xFFFFFFFFu, data, len)) ^ 0xFFFFFFFFu;
}

TCRC32::TCRC32() { abort_ = false; }

TCRC32::~TCRC32() { abort_ = true; }

uint32_t TCRC32::UpdateCRC(uint8_t b, uint32_t reg)
{
    return (reg >> 8) ^ crctable[(b ^ reg) & 0xFF];
}

bool TCRC32::FileCRC(const std::string &path, uint32_t &crc)
{
    return compute(path, 0, 0, false, crc);
}

bool TCRC32::FilePartCRC(const std::string &path, int64_t head, int64_t tail, uint32_t &crc)
{
    return compute(path, head, tail, true, crc);
}

bool TCRC32::compute(const std::string &path, int64_t head, int64_t tail, bool part, uint32_t &crc)
{
    // crc and hash_ are zeroed first, so every false return leaves both at zero.
    crc = 0;
    hash_ = RContentHash{};
    abort_ = false;
    // Non-blocking open so that a FIFO cannot block us; only regular files are read.
    vx::UniqueFd f(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (f.get() < 0) return false;
    struct stat st {};
    if (fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    int64_t size = st.st_size;
    if (size < 1) return false;
    int64_t pos = 0;
    if (part) {
        if (head > 0) {
            pos = head;
            size -= head;
        }
        // A negative tail asks for bytes past the end: the read below comes up short.
        if (tail < 0 && size > INT64_MAX + tail) return false;
        // Example: a 100-byte file with head 10 and tail 20 reads 70 bytes starting at offset 10.
        size -= tail;
        if (size <= 0) return false;
    }
    posix_fadvise(f.get(), pos, size, POSIX_FADV_SEQUENTIAL);
    const int64_t length = size;
    XXH3_state_t state;
    XXH3_128bits_reset(&state);
    uint32_t reg = 0xFFFFFFFFu;
    int64_t remaining = size;
    do {
        // Whole pieces are used while at least piecesize bytes remain; 3,000,000 bytes are read as
        // 1048577, 1048577 and 902846.
        size_t piece = remaining > static_cast<int64_t>(piecesize) - 1
                           ? piecesize
                           : static_cast<size_t>(remaining);
        remaining -= static_cast<int64_t>(piece);
        if (vx::pread_full(f.get(), buffer_.data(), piece, pos) != piece) return false;
        pos += static_cast<int64_t>(piece);
        reg = crc32_fast(reg, buffer_.data(), piece);
        XXH3_128bits_update(&state, buffer_.data(), piece);
    } while (remaining > 0 && !abort_);
    crc = reg ^ 0xFFFFFFFFu;
    XXH128_hash_t h = XXH3_128bits_digest(&state);
    hash_.low = h.low64;
    hash_.high = h.high64;
    // This is the count of bytes actually hashed, which is smaller than the range after an abort.
    hash_.length = length - remaining;
    return true;
}
