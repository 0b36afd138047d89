/*
 * Reads, writes and keeps in step the table files behind the in-memory grid. A file is a header of
 * headersize bytes followed by slots; each slot starts with a 0x02 byte and holds one record made
 * of a 10-digit record number, a TAB, a one-digit deleted flag and then one 0x05-ended field per
 * column. db_createfile writes the header, and db_addloadfromfile streams a file into rows, row
 * bookkeeping strings and free-slot entries. getrowfile and updatefile later use the offset and
 * length kept in a row's bookkeeping string to read or rewrite its slot. Descriptors are shared
 * through openfiles_, and the entry points serialise on lock_.
 */
#include "table/dbdyngridfilehandler_unit.h"

#include "core/stringutil_unit.h"
#include "platform/atomicwrite.h"
#include "platform/fdio.h"
#include "platform/messagesink.h"
#include "table/tablecommon.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

using namespace dbdyngridbase_unit;
using namespace dbdyngridfilehandler_unit;

namespace {

// Starts each slot in the file; everything before the first one is the header.
constexpr char kSlot = '\x02';
// Ends each field of a record, the record head included.
constexpr char kFieldEnd = '\x05';
// Four bytes put in front of every value written by updatefile_ins and removed again by
// striputf8marker when values are read.
constexpr std::string_view kMarker = "\xCF\xBB\xC2\xBF";
// Upper bound for the read buffer of db_addloadfromfile; smaller files get a buffer of their size
// rounded down to a multiple of 16, plus one byte.
constexpr size_t kChunk = 1048577;

// Guards g_confirm, which every table object shares.
std::mutex g_confirmlock;
// Asked before db_createfile replaces an existing file; while empty, such files are never
// replaced.
TDbDynGridFileHandler::ConfirmHandler g_confirm;

// Message text of errno value err followed by "(err=<number>)", as used in warnings.
std::string oserror(int err)
{
    return std::string(std::strerror(err)) + "(err=" + std::to_string(err) + ")";
}

// Splits record content at the field ends; bytes after the last 0x05 are ignored.
void splitfields(std::string_view rec, std::vector<std::string_view> &fields)
{
    // The fields are views into rec, so rec must outlive them; a head, 0x05, "a", 0x05 gives two
    // fields, the head and "a".
    fields.clear();
    size_t start = 0;
    for (;;) {
        size_t e = rec.find(kFieldEnd, start);
        if (e == std::string_view::npos) break;
        fields.push_back(rec.substr(start, e - start));
        start = e + 1;
    }
}

// Fields are views into the read buffer, so each value is copied out here; the marker is dropped
// when present and all other bytes are kept.
std::string decodevalue(std::string_view field)
{
    // With the marker the value is UTF-8; without it, it is text in the default code page,
    // which is UTF-8 here as well.
    return std::string(TDbDynGridFileHandler::striputf8marker(field));
}

// Slots reused by updatefile_ins are padded with NUL bytes, so getrowfile removes every NUL before
// splitting the record.
std::string stripnuls(std::string_view s)
{
    std::string r;
    r.reserve(s.size());
    for (char c : s)
        if (c != '\0') r += c;
    return r;
}

// Parts 1 and 2 of field 0 ("0000000007", TAB, "0").
void recordhead(std::string_view f0, std::string &p1, std::string &p2)
{
    // Example: "0000000007\t0" gives p1 "0000000007" and p2 "0"; with no TAB, p2 stays empty,
    // which dsverarbeiten rejects.
    size_t t = f0.find('\t');
    p1 = std::string(f0.substr(0, t));
    p2.clear();
    if (t != std::string_view::npos) {
        size_t t2 = f0.find('\t', t + 1);
        // Part 2 ends at the next TAB or at the end of the field.
        p2 = std::string(f0.substr(t + 1, t2 == std::string_view::npos ? t2 : t2 - t - 1));
    }
}

}  // namespace

// Progress of one db_addloadfromfile call: file identity and descriptor, header state, counters
// for records and skipped slots, and the slot being assembled in piece, which finishpiece hands on
// and resets at each slot boundary.
struct TDbDynGridFileHandler::LoadState {
    size_t fileindex = 0;
    std::string path;
    std::string base;
    bool readonly = false;
    int fd = -1;
    bool headerdone = false;
    // Record count read from header offset 17 and compared with recordsread at the end.
    int64_t counter = 0;
    // File size divided by 16, used only to size the read buffer.
    int64_t maxrecords = 0;
    int64_t rowsbefore = 0;
    int64_t recordsread = 0;
    // 1-based position of the slot among the records, skipped ones included; reported as
    // firstskipped.
    int64_t ordinal = 0;
    // Row that the next live record is stored in.
    int64_t nextrow = 0;
    std::string piece;
    // Set once a record slot grows past recordbuffersize; the rest of that slot is then ignored.
    bool overflow = false;
    // File offset and byte count of the current slot's content after its 0x02 byte, NUL padding
    // included; -1 until the slot's first byte is seen.
    int64_t slotpos = -1;
    int64_t slotlen = 0;
    int64_t skipped = 0;
    int64_t firstskipped = 0;
    std::vector<std::string_view> fields;
};

TDbDynGridFileHandler::TDbDynGridFileHandler(const std::string &name) : TDbDynGridBase(name) {}

// Descriptors still open are closed here, and their flock locks go with them.
TDbDynGridFileHandler::~TDbDynGridFileHandler()
{
    for (auto &f : openfiles_)
        if (f.opened && f.fd >= 0) ::close(f.fd);
}

