/*
 * Keeps one process-wide state behind a mutex for a small log file. Debug_Init closes any earlier
 * file and opens "debug.tmp" in the given directory. Each Debug_Log call rebuilds the whole
 * content from the header, the last action and a five-slot ring, and writes it at offset 0.
 * Debug_Done closes the file and can delete it, and debug_dump reads it back. Text is stored as
 * one byte per UTF-16 code unit, capped at kmaxbytes, and read back as Latin-1 converted to UTF-8.
 * Warnings are built under the lock but shown only after it is released.
 */
#include "core/debug_unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/os_api_unit.h"
#include "platform/fdio.h"
#include "platform/messagesink.h"

namespace {

// Caps the bytes written per entry; debug_dump reads at most one byte more than this.
constexpr size_t kmaxbytes = 10240;
const char *const kfilename = "debug.tmp";

// active means entries are accepted and open means fd holds a descriptor; donelocked clears only
// open, so Debug_Log ignores entries after Debug_Done while Debug_IsActive still reports the old
// active flag. ringpos starts at -1 so the first entry lands in slot 0.
struct State {
    std::mutex lock;
    bool active = false;
    bool open = false;
    std::string header, directory;
    int32_t counter = 0;
    int32_t ringpos = -1;
    std::array<std::string, 5> ring{"-", "-", "-", "-", "-"};
    std::string lastaction;
    int fd = -1;
};

// A function-local static is built on first use, so calls made during other static initialisation
// still find a constructed State.
State &state()
{
    static State s;
    return s;
}

// Appends the low byte of every UTF-16 code unit of the UTF-8 text (bytes that are not UTF-8
// count as one unit each) until dst holds kmaxbytes.
void appendlowbytes(std::string &dst, const std::string &text)
{
    // Decodes UTF-8 by hand and keeps the low byte of each unit: "ä" (C3 A4) is 0xE4 and appends
    // 0xE4, while "€" (E2 82 AC) is 0x20AC and appends 0xAC.
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n && dst.size() < kmaxbytes;) {
        unsigned c = p[i];
        unsigned cp = c;
        size_t len = 1;
        if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
        bool valid = len == 1 || i + len <= n;
        for (size_t k = 1; valid && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) valid = false;
            else cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong three-byte forms and four-byte values outside 0x10000–0x10FFFF fall back to the
        // lead byte as one unit, as do lone continuation bytes and leads C0, C1 and F5–FF, which
        // were never given a length.
        if (!valid || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
            cp = c;
            len = 1;
        }
        i += len;
        if (cp >= 0x10000) {
            unsigned v = cp - 0x10000;
            dst += static_cast<char>((0xD800 + (v >> 10)) & 0xFF);
            // The cap is checked again between the two surrogate bytes, so the result never grows
            // past kmaxbytes.
            if (dst.size() < kmaxbytes) dst += static_cast<char>((0xDC00 + (v & 0x3FF)) & 0xFF);
        } else {
            dst += static_cast<char>(cp & 0xFF);
        }
    }
}

// Stops at the first zero byte, which is where the padding written by Debug_Log ends the text.
// Each byte from 0x80 up becomes two UTF-8 bytes, for example 0xE4 becomes C3 A4.
std::string latin1toutf8(const char *p, size_t n)
{
    std::string s;
    s.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(p[i]);
        if (c == 0) break;
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

std::string now()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[80];
    // Local time as day.month.year hour:minute:second, for example "05.03.2024 14:07:09".
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Debug_Done under the lock; a message for the warning box goes to warning.
bool donelocked(State &s, bool del, std::string &warning)
{
    // errno is saved right after close, before anything else can change it. fd and open are reset
    // even when close fails, so the descriptor is never closed twice.
    if (s.open) {
        int rc = close(s.fd);
        int e = errno;
        s.fd = -1;
        s.open = false;
        if (rc != 0) {
            warning = rsdebugdoneerror.str() + "\r" + oserrortext(e);
            return false;
        }
    }
    s.open = false;
    if (del && !s.directory.empty()) {
        std::string path = s.directory + kfilename;
        struct stat st;
        // lstat first, so a file that is already gone is not an error; only an existing entry that
        // cannot be unlinked gives the warning.
        if (lstat(path.c_str(), &st) == 0 && unlink(path.c_str()) != 0) {
            warning = rsdebugdoneerrorfile.str();
            return false;
        }
    }
    return true;
}

void warn(const std::string &warning)
{
    if (!warning.empty()) vx::show_warning(warning);
}

}  // namespace

