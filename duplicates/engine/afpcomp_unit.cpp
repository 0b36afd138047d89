/*
 * Scores how alike two stored fingerprints are, each made of two byte planes and a kind, as a
 * percentage with an offset. SetCount and SetData, or LoadFromMemory through MemoryLoadCallback,
 * fill per-index tables of full planes, reduced copies averaged over runs of 21 values, and a flag
 * for first planes that vary enough. pairing checks kinds and lengths and picks the longer and the
 * shorter entry; the comparers find each plane's best percentage over the allowed offsets; finish
 * turns both into score, texts and match. ComparePlain counts every offset; Compare and Matches
 * use vector counts that stop once a needed count is out of reach.
 */
#include "duplicates/engine/afpcomp_unit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Number of consecutive full values averaged into one reduced value by PrepareReduced.
constexpr int window = 21;

bool dynamic_of(const RAFPValArray &v)
{
    // A plane counts as dynamic when its values span at least 20, e.g. values between 100 and 119
    // do not; an empty plane counts as dynamic.
    if (v.empty()) return true;
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return *hi - *lo >= 20;
}

// Smallest count whose percentage (count * 100 div n) is at least pct.
int32_t count_for_pct(int32_t pct, int32_t n)
{
    if (pct <= 0) return 0;
    // Ceiling of pct * n / 100, so count * 100 / n with integer division reaches pct; e.g. pct 50,
    // n 7 gives 4 (57%), while 3 gives only 42%. The 64-bit product keeps large n from
    // overflowing.
    return static_cast<int32_t>((static_cast<int64_t>(pct) * n + 99) / 100);
}

#if defined(__x86_64__)
// Values of s[0..n) within tol of l[0..n), counted 16 or 32 at a time; the count is checked
// after each block of 512 values and the routine gives -1 once it can no longer reach need.
template <typename Kernel>
int32_t count_blocks(const uint8_t *s, const uint8_t *l, int32_t n, uint8_t tol, int32_t need,
                     Kernel kernel)
{
    int32_t count = 0, done = 0;
    // Blocks of 512 keep each byte lane of the kernels' accumulators from wrapping.
    constexpr int32_t block = 512;
    while (done < n) {
        const int32_t m = std::min(block, n - done);
        count += kernel(s + done, l + done, m, tol);
        done += m;
        // Early exit: e.g. n 1000, need 900 and 400 matches after the first block: 400 + 488 < 900
        // gives -1.
        if (count + (n - done) < need) return -1;
    }
    return count;
}

int32_t scalar_tail(const uint8_t *a, const uint8_t *b, int32_t from, int32_t m, uint8_t tol)
{
    int32_t c = 0;
    // Plain count for the values the vector loop left over, from index from up to m.
    for (int32_t x = from; x < m; ++x) c += std::abs(a[x] - b[x]) <= tol;
    return c;
}

int32_t kernel_sse2(const uint8_t *a, const uint8_t *b, int32_t m, uint8_t tol)
{
    const __m128i t = _mm_set1_epi8(static_cast<char>(tol));
    __m128i acc = _mm_setzero_si128();  // per byte: at most 512 / 16 = 32
    int32_t x = 0;
    for (; x + 16 <= m; x += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + x));
        // One of the two saturating differences is zero, so their OR is the absolute difference of
        // the unsigned bytes.
        const __m128i d = _mm_or_si128(_mm_subs_epu8(va, vb), _mm_subs_epu8(vb, va));
        const __m128i ok = _mm_cmpeq_epi8(_mm_min_epu8(d, t), d);  // d <= tol: 0xFF
        // A matching lane holds 0xFF, that is -1, so subtracting it adds one to that lane's count.
        acc = _mm_sub_epi8(acc, ok);
    }
    // Sums the byte counts of each 8-byte half into its 64-bit lane; the two lanes are added for
    // the total.
    const __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
    int32_t c = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    return c + scalar_tail(a, b, x, m, tol);
}