// The handler is swapped under g_confirmlock and the previous one is returned, so a caller can put
// it back later.
TDbDynGridFileHandler::ConfirmHandler TDbDynGridFileHandler::setconfirmhandler(ConfirmHandler h)
{
    std::lock_guard lk(g_confirmlock);
    ConfirmHandler old = std::move(g_confirm);
    g_confirm = std::move(h);
    return old;
}

// A view shorter than four bytes compares unequal and so has no marker.
bool TDbDynGridFileHandler::hasutf8marker(std::string_view b) { return b.substr(0, 4) == kMarker; }

std::string_view TDbDynGridFileHandler::striputf8marker(std::string_view b)
{
    return hasutf8marker(b) ? b.substr(4) : b;
}

std::string TDbDynGridFileHandler::getidentifier() const
{
    std::lock_guard lk(lock_);
    return identifier_;
}

std::vector<std::string> TDbDynGridFileHandler::getparameters() const
{
    std::lock_guard lk(lock_);
    return params_;
}

// Lines read "name=value"; the part before the first '=' is compared ASCII case-insensitively and
// the first match wins, so "Mode=fast" answers "mode" with "fast". Lines without '=' never match,
// and no match gives an empty string.
std::string TDbDynGridFileHandler::getparametervalue(const std::string &name) const
{
    std::lock_guard lk(lock_);
    const std::string key = tbl::asciilower(name);
    for (const auto &l : params_) {
        size_t eq = l.find('=');
        if (eq != std::string::npos && tbl::asciilower(l.substr(0, eq)) == key)
            return l.substr(eq + 1);
    }
    return {};
}

Rindexeinstellungen TDbDynGridFileHandler::getindexflags() const
{
    std::lock_guard lk(lock_);
    return indexflags_;
}

// Slots taken by updatefile_ins are cleared in place, not removed, so only entries with text left
// are counted.
int64_t TDbDynGridFileHandler::getfreeslotcount() const
{
    std::lock_guard lk(lock_);
    int64_t n = 0;
    for (const auto &s : freeslots_)
        if (!trimctl(s).empty()) ++n;
    return n;
}

// Writes a new file made of the header only. "#DB" goes at 0, revision 'C' at 15, a zero record
// counter at 17, the 10-digit column count at 28, one '0' or '1' per column from 39, the
// identifier from 100 and the parameter lines from 161; all other bytes are NUL. For example, 3
// columns with flags true, false, true give "0000000003" and "101".
bool TDbDynGridFileHandler::db_createfile(const std::string &path, int64_t colcount,
                                          const Rindexeinstellungen &flags,
                                          const std::string &identifier,
                                          const std::vector<std::string> *params)
{
    std::lock_guard lk(lock_);
    const size_t slash = path.rfind('/');
    const std::string fname = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = fname.rfind('.');
    // The extension must be ".db" in any ASCII case; a name without a dot is refused.
    if (dot == std::string::npos || tbl::asciilower(fname.substr(dot)) != getextension()) {
        warn(rserrorextension);
        return false;
    }
    // Exactly one flag per column, and a column count from 1 to maxcolumns.
    if (static_cast<int64_t>(flags.size()) != colcount || colcount < 1 || colcount > maxcolumns) {
        warn(rserrorindexsetup);
        return false;
    }
    const bool existed = tbl::fileexists(path);
    if (existed) {
        // The handler is copied under g_confirmlock and called after the lock is released, so it
        // may itself call setconfirmhandler. With no handler, or one that answers false, the file
        // is left alone and false comes back without a warning.
        ConfirmHandler h;
        {
            std::lock_guard ck(g_confirmlock);
            h = g_confirm;
        }
        if (!h || !h(tbl::fmt(rsoverwritefile.str(), {path}))) return false;
    }
    // Warns with the path, the text and the error number, and yields false for the caller to
    // return.
    auto fail = [&](const std::string &text, int err) {
        warn(tbl::fmt(rserrorcreatingfile.str(), {path}) + "\n\r" + text +
             "(err=" + std::to_string(err) + ")");
        return false;
    };
    // Build the header.
    std::string h(headersize, '\0');
    std::memcpy(&h[0], "#DB", 3);
    h[15] = 'C';
    std::memcpy(&h[17], "0000000000", 10);
    std::memcpy(&h[28], tbl::zeropad10(colcount).data(), 10);
    for (int64_t k = 0; k < colcount; ++k)
        h[39 + static_cast<size_t>(k)] = flags[size_t(k)] ? '1' : '0';
    // Bytes below 0x20 become spaces, so a newline inside a parameter cannot split it into two
    // lines and the identifier holds no NUL.
    auto clean = [](std::string s) {
        for (char &c : s)
            if (static_cast<unsigned char>(c) < 0x20) c = ' ';
        return s;
    };
    // The identifier is trimmed, upper-cased, converted by utf8tolowbytes and cut to 60 bytes, so
    // it ends before byte 160 and the parameters can start at 161.
    std::string ident = clean(tbl::utf8tolowbytes(tbl::asciiupper(trimctl(identifier))));
    if (ident.size() > 60) ident.resize(60);
    std::memcpy(&h[100], ident.data(), ident.size());
    if (params) {
        std::string text;
        // Each line ends with '\n'; together the lines may fill at most 862 bytes from offset 161.
        for (const auto &l : *params) text += clean(tbl::utf8tolowbytes(l)) + '\n';
        if (text.size() > 862) return fail(rsheaderparametersize, 0);
        std::memcpy(&h[161], text.data(), text.size());
    }
    // A file that another table holds open (and so locked) is not replaced.
    if (existed) {
        // Tries an exclusive non-blocking flock on a separate descriptor; failure means another
        // table holds the file, and closing efd drops a successful trial lock at once. A file that
        // cannot be opened here goes on to the write.
        int efd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (efd >= 0) {
            bool locked = flock(efd, LOCK_EX | LOCK_NB) != 0;
            int e = errno;
            ::close(efd);
            if (locked) return fail(std::strerror(e), e);
        }
    }
    // Through the program's file replacement: a failure leaves an existing file as it was, a
    // symbolic link stays a link, hard links are kept.
    std::string err;
    if (!vx::write_file_atomic(path, h, &err)) {
        // errno is read right after the failed write, so fail reports that call's error.
        int e = errno;
        return fail(err, e);
    }
    return true;
}

