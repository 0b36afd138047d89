/*
 * Keeps a grid of text cells in memory, stored column by column, and loads and saves it as a
 * line-based text file. Each column vector holds allocrows_ cells while rowcount_ is the visible
 * row count, and allocrows_ grows in steps chosen by setcapacitystep so adding rows rarely
 * reallocates. Readers take datalock_ shared and writers exclusively; the _nl methods assume the
 * caller already holds it, and filelock_ serializes loadfromfile and savetofile. Warnings are
 * collected while a lock is held and shown by warnif only after release. Changes to cells or to
 * the grid's size call bump().
 */
#include "table/dyngrid_unit.h"

#include "core/stringutil_unit.h"
#include "core/textfile_unit.h"
#include "platform/atomicwrite.h"
#include "platform/fdio.h"
#include "platform/messagesink.h"
#include "table/tablecommon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace dyngrid_unit;

namespace {

std::string normident(const std::string &identifier)
{
    // Identifiers are compared after trimctl and ASCII uppercasing, so letter case does not
    // matter.
    return tbl::asciiupper(trimctl(identifier));
}

// Number of line-end bytes of the file (an upper bound of its lines); 0 when unreadable.
int64_t countlineends(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    struct stat st;
    int64_t n = 0;
    // A file that opens but is not a regular file gives 1.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::vector<char> buf(1 << 20);
        ssize_t got;
        while ((got = vx::read_retry(fd, buf.data(), buf.size())) > 0)
            for (ssize_t i = 0; i < got; ++i)
                n += (buf[size_t(i)] == '\n') | (buf[size_t(i)] == '\r');
    }
    ::close(fd);
    // CR and LF are counted separately, so a CRLF line counts twice; the added 1 covers a last
    // line without an end.
    return n + 1;
}

void warnif(const std::string &w)
{
    if (!w.empty()) vx::show_warning(w);
}

}  // namespace

TdynGrid::TdynGrid(const std::string &name) : name_(name) { reset(); }

TdynGrid::~TdynGrid() = default;

std::string TdynGrid::source() const { return "\n\r" + rssource.str() + name_; }

void TdynGrid::reset_nl()
{
    cols_.clear();
    rowcount_ = 0;
    allocrows_ = 0;
    // setcapacitystep only ever raises step_, so this is the one place it goes back down.
    step_ = 10000;
    bump();
}

void TdynGrid::reset()
{
    std::unique_lock lk(datalock_);
    reset_nl();
}

int TdynGrid::getcolcount() const
{
    std::shared_lock lk(datalock_);
    return static_cast<int>(cols_.size());
}

int TdynGrid::getrowcount() const
{
    std::shared_lock lk(datalock_);
    // A row count recorded before any column exists reads as 0 here.
    return cols_.empty() ? 0 : rowcount_;
}

int TdynGrid::getstep() const
{
    std::shared_lock lk(datalock_);
    return step_;
}

int TdynGrid::getallocatedrows() const
{
    std::shared_lock lk(datalock_);
    return allocrows_;
}

void TdynGrid::setcapacitystep(int n)
{
    // Picks the largest threshold that n exceeds: 60000 gives 50000 and 800000 gives 500000.
    int c = n > 1000000  ? 1000000
            : n > 500000 ? 500000
            : n > 100000 ? 100000
            : n > 50000  ? 50000
                         : 10000;
    if (c > step_) step_ = c;
}

bool TdynGrid::setcolcount_nl(int n, std::string &warning)
{
    if (n < 0) {
        warning = "TdynGrid: setcolcount(): " + rsminzero.str() + source();
        return false;
    }
    if (n == static_cast<int>(cols_.size())) return true;
    // New columns get allocrows_ empty cells, so every column has the same length; existing
    // columns already have it. Shrinking drops the last columns with their cells.
    cols_.resize(static_cast<size_t>(n));
    for (auto &c : cols_) c.resize(static_cast<size_t>(allocrows_));
    bump();
    return true;
}

void TdynGrid::setcolcount(int n)
{
    std::string w;
    {
        std::unique_lock lk(datalock_);
        setcolcount_nl(n, w);
    }
    warnif(w);
}

bool TdynGrid::setrowcount_nl(int n, std::string &warning)
{
    if (n < 0) {
        warning = "TdynGrid: setrowcount(): " + rsminzero.str() + source();
        return false;
    }
    if (n == rowcount_) return true;
    rowcount_ = n;
    bump();
    setcapacitystep(n);
    // alloc is n rounded up to a multiple of the step just adjusted: 12345 rows give 20000, while
    // 60000 rows raise the step to 50000 and give 100000. A smaller n can shrink alloc, which
    // drops the cells past it.
    const int64_t alloc = n == 0 ? 0 : ((int64_t(n) + step_ - 1) / step_) * step_;
    if (alloc == allocrows_) return true;
    allocrows_ = static_cast<int>(alloc);
    if (cols_.empty()) {
        // The count stays recorded: columns made later get that many rows.
        warning = "TdynGrid: setrowcount(): " + rsnorowdata.str() + source();
        return true;
    }
    for (auto &c : cols_) {
        // Growing row by row reallocates at every step boundary: the capacity grows by half
        // each time, so that the cells are moved only a few times in all.
        if (static_cast<size_t>(alloc) > c.capacity())
            c.reserve(std::max(static_cast<size_t>(alloc), c.capacity() + c.capacity() / 2));
        c.resize(static_cast<size_t>(alloc));
    }
    return true;
}