__attribute__((target("avx2"))) int32_t kernel_avx2(const uint8_t *a, const uint8_t *b, int32_t m,
                                                    uint8_t tol)
{
    const __m256i t = _mm256_set1_epi8(static_cast<char>(tol));
    __m256i acc = _mm256_setzero_si256();
    int32_t x = 0;
    for (; x + 32 <= m; x += 32) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + x));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + x));
        const __m256i d = _mm256_or_si256(_mm256_subs_epu8(va, vb), _mm256_subs_epu8(vb, va));
        const __m256i ok = _mm256_cmpeq_epi8(_mm256_min_epu8(d, t), d);
        acc = _mm256_sub_epi8(acc, ok);
    }
    const __m256i sums = _mm256_sad_epu8(acc, _mm256_setzero_si256());
    int32_t c = static_cast<int32_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                     _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
    // At most 31 values remain; the SSE2 kernel takes 16 of them at a time and its scalar tail the
    // rest.
    return c + static_cast<int32_t>(kernel_sse2(a + x, b + x, m - x, tol));
}

// Checked once at start-up; selects the AVX2 paths in count_within and short_planes.
const bool have_avx2 = __builtin_cpu_supports("avx2");

// The counts of 32 offsets at once: cnt[k] = values x of s[0..ns) with |s[x] - l[k + x]| <= tol,
// for k = 0..31. l must hold ns + 31 bytes; ns stays below 256 (the counts are bytes).
__attribute__((target("avx2"))) void count_32_offsets(const uint8_t *s, int32_t ns,
                                                      const uint8_t *l, uint8_t tol, uint8_t *cnt)
{
    const __m256i t = _mm256_set1_epi8(static_cast<char>(tol));
    __m256i acc = _mm256_setzero_si256();
    // Lane k compares s[x] with l[k + x], so one pass over s counts all 32 offsets.
    for (int32_t x = 0; x < ns; ++x) {
        const __m256i v = _mm256_set1_epi8(static_cast<char>(s[x]));
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(l + x));
        const __m256i d = _mm256_or_si256(_mm256_subs_epu8(v, w), _mm256_subs_epu8(w, v));
        acc = _mm256_sub_epi8(acc, _mm256_cmpeq_epi8(_mm256_min_epu8(d, t), d));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(cnt), acc);
}

// Short planes (the reduced copies): every offset counted exactly, 32 offsets per pass over s.
// Gives the best percentage and the first offset reaching it, as the offset-by-offset walk.
constexpr int32_t shortmax = 255, shortlong = 480;

bool short_planes(int32_t ns, int32_t nl, int32_t tol)
{
    // The short path needs a non-negative tolerance, byte-sized counts (ns up to 255) and a long
    // plane that fits best_short's stack buffer of shortlong bytes.
    return have_avx2 && tol >= 0 && ns <= shortmax && nl <= shortlong;
}

void best_short(const uint8_t *s, int32_t ns, const uint8_t *l, int32_t nl, int32_t last,
                int32_t n1, int32_t tol, int32_t &best, int32_t &off)
{
    best = 0;
    off = 0;
    // Offsets beyond nl - ns would run s past the end of l; with no such offset or an empty s the
    // result stays 0 at offset 0.
    last = std::min(last, nl - ns);
    if (last < 0 || ns == 0) return;
    alignas(32) uint8_t lb[shortlong + 32];  // l with room for the last pass's reads
    std::memcpy(lb, l, static_cast<size_t>(nl));
    // The last pass reads up to 31 bytes past l's end (at most index nl + 30); the zero padding
    // keeps those reads inside the buffer, and their counts fall on offsets beyond last, which k1
    // leaves out.
    std::memset(lb + nl, 0, 32);
    alignas(32) uint8_t cnt[32];
    // pct > best exactly when the count reaches need (no division per offset).
    int32_t need = count_for_pct(1, n1);
    for (int32_t o0 = 0; o0 <= last; o0 += 32) {
        count_32_offsets(s, ns, lb + o0, static_cast<uint8_t>(std::min(tol, 255)), cnt);
        const int32_t k1 = std::min(31, last - o0);
        int32_t top = 0;
        for (int32_t k = 0; k <= k1; ++k) top = std::max<int32_t>(top, cnt[k]);
        // Blocks that cannot beat the best so far are skipped, so a later offset replaces the
        // result only with a strictly higher percentage, keeping the first offset as the walk
        // does; at the start need is the count for 1%.
        if (top < need) continue;
        // The block's best percentage, and the first offset whose count reaches it.
        best = static_cast<int32_t>(static_cast<int64_t>(top) * 100 / n1);
        // Several counts give the same percentage, so the first offset with at least reach matches
        // is taken; e.g. n1 200, top 151: best 75, reach 150, and an earlier lane with 150 wins
        // over the one with 151.
        const int32_t reach = count_for_pct(best, n1);
        int32_t k = 0;
        while (cnt[k] < reach) ++k;
        off = o0 + k;
        // In that example later blocks must now reach 76%, that is 152 matches.
        need = count_for_pct(best + 1, n1);
    }
}
#endif

