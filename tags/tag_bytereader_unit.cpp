/*
 * Gives the tag parsers bounded byte access. ByteView reads big- and little-endian integers,
 * sub-ranges and text from a window of memory, and it answers 0 or an empty result instead of
 * reading past the end. TagFile opens a path read-only as a regular file, records its size and
 * reads with pread at 64-bit offsets. It keeps a text for every failure in error(). MemorySource
 * serves the same read_at calls from memory through a ByteView, so parsers can read either source
 * the same way.
 */
#include "tags/tag_bytereader_unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fdio.h"

namespace vx::tags {

uint16_t ByteView::be16(uint64_t off) const
{
    if (!has(off, 2)) return 0;
    // For the bytes 0x12 0x34, be16 gives 0x1234 and le16 gives 0x3412.
    return static_cast<uint16_t>(data_[off] << 8 | data_[off + 1]);
}

uint32_t ByteView::be24(uint64_t off) const
{
    if (!has(off, 3)) return 0;
    return uint32_t(data_[off]) << 16 | uint32_t(data_[off + 1]) << 8 | data_[off + 2];
}

uint32_t ByteView::be32(uint64_t off) const
{
    if (!has(off, 4)) return 0;
    return uint32_t(data_[off]) << 24 | uint32_t(data_[off + 1]) << 16 |
           uint32_t(data_[off + 2]) << 8 | data_[off + 3];
}

uint16_t ByteView::le16(uint64_t off) const
{
    if (!has(off, 2)) return 0;
    return static_cast<uint16_t>(data_[off] | data_[off + 1] << 8);
}

uint32_t ByteView::le32(uint64_t off) const
{
    if (!has(off, 4)) return 0;
    return uint32_t(data_[off]) | uint32_t(data_[off + 1]) << 8 | uint32_t(data_[off + 2]) << 16 |
           uint32_t(data_[off + 3]) << 24;
}

ByteView ByteView::sub(uint64_t off, uint64_t n) const
{
    // An offset at or past the end gives an empty view; a length that runs past the end is cut to
    // the bytes available.
    if (off >= size_) return ByteView();
    uint64_t avail = size_ - off;
    return ByteView(data_ + off, n < avail ? n : avail);
}

Bytes ByteView::copy(uint64_t off, uint64_t n) const
{
    ByteView s = sub(off, n);
    return Bytes(s.data_, s.data_ + s.size_);
}

std::string ByteView::chars(uint64_t off, uint64_t n) const
{
    ByteView s = sub(off, n);
    return std::string(reinterpret_cast<const char *>(s.data_), s.size_);
}

bool ByteView::starts(uint64_t off, const char *lit) const
{
    size_t n = std::strlen(lit);
    // The has() check keeps memcmp inside the window, so a literal longer than the rest of the
    // window gives false.
    return has(off, n) && std::memcmp(data_ + off, lit, n) == 0;
}

uint64_t ByteView::find(uint8_t value, uint64_t from) const
{
    if (from >= size_) return size_;
    const void *p = std::memchr(data_ + from, value, size_ - from);
    return p ? static_cast<uint64_t>(static_cast<const uint8_t *>(p) - data_) : size_;
}

std::string open_error_text(const std::string &path, int err)
{
    return "Unable to open file \"" + path + "\": " + std::strerror(err);
}

int64_t MemorySource::read_at(uint64_t off, uint8_t *dst, uint64_t n)
{
    ByteView s = v_.sub(off, n);
    // Reads past the end return 0; reads that cross the end return fewer bytes.
    if (s.size()) std::memcpy(dst, s.data(), s.size());
    return static_cast<int64_t>(s.size());
}

TagFile::~TagFile() { close(); }

bool TagFile::open(const std::string &path)
{
    // Reopening closes any descriptor held before.
    close();
    path_ = path;
    error_.clear();
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below anyway.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error_ = open_error_text(path, errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // When fstat fails, st stays zeroed, so the reported reason is EINVAL.
        error_ = open_error_text(path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        ::close(fd);
        return false;
    }
    int fl = fcntl(fd, F_GETFL);
    // The flag that kept a FIFO from blocking during open is cleared again, so reads block
    // normally.
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    fd_ = fd;
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
}

void TagFile::close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

int64_t TagFile::read_at(uint64_t off, uint8_t *dst, uint64_t n)
{
    if (fd_ < 0) {
        error_ = "file not open";
        return -1;
    }
    const size_t done = vx::pread_full(fd_, dst, static_cast<size_t>(n), static_cast<off_t>(off));
    // A short count is an error only when errno is set; otherwise the count is returned as it is.
    if (done < n && errno != 0) {
        error_ = "Read error \"" + path_ + "\": " + std::strerror(errno);
        return -1;
    }
    return static_cast<int64_t>(done);
}

bool TagFile::read_exact(uint64_t off, uint8_t *dst, uint64_t n)
{
    int64_t r = read_at(off, dst, n);
    if (r < 0) return false;
    // A short read that is not an error still fails here, with its own text.
    if (static_cast<uint64_t>(r) != n) {
        error_ = "Stream read error";
        return false;
    }
    return true;
}

}  // namespace vx::tags