void TdynGrid::setrowcount(int n)
{
    std::string w;
    {
        std::unique_lock lk(datalock_);
        setrowcount_nl(n, w);
    }
    warnif(w);
}

std::string TdynGrid::getcell(int col, int row) const
{
    std::string w;
    {
        std::shared_lock lk(datalock_);
        // Column is checked before row; an out-of-range cell warns and reads as empty.
        if (col < 0 || col >= static_cast<int>(cols_.size()))
            w = "TdynGrid: getcell: c (" + std::to_string(col) + ") " + rsrangeerror.str() +
                source();
        else if (row < 0 || row >= rowcount_)
            w = "TdynGrid: getcell: r (" + std::to_string(row) + ") " + rsrangeerror.str() +
                source();
        else return cols_[size_t(col)][size_t(row)];
    }
    warnif(w);
    return {};
}

void TdynGrid::setcell(int col, int row, const std::string &text)
{
    std::string w;
    {
        std::unique_lock lk(datalock_);
        if (col < 0 || col >= static_cast<int>(cols_.size()))
            w = "TdynGrid: setcell: c (" + std::to_string(col) + ") " + rsrangeerror.str() +
                source();
        else if (row < 0 || row >= rowcount_)
            w = "TdynGrid: setcell: r (" + std::to_string(row) + ") " + rsrangeerror.str() +
                source();
        else {
            // Text is stored as given; line breaks in it are replaced only when saving.
            cols_[size_t(col)][size_t(row)] = text;
            bump();
        }
    }
    warnif(w);
}

void TdynGrid::clearrows()
{
    std::string w;
    {
        std::unique_lock lk(datalock_);
        // Only the column count survives: the result is one row of empty cells with the step back
        // at 10000, so each column holds 10000 cells.
        const int n = static_cast<int>(cols_.size());
        reset_nl();
        setcolcount_nl(n, w);
        setrowcount_nl(1, w);
    }
    warnif(w);
}

int TdynGrid::findincol(const std::string &value, int col) const
{
    std::string w;
    {
        std::shared_lock lk(datalock_);
        // An empty grid returns -1 without a warning; a bad column warns.
        if (cols_.empty() || rowcount_ < 1) return -1;
        if (col < 0 || col >= static_cast<int>(cols_.size())) {
            w = "TdynGrid: findincol: c (" + std::to_string(col) + ") " + rsrangeerror.str() +
                source();
        } else {
            // Only ASCII case is ignored: value is lowered once, and each cell byte from A to Z is
            // lowered while comparing. Cells of another length are skipped at once, and the first
            // matching row wins.
            const std::string v = tbl::asciilower(value);
            const auto &c = cols_[size_t(col)];
            for (int r = 0; r < rowcount_; ++r) {
                const std::string &cell = c[size_t(r)];
                if (cell.size() != v.size()) continue;
                size_t i = 0;
                for (; i < v.size(); ++i) {
                    char a = cell[i];
                    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
                    if (a != v[i]) break;
                }
                if (i == v.size()) return r;
            }
            return -1;
        }
    }
    warnif(w);
    return -1;
}

std::string TdynGrid::cleancelltext(const std::string &text)
{
    std::string r;
    r.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // CR and LF each become one space, and the byte pair C2 A1 becomes one space, so "a\r\nb"
        // turns into "a  b"; other bytes, a lone C2 included, are kept.
        if (c == '\n' || c == '\r') r += ' ';
        else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA1') {
            r += ' ';
            ++i;
        } else r += c;
    }
    return r;
}

bool TdynGrid::checkfileidentifier(const std::string &path, const std::string &identifier) const
{
    const std::string id = normident(identifier);
    // An empty identifier is refused here, unlike loadfromfile, where it means there is no
    // identifier line.
    if (id.empty()) {
        vx::show_warning(rsmissingidentifier);
        return false;
    }
    if (!tbl::fileexists(path)) {
        vx::show_warning(tbl::fmt(rsfilenotfound.str(), {path}));
        return false;
    }
    try {
        TTextFileReader r(path);
        std::string line;
        r.ReadLine(line);
        // Only the first line is compared, after the same normalisation as the identifier.
        if (normident(line) == id) return true;
        vx::show_warning(tbl::fmt(rsfilenotmatch.str(), {path}));
    } catch (const std::exception &e) {
        vx::show_warning("TdynGrid: checkfileidentifier(): " + std::string(e.what()) + source());
    }
    return false;
}