// Returns the descriptor for path and opens it on first use. Entries match on the trimmed ASCII
// lower-case path and stay in openfiles_ after closefile, so a later call reopens the same entry.
bool TDbDynGridFileHandler::openfile(const std::string &path, int &fd, bool &readonly)
{
    std::lock_guard lk(lock_);
    const std::string key = tbl::asciilower(trimctl(path));
    dbdatei *entry = nullptr;
    // There is no break, so the last matching entry is used.
    for (auto &f : openfiles_)
        if (tbl::asciilower(trimctl(f.path)) == key) entry = &f;
    if (!entry) {
        openfiles_.push_back(dbdatei{path, -1, false, false});
        entry = &openfiles_.back();
    }
    if (entry->opened) {
        fd = entry->fd;
        readonly = entry->readonly;
        return true;
    }
    // Directories, devices and pipes are refused, so only plain files are read or locked.
    auto regular = [](int f) {
        struct stat st;
        return fstat(f, &st) == 0 && S_ISREG(st.st_mode);
    };
    // First for reading and writing with an exclusive lock (writing by others denied); when
    // another table or process holds the file, for reading only.
    int f = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // The descriptor is dropped when the file is not a plain file or another holder has the
    // exclusive lock; O_NONBLOCK keeps open from waiting on special files before that check.
    if (f >= 0 && (!regular(f) || flock(f, LOCK_EX | LOCK_NB) != 0)) {
        ::close(f);
        f = -1;
    }
    bool ro = false;
    if (f < 0) {
        // A read-only descriptor takes no lock, so another holder can keep writing.
        f = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        int e = errno;
        if (f >= 0 && !regular(f)) {
            ::close(f);
            f = -1;
            e = EINVAL;
        }
        if (f < 0) {
            warn(tbl::fmt(rsopening.str(), {path}) + "\n\r" + oserror(e));
            return false;
        }
        ro = true;
    }
    entry->fd = f;
    entry->opened = true;
    entry->readonly = ro;
    fd = f;
    readonly = ro;
    return true;
}

// Closes every opened descriptor and marks each entry closed but keeps it; always returns true,
// and close failures only warn.
bool TDbDynGridFileHandler::closefile()
{
    std::lock_guard lk(lock_);
    for (auto &f : openfiles_) {
        if (f.path.empty() || !f.opened) continue;
        if (::close(f.fd) != 0) warn(tbl::fmt(rsclosefile.str(), {f.path}));
        f.fd = -1;
        f.opened = false;
        f.readonly = false;
    }
    return true;
}