int32_t count_within(const uint8_t *s, const uint8_t *l, int32_t n, int32_t t, int32_t need)
{
    // A negative tolerance matches nothing: -1 when any match is needed, else a count of 0.
    if (t < 0) return need > 0 ? -1 : 0;
    // Byte differences never exceed 255, so a larger tolerance behaves as 255.
    const uint8_t tol = static_cast<uint8_t>(std::min(t, 255));
#if defined(__x86_64__)
    if (have_avx2) return count_blocks(s, l, n, tol, need, kernel_avx2);
    return count_blocks(s, l, n, tol, need, kernel_sse2);
#else
    int32_t count = 0;
    for (int32_t x = 0; x < n; ++x) {
        count += std::abs(s[x] - l[x]) <= tol;
        // Same early exit as count_blocks, checked after every 512 values.
        if ((x & 511) == 511 && count + (n - x - 1) < need) return -1;
    }
    return count;
#endif
}

// Hands a comparison's outputs to the caller's variables.
bool deliver(const RAFPCompResult &r, std::string &texti, std::string &textj, int32_t &offset,
             int32_t &score)
{
    texti = r.texti;
    textj = r.textj;
    offset = r.offset;
    score = r.score;
    return r.match;
}

}  // namespace

// Chosen by pairing for one comparison: L is the entry with the longer first plane, S the shorter,
// and ilonger tells whether L is i.
struct TAFPComp::Pairing {
    const RAFP *L = nullptr;
    const RAFP *S = nullptr;
    bool ilonger = true;
    int32_t threshold = 100;
    // Kinds other than 'A' and 'I' keep tolerance -1, so no value counts and both percentages stay
    // 0.
    int32_t tolerance = -1;
    int32_t lastoffset = 0;  // offsets 0..lastoffset are tried
    int32_t n1 = 0;          // values of S's values1, the divisor of both planes
};

TAFPComp::TAFPComp() = default;

TAFPComp::~TAFPComp() = default;

bool TAFPComp::SetCount(int32_t n)
{
    // Clears and resizes all three tables under lock_, marking every slot dynamic until SetData
    // fills it; a negative n gives empty tables, and the result is false for n of 0 or less.
    std::lock_guard<std::mutex> g(lock_);
    count_ = std::max(n, 0);
    full_.assign(static_cast<size_t>(count_), RAFP{});
    reduced_.assign(static_cast<size_t>(count_), RAFP{});
    dynamic_.assign(static_cast<size_t>(count_), 1);
    return n > 0;
}

int32_t TAFPComp::SetData(int32_t index, const RAFP &r, uint8_t keep)
{
    std::lock_guard<std::mutex> g(lock_);
    // A negative index appends a new slot and fills it.
    if (index < 0) {
        full_.emplace_back();
        reduced_.emplace_back();
        dynamic_.push_back(1);
        index = count_++;
    }
    // Indexes past the tables store nothing and come back unchanged.
    if (index >= count_) return index;
    RAFP &f = full_[index];
    // Full planes already stored are not overwritten, and the reduced copy is built only once from
    // them.
    if (f.valid != 1) {
        f.values1 = r.values1;
        f.values2 = r.values2;
        f.kind = r.kind;
        f.valid = 1;
    }
    if (reduced_[index].valid != 1) PrepareReduced(f, reduced_[index]);
    // With keep 0 only the reduced copy stays; pairing fetches the full planes from the store
    // again when a full comparison needs them.
    if (keep == 0) {
        f.values1.clear();
        f.values2.clear();
        f.valid = 0;
    }
    dynamic_[index] = dynamic_of(f.values1);
    return index;
}

bool TAFPComp::LoadFromMemory(const std::string &folder, uint8_t keep)
{
    // keepfull is set before loading because MemoryLoadCallback passes it to SetData for every
    // record.
    keepfull = keep;
    store_ = std::make_unique<TAFPmemory>();
    bool ok = afpdatamemoryvorbereiten(
        store_.get(), folder,
        [this](int32_t reccount, int32_t recno, const std::string &key, const RAFP &r) {
            // Records the loader reports go to MemoryLoadCallback.
            MemoryLoadCallback(reccount, recno, key, r);
        });
    loadedcount = count_;
    return ok;
}