void TdynGrid::readfilelines(TTextFileReader &reader, int64_t expectedrows)
{
    // Rows are filled under the exclusive data lock; readers wait for the whole load.
    std::unique_lock lk(datalock_);
    std::string line, w;
    int row = 0;
    // Cells beyond the grid's columns are dropped, and cells a line lacks keep the empty text left
    // by clearrows.
    const size_t ncols = cols_.size();
    if (expectedrows > 0) {
        // Room for every line at once: growing row by row then never moves the cells.
        int64_t step = 10000;
        const int64_t n = expectedrows;
        if (n > 1000000) step = 1000000;
        else if (n > 500000) step = 500000;
        else if (n > 100000) step = 100000;
        else if (n > 50000) step = 50000;
        const int64_t room = ((n + step - 1) / step) * step;
        if (room <= INT32_MAX)
            for (auto &c : cols_) c.reserve(static_cast<size_t>(room));
    }
    while (!reader.Eof()) {
        reader.ReadLine(line);
        // Empty lines make no row.
        if (line.empty()) continue;
        // clearrows left one row, so the first line fills row 0 and each later line adds one row.
        if (row >= rowcount_) setrowcount_nl(row + 1, w);
        size_t start = 0;
        for (size_t k = 0;; ++k) {
            // The code steps two bytes past each end mark. With E as the mark, "aEbE" gives cell 0
            // "a" and cell 1 "b", and "aEb" still gives cell 1 "b".
            size_t e = line.find(dyngridcellend, start);
            if (e == std::string::npos) {
                // A line without its final mark gets one: the rest is the last piece.
                if (start < line.size() && k < ncols) cols_[k][size_t(row)].assign(line, start);
                break;
            }
            if (k < ncols) cols_[k][size_t(row)].assign(line, start, e - start);
            start = e + 2;
            if (start >= line.size()) break;
        }
        ++row;
    }
    bump();
}

bool TdynGrid::loadfromfile(const std::string &path, const std::string &identifier)
{
    // filelock_ keeps a load from overlapping a save; datalock_ is taken separately inside
    // clearrows and readfilelines.
    std::lock_guard fl(filelock_);
    const std::string id = normident(identifier);
    if (!tbl::fileexists(path)) {
        vx::show_warning(tbl::fmt(rsfilenotfound.str(), {path}));
        return false;
    }
    try {
        TTextFileReader r(path);
        // With an empty identifier the first line is not checked and is read as data. On a
        // mismatch the method returns before clearrows, so the grid keeps its rows.
        if (!id.empty()) {
            std::string first;
            r.ReadLine(first);
            if (normident(first) != id) {
                vx::show_warning(tbl::fmt(rsfilenotmatch.str(), {path}));
                return false;
            }
        }
        clearrows();
        // The line-end count is an upper bound used only to reserve room.
        readfilelines(r, countlineends(path));
        return true;
    } catch (const std::exception &e) {
        vx::show_warning("TdynGrid: loadfromfile(): " + std::string(e.what()) + source());
        return false;
    }
}

bool TdynGrid::savetofile(const std::string &path, const std::string &identifier)
{
    std::lock_guard fl(filelock_);
    const std::string id = normident(identifier);
    // Written through the program's file replacement: a failed save leaves the old file as it
    // was, a symbolic link stays a link, a hard-linked file keeps its links.
    try {
        vx::FileReplacement out;
        std::string err;
        auto check = [&](bool ok) {
            if (!ok) throw EInOutError(err, out.lasterrno());
        };
        check(out.begin(path, &err));
        std::string buf;
        // Lines collect in buf and reach the file in writes of at least 1 MiB; whatever is left is
        // written after the loop.
        auto put = [&](const std::string &line) {
            buf += line;
            buf += '\n';
            if (buf.size() >= (1u << 20)) {
                check(out.write(buf.data(), buf.size(), &err));
                buf.clear();
            }
        };
        if (!id.empty()) put(id);
        std::string line;
        {
            std::shared_lock lk(datalock_);
            // Every row is written, even one of only empty cells: each cell adds its end mark, so
            // the line is never empty, and loadfromfile, which skips empty lines, gets the same
            // rows back. Without columns only the identifier line is written.
            const int rows = cols_.empty() ? 0 : rowcount_;
            for (int r = 0; r < rows; ++r) {
                line.clear();
                for (const auto &c : cols_) {
                    const std::string &cell = c[size_t(r)];
                    // Cells without CR, LF or any C2 byte are copied unchanged; the others go
                    // through cleancelltext so a cell cannot break its line.
                    if (cell.find_first_of("\n\r\xC2") == std::string::npos) line += cell;
                    else line += cleancelltext(cell);
                    line += dyngridcellend;
                }
                put(line);
            }
        }
        check(out.write(buf.data(), buf.size(), &err));
        // commit runs only after the last write succeeded. Any failing step throws EInOutError
        // with the error text and errno, caught below.
        check(out.commit(&err));
        return true;
    } catch (const std::exception &e) {
        vx::show_warning("TdynGrid: savetofile(): " + std::string(e.what()) + source());
        return false;
    }
}
