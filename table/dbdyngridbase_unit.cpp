/*
 * Holds the storage shared with the file handler: one string vector per column plus the row info
 * vector. All of them are sized to an allocated row count that grows in steps. Counts are read and
 * changed under the named recursive lock. Per-column hash indexes map lower-cased cell text to
 * sorted row lists; columnindex builds them on first use, storecell keeps them current, and they
 * are dropped when the column count or allocation changes.
 */
#include "table/dbdyngridbase_unit.h"

#include "core/stringutil_unit.h"
#include "platform/messagesink.h"
#include "table/tablecommon.h"

#include <algorithm>

using namespace dbdyngridbase_unit;

TDbDynGridBase::TDbDynGridBase(const std::string &name)
    : lock_("TDbDynGrid " + name + " cs_Base"), name_(name)
{
}

TDbDynGridBase::~TDbDynGridBase() = default;

void TDbDynGridBase::warn(const std::string &text) const { vx::show_warning(text); }

std::string TDbDynGridBase::source() const { return "\n\r" + rssource.str() + name_; }

int64_t TDbDynGridBase::getcolcount() const
{
    std::lock_guard lk(lock_);
    return static_cast<int64_t>(cols_.size());
}

int64_t TDbDynGridBase::getrowcount() const
{
    std::lock_guard lk(lock_);
    // Without columns the table reports no rows, whatever rowcount_ holds.
    return cols_.empty() ? 0 : rowcount_;
}

void TDbDynGridBase::setcapacitystep(int64_t n)
{
    // The step only grows: 60000 rows give 50000, and a later smaller count keeps 50000 until
    // resetcapacitystep.
    int64_t c = n > 1000000  ? 1000000
                : n > 500000 ? 500000
                : n > 100000 ? 100000
                : n > 50000  ? 50000
                             : 10000;
    if (c > step_) step_ = c;
}

void TDbDynGridBase::resetcapacitystep() { step_ = 10000; }

void TDbDynGridBase::setcolcount(int64_t n)
{
    std::lock_guard lk(lock_);
    if (n < 0) {
        warn("TDbDynGrid: setcolcount: " + rsminzero.str() + source());
        return;
    }
    if (n == static_cast<int64_t>(cols_.size())) return;
    dropindexes();
    // New columns get the current allocation, so every column and rowinf_ keep the same length.
    cols_.resize(static_cast<size_t>(n));
    if (n > 0) {
        rowinf_.resize(static_cast<size_t>(allocrows_));
        for (auto &c : cols_) c.resize(static_cast<size_t>(allocrows_));
    }
}

void TDbDynGridBase::setrowcount(int64_t n)
{
    std::lock_guard lk(lock_);
    if (n < 0) {
        warn("TDbDynGrid: setrowcount: " + rsminzero.str() + source());
        return;
    }
    if (n == rowcount_) return;
    rowcount_ = n;
    setcapacitystep(n);
    // Rows are allocated in whole steps: 10001 rows with step 10000 allocate 20000; 60000 rows
    // raise the step to 50000 and allocate 100000. Indexes cover every allocated row, so they are
    // dropped only when the allocation changes.
    int64_t alloc = n == 0 ? 0 : ((n + step_ - 1) / step_) * step_;
    if (alloc == allocrows_) return;
    dropindexes();
    allocrows_ = alloc;
    rowinf_.resize(static_cast<size_t>(alloc));
    for (auto &c : cols_) c.resize(static_cast<size_t>(alloc));
}

std::string TDbDynGridBase::getrowinfpart(const std::string &text, int n)
{
    if (text.empty()) return {};
    // Parts count from 1 and are trimmed; the extra tab closes the last part. Example: "C\tx\t"
    // gives "C" for 1, "x" for 2, "" for 3.
    std::string t = text + '\t';
    int part = 0;
    size_t start = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\t') {
            if (++part == n) return trimctl(std::string_view(t).substr(start, i - start));
            start = i + 1;
        }
    }
    return {};
}

bool TDbDynGridBase::setrowinfpart(std::string &text, int n, const std::string &value)
{
    if (text.empty() || n < 1) return false;
    std::string t = text;
    if (t.back() != '\t') t += '\t';
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] == '\t') {
            parts.push_back(t.substr(start, i - start));
            start = i + 1;
        }
    while (static_cast<int>(parts.size()) < n) parts.emplace_back();
    parts[static_cast<size_t>(n - 1)] = value;
    text.clear();
    for (auto &p : parts) text += p + '\t';
    return true;
}

void TDbDynGridBase::storecell(size_t col, size_t row, std::string value)
{
    std::string &cell = cols_[col][row];
    // With an index on the column, the row leaves the list of its old value (an emptied list is
    // erased) and joins the new value's list in sorted place, appended directly when it is the
    // largest row; dbesc values are never indexed.
    if (col < indexes_.size() && indexes_[col]) {
        ColIndex &ix = *indexes_[col];
        const int64_t r = static_cast<int64_t>(row);
        if (cell != dbesc) {
            auto it = ix.find(tbl::asciilower(cell));
            if (it != ix.end()) {
                auto &v = it->second;
                auto p = std::lower_bound(v.begin(), v.end(), r);
                if (p != v.end() && *p == r) v.erase(p);
                if (v.empty()) ix.erase(it);
            }
        }
        if (value != dbesc) {
            auto &v = ix[tbl::asciilower(value)];
            if (v.empty() || v.back() < r) v.push_back(r);
            else {
                auto p = std::lower_bound(v.begin(), v.end(), r);
                if (p == v.end() || *p != r) v.insert(p, r);
            }
        }
    }
    cell = std::move(value);
}

const TDbDynGridBase::ColIndex &TDbDynGridBase::columnindex(size_t col)
{
    // Built in row order, so each list is ascending without sorting.
    if (indexes_.size() < cols_.size()) indexes_.resize(cols_.size());
    if (!indexes_[col]) {
        auto ix = std::make_unique<ColIndex>();
        const auto &c = cols_[col];
        for (size_t r = 0; r < c.size(); ++r)
            if (c[r] != dbesc) (*ix)[tbl::asciilower(c[r])].push_back(static_cast<int64_t>(r));
        indexes_[col] = std::move(ix);
    }
    return *indexes_[col];
}