bool Debug_Init(const std::string &header, const std::string &directory)
{
    State &s = state();
    std::string donewarning, warning;
    bool ok = false;
    {
        std::lock_guard lk(s.lock);
        // If the earlier file cannot be closed, the start error is reported and the close error is
        // shown as a second box; the state is left untouched.
        if (!donelocked(s, false, donewarning)) {
            warning = rsdebuginitstarterror.str();
        } else if (!directory.empty()) {
            s.active = false;
            s.directory.clear();
            s.header.clear();
            s.counter = 0;
            s.ringpos = -1;
            s.ring.fill("-");
            s.lastaction.clear();
            s.open = false;
            s.header = header;
            // The directory is non-empty here, so back() is valid: "/tmp/x" becomes
            // "/tmp/x/debug.tmp".
            s.directory = directory.back() == '/' ? directory : directory + "/";
            // There is no O_TRUNC, so an existing file keeps its content until the first entry
            // overwrites it from offset 0.
            int fd = open((s.directory + kfilename).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) {
                warning = rsdebuginiterror.str() + "\r" + oserrortext(errno);
            } else {
                s.fd = fd;
                s.open = true;
                s.active = true;
                ok = true;
            }
        }
    }
    warn(donewarning);
    warn(warning);
    return ok;
}

bool Debug_Done(bool del)
{
    State &s = state();
    std::string warning;
    bool ok;
    {
        std::lock_guard lk(s.lock);
        ok = donelocked(s, del, warning);
    }
    warn(warning);
    return ok;
}

bool Debug_IsActive()
{
    State &s = state();
    std::lock_guard lk(s.lock);
    return s.active;
}

void Debug_Log(const std::string &text)
{
    // The catch-all keeps any exception, such as a failed allocation, from reaching the caller.
    try {
        State &s = state();
        std::lock_guard lk(s.lock);
        if (!s.active || !s.open) return;
        s.counter = s.counter + 1;
        // The counter wraps to 0 when it reaches 2147483647, so it never overflows: 2147483646 is
        // followed by 0.
        if (s.counter == 2147483647 || s.counter < 0) s.counter = 0;
        // ringpos cycles through 0..4, and the ring is written in slot order, not in time order,
        // so the newest entry can appear in any position.
        s.ringpos = s.ringpos + 1 > 4 ? 0 : s.ringpos + 1;
        s.ring[static_cast<size_t>(s.ringpos)] = now() + " (" + std::to_string(s.counter) + ")> " +
                                                 text;
        s.lastaction = text;

        std::string bytes;
        bytes.reserve(1024);
        auto line = [&](const std::string &t) {
            appendlowbytes(bytes, t);
            appendlowbytes(bytes, "\r\n");
        };
        line(s.header);
        line("letzte aktion: " + s.lastaction);
        line("->letzte Aktionen");
        for (const auto &slot : s.ring) line(slot);
        line("<-letzte Aktionen");
        appendlowbytes(bytes, "(EOF)");
        // Two zero bytes end the text, so debug_dump ignores leftovers of a longer earlier write.
        // They are dropped when the cap is already reached, and the result of pwrite_full is
        // discarded.
        if (bytes.size() < kmaxbytes) bytes += '\0';
        if (bytes.size() < kmaxbytes) bytes += '\0';
        (void)vx::pwrite_full(s.fd, bytes.data(), bytes.size(), 0);
    } catch (...) {
    }
}

void debug_dump(std::string &out)
{
    out.clear();
    State &s = state();
    std::lock_guard lk(s.lock);
    if (!s.active) {
        out = "debugdump fehler: debug nicht aktiv!";
        return;
    }
    if (!s.open) {
        out = "debugdump fehler: debugdatei nicht offen!";
        return;
    }
    struct stat st;
    if (fstat(s.fd, &st) != 0) {
        out = "debug_dump exception: " + oserrortext(errno);
        return;
    }
    // Reads at most kmaxbytes + 1 bytes, never more than the file's current size.
    size_t want = std::min<size_t>(static_cast<size_t>(st.st_size), kmaxbytes + 1);
    std::string buf(want, '\0');
    const size_t got = vx::pread_full(s.fd, buf.data(), want, 0);
    if (got < want && errno != 0) {
        out = "debug_dump exception: " + oserrortext(errno);
        return;
    }
    out = latin1toutf8(buf.data(), got);
}