// Checks the header and loads its settings into the table: setcolcount applies the column count,
// and indexflags_, identifier_ and params_ are replaced. Any problem throws runtime_error, which
// db_addloadfromfile turns into a warning.
void TDbDynGridFileHandler::checkheader(const std::string &b, LoadState &st)
{
    // 16 bytes are needed to look at the revision byte.
    if (b.size() < 16) throw std::runtime_error("Header Ungültig (Size)");
    if (b.compare(0, 3, "#DB") != 0)
        throw std::runtime_error("Dies ist keine gültige Datei! (HEADER)");
    // A NUL revision gets its own message, apart from a revision below 'C'; only 'C' itself
    // passes.
    if (b[15] == '\0') throw std::runtime_error("Dies ist keine gültige Datei! (HEADER Rev)");
    const char rev = b[15];
    if (static_cast<unsigned char>(rev) < 'C')
        throw std::runtime_error(
            "Es werden nur Dateien ab Revision C unterstützt, ältere Daten "
            "müsse für die Verwendung konvertiert werden!");
    // The size is checked against headersize only after the revision, so an old file gets the
    // conversion message rather than a size error.
    if (b.size() < headersize) throw std::runtime_error("Header Ungültig (Size)");
    if (rev != 'C')
        throw std::runtime_error("Ungültige Dateirev: " + tbl::latin1toutf8(std::string(1, rev)));
    // Bytes from..to without their NULs, bounded by the buffer size.
    auto nonul = [&](size_t from, size_t to) {
        std::string r;
        for (size_t i = from; i < to && i < b.size(); ++i)
            if (b[i] != '\0') r += b[i];
        return r;
    };
    const std::string ctext = tbl::asciiupper(trimctl(b.substr(17, 10)));
    const std::string cctext = tbl::asciiupper(trimctl(b.substr(28, 10)));
    const std::string flagtext = tbl::asciiupper(trimctl(nonul(39, 99)));
    const std::string ident = tbl::asciiupper(trimctl(nonul(100, 160)));
    const std::string ptext = nonul(161, b.size());
    // The counter and the column count must each be exactly 10 characters after trimming, such as
    // "0000000012", and the flags must be present.
    if (ctext.size() != 10 || cctext.size() != 10 || flagtext.empty())
        throw std::runtime_error("Dies ist keine gültige Datei! (HEADER CC/Einst)");
    int64_t counter = 0, cc = 0;
    if (!vx::parse_int64(ctext, counter))
        throw std::runtime_error("Dies ist keine für diesen Betriebsmodus gültige Datei! (DC)");
    // A table has 1 to 60 columns; anything else is refused before any allocation.
    if (!vx::parse_int64(cctext, cc) || cc < 1 || cc > maxcolumns)
        throw std::runtime_error("Dies ist keine für diesen Betriebsmodus gültige Datei! (CC)");
    // One flag per column: cc 3 needs three characters such as "101", and any character other than
    // '1' counts as false.
    if (static_cast<int64_t>(flagtext.size()) != cc)
        throw std::runtime_error("Interner Fehler, Indexeinstellungsfehler");
    setcolcount(cc);
    indexflags_.assign(static_cast<size_t>(cc), false);
    for (size_t k = 0; k < flagtext.size(); ++k) indexflags_[k] = flagtext[k] == '1';
    identifier_ = tbl::latin1toutf8(ident);
    params_.clear();
    std::string line;
    const std::string pt = tbl::latin1toutf8(ptext);
    // Parameter lines end at '\n', '\r' or "\r\n", and a trailing empty line is not kept:
    // "a\r\n\nb" gives "a", "" and "b", while "a=1\n" gives just "a=1".
    for (size_t i = 0; i <= pt.size(); ++i) {
        if (i == pt.size() || pt[i] == '\n' || pt[i] == '\r') {
            if (i < pt.size() || !line.empty()) params_.push_back(line);
            if (i + 1 < pt.size() && pt[i] == '\r' && pt[i + 1] == '\n') ++i;
            line.clear();
        } else {
            line += pt[i];
        }
    }
    st.counter = counter;
    // The step is raised for the records once they are read (end of db_addloadfromfile), not
    // for the counter: a lying counter would otherwise allocate cells for records the file
    // does not hold. Until then the cells grow with the rows really loaded.
    if (indexmode_ == 0) indexflags_.assign(indexflags_.size(), false);
    else if (indexmode_ == 9) indexflags_.assign(indexflags_.size(), true);
}

// Turns one record into a row, or into a free-slot entry when its deleted flag is set; a record
// with too few fields is counted as skipped. A bad record number or flag throws and stops the
// whole load.
void TDbDynGridFileHandler::dsverarbeiten(const std::string &rec, LoadState &st)
{
    // ordinal counts every record handled, skipped ones included, so firstskipped points at the
    // record's place in the file.
    const int64_t ordinal = ++st.ordinal;
    splitfields(rec, st.fields);
    std::string p1, p2;
    recordhead(st.fields.empty() ? std::string_view() : st.fields[0], p1, p2);
    int64_t recno = 0, flag = 0;
    if (p1.size() != 10 || !vx::parse_int64(p1, recno))
        throw std::runtime_error("Lesefehler(Pos) bei " + std::to_string(ordinal) + " (" + p1 +
                                 ")");
    if (p2.size() != 1 || !vx::parse_int64(p2, flag))
        throw std::runtime_error("Lesefehler(LoeschFlag) bei " + std::to_string(ordinal) + " (" +
                                 p2 + ")");
    dbnamenrecord &fe = files_[st.fileindex];
    // maxrecno is raised by deleted and live records alike.
    if (recno > fe.maxrecno) fe.maxrecno = recno;
    ++st.recordsread;
    const size_t ncols = cols_.size();
    // Parts 5 and 6 of every bookkeeping string are the slot offset and length, for example
    // "\t4120\t57\t".
    const std::string tail = "\t" + std::to_string(st.slotpos) + "\t" + std::to_string(st.slotlen) +
                             "\t";
    if (flag != 0) {
        // A free-slot entry holds "N", the file, "x", "x", the offset and the length;
        // updatefile_ins looks up parts 2, 5 and 6. freecount_ is the index of the last entry.
        freeslots_.push_back("N\t" + st.base + "\tx\tx" + tail);
        freecount_ = static_cast<int64_t>(freeslots_.size()) - 1;
        // The callback still sees the deleted record, with one empty value per column.
        if (reccallback_)
            reccallback_(static_cast<int32_t>(st.fileindex), static_cast<int32_t>(st.counter),
                         static_cast<int32_t>(st.recordsread), dbrowdata(ncols));
        return;
    }
    // Field 0 is the head, so ncols columns need ncols + 1 fields; extra fields are ignored.
    if (st.fields.size() < ncols + 1) {
        // A torn record (fewer fields than columns) is skipped, never half loaded.
        if (st.skipped++ == 0) st.firstskipped = ordinal;
        return;
    }
    // Rows continue after the ones already present, and setrowcount grows the grid as each record
    // arrives.
    const int64_t row = st.nextrow++;
    if (row >= rowcount_) setrowcount(row + 1);
    // Bookkeeping parts: state "N", file base name, record number, deleted flag, slot offset and
    // slot length.
    rowinf_[size_t(row)] = "N\t" + st.base + "\t" + p1 + "\t" + p2 + tail;
    for (size_t c = 0; c < ncols; ++c)
        cols_[c][size_t(row)] = indexflags_[c] ? decodevalue(st.fields[c + 1]) : dbesc;
    // The callback gets the values of every column, whether they are kept in memory or not.
    if (reccallback_) {
        dbrowdata vals(ncols);
        for (size_t c = 0; c < ncols; ++c) vals[c] = decodevalue(st.fields[c + 1]);
        reccallback_(static_cast<int32_t>(st.fileindex), static_cast<int32_t>(st.counter),
                     static_cast<int32_t>(st.recordsread), vals);
    }
}

