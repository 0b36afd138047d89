/*
 * Runs the search by file information over a fixed list of rows. The constructor marks rows whose
 * paths the table cannot carry. keyof fills one row's key and size text, and smallpairs turns a
 * small file into a one-file entry. preparecompare then normalizes every key and buckets media
 * rows by letter-and-digit total. comparepairs reads those buckets, comparepairsplain walks every
 * later row, and both check candidates through pairok. preparecompare rewrites every row, so it
 * needs all keyof calls finished and must run before either comparison.
 */
#include "duplicates/engine/dpinfo_core.h"

#include "core/dateitypen_unit.h"
#include "core/stringutil_unit.h"
#include "platform/strutil.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_definitions_unit.h"
#include "tags/tag_simple_unit.h"

#include <sys/stat.h>

#include <algorithm>
#include <utility>

int dpmediakind(const std::string &path)
{
    // Video is tested first, so an extension found in both lists counts as video.
    if (extinlist(path, ext_video)) return 2;
    if (extinlist(path, ext_audio)) return 1;
    return 0;
}

bool dpregularfile(const std::string &path)
{
    struct stat st {};
    // Unlike dpgroups, stat follows symbolic links, so a link to a regular file passes.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TDpInfoSearch::TDpInfoSearch(std::vector<std::string> paths, TDpInfoOptions options)
    : opt_(std::move(options))
{
    rows_.resize(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        rows_[i].path = std::move(paths[i]);
        rows_[i].excluded = !dppathfortable(rows_[i].path);
    }
}

std::vector<size_t> TDpInfoSearch::excludedrows() const
{
    std::vector<size_t> v;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].excluded) v.push_back(i);
    return v;
}

