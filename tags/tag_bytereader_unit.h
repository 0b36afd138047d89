// Bounded byte access for the tag and media-information parsers: every read of file data goes
// through ByteView (a checked window over bytes, explicit endianness, 64-bit offsets) and
// TagFile (a read-only regular file read at 64-bit offsets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vx::tags {

using Bytes = std::vector<uint8_t>;

// A read-only window over bytes owned elsewhere. Reads outside the window give 0 or an empty
// result; parsers check has() first and compute bounds by subtraction.
class ByteView {
public:
    ByteView() = default;
    ByteView(const uint8_t *data, uint64_t size) : data_(data), size_(data ? size : 0) {}
    explicit ByteView(const Bytes &b) : data_(b.data()), size_(b.size()) {}

    const uint8_t *data() const { return data_; }
    uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // True when [off, off + n) lies inside the window.
    bool has(uint64_t off, uint64_t n) const { return off <= size_ && n <= size_ - off; }
    // Bytes left from off (0 past the end).
    uint64_t left(uint64_t off) const { return off < size_ ? size_ - off : 0; }

    uint8_t u8(uint64_t off) const { return off < size_ ? data_[off] : 0; }
    uint16_t be16(uint64_t off) const;
    uint32_t be24(uint64_t off) const;
    uint32_t be32(uint64_t off) const;
    uint16_t le16(uint64_t off) const;
    uint32_t le32(uint64_t off) const;

    // The part [off, off + n) clamped to the window.
    ByteView sub(uint64_t off, uint64_t n) const;
    Bytes copy(uint64_t off, uint64_t n) const;
    // One character per byte (identifiers such as frame and chunk IDs).
    std::string chars(uint64_t off, uint64_t n) const;
    // True when the bytes at off equal the given literal.
    bool starts(uint64_t off, const char *lit) const;
    // Offset of the first byte equal to value in [from, size), or size when there is none.
    uint64_t find(uint8_t value, uint64_t from) const;

private:
    const uint8_t *data_ = nullptr;
    uint64_t size_ = 0;
};

// Random access to bytes of a file or of memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads up to n bytes at off into dst; returns the count read, or -1 after an error.
    virtual int64_t read_at(uint64_t off, uint8_t *dst, uint64_t n) = 0;
};

// Bytes in memory as a ByteSource (the decoder's WAV output, test data).
class MemorySource : public ByteSource {
public:
    explicit MemorySource(ByteView v) : v_(v) {}
    uint64_t size() const override { return v_.size(); }
    int64_t read_at(uint64_t off, uint8_t *dst, uint64_t n) override;

private:
    ByteView v_;
};

// A regular file opened read-only (others may read and write it). FIFOs, devices and
// directories are refused.
class TagFile : public ByteSource {
public:
    TagFile() = default;
    ~TagFile();
    TagFile(const TagFile &) = delete;
    TagFile &operator=(const TagFile &) = delete;

    // False with error() set when the path cannot be opened as a regular file.
    bool open(const std::string &path);
    void close();
    bool is_open() const { return fd_ >= 0; }
    uint64_t size() const override { return size_; }
    int fd() const { return fd_; }
    const std::string &error() const { return error_; }

    // Reads up to n bytes at off into dst; returns the count read (short at the end of the
    // file), or -1 after a read error (error() set).
    int64_t read_at(uint64_t off, uint8_t *dst, uint64_t n) override;
    // Reads exactly n bytes at off; false (error() set) when fewer are available.
    bool read_exact(uint64_t off, uint8_t *dst, uint64_t n);

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    std::string error_;
    std::string path_;
};

// "Unable to open file "<path>": <reason>" for an errno value.
std::string open_error_text(const std::string &path, int err);

}  // namespace vx::tags