// Called at each 0x02 and at end of file: the first piece is the header and later pieces are
// records. Slot position and length are reset for the next slot.
void TDbDynGridFileHandler::finishpiece(LoadState &st)
{
    if (!st.headerdone) {
        checkheader(st.piece, st);
        st.headerdone = true;
    } else if (st.overflow) {
        // Larger than any record a table can write: counted as a slot, not loaded.
        ++st.ordinal;
        ++st.recordsread;
        int64_t recno = 0;
        if (vx::parse_int64(std::string_view(st.piece).substr(0, 10), recno) &&
            recno > files_[st.fileindex].maxrecno)
            files_[st.fileindex].maxrecno = recno;
        if (st.skipped++ == 0) st.firstskipped = st.ordinal;
    } else if (st.piece.size() > 15) {
        dsverarbeiten(st.piece, st);
    }
    st.piece.clear();
    st.overflow = false;
    st.slotpos = -1;
    st.slotlen = 0;
}

// Appends the records of files_[fileindex] below the rows already loaded. The file is read in
// chunks and cut at each 0x02 into slots, which finishpiece turns into header settings, rows or
// free-slot entries; afterwards the capacity step, the skipped records and the header counter are
// settled.
bool TDbDynGridFileHandler::db_addloadfromfile(size_t fileindex)
{
    std::lock_guard lk(lock_);
    if (fileindex >= files_.size()) return false;
    LoadState st;
    st.fileindex = fileindex;
    st.base = files_[fileindex].name;
    st.path = dir_ + st.base + getextension();
    if (!tbl::fileexists(st.path)) {
        warn(tbl::fmt(rsfilenotfound.str(), {st.path}));
        return false;
    }
    if (!openfile(st.path, st.fd, st.readonly)) {
        warn("db_addload() " + tbl::fmt(rsopening.str(), {st.path}));
        return false;
    }
    if (st.readonly) warn(tbl::fmt(rsfilereadonly.str(), {st.path}));
    {
        struct stat fst;
        // Example: a 100-byte file gives maxrecords 6 and a 97-byte buffer, so it is read in two
        // chunks.
        st.maxrecords = fstat(st.fd, &fst) == 0 ? fst.st_size / 16 : 0;
    }
    const size_t bufsize = static_cast<size_t>(
        std::min<int64_t>(int64_t(kChunk), st.maxrecords * 16 + 1));
    // Column look-up indexes would go stale as rows are added, so they are dropped and rebuilt on
    // demand.
    dropindexes();
    const int64_t rc = getrowcount();
    st.rowsbefore = rc;
    // An empty bookkeeping string in the last row means that row is unused, so it is filled first.
    st.nextrow = (rc > 0 && rowinf_[size_t(rc - 1)].empty()) ? rc - 1 : rc;
    try {
        std::unique_ptr<char[]> buf(new char[bufsize]);
        int64_t off = 0;
        for (;;) {
            const size_t n = vx::pread_full(st.fd, buf.get(), bufsize, off);
            if (n < bufsize && errno != 0) throw std::runtime_error(oserror(errno));
            if (n == 0) break;
            const char *b = buf.get();
            size_t p = 0, len = static_cast<size_t>(n);
            // Within a chunk each 0x02 closes the current slot; a slot split across chunks keeps
            // growing in st.piece until the next 0x02.
            while (p < len) {
                const void *q = std::memchr(b + p, kSlot, len - p);
                const size_t end = q ? static_cast<size_t>(static_cast<const char *>(q) - b) : len;
                if (end > p) {
                    // slotpos is an absolute file offset: the chunk offset plus the position in
                    // the chunk, the byte after the 0x02.
                    if (st.slotpos < 0) st.slotpos = off + static_cast<int64_t>(p);
                    st.slotlen += static_cast<int64_t>(end - p);
                    // The header keeps its NUL bytes; records lose them.
                    size_t s = p;
                    // Record bytes are copied in runs between NULs, which drops the NULs; slotlen
                    // still counts them, so a padded slot keeps its full length.
                    while (s < end && !st.overflow) {
                        size_t e = end;
                        if (st.headerdone) {
                            const void *z = std::memchr(b + s, 0, end - s);
                            if (z) e = static_cast<size_t>(static_cast<const char *>(z) - b);
                        }
                        // A record longer than recordbuffersize sets overflow and the rest of its
                        // slot is ignored; the header is cut at recordbuffersize instead and
                        // reading goes on.
                        size_t room = recordbuffersize - st.piece.size();
                        if (e - s > room) {
                            st.piece.append(b + s, room);
                            st.overflow = st.headerdone;
                            if (!st.headerdone) break;
                        } else {
                            st.piece.append(b + s, e - s);
                        }
                        s = e + 1;
                    }
                }
                if (!q) break;
                finishpiece(st);
                p = end + 1;
            }
            off += static_cast<int64_t>(n);
        }
        // The last slot has no closing 0x02, so it is finished here.
        finishpiece(st);
    } catch (const std::exception &e) {
        // A throw leaves the rows loaded so far in place, and the call reports false.
        warn("TDbDynGrid: db_addloadfromfile: " + std::string(e.what()) + source());
        return false;
    }
    // The step is raised by the records really read, deleted ones included, never by the header
    // counter.
    setcapacitystep(st.rowsbefore + st.recordsread);
    if (st.skipped > 0)
        warn(tbl::fmt(rsskippedrecords.str(),
                      {st.path, std::to_string(st.skipped), std::to_string(st.firstskipped)}));
    // recordsread counts every slot read, deleted and skipped ones included, so for a sound file
    // it equals the counter, which updatefile_ins raises on each append.
    if (st.recordsread != st.counter) {
        std::string text = tbl::fmt(rsdscounterror.str(), {st.path, std::to_string(st.recordsread),
                                                           std::to_string(st.counter)});
        // A file opened for reading only is never repaired in place.
        if (!st.readonly) {
            // The counter at offset 17 is overwritten with the number counted, so 12 becomes
            // "0000000012".
            const std::string c = tbl::zeropad10(st.recordsread);
            if (vx::pwrite_full(st.fd, c.data(), c.size(), 17)) text += "\n\r" + rssolved.str();
        }
        warn(text);
    }
    return true;
}

