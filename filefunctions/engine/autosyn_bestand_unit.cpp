/*
 * Reads inventory files into rows and decides, row by row, which files of one inventory the other
 * lacks. The constructor prepares every row once: keys upper-cased and trimmed, sizes parsed, and
 * a letter-count profile built from the key or, without tags, from the file name. The plain
 * comparison looks keys up in a hash set. The complex one buckets the other inventory by its
 * letter-and-digit total, so missing() scans only the buckets whose totals can still reach the
 * threshold. Both lookups are const and only read what the constructor built.
 */
#include "filefunctions/engine/autosyn_bestand_unit.h"

#include <algorithm>
#include <utility>

#include "core/stringutil_unit.h"
#include "duplicates/engine/dpinfo_core.h"
#include "platform/strutil.h"
#include "table/dyngrid_unit.h"

bool bestandkeyof(const std::string &path, bool usetags, TSimpleTag &simple, TAdvancedTag &advanced,
                  std::string &key, std::string &size)
{
    TDpInfoOptions o;
    o.usetags = usetags;
    TDpInfoSearch search({path}, o);
    search.keyof(0, simple, advanced);
    // An empty size text counts as failure; key and size are then left as they were.
    if (search.sizetext(0).empty()) return false;
    key = search.key(0);
    size = search.sizetext(0);
    return true;
}

bool bestandpathsafe(const std::string &path)
{
    // A trailing "/" leaves an empty last component and fails too: "/a/" is rejected, "/a" is
    // accepted.
    if (path.size() < 2 || path[0] != '/') return false;
    for (unsigned char c : path)
        if (c < 32 || c == 127) return false;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

int64_t bestandsize(const std::string &cell)
{
    // Sizes are written without a sign; a "+" makes the cell malformed like any other text.
    const std::string t = trimctl(cell);
    if (!t.empty() && t[0] == '+') return 0;
    return vx::int64_or(t, 0);
}

bool readbestand(const std::string &file, const std::string &identifier, bool checkpaths,
                 std::vector<RBestandRow> &rows, std::vector<std::string> &skipped)
{
    // Both outputs are cleared first, so a false return leaves them empty.
    rows.clear();
    skipped.clear();
    TdynGrid grid("bestand");
    grid.setcolcount(5);
    if (!grid.loadfromfile(file, identifier)) return false;
    const int n = grid.getrowcount();
    for (int r = 0; r < n; ++r) {
        RBestandRow row{grid.getcell(0, r), grid.getcell(1, r), grid.getcell(2, r)};
        if (row.path.empty() && row.key.empty() && row.size.empty()) continue;
        if (!checkpaths || bestandpathsafe(row.path)) rows.push_back(std::move(row));
        else skipped.push_back(std::move(row.path));
    }
    return true;
}

namespace {

// Upper-cased, trimmed key; the letter-share key; the size and the letter counts.
template <class P> P prepare(RBestandRow row, bool usetags)
{
    P p;
    // row.key is final before namekey copies it, and row is moved into p only after its last use.
    row.key = uppercaseumlaut(trimctl(row.key));
    p.size = bestandsize(row.size);
    p.namekey = usetags && !row.key.empty() ? row.key : filenamewithoutext(row.path);
    p.counts = PrepareCharCounts(p.namekey);
    p.row = std::move(row);
    return p;
}

}  // namespace

TFehlbestand::TFehlbestand(std::vector<RBestandRow> items, const std::vector<RBestandRow> &others,
                           RFehlbestandOptions options)
    : opt_(options)
{
    items_.reserve(items.size());
    for (RBestandRow &r : items) items_.push_back(prepare<Prepared>(std::move(r), opt_.usetags));
    others_.reserve(others.size());
    for (const RBestandRow &r : others) others_.push_back(prepare<Prepared>(r, opt_.usetags));
    if (!opt_.complex) {
        for (const Prepared &o : others_) keys_.insert(o.row.key);
        return;
    }
    // There are 256 buckets indexed by counts.total. Rows at or below minbytes are left out, since
    // complexmatch rejects them anyway.
    bytotal_.assign(256, {});
    for (size_t i = 0; i < others_.size(); ++i)
        if (others_[i].size > opt_.minbytes)
            bytotal_[size_t(others_[i].counts.total)].push_back(uint32_t(i));
}

bool TFehlbestand::complexmatch(const Prepared &a, const Prepared &b) const
{
    return b.size > opt_.minbytes &&
           CharMatchPercent(a.namekey, b.namekey, false) >= opt_.percent &&
           IsPairMatch(a.row.key, b.row.key) && IsNotNumberVariant(a.row.key, b.row.key);
}

bool TFehlbestand::missingplain(size_t i) const
{
    const Prepared &a = items_[i];
    // Files at or below the limit are never reported missing.
    if (a.size <= opt_.minbytes) return false;
    for (const Prepared &b : others_) {
        if (opt_.complex ? complexmatch(a, b) : a.row.key == b.row.key) return false;
    }
    return true;
}

bool TFehlbestand::missing(size_t i) const
{
    const Prepared &a = items_[i];
    if (a.size <= opt_.minbytes) return false;
    if (!opt_.complex) return !keys_.contains(a.row.key);
    // Keys without letters or digits, or a threshold of 0 or less: only the plain loop knows.
    if (opt_.percent <= 0 || a.counts.total == 0) return missingplain(i);
    // Example: t = 10 and p = 90 admit totals 9 to 11, because 9 * 100 >= 90 * 10 and 10 * 100 >=
    // 90 * 11, but 10 * 100 < 90 * 12.
    const int64_t t = a.counts.total, p = opt_.percent;
    // CharMatchPercent <= 100 * min(total) / max(total): only totals inside the window can
    // reach the threshold.
    for (int64_t u = 1; u < 256; ++u) {
        const int64_t lo = std::min(t, u), hi = std::max(t, u);
        if (lo * 100 < p * hi) continue;
        for (uint32_t j : bytotal_[size_t(u)]) {
            const Prepared &b = others_[j];
            // Bucket rows already passed the size limit, so only the letter share, the pair check
            // and the number check remain.
            if (CharMatchPercent(a.counts, b.counts) < opt_.percent) continue;
            if (IsPairMatch(a.row.key, b.row.key) && IsNotNumberVariant(a.row.key, b.row.key))
                return false;
        }
    }
    return true;
}