void TAFPComp::MemoryLoadCallback(int32_t reccount, int32_t recno, const std::string &,
                                  const RAFP &r)
{
    // Records are ignored once stoploading is set or when no store exists.
    if (stoploading != 0 || !store_) return;
    // The first record sizes the tables by the reported record count.
    if (count_ == 0) SetCount(reccount);
    // Record numbers count from 1, so record n fills slot n - 1.
    SetData(recno - 1, r, keepfull);
}

bool TAFPComp::GetMemoryData(int32_t index, std::string &key, RAFP &r)
{
    // False when no store was loaded.
    return store_ && store_->GetEntry(index, key, r);
}

bool TAFPComp::GetMemoryName(int32_t index, std::string &key)
{
    return store_ && store_->GetKey(index, key);
}

bool TAFPComp::IsReady(int32_t index) const
{
    // A slot is ready once SetData has built its reduced copy.
    return index >= 0 && index < count_ && reduced_[index].valid == 1;
}

bool TAFPComp::HasDynamic(int32_t index) const
{
    if (index < 0 || index >= count_) return false;
    return dynamic_[index] != 0;
}

void TAFPComp::PrepareReduced(const RAFP &full, RAFP &red)
{
    // Number of reduced values: (size - 1) div 20 - 1, never below 0; e.g. 101 values give 100 /
    // 20 - 1 = 4.
    auto slots = [](const RAFPValArray &v) {
        const int32_t h = static_cast<int32_t>(v.size()) - 1;
        return static_cast<size_t>(std::max(0, h / 20 - 1));
    };
    const RAFPValArray *planes[2] = {&full.values1, &full.values2};
    RAFPValArray *out[2] = {&red.values1, &red.values2};
    out[0]->assign(slots(full.values1), 0);
    out[1]->assign(slots(full.values2), 0);
    const size_t len = std::max(full.values1.size(), full.values2.size());
    int64_t sum[2] = {0, 0};
    size_t next[2] = {0, 0};
    int c = 0;
    // Each run sums 21 values (c from 0 to 20); the next position writes the rounded mean to the
    // next slot and restarts the sum without adding its own value. With 101 values the writes fall
    // on positions 21, 43, 65 and 87, filling the 4 slots, and the run from 88 on is not written.
    for (size_t k = 0; k < len; ++k) {
        if (c <= window - 1) {
            for (int p = 0; p < 2; ++p)
                if (k < planes[p]->size()) sum[p] += (*planes[p])[k];
            ++c;
        } else {
            for (int p = 0; p < 2; ++p) {
                // next caps the writes at the plane's slot count.
                if (next[p] < out[p]->size())
                    (*out[p])[next[p]++] = static_cast<uint8_t>(
                        std::nearbyint(static_cast<double>(sum[p]) / window));
                sum[p] = 0;
            }
            c = 0;
        }
    }
    red.kind = full.kind;
    red.valid = 1;
    red.reserved = 0;
}

int32_t TAFPComp::CountMatches(const RAFPValArray &s, const RAFPValArray &l, int32_t offset,
                               int32_t tolerance)
{
    // Empty planes, or an offset at which s would run past the end of l, count no matches.
    if (s.empty() || l.empty()) return 0;
    if (static_cast<int64_t>(l.size()) <
        static_cast<int64_t>(offset) + static_cast<int64_t>(s.size()))
        return 0;
    int32_t count = 0;
    for (size_t x = 0; x < s.size(); ++x) {
        const int32_t lv = l[offset + x], sv = s[x];
        // Compared as int, so the range lv ± tolerance does not wrap around the byte values.
        if (lv - tolerance <= sv && sv <= lv + tolerance) ++count;
    }
    return count;
}