// Reads the row's record straight from its slot, using the file, record number, offset and length
// in its bookkeeping string; needs mode_ 1 and a row already saved. Returns false without a
// warning when the slot lies outside the file or its number no longer matches.
bool TDbDynGridFileHandler::getrowfile(int64_t row, dbrowdata &values)
{
    std::lock_guard lk(lock_);
    if (mode_ != 1) {
        warn("TDbDynGrid: getrowfile: " + tbl::fmt(rsmodeerror.str(), {std::to_string(mode_)}));
        return false;
    }
    const std::string rs = std::to_string(row);
    if (row < 0 || row >= getrowcount()) {
        warn("TDbDynGrid: getrowfile: row (" + rs + ") " + rsrangeerror.str() + source());
        return false;
    }
    const std::string &inf = rowinf_[size_t(row)];
    // State "C" rows were created in memory and have no slot yet.
    if (getrowinfpart(inf, 1) == "C") {
        warn("TDbDynGrid: getrowfile: row (" + rs + ") " + rsnotsaved.str() + source());
        return false;
    }
    const std::string file = getrowinfpart(inf, 2);
    if (file.empty()) {
        warn("TDbDynGrid: getrowfile: " + tbl::fmt(rsdbdataerror.str(), {rs}));
        return false;
    }
    const std::string path = dir_ + file + getextension();
    int fd;
    bool ro;
    // openfile takes lock_ again while it is held here.
    if (!openfile(path, fd, ro)) {
        warn("db_addload()" + tbl::fmt(rsopening.str(), {path}));
        return false;
    }
    int64_t pos = 0, len = 0, recno = 0, filerecno = 0;
    // A slot shorter than 10 bytes cannot hold the record number.
    if (!vx::parse_int64(getrowinfpart(inf, 5), pos) ||
        !vx::parse_int64(getrowinfpart(inf, 6), len) ||
        !vx::parse_int64(getrowinfpart(inf, 3), recno) || pos < 0 || len < 10)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        warn("TDbDynGrid: getrowfile: " + oserror(errno) + source());
        return false;
    }
    if (pos + len > st.st_size) return false;
    std::string slot(static_cast<size_t>(len), '\0');
    if (vx::pread_full(fd, slot.data(), slot.size(), pos) != slot.size()) {
        warn("TDbDynGrid: getrowfile: " + oserror(errno ? errno : EIO) + source());
        return false;
    }
    // The slot's first 10 bytes must be the row's record number, "0000000007" for recno 7;
    // otherwise the slot has been reused or deleted.
    if (!vx::parse_int64(std::string_view(slot).substr(0, 10), filerecno) || filerecno != recno)
        return false;
    const std::string rec = stripnuls(slot);
    std::vector<std::string_view> fields;
    splitfields(rec, fields);
    const size_t ncols = cols_.size();
    if (fields.size() < ncols + 1) return false;
    values.assign(ncols, std::string());
    for (size_t c = 0; c < ncols; ++c) values[c] = decodevalue(fields[c + 1]);
    return true;
}

