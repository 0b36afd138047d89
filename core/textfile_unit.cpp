// Line-by-line text files (see textfile_unit.h).
#include "core/textfile_unit.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fdio.h"

namespace {

// Size of each read block, and the buffered amount at which WriteLine flushes; one long line can
// push the write buffer past it before that flush.
constexpr size_t kBufSize = 64 * 1024;

[[noreturn]] void raise_io(const std::string &what, const std::string &name, int err)
{
    throw EInOutError(what + " \"" + name + "\": " + std::strerror(err), err);
}

}  // namespace

// ---- TTextFileReader -------------------------------------------------------------------------

TTextFileReader::TTextFileReader(const std::string &filename) : name_(filename)
{
    vx::UniqueFd fd = vx::open_regular(filename);
    if (!fd.valid()) {
        const int err = errno;
        // open(2) for reading gives neither error; open_regular gives them for the wrong kind.
        const bool wrongkind = err == EISDIR || err == EINVAL;
        raise_io(wrongkind ? "Not a regular file" : "Cannot open", filename, err);
    }
    // The descriptor leaves the UniqueFd only after the checks have passed, so a throwing
    // constructor leaves nothing open; from here on the destructor closes it while open_ is set.
    fd_ = fd.release();
    buf_.resize(kBufSize);
    open_ = true;
}

TTextFileReader::~TTextFileReader()
{
    if (open_) ::close(fd_);
}

// Reads only when every buffered byte has been used, so a true result guarantees at_ < end_ and
// makes buf_[at_] valid; a read error throws instead of looking like the end of the file.
bool TTextFileReader::fill()
{
    if (at_ < end_) return true;
    ssize_t n = vx::read_retry(fd_, buf_.data(), buf_.size());
    if (n < 0) raise_io("Cannot read", name_, errno);
    at_ = 0;
    end_ = static_cast<size_t>(n);
    return n > 0;
}

bool TTextFileReader::Eof() { return !fill(); }

// A line that spans blocks is appended piece by piece; when the file ends without a line end, the
// text read so far is the line.
void TTextFileReader::ReadLine(std::string &line)
{
    line.clear();
    while (fill()) {
        const char *start = buf_.data() + at_;
        size_t avail = end_ - at_;
        const char *stop = nullptr;
        for (size_t i = 0; i < avail; ++i) {
            if (start[i] == '\n' || start[i] == '\r') {
                stop = start + i;
                break;
            }
        }
        if (!stop) {
            line.append(start, avail);
            at_ = end_;
            continue;
        }
        line.append(start, static_cast<size_t>(stop - start));
        at_ += static_cast<size_t>(stop - start) + 1;
        // CR LF is one line end, also when the LF starts the next block.
        if (*stop == '\r' && fill() && buf_[at_] == '\n') ++at_;
        return;
    }
}

// ---- TTextFileWriter -------------------------------------------------------------------------

TTextFileWriter::TTextFileWriter(const std::string &filename, bool append) : name_(filename)
{
    // Append mode has no O_CREAT, so opening a missing file fails with ENOENT and throws.
    int flags = append ? (O_WRONLY | O_APPEND | O_CLOEXEC)
                       : (O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    fd_ = ::open(filename.c_str(), flags, 0666);
    if (fd_ < 0) raise_io("Cannot open", filename, errno);
    open_ = true;
    buf_.reserve(kBufSize);
}

TTextFileWriter::~TTextFileWriter()
{
    if (!open_) return;
    try {
        flush();
    } catch (const EInOutError &) {
        // Reported only through Close().
    }
    ::close(fd_);
}

void TTextFileWriter::flush()
{
    size_t done = 0;
    while (done < buf_.size()) {
        ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            // Keeps only the unwritten rest, so a later flush from Close or the destructor does
            // not send bytes twice.
            buf_.erase(0, done);
            raise_io("Cannot write", name_, err);
        }
        done += static_cast<size_t>(n);
    }
    buf_.clear();
}

void TTextFileWriter::WriteLine(const std::string &line)
{
    if (!open_) throw EInOutError("File not open \"" + name_ + "\"", EBADF);
    buf_ += line;
    buf_ += '\n';
    if (buf_.size() >= kBufSize) flush();
}

void TTextFileWriter::Close(bool durable)
{
    if (!open_) return;
    // Cleared before anything can throw, so the destructor and a repeated Close do nothing even
    // when this call fails.
    open_ = false;
    int err = 0;
    try {
        flush();
    } catch (const EInOutError &e) {
        err = e.code();
    }
    if (!err && durable && ::fsync(fd_) != 0) err = errno;
    // The first error found wins; an interrupted close is neither retried nor reported.
    if (::close(fd_) != 0 && !err && errno != EINTR) err = errno;
    fd_ = -1;
    buf_.clear();
    if (err) raise_io("Cannot write", name_, err);
}