bool TAFPComp::pairing(int32_t i, int32_t j, bool reduced, bool sliding, int32_t thaudio,
                       int32_t thimage, Pairing &p)
{
    // Indexes outside the tables or entries of different kinds cannot be compared.
    if (i < 0 || j < 0 || i >= count_ || j >= count_) return false;
    if (full_[i].kind != full_[j].kind) return false;
    const char kind = full_[i].kind;
    if (kind == 'A') {
        p.threshold = thaudio;
        p.tolerance = 20;
    } else if (kind == 'I') {
        p.threshold = thimage;
        p.tolerance = 10;
    }
    const RAFPcompdataarray &t = reduced ? reduced_ : full_;
    // Reduced comparisons use the averaged copies, so full data is fetched only for full
    // comparisons.
    if (!reduced && keepfull == 0) {
        // Full data that was dropped after loading comes from the store, and is kept.
        for (int32_t k : {i, j}) {
            if (full_[k].valid == 1) continue;
            std::string key;
            RAFP r;
            // Entries the store cannot give stay invalid and end the pairing below.
            if (GetMemoryData(k, key, r)) SetData(k, r, 1);
        }
    }
    if (t[i].valid != 1 || t[j].valid != 1) return false;
    // On equal lengths i counts as the longer entry.
    p.ilonger = t[i].values1.size() >= t[j].values1.size();
    p.L = p.ilonger ? &t[i] : &t[j];
    p.S = p.ilonger ? &t[j] : &t[i];
    if (p.L->values1.empty() || p.L->values2.empty() || p.S->values1.empty() ||
        p.S->values2.empty())
        return false;
    const int64_t hl = static_cast<int64_t>(p.L->values1.size()) - 1;
    const int64_t hs = static_cast<int64_t>(p.S->values1.size()) - 1;
    // The shorter entry must have at least 70% of the longer's length when sliding and 90%
    // otherwise, measured as size - 1; e.g. a longer entry of 101 values needs at least 71 or 91.
    if (sliding ? 10 * hs < 7 * hl : 10 * hs < 9 * hl) return false;
    p.n1 = static_cast<int32_t>(p.S->values1.size());
    // Without sliding only offset 0 is tried, aligning both starts; with sliding S may start at
    // any position that keeps it inside L.
    p.lastoffset = sliding ? static_cast<int32_t>(p.L->values1.size() - p.S->values1.size()) : 0;
    return true;
}

RAFPCompResult TAFPComp::finish(const Pairing &p, int32_t i, int32_t j, int32_t best1, int32_t off1,
                                int32_t best2, int32_t off2) const
{
    RAFPCompResult r;
    // Integer mean of both planes' best percentages, e.g. 90 and 75 give 82.
    r.score = (best1 + best2) / 2;
    // Position of the first plane's best offset as a rounded percentage of the longer plane, e.g.
    // offset 30 in 200 values gives 15.
    const int32_t pos = static_cast<int32_t>(
        std::nearbyint(static_cast<double>(off1) * 100 / static_cast<double>(p.L->values1.size())));
    // "<score>% <text> <position>%"
    auto text = [&](const std::string &middle) {
        std::string t = std::to_string(r.score);
        t.append("% ").append(middle).append(" ").append(std::to_string(pos)).append("%");
        return t;
    };
    const std::string kurz = rskuerzeredatei.str(), lang = rslaengeredatei.str();
    // i gets the first text when it is the longer entry, j the other one.
    r.texti = text(p.ilonger ? kurz : lang);
    r.textj = text(p.ilonger ? lang : kurz);
    // The offset is positive when i is the longer entry and negated when j is.
    r.offset = p.ilonger ? off1 : -off1;
    // A match needs the threshold, the two planes' best offsets fewer than 10 apart, and both
    // entries dynamic.
    r.match = r.score >= p.threshold && std::abs(off1 - off2) < 10 && HasDynamic(i) &&
              HasDynamic(j);
    return r;
}

bool TAFPComp::ComparePlain(int32_t i, int32_t j, bool reduced, bool sliding, int32_t thaudio,
                            int32_t thimage, std::string &texti, std::string &textj,
                            int32_t &offset, int32_t &score)
{
    Pairing p;
    if (!pairing(i, j, reduced, sliding, thaudio, thimage, p))
        return deliver(RAFPCompResult{}, texti, textj, offset, score);
    int32_t best1 = 0, off1 = 0, best2 = 0, off2 = 0;
    // Reference walk: every offset is counted in full for both planes, and only a strictly higher
    // percentage replaces the best, so the first offset reaching it is kept.
    for (int32_t o = 0; o <= p.lastoffset; ++o) {
        int32_t pct = CountMatches(p.S->values1, p.L->values1, o, p.tolerance) * 100 / p.n1;
        if (pct > best1) {
            best1 = pct;
            off1 = o;
        }
        pct = CountMatches(p.S->values2, p.L->values2, o, p.tolerance) * 100 / p.n1;
        if (pct > best2) {
            best2 = pct;
            off2 = o;
        }
    }
    return deliver(finish(p, i, j, best1, off1, best2, off2), texti, textj, offset, score);
}