// Writes values as a record of file and points row's bookkeeping string at it. A free slot of the
// same file is reused when it is at least one byte longer than the record; otherwise a new slot is
// appended and the header counter is raised. The record is written with its deleted flag set and
// turned live by a single "0" at offset 11 as the last step.
TDbDynGridFileHandler::InsResult TDbDynGridFileHandler::updatefile_ins(const std::string &file,
                                                                       int64_t recno,
                                                                       const dbrowdata &values,
                                                                       size_t row, std::string &err)
{
    dbnamenrecord *fe = nullptr;
    for (auto &f : files_)
        if (f.name == file) fe = &f;
    if (!fe) return InsResult::nothingwritten;
    if (values.size() != cols_.size()) return InsResult::nothingwritten;
    const std::string path = dir_ + file + getextension();
    int fd;
    bool ro;
    if (!openfile(path, fd, ro) || ro) return InsResult::nothingwritten;
    // A recno below 1 takes a fresh number above every number seen in this file.
    if (recno < 1) recno = ++fe->maxrecno;
    const std::string number = tbl::zeropad10(recno);
    // Example: values "a" and "bc" give 13 head bytes plus 4+1+1 and 4+2+1, 26 bytes in all.
    std::string rec = number + "\t1" + kFieldEnd;  // written as deleted, made live last
    for (const auto &v : values) {
        rec += kMarker;
        rec += v;
        rec += kFieldEnd;
    }
    if (rec.size() > recordbuffersize) {
        err = "Datensatz zu groß";
        return InsResult::nothingwritten;
    }
    int64_t pos = -1, slotlen = 0;
    for (auto &fs : freeslots_) {
        // Cleared entries are slots already taken, and entries of other files are passed over.
        if (trimctl(fs).empty() || getrowinfpart(fs, 2) != file) continue;
        int64_t p, l;
        if (!vx::parse_int64(getrowinfpart(fs, 5), p) || !vx::parse_int64(getrowinfpart(fs, 6), l))
            continue;
        if (l < static_cast<int64_t>(rec.size()) + 1) continue;
        std::string padded = rec;
        // The rest of the slot is filled with NULs so no bytes of the old record remain; loading
        // and getrowfile drop them.
        padded.resize(static_cast<size_t>(l), '\0');
        // Until its flag turns live, the slot stays a deleted one whatever happens.
        if (!vx::pwrite_full(fd, padded.data(), padded.size(), p) ||
            !vx::pwrite_full(fd, "0", 1, p + 11)) {
            err = oserror(errno);
            return InsResult::nothingwritten;
        }
        // Clearing the entry marks the slot taken without shifting the indexes of other entries.
        fs.clear();
        pos = p;
        slotlen = l;
        break;
    }
    if (pos < 0) {
        struct stat st;
        if (fstat(fd, &st) != 0) {
            err = oserror(errno);
            return InsResult::nothingwritten;
        }
        const int64_t end = st.st_size;
        // The current counter is kept in cbuf so it can be written back if the append fails.
        char cbuf[10];
        int64_t counter = 0;
        if (vx::pread_full(fd, cbuf, 10, 17) != 10 ||
            !vx::parse_int64(std::string_view(cbuf, 10), counter)) {
            err = "Zähler nicht lesbar";
            return InsResult::nothingwritten;
        }
        // The appended slot is the 0x02 byte plus the record, so its content starts at end + 1.
        const std::string slot = kSlot + rec;
        const std::string newcounter = tbl::zeropad10(counter + 1);
        if (!vx::pwrite_full(fd, slot.data(), slot.size(), end) ||
            !vx::pwrite_full(fd, newcounter.data(), 10, 17)) {
            err = oserror(errno);
            // Take the appended bytes and the counter back: the file stays as it was.
            (void)vx::pwrite_full(fd, cbuf, 10, 17);
            if (ftruncate(fd, end) != 0) err += "; " + oserror(errno);
            return InsResult::nothingwritten;
        }
        // Offset 11 of the record is its deleted flag, after 10 digits and a TAB: end 4096 puts
        // the flag at 4108. A failure here leaves a deleted record and a raised counter, which a
        // later load reads as a free slot.
        if (!vx::pwrite_full(fd, "0", 1, end + 1 + 11)) {
            err = oserror(errno);
            return InsResult::nothingwritten;
        }
        pos = end + 1;
        slotlen = static_cast<int64_t>(rec.size());
    }
    // The bookkeeping string becomes a saved one, for example "N\tt1\t0000000008\t0\t4097\t26\t".
    rowinf_[row] = "N\t" + file + "\t" + number + "\t0\t" + std::to_string(pos) + "\t" +
                   std::to_string(slotlen) + "\t";
    return InsResult::ok;
}

// Marks the row's record deleted and turns its slot into a free-slot entry; oldslot receives the
// slot's former bytes so updatefile can restore them. On success the row's bookkeeping string is
// cleared.
bool TDbDynGridFileHandler::updatefile_del(size_t row, std::string &oldslot)
{
    const std::string inf = rowinf_[row];
    int64_t pos = 0, len = 0, recno = 0, filerecno = 0;
    // 13 bytes is the smallest slot the delete mark fits in, and the 1 << 30 cap bounds the buffer
    // read below.
    if (!vx::parse_int64(getrowinfpart(inf, 5), pos) ||
        !vx::parse_int64(getrowinfpart(inf, 6), len) ||
        !vx::parse_int64(getrowinfpart(inf, 3), recno) || len < 13 || len > (int64_t(1) << 30))
        return false;
    const std::string path = dir_ + getrowinfpart(inf, 2) + getextension();
    int fd;
    bool ro;
    if (!openfile(path, fd, ro) || ro) return false;
    oldslot.assign(static_cast<size_t>(len), '\0');
    if (vx::pread_full(fd, oldslot.data(), oldslot.size(), pos) != oldslot.size()) return false;
    // Same record-number check as getrowfile, so a slot reused since then is left alone.
    if (!vx::parse_int64(std::string_view(oldslot).substr(0, 10), filerecno) || filerecno != recno)
        return false;
    // The flag first: a torn write leaves a deleted record, never a live one with a bad number.
    const std::string mark = std::string("0000000000\t1") + kFieldEnd;
    if (!vx::pwrite_full(fd, "1", 1, pos + 11) ||
        !vx::pwrite_full(fd, mark.data(), mark.size(), pos)) {
        (void)vx::pwrite_full(fd, oldslot.data(), 13, pos);
        return false;
    }
    // The free-slot entry keeps the file, offset and length; the number and the flag become "x".
    std::string fs = inf;
    setrowinfpart(fs, 1, "N");
    setrowinfpart(fs, 3, "x");
    setrowinfpart(fs, 4, "x");
    freeslots_.push_back(fs);
    freecount_ = static_cast<int64_t>(freeslots_.size()) - 1;
    rowinf_[row].clear();
    return true;
}

