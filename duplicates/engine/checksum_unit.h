// CRC-32 (IEEE 802.3, reflected) of a whole file or of a file without head and tail bytes.
// The same read pass also yields a 128-bit hash and the length of the range, so that an
// exact-copy decision can be confirmed beyond the 32-bit checksum without reading again.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

// 128-bit content hash (XXH3-128) of the bytes a checksum was taken over, with their count.
struct RContentHash {
    uint64_t low = 0;
    uint64_t high = 0;
    int64_t length = 0;
    bool operator==(const RContentHash &) const = default;
};

// One object per worker thread; it holds its read buffer, so a computation allocates nothing.
// Objects are large (1 MiB): create them on the heap.
class TCRC32 {
public:
    static constexpr size_t piecesize = 1048577;

    TCRC32();
    ~TCRC32();
    TCRC32(const TCRC32 &) = delete;
    TCRC32 &operator=(const TCRC32 &) = delete;

    // Checksum of the whole file. False with crc 0 when the file cannot be opened or read,
    // is not a regular file, or is empty.
    bool FileCRC(const std::string &path, uint32_t &crc);
    // Checksum of the bytes from offset head up to (file size - tail). False with crc 0 when
    // nothing remains or the range reaches past the end of the file.
    bool FilePartCRC(const std::string &path, int64_t head, int64_t tail, uint32_t &crc);
    // One step of the byte table.
    static uint32_t UpdateCRC(uint8_t b, uint32_t reg);

    // Hash and length of the range of the last successful computation (zero after a failure).
    const RContentHash &lasthash() const { return hash_; }

private:
    bool compute(const std::string &path, int64_t head, int64_t tail, bool part, uint32_t &crc);

    std::array<uint8_t, piecesize> buffer_;
    std::atomic<bool> abort_{false};
    RContentHash hash_;
};

// The byte-table loop over a block (register in, register out; no pre/post complement).
uint32_t crc32_bytewise(uint32_t reg, const uint8_t *data, size_t len);
// The same register step by the fast kernel (zlib's crc32).
uint32_t crc32_fast(uint32_t reg, const uint8_t *data, size_t len);
