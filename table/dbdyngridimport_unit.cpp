/*
 * Converts table files of revisions A and B into the revision C format at the same path. DoConvert
 * first reads the first usable line through OldLineReader and parses it with readheader, before
 * the file is touched. It then renames the file to a timestamped backup and creates a fresh file
 * at the old path through a TDbDynGrid. Every later record line of the backup goes through
 * dsverarbeiten into addrow. checkheader is a separate quick test that tells whether a file needs
 * this conversion, and a process-wide progress factory supplies an optional progress display for
 * each run.
 */
#include "table/dbdyngridimport_unit.h"

#include "core/os_api_unit.h"
#include "core/stringutil_unit.h"
#include "platform/fdio.h"
#include "platform/messagesink.h"
#include "table/dbdyngrid_unit.h"
#include "table/tablecommon.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>

using namespace dbdyngridimport_unit;

namespace {

// Ends each field of an old line. splitat drops any text after the last one, which is why
// OldLineReader appends it when a line lacks it.
constexpr char kFieldEnd = '\xA1';
// Starts every record line that dsverarbeiten accepts; inside value fields it is turned into a
// TAB.
constexpr char kSub = '\xBF';
constexpr size_t kChunk = 1048577;
constexpr size_t kLineMax = 102400;

// Guards g_progress: setprogressfactory replaces it and DoConvert copies it, both only while
// holding this lock.
std::mutex g_progresslock;
TDbImportProgressFactory g_progress;

std::vector<std::string> splitat(const std::string &s, char sep)
{
    // Pieces ended by sep; text after the last sep is ignored.
    std::vector<std::string> r;
    // Example with sep '|': "x|y|z" gives {"x","y"}; a string without sep gives an empty list.
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == sep) {
            r.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return r;
}

bool toint32(const std::string &s, int32_t &out)
{
    // Control characters are trimmed and ASCII letters uppercased before parsing. out is left
    // unchanged when parsing fails or the value lies outside the int32 range.
    int64_t v;
    if (!vx::parse_int64(tbl::asciiupper(trimctl(s)), v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

std::string timestamp17()
{
    // Local time as year, month, day, hour, minute, second and millisecond, zero-padded to
    // 4+2+2+2+2+2+3 = 17 digits. Milliseconds come from tv_usec / 1000, so two calls within the
    // same millisecond give the same text.
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tmv;
    localtime_r(&tv.tv_sec, &tmv);
    char b[96];
    std::snprintf(b, sizeof b, "%04d%02d%02d%02d%02d%02d%03d", tmv.tm_year + 1900, tmv.tm_mon + 1,
                  tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000));
    return b;
}

// Reads a revision A/B file line by line: CR ends a line, LF and NUL bytes are dropped, at most
// 102,400 bytes of a line are kept, a missing final 0xA1 is added.
class OldLineReader {
public:
    explicit OldLineReader(const std::string &path)
    {
        // An open failure throws with the system error text, which DoConvert catches and shows as
        // a warning.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error(std::strerror(errno));
        buf_.resize(kChunk);
    }
    ~OldLineReader()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    OldLineReader(const OldLineReader &) = delete;
    OldLineReader &operator=(const OldLineReader &) = delete;

    bool next(std::string &line)
    {
        // Returns false only when end of file comes before any byte was taken, so a final line
        // without CR is still returned, and a lone CR yields a line holding just kFieldEnd.
        line.clear();
        bool any = false;
        for (;;) {
            if (at_ == end_) {
                if (eof_) break;
                // A read error throws; a zero-byte read sets eof_, so later calls return false
                // without reading again.
                const ssize_t n = vx::read_retry(fd_, buf_.data(), buf_.size());
                if (n < 0) throw std::runtime_error(std::strerror(errno));
                if (n == 0) {
                    eof_ = true;
                    break;
                }
                at_ = 0;
                end_ = static_cast<size_t>(n);
            }
            char c = buf_[at_++];
            any = true;
            if (c == '\r') break;
            if (c == '\n' || c == '\0') continue;
            // Bytes past kLineMax are still consumed up to the CR, so an overlong line is cut
            // short but does not spill into the next one.
            if (line.size() < kLineMax) line += c;
        }
        if (!any) return false;
        // Appending kFieldEnd makes splitat keep the last field: "aFb" (F the field end) becomes
        // "aFbF" and splits into {"a","b"} instead of {"a"}.
        if (line.empty() || line.back() != kFieldEnd) line += kFieldEnd;
        return true;
    }

private:
    int fd_ = -1;
    std::vector<char> buf_;
    size_t at_ = 0, end_ = 0;
    bool eof_ = false;
};

}  // namespace

TDbImportProgressFactory TDBdyngridimport::setprogressfactory(TDbImportProgressFactory f)
{
    std::lock_guard lk(g_progresslock);
    // The previous factory is returned so a caller can put it back later.
    auto old = std::move(g_progress);
    g_progress = std::move(f);
    return old;
}

TDBdyngridimport::TDBdyngridimport(const std::string &path)
{
    // The constructor does all the work, so one object converts one file once; ok_ keeps the
    // result for succeeded().
    ok_ = DoConvert(path);
    if (!ok_) vx::show_warning(tbl::fmt(rsconverterror.str(), {path}));
}

bool TDBdyngridimport::checkheader(const std::string &path, bool &needsconversion)
{
    needsconversion = false;
    if (!tbl::fileexists(path)) {
        vx::show_warning("TDBdyngridimport DoConvert(): " +
                         tbl::fmt(rsfilenotexists.str(), {path}));
        return false;
    }
    try {
        // Reads 16 bytes: "#DB" at offset 0 and the revision byte at offset 15. A shorter file,
        // another start or a NUL revision all end in the same rsheadercheckerror warning.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) throw std::runtime_error(std::strerror(errno));
        char b[16];
        const size_t got = vx::read_full(fd, b, 16);
        ::close(fd);
        if (got < 16) throw std::runtime_error("Header Ungültig (Size)");
        if (std::memcmp(b, "#DB", 3) != 0)
            throw std::runtime_error("Dies ist keine gültige Datei! (HEADER)");
        if (b[15] == '\0') throw std::runtime_error("Dies ist keine gültige Datei! (HEADER Rev)");
        // Any other revision byte, such as 'C', returns true with needsconversion false.
        needsconversion = b[15] == 'A' || b[15] == 'B';
        return true;
    } catch (const std::exception &) {
        vx::show_warning("checkheader(): " + rsheadercheckerror.str());
        return false;
    }
}

std::string TDBdyngridimport::getsubpart(const std::string &text, int n)
{
    if (text.empty()) return {};
    const std::string sep = "\xC2\xBF";
    // A separator is appended so that the last part ends like the others. Parts count from 1, and
    // n below 1 or past the last part gives an empty string; for "0000000007", separator, "0", n =
    // 1 gives "0000000007" and n = 2 gives "0".
    std::string t = text + sep;
    int part = 0;
    size_t start = 0;
    for (size_t p = t.find(sep); p != std::string::npos; p = t.find(sep, start)) {
        if (++part == n) return trimctl(std::string_view(t).substr(start, p - start));
        start = p + sep.size();
    }
    return {};
}

TDBdyngridimport::Header TDBdyngridimport::readheader(const std::string &line)
{
    const auto f = splitat(line, kFieldEnd);
    auto field = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
    Header h;
    // Field 0 may not be longer than three bytes, and each of its bytes must match "#DB" at the
    // same position.
    const std::string magic = field(0);
    for (size_t i = 0; i < magic.size(); ++i)
        if (i >= 3 || magic[i] != "#DB"[i])
            throw std::runtime_error(
                "Dies ist keine für diesen Betriebsmodus gültige Datei! (DATEIKENNUNG)");
    if (!toint32(field(1), h.count))
        throw std::runtime_error("Dies ist keine für diesen Betriebsmodus gültige Datei! (DC)");
    const std::string rev = field(2);
    // The revision is the last byte of field 2; an empty field gives '\0', which dsverarbeiten
    // later rejects.
    h.revision = rev.empty() ? '\0' : rev.back();
    // A table has 1 to 60 columns.
    if (!toint32(field(3), h.colcount) || h.colcount < 1 || h.colcount > 60)
        throw std::runtime_error("Dies ist keine für diesen Betriebsmodus gültige Datei! (CC)");
    // Every column defaults to true. Field 4 sets column k from its k-th byte ('1' true, anything
    // else false), and extra bytes are ignored; for 4 columns and "10" the flags are true, false,
    // true, true.
    h.flags.assign(static_cast<size_t>(h.colcount), true);
    const std::string fl = field(4);
    for (size_t k = 0; k < fl.size() && k < h.flags.size(); ++k) h.flags[k] = fl[k] == '1';
    return h;
}

std::vector<std::string> TDBdyngridimport::dsverarbeiten(const std::string &line, int64_t ordinal,
                                                         char revision, int32_t colcount)
{
    if (ordinal < 1)
        throw std::runtime_error("dsverarbeiten() darf nicht mit dsnr < 1 aufgerufen werden!");
    if (line.empty() || line[0] != kSub)
        throw std::runtime_error("Lesefehler(Start) bei pos " + std::to_string(ordinal));
    // The leading kSub is dropped; f[0] then holds the record number and delete flag, and f[1]
    // onward the column values.
    const auto f = splitat(line.substr(1), kFieldEnd);
    if (revision != 'A' && revision != 'B')
        throw std::runtime_error("Ungültige Dateirev: " +
                                 tbl::cp1252toutf8(std::string(1, revision)));
    // Field 0 is converted to UTF-8 before splitting, since getsubpart looks for the two-byte
    // UTF-8 form of its separator.
    const std::string f0 = tbl::cp1252toutf8(f.empty() ? std::string() : f[0]);
    const std::string p1 = getsubpart(f0, 1), p2 = getsubpart(f0, 2);
    int64_t v;
    // The record number must be exactly ten digits and is only validated. v is then overwritten by
    // the one-digit delete flag, so the test below checks the flag.
    if (p1.size() != 10 || !vx::parse_int64(p1, v))
        throw std::runtime_error("Lesefehler(Pos) bei " + std::to_string(ordinal) + " (" + p1 +
                                 ")");
    if (p2.size() != 1 || !vx::parse_int64(p2, v))
        throw std::runtime_error("Lesefehler(Flag) bei " + std::to_string(ordinal) + " (" + p2 +
                                 ")");
    // A nonzero flag marks a deleted record. colcount is at least 1 from readheader, so only
    // deleted records yield an empty list.
    if (v != 0) return {};
    std::vector<std::string> values(static_cast<size_t>(colcount));
    // Missing value fields stay empty and fields beyond colcount are dropped: with 3 columns and 2
    // value fields the third value is "".
    for (size_t k = 1; k < f.size() && k - 1 < values.size(); ++k) {
        std::string b = f[k];
        for (char &c : b)
            if (c == kSub) c = '\t';
        values[k - 1] = tbl::cp1252toutf8(b);
    }
    return values;
}

bool TDBdyngridimport::DoConvert(const std::string &path)
{
    const std::string prefix = "TDBdyngridimport DoConvert(): ";
    if (!tbl::fileexists(path)) {
        vx::show_warning(prefix + tbl::fmt(rsfilenotexists.str(), {path}));
        return false;
    }
    // The header is read before anything is moved: a file that cannot be converted stays.
    Header h;
    try {
        OldLineReader r(path);
        std::string line;
        bool found = false;
        // Lines shorter than 2 bytes are skipped, because an empty line arrives from OldLineReader
        // as a lone kFieldEnd.
        while (r.next(line))
            if (line.size() >= 2) {
                found = true;
                break;
            }
        if (!found) throw std::runtime_error("Header Ungültig (Size)");
        h = readheader(line);
    } catch (const std::exception &e) {
        vx::show_warning(prefix + e.what());
        return false;
    }
    // The 17-digit timestamp keeps a second conversion of the same path from colliding with an
    // earlier backup, unless both fall in the same millisecond.
    const std::string backup = path + ".oldrevision" + timestamp17();
    if (!movefile(path, backup, true)) {
        vx::show_warning(prefix + tbl::fmt(rsrenameerror.str(), {path}));
        return false;
    }
    std::unique_ptr<TDbImportProgress> progress;
    {
        TDbImportProgressFactory f;
        {
            std::lock_guard lk(g_progresslock);
            f = g_progress;
        }
        // The factory is copied under the lock and called after it is released, so a factory that
        // calls setprogressfactory does not deadlock on the non-recursive mutex.
        if (f) progress = f();
    }
    if (progress) progress->setposition(0);
    // For "/data/items.db" the folder is "/data" and the base "items"; a path without '/' uses "."
    // as its folder.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".")
                                                          : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.size() >= 3) base.resize(base.size() - 3);  // without ".db"
    int64_t added = 0;
    {
        TDbDynGrid grid("Importer");
        try {
            OldLineReader r(backup);
            std::string line;
            bool header = false;
            int64_t ordinal = 0;
            int lastpos = 0;
            while (r.next(line)) {
                if (!header) {
                    if (line.size() < 2) continue;
                    header = true;
                    // The original path is free after the move, so the new file is created there
                    // with the old column count and index flags, an empty identifier and no
                    // parameters. The backup's own header line is not parsed again.
                    if (!grid.db_createfile(path, h.colcount, h.flags, "", nullptr))
                        throw std::runtime_error(
                            "Datei " + path +
                            " kann nicht reinitialisiert werden! db_createfile()");
                    if (!grid.db_init(folder, Rdnamen{base}, 5))
                        throw std::runtime_error("Datei " + path +
                                                 " kann nicht reinitialisiert werden! db_init()");
                    continue;
                }
                // Record lines of 15 bytes or fewer are skipped without being counted, so ordinal
                // counts only lines passed to dsverarbeiten.
                if (line.size() <= 15) continue;
                ++ordinal;
                // Progress is round(100 * (ordinal + 1) / count), so with count 200, record 49
                // shows 25. It is set only while ordinal + 1 < count and only when the value
                // changes; a count of 0 or less shows none.
                if (h.count > 0 && ordinal + 1 < h.count) {
                    int pos = static_cast<int>(
                        std::nearbyint(double(ordinal * 100 + 100) / h.count));
                    if (pos != lastpos && progress) progress->setposition(pos);
                    lastpos = pos;
                }
                auto values = dsverarbeiten(line, ordinal, h.revision, h.colcount);
                // Deleted records are dropped; an addrow failure leaves the loop through the catch
                // below.
                if (values.empty()) continue;
                if (grid.addrow(values) < 0) throw std::runtime_error("db_addrow() Fehler");
                ++added;
            }
        } catch (const std::exception &e) {
            // The backup stays as it is and the new file keeps what was added so far, even
            // nothing: moving the backup back would leave a file that every start refuses.
            vx::show_warning(prefix + tbl::fmt(rsconverterror2.str(), {backup}) + "\n\r" +
                             e.what());
        }
        grid.close();
    }
    progress.reset();
    // Reached whenever the move succeeded, including after a record error caught above.
    return true;
}