// After a save, drops the in-memory copy of columns kept in the file only by storing dbesc; index
// mode 9 keeps all columns and mode 0 drops all of them.
void TDbDynGridFileHandler::releasecells(size_t row)
{
    if (indexmode_ == 9) return;
    for (size_t c = 0; c < cols_.size(); ++c)
        if (indexmode_ == 0 || c >= indexflags_.size() || !indexflags_[c]) storecell(c, row, dbesc);
}

// Writes a row's changes to its file according to part 1 of its bookkeeping string. "C" fills or
// appends a slot in the last file of files_, "D" deletes, "U" deletes and then writes anew under
// the same record number, and "N" needs no write. Needs mode_ 1; afterwards the saved rows give
// back cells that are kept in the file only.
bool TDbDynGridFileHandler::updatefile(int64_t row)
{
    std::lock_guard lk(lock_);
    const std::string rs = std::to_string(row);
    if (mode_ != 1) {
        warn("TDbDynGrid: updatefile: " + tbl::fmt(rsmodeerror.str(), {std::to_string(mode_)}));
        return false;
    }
    if (row < 0 || row >= getrowcount()) {
        warn("TDbDynGrid: updatefile: row (" + rs + ") " + rsrangeerror.str() + source());
        return false;
    }
    const size_t r = static_cast<size_t>(row);
    const std::string inf = rowinf_[r];
    const std::string state = getrowinfpart(inf, 1);
    std::string file;
    if (state == "C") {
        if (files_.empty() || files_.back().name.empty()) {
            warn("TDbDynGrid: updatefile: create " + rsfilenameunknown.str());
            return false;
        }
        // New rows go to the last file in files_.
        file = files_.back().name;
    } else {
        file = getrowinfpart(inf, 2);
        if (file.empty()) {
            warn("TDbDynGrid: updatefile: " + rs + " " + rsfilenameunknown.str());
            return false;
        }
    }
    dbrowdata values(cols_.size());
    bool esc = false;
    for (size_t c = 0; c < cols_.size(); ++c) {
        values[c] = cols_[c][r];
        esc = esc || values[c] == dbesc;
    }
    // Columns held only in the file are fetched with getrowfile, which takes lock_ again while it
    // is held here; a created row has no slot to read them from.
    if (esc && state != "C") {
        dbrowdata fv;
        if (!getrowfile(row, fv)) {
            warn("TDbDynGrid: db_getrow: " + tbl::fmt(rsloaderror.str(), {rs}) + source());
            return false;
        }
        for (size_t c = 0; c < values.size(); ++c)
            if (values[c] == dbesc) values[c] = fv[c];
    }
    // A dbesc still left means a value cannot be known, so nothing is written.
    for (const auto &v : values)
        if (v == dbesc) {
            warn(rsdberrornotbuffered);
            return false;
        }
    const std::string path = dir_ + file + getextension();
    int fd;
    bool ro;
    if (!openfile(path, fd, ro)) {
        warn("db_addload() " + tbl::fmt(rsopening.str(), {path}));
        return false;
    }
    // Read only: the change stays in memory (values stay readable), nothing is written.
    if (ro) return true;
    std::string err;
    try {
        auto inserr = [&] {
            return std::string("Fehler in _ins!") + (err.empty() ? "" : " " + err);
        };
        if (state == "C") {
            if (updatefile_ins(file, -1, values, r, err) != InsResult::ok)
                throw std::runtime_error(inserr());
        } else if (state == "D") {
            std::string old;
            if (!updatefile_del(r, old)) throw std::runtime_error("Fehler in _del!");
        } else if (state == "N") {
        } else if (state == "U") {
            int64_t recno = 0;
            if (!vx::parse_int64(getrowinfpart(inf, 3), recno))
                throw std::runtime_error("Rec nicht lesbar");
            std::string old;
            if (!updatefile_del(r, old)) throw std::runtime_error("Fehler in _del!");
            // updatefile_ins may reuse any fitting free slot of the file, including the one just
            // freed.
            if (updatefile_ins(file, recno, values, r, err) != InsResult::ok) {
                // Nothing of the new record went live: put the old one back.
                int64_t pos = 0;
                // The old slot's bytes are written back whole, which also restores its live flag;
                // only then are its free-slot entry withdrawn and the bookkeeping string restored.
                vx::parse_int64(getrowinfpart(inf, 5), pos);
                if (vx::pwrite_full(fd, old.data(), old.size(), pos)) {
                    freeslots_.pop_back();
                    freecount_ = static_cast<int64_t>(freeslots_.size()) - 1;
                    rowinf_[r] = inf;
                }
                throw std::runtime_error(inserr());
            }
        } else {
            // Any other state, an empty one included, is refused.
            throw std::runtime_error("dbdaten in " + rs + " ungültig! (" + inf + ")");
        }
    } catch (const std::exception &e) {
        warn("TDbDynGrid: updatefile: " + std::string(e.what()) + source());
        return false;
    }
    // Only rows whose record was just written give up their cells; a "D" row's bookkeeping string
    // is already cleared.
    if (state == "C" || state == "U") releasecells(r);
    return true;
}