void TDpInfoSearch::keyof(size_t row, TSimpleTag &simple, TAdvancedTag &advanced)
{
    Row &r = rows_[row];
    // Key and size are cleared first, so an excluded, missing or non-regular row ends with both
    // empty.
    r.key.clear();
    r.sizetext.clear();
    struct stat st {};
    if (r.excluded || stat(r.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::string title, artist;
    if (opt_.usetags) {
        simple.clear();
        const bool sok = simple.readfromfile(r.path) && simple.tagpresent;
        advanced.clear(false);
        const bool aok = advanced.readfromfile(r.path, 0) && advanced.gettagpresent();
        // Title and artist are chosen separately, and a non-blank value from the advanced tag
        // overrides one from the simple tag.
        if (sok && !trimctl(simple.tags.title).empty()) title = simple.tags.title;
        if (aok && !trimctl(advanced.gettitle()).empty()) title = advanced.gettitle();
        if (sok && !trimctl(simple.tags.artist).empty()) artist = simple.tags.artist;
        if (aok && !trimctl(advanced.getartist()).empty()) artist = advanced.getartist();
        title = stripcontrolchars(title, false);
        artist = stripcontrolchars(artist, false);
        // Trimming the joined text drops the space when only one side is set; for example, artist
        // "ABBA" without a title gives "ABBA".
        if (!artist.empty() || !title.empty()) r.key = trimctl(artist + " " + title);
    }
    if (trimctl(r.key).empty()) r.key = filenamewithoutext(r.path);
    r.sizetext = std::to_string(int64_t(st.st_size));
}

void TDpInfoSearch::smallpairs(size_t row, TDpPairList &out) const
{
    out.clear();
    const Row &r = rows_[row];
    int64_t size = 0;
    if (!vx::parse_int64(r.sizetext, size)) return;
    // With the default limit of 3072, a 3072-byte file qualifies and a 3073-byte file does not;
    // the empty second half of the pair makes the file a group of its own.
    if (size >= 0 && size <= opt_.smallbytes)
        out.push_back(TDpPair{r.path, r.key, r.sizetext, "", "", "", "", ""});
}

void TDpInfoSearch::preparecompare()
{
    // There are 256 buckets indexed by counts.total; rows are appended in ascending order, which
    // keeps each bucket sorted as upper_bound in comparepairs needs.
    bytotal_.assign(256, {});
    for (size_t i = 0; i < rows_.size(); ++i) {
        Row &r = rows_[i];
        r.key = uppercaseumlaut(trimctl(r.key));
        r.counts = PrepareCharCounts(r.key);
        r.kind = dpmediakind(r.path);
        r.skip = ContainsExcludeWord(r.key, opt_.words, false);
        // Excluded rows, non-media rows and keys without letters or digits get no bucket entry, so
        // the fast comparison never sees them as partners.
        if (!r.excluded && r.kind > 0 && r.counts.total > 0)
            bytotal_[size_t(r.counts.total)].push_back(Candidate{r.counts, uint32_t(i), r.kind});
    }
}

TDpPair TDpInfoSearch::makepair(size_t i, size_t j) const
{
    const Row &a = rows_[i], &b = rows_[j];
    return TDpPair{a.path, a.key, a.sizetext, b.path, b.key, b.sizetext, "", ""};
}

// The tests after the letter share, in the plain loop's order.
bool TDpInfoSearch::pairok(size_t i, size_t j, double similarity) const
{
    const Row &a = rows_[i], &b = rows_[j];
    // String tests run first, and the two stat calls run last, so the disk is touched only for
    // pairs that passed everything else.
    return !a.excluded && !b.excluded && IsPairMatch(a.key, b.key) &&
           IsNotNumberVariant(a.key, b.key) && similarity >= opt_.percent && a.kind == b.kind &&
           a.kind > 0 && dpregularfile(a.path) && dpregularfile(b.path);
}

void TDpInfoSearch::comparepairsplain(size_t row, TDpPairList &out, size_t *comparing) const
{
    out.clear();
    if (comparing) *comparing = nopartner;
    const Row &a = rows_[row];
    for (size_t j = row + 1; j < rows_.size(); ++j) {
        if (comparing) *comparing = j;
        double similarity = CharMatchPercent(a.key, rows_[j].key, false);
        if (similarity < opt_.percent) continue;
        // Zeroing the similarity fails pairok whenever the threshold is above 0; at 0 or below it
        // still passes, which is why comparepairs hands that case to this loop.
        if (ContainsExcludeWord(a.key, opt_.words, false)) similarity = 0;
        if (pairok(row, j, similarity)) out.push_back(makepair(row, j));
    }
}

void TDpInfoSearch::comparepairs(size_t row, TDpPairList &out, size_t *comparing) const
{
    out.clear();
    if (comparing) *comparing = nopartner;
    const Row &a = rows_[row];
    // A threshold of 0 or less lets keys without letters pair: only the plain loop knows that.
    if (opt_.percent <= 0) return comparepairsplain(row, out, comparing);
    if (a.skip || a.excluded || a.kind == 0 || a.counts.total == 0) return;
    const int64_t t = a.counts.total, p = opt_.percent;
    // CharMatchPercent <= 100 * min(total) / max(total): only totals inside the window can
    // reach the threshold.
    std::vector<uint32_t> hits;
    for (int64_t u = 1; u < 256; ++u) {
        const int64_t lo = std::min(t, u), hi = std::max(t, u);
        // For example, with t = 10 and p = 90, u = 9 (900 >= 900) and u = 11 (1000 >= 990) pass,
        // but u = 8 and u = 12 do not.
        if (lo * 100 < p * hi) continue;
        const auto &list = bytotal_[size_t(u)];
        // upper_bound skips candidates at or before this row, so only later rows are compared.
        auto it = std::upper_bound(list.begin(), list.end(), uint32_t(row),
                                   [](uint32_t r, const Candidate &c) { return r < c.row; });
        for (; it != list.end(); ++it) {
            if (it->kind != a.kind) continue;
            if (comparing) *comparing = it->row;
            const double similarity = CharMatchPercent(a.counts, it->counts);
            if (similarity < opt_.percent) continue;
            if (pairok(row, it->row, similarity)) hits.push_back(it->row);
        }
    }
    // Hits arrive bucket by bucket; sorting restores the later-row order of the plain loop.
    std::sort(hits.begin(), hits.end());
    for (uint32_t j : hits) out.push_back(makepair(row, j));
}