namespace {

// Best percentage of one plane over the offsets, and the first offset reaching it. Offsets
// whose count cannot reach max(minpct, best + 1) are cut short; they could not change either.
void best_plane(const RAFPValArray &s, const RAFPValArray &l, int32_t lastoffset, int32_t n1,
                int32_t tol, int32_t minpct, int32_t &best, int32_t &off)
{
    best = 0;
    off = 0;
    const int32_t ns = static_cast<int32_t>(s.size());
#if defined(__x86_64__)
    if (short_planes(ns, static_cast<int32_t>(l.size()), tol)) {
        best_short(s.data(), ns, l.data(), static_cast<int32_t>(l.size()), lastoffset, n1, tol,
                   best, off);
        if (best < minpct) best = off = 0;  // as the walk below, which skips such offsets
        return;
    }
#endif
    for (int32_t o = 0; o <= lastoffset; ++o) {
        // Offsets past the point where s still fits in l end the walk.
        if (static_cast<int64_t>(l.size()) < static_cast<int64_t>(o) + ns) break;
        const int32_t need = count_for_pct(std::max(minpct, best + 1), n1);
        // need rises with best; once it exceeds ns no later offset can raise the result, so the
        // walk ends.
        if (need > ns) break;
        const int32_t c = count_within(s.data(), l.data() + o, ns, tol, need);
        // -1 means this offset cannot reach need.
        if (c < 0) continue;
        const int32_t pct = static_cast<int32_t>(static_cast<int64_t>(c) * 100 / n1);
        if (pct > best) {
            best = pct;
            off = o;
        }
    }
}

}  // namespace

bool TAFPComp::Compare(int32_t i, int32_t j, bool reduced, bool sliding, int32_t thaudio,
                       int32_t thimage, std::string &texti, std::string &textj, int32_t &offset,
                       int32_t &score)
{
    Pairing p;
    if (!pairing(i, j, reduced, sliding, thaudio, thimage, p))
        return deliver(RAFPCompResult{}, texti, textj, offset, score);
    int32_t best1, off1, best2, off2;
    // With minpct 0 no percentage is too low; the pruning only skips offsets that could not raise
    // best.
    best_plane(p.S->values1, p.L->values1, p.lastoffset, p.n1, p.tolerance, 0, best1, off1);
    best_plane(p.S->values2, p.L->values2, p.lastoffset, p.n1, p.tolerance, 0, best2, off2);
    return deliver(finish(p, i, j, best1, off1, best2, off2), texti, textj, offset, score);
}

bool TAFPComp::Matches(int32_t i, int32_t j, bool reduced, bool sliding, int32_t thaudio,
                       int32_t thimage)
{
    // Checked first, as finish would refuse a non-dynamic entry anyway.
    if (!HasDynamic(i) || !HasDynamic(j)) return false;
    Pairing p;
    if (!pairing(i, j, reduced, sliding, thaudio, thimage, p)) return false;
    // score = (best1 + best2) div 2 >= threshold needs each best >= 2 * threshold - 100.
    const int32_t minpct = std::max(0, 2 * p.threshold - 100);
    // E.g. threshold 80 gives minpct 60; a threshold above 100 needs more than 100% and can never
    // match.
    if (minpct > 100) return false;
    int32_t best1, off1, best2, off2;
    best_plane(p.S->values1, p.L->values1, p.lastoffset, p.n1, p.tolerance, minpct, best1, off1);
    if (best1 < minpct) return false;
    // The second plane must bring the sum to 2 * threshold: e.g. threshold 80 and best1 90 need
    // best2 of at least 70.
    best_plane(p.S->values2, p.L->values2, p.lastoffset, p.n1, p.tolerance,
               std::max(minpct, 2 * p.threshold - best1), best2, off2);
    // Same decision as finish, without building the texts.
    return (best1 + best2) / 2 >= p.threshold && std::abs(off1 - off2) < 10;
}
