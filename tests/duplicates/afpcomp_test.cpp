// Fingerprint comparison: reduced copies, the boundary rules of Compare as tables, and the
// fast comparison against the plain one on random and near-duplicate fingerprints.
#include <gtest/gtest.h>

#include <cstdint>

#include <random>
#include <string>
#include <thread>

#include "duplicates/engine/afpcomp_unit.h"
#include "tests/duplicates/afp_fixtures.h"

namespace {

// The two position texts that Compare writes into ti and tj: kurz goes with the shorter
// fingerprint and lang with the longer one, so they swap when j is the longer, as the case tables
// expect.
const std::string kurz = "Übereinstimmung durch kleineren Datei bei Position";
const std::string lang = "Übereinstimmung in größeren Datei bei Position";

// Sawtooth plane: value k rises in integer steps from lo at phase 0 to hi at phase period - 1,
// then starts again. For example, wave(100, 25, 10, 110) gives 10 + (k % 25) * 100 / 24. period
// must be at least 2, since period - 1 is the divisor.
RAFPValArray wave(size_t n, int period, int lo, int hi, int phase = 0)
{
    RAFPValArray v(n);
    for (size_t k = 0; k < n; ++k)
        v[k] = static_cast<uint8_t>(lo + ((k + phase) % period) * (hi - lo) / (period - 1));
    return v;
}

// Everything Compare hands back for one pair: the match flag, both position texts, the offset and
// the score.
struct Outcome {
    bool match;
    std::string ti, tj;
    int32_t offset, score;
};

// tha is the threshold for audio fingerprints and thi the one for images, as the test with thi =
// 101 on two images shows.
Outcome compare(TAFPComp &c, int i, int j, bool reduced, bool sliding, int tha = 85, int thi = 95)
{
    Outcome o{};
    o.match = c.Compare(i, j, reduced, sliding, tha, thi, o.ti, o.tj, o.offset, o.score);
    // Every comparison here is also checked against the plain algorithm and the quick decision.
    Outcome p{};
    p.match = c.ComparePlain(i, j, reduced, sliding, tha, thi, p.ti, p.tj, p.offset, p.score);
    EXPECT_EQ(o.match, p.match);
    EXPECT_EQ(o.ti, p.ti);
    EXPECT_EQ(o.tj, p.tj);
    EXPECT_EQ(o.offset, p.offset);
    EXPECT_EQ(o.score, p.score);
    // Matches returns only the decision, so it must agree with the full comparison for the same
    // arguments.
    EXPECT_EQ(c.Matches(i, j, reduced, sliding, tha, thi), o.match);
    return o;
}

}  // namespace

TEST(AfpReduced, WindowsOf21AndSkippedValues)
{
    RAFP full = fp('A', RAFPValArray(59), RAFPValArray(59));
    for (int k = 0; k < 59; ++k) full.values1[k] = static_cast<uint8_t>(k);
    RAFP red;
    TAFPComp::PrepareReduced(full, red);
    // Trunc(58 / 20) - 1 = 1 slot: the mean of values 0..20 = 10.
    EXPECT_EQ(red.values1, (RAFPValArray{10}));
    EXPECT_EQ(red.values2, (RAFPValArray{0}));
    EXPECT_EQ(red.kind, 'A');
    EXPECT_EQ(red.valid, 1);

    RAFP big = fp('I', RAFPValArray(1000), RAFPValArray(1000, 7));
    for (int k = 0; k < 1000; ++k) big.values1[k] = static_cast<uint8_t>(k % 100);
    TAFPComp::PrepareReduced(big, red);
    // 1000 values give Trunc(999 / 20) - 1 = 48 slots. Windows start every 22 values, and the 45th
    // window, 968..988, is the last one that fits below 999. The three slots after it stay 0, in
    // both planes.
    ASSERT_EQ(red.values1.size(), 48u);
    ASSERT_EQ(red.values2.size(), 48u);
    for (int m = 0; m < 48; ++m) {
        int expected = 0;
        if (m < 45) {  // windows k = 22m .. 22m + 20; value 22m + 21 is skipped
            int sum = 0;
            for (int k = 22 * m; k <= 22 * m + 20; ++k) sum += k % 100;
            expected = static_cast<int>(std::nearbyint(sum / 21.0));
        }
        EXPECT_EQ(red.values1[m], expected) << m;
        EXPECT_EQ(red.values2[m], m < 45 ? 7 : 0) << m;
    }
    TAFPComp::PrepareReduced(fp('A', {}, {}), red);
    EXPECT_TRUE(red.values1.empty());
    TAFPComp::PrepareReduced(fp('A', RAFPValArray(40), RAFPValArray(40)), red);
    EXPECT_TRUE(red.values1.empty());  // Trunc(39 / 20) - 1 = 0
}

TEST(AfpCompare, BoundaryRules)
{
    TAFPComp c;
    // Indexes 0..19 exist. Index 16 is never filled, and 20 lies outside the table.
    ASSERT_TRUE(c.SetCount(20));
    const RAFPValArray w100 = wave(100, 25, 10, 110);
    c.Add(0, fp('A', w100, w100));
    c.Add(1, fp('A', w100, w100));
    // Within a range of 19: never dynamic.
    const RAFPValArray flat = wave(100, 25, 50, 69);
    // Values 50..69 span 19, so HasDynamic is false for entries 2 and 3. They still reach 100% but
    // never match.
    c.Add(2, fp('A', flat, flat));
    c.Add(3, fp('A', flat, flat));
    // Shorter ones cut from the start of w100.
    for (int n : {69, 70, 71, 90, 91})
        c.Add(n == 69   ? 4
              : n == 70 ? 5
              : n == 71 ? 6
              : n == 90 ? 7
                        : 8,
              fp('A', RAFPValArray(w100.begin(), w100.begin() + n),
                 RAFPValArray(w100.begin(), w100.begin() + n)));
    // Cut-outs at offset 5 in values1 and at 17 or 14 in values2 (both repeat every 25).
    c.Add(9, fp('A', RAFPValArray(w100.begin() + 5, w100.begin() + 80),
                RAFPValArray(w100.begin() + 17, w100.begin() + 92)));
    c.Add(10, fp('A', RAFPValArray(w100.begin() + 5, w100.begin() + 80),
                 RAFPValArray(w100.begin() + 14, w100.begin() + 89)));
    c.Add(11, fp('I', w100, w100));
    // Kind ' ' is neither 'A' nor 'I': the texts are written with 0% and the pair never matches.
    c.Add(12, fp(' ', w100, w100));
    c.Add(13, fp(' ', w100, w100));
    // Every value 15 higher: within the audio tolerance, outside the image one.
    RAFPValArray up = w100;
    for (auto &v : up) v = static_cast<uint8_t>(v + 15);
    c.Add(14, fp('A', up, up));
    c.Add(15, fp('I', up, up));

    // With sliding, the shorter plane must be more than 70 of the longer's 100 values. Without
    // sliding, more than 90 are needed. The offset is reported as a percentage of the longer
    // length, so offset 5 of 100 is 5%. It turns negative when j is the longer.
    struct {
        const char *name;
        int i, j;
        bool sliding;
        bool match;
        int score, offset;
        std::string ti, tj;
    } cases[] = {
        {"identical", 0, 1, true, true, 100, 0, "100% " + kurz + " 0%", "100% " + lang + " 0%"},
        {"flat values", 2, 3, true, false, 100, 0, "100% " + kurz + " 0%", "100% " + lang + " 0%"},
        {"69 of 100: length rule", 0, 4, true, false, 0, 0, "", ""},
        {"70 of 100: length rule", 0, 5, true, false, 0, 0, "", ""},
        {"71 of 100: compared", 0, 6, true, true, 100, 0, "100% " + kurz + " 0%",
         "100% " + lang + " 0%"},
        {"j longer: texts swap", 6, 0, true, true, 100, 0, "100% " + lang + " 0%",
         "100% " + kurz + " 0%"},
        {"90 of 100 without sliding", 0, 7, false, false, 0, 0, "", ""},
        {"91 of 100 without sliding", 0, 8, false, true, 100, 0, "100% " + kurz + " 0%",
         "100% " + lang + " 0%"},
        // values1 best at offset 5, values2 at 17: 12 apart.
        {"offset gap 12", 0, 9, true, false, 100, 5, "100% " + kurz + " 5%",
         "100% " + lang + " 5%"},
        {"offset gap 9", 0, 10, true, true, 100, 5, "100% " + kurz + " 5%", "100% " + lang + " 5%"},
        {"offset negative when j is longer", 10, 0, true, true, 100, -5, "100% " + lang + " 5%",
         "100% " + kurz + " 5%"},
        {"kinds differ", 0, 11, true, false, 0, 0, "", ""},
        {"kind blank agrees nowhere", 12, 13, true, false, 0, 0, "0% " + kurz + " 0%",
         "0% " + lang + " 0%"},
        {"audio tolerance 20", 0, 14, true, true, 100, 0, "100% " + kurz + " 0%",
         "100% " + lang + " 0%"},
        {"image tolerance 10", 11, 15, true, false, 0, 0, "0% " + kurz + " 0%",
         "0% " + lang + " 0%"},
        {"index outside", 0, 20, true, false, 0, 0, "", ""},
        {"not filled", 0, 16, true, false, 0, 0, "", ""},
    };
    for (const auto &k : cases) {
        Outcome o = compare(c, k.i, k.j, false, k.sliding);
        EXPECT_EQ(o.match, k.match) << k.name;
        EXPECT_EQ(o.score, k.score) << k.name;
        EXPECT_EQ(o.offset, k.offset) << k.name;
        EXPECT_EQ(o.ti, k.ti) << k.name;
        EXPECT_EQ(o.tj, k.tj) << k.name;
    }
    // HasDynamic looks at values1: w100 spans 100, flat spans only 19. Entry 16 was never filled
    // and still counts as dynamic.
    EXPECT_TRUE(c.HasDynamic(0));
    EXPECT_FALSE(c.HasDynamic(2));
    EXPECT_TRUE(c.HasDynamic(16));  // empty values1
    // Thresholds: the image one for images.
    Outcome o = compare(c, 11, 11, false, true, 85, 101);
    EXPECT_FALSE(o.match);
    EXPECT_EQ(o.score, 100);
}

TEST(AfpCompare, PositionTextRoundsTiesToEven)
{
    TAFPComp c;
    c.SetCount(3);
    // 200 values of period 7. The cut-outs of 180 values are 90% of the length, so the length rule
    // never rejects them.
    RAFPValArray l = wave(200, 7, 0, 120);
    c.Add(0, fp('A', l, l));
    // Period 7: the cut-out from offset 1 (0.5 % -> 0) and from offset 3 (1.5 % -> 2).
    c.Add(1, fp('A', RAFPValArray(l.begin() + 1, l.begin() + 181),
                RAFPValArray(l.begin() + 1, l.begin() + 181)));
    c.Add(2, fp('A', RAFPValArray(l.begin() + 3, l.begin() + 183),
                RAFPValArray(l.begin() + 3, l.begin() + 183)));
    Outcome o = compare(c, 0, 1, false, true);
    // The offset is where the cut-out begins in l, and the text shows it as a percentage of 200.
    EXPECT_EQ(o.offset, 1);
    EXPECT_EQ(o.ti, "100% " + kurz + " 0%");
    o = compare(c, 0, 2, false, true);
    EXPECT_EQ(o.offset, 3);
    EXPECT_EQ(o.ti, "100% " + kurz + " 2%");
}

TEST(AfpCompare, TableChanges)
{
    TAFPComp c;
    // A table of zero entries is refused.
    EXPECT_FALSE(c.SetCount(0));
    ASSERT_TRUE(c.SetCount(2));
    const RAFPValArray a = wave(300, 30, 0, 100), b = wave(300, 30, 20, 127);
    // SetData returns the index it stored at. An index that already holds data keeps its first
    // fingerprint.
    EXPECT_EQ(c.SetData(0, fp('A', a, a), 1), 0);
    EXPECT_EQ(c.SetData(0, fp('A', b, b), 1), 0);  // second fingerprint ignored
    EXPECT_EQ(c.fullentry(0).values1, a);
    // -1 appends at the end of the table, so the new index equals the old count, 2.
    EXPECT_EQ(c.SetData(-1, fp('I', b, b), 1), 2);  // appended
    EXPECT_EQ(c.count(), 3);
    EXPECT_EQ(c.fullentry(2).kind, 'I');
    EXPECT_EQ(c.SetData(7, fp('A', a, a), 1), 7);  // beyond: nothing
    EXPECT_EQ(c.count(), 3);
    EXPECT_FALSE(c.IsReady(1));
    // Indexes outside the table are never ready (and read nothing).
    for (int32_t k : {-1, 3, 7, INT32_MAX, INT32_MIN}) EXPECT_FALSE(c.IsReady(k)) << k;
    EXPECT_FALSE(TAFPComp().IsReady(0));
    // With the last argument 0, only the reduced copy is kept: the full entry stays invalid, yet
    // the index counts as ready.
    EXPECT_EQ(c.SetData(1, fp('A', a, a), 0), 1);  // only the reduced copy stays
    EXPECT_TRUE(c.IsReady(1));
    EXPECT_EQ(c.fullentry(1).valid, 0);
    EXPECT_TRUE(c.fullentry(1).values1.empty());
    // 300 values reduce to Trunc(299 / 20) - 1 = 13 slots.
    EXPECT_EQ(c.reducedentry(1).values1.size(), 13u);
    // Reduced comparison works, the full one has no data (no store attached).
    Outcome o = compare(c, 0, 1, true, true);
    EXPECT_EQ(o.score, 100);
    EXPECT_TRUE(o.match);
    o = compare(c, 0, 1, false, true);
    EXPECT_FALSE(o.match);
    EXPECT_EQ(o.ti, "");

    // Decode workers store at different indexes at the same time.
    TAFPComp m;
    // Eight threads each fill the indexes k with k % 8 == t, so no two threads write the same
    // slot. Every length is checked after the joins.
    m.SetCount(800);
    std::vector<std::thread> ts;
    for (int t = 0; t < 8; ++t)
        ts.emplace_back([&, t] {
            for (int k = t; k < 800; k += 8) m.Add(k, fp('A', wave(200 + k % 50, 20, 0, 100), a));
        });
    for (auto &t : ts) t.join();
    for (int k = 0; k < 800; ++k) {
        ASSERT_TRUE(m.IsReady(k));
        ASSERT_EQ(m.fullentry(k).values1.size(), 200u + k % 50);
    }
}

TEST(AfpCompare, FastEqualsPlainOnRandomFingerprints)
{
    std::mt19937 rng(5);
    TAFPComp c;
    // 90 fingerprints give 90 × 90 ordered pairs (self-pairs included) in 4 modes each, 32400
    // comparisons in all.
    const int n = 90;
    c.SetCount(n);
    std::vector<RAFPValArray> base;
    for (int k = 0; k < n; ++k) {
        RAFP r;
        r.kind = k % 13 == 0 ? 'I' : 'A';
        // Lengths run from 60 to 459, or up to 1359 when k % 7 == 0.
        size_t len = 60 + rng() % (k % 7 == 0 ? 1300 : 400);
        if (k > 0 && k % 3 == 0) {
            // A near-duplicate of an earlier one: cut, shifted and with noise.
            const RAFP &src = c.fullentry(k - 1 - static_cast<int>(rng() % std::min(k, 5)));
            size_t from = rng() % 20;
            size_t to = src.values1.size() - rng() % 20;
            // If cutting would leave 10 values or fewer, the copy runs to the end of the source
            // instead.
            if (to <= from + 10) to = src.values1.size();
            for (size_t x = from; x < to; ++x) {
                r.values1.push_back(static_cast<uint8_t>(
                    std::clamp<int>(src.values1[x] + static_cast<int>(rng() % 31) - 15, 0, 127)));
                const int v2 = x < src.values2.size() ? src.values2[x] : 60;
                r.values2.push_back(static_cast<uint8_t>(
                    std::clamp<int>(v2 + static_cast<int>(rng() % 41) - 20, 0, 127)));
            }
            r.kind = src.kind;
        } else {
            int v = 60, w = 60;
            for (size_t x = 0; x < len; ++x) {
                v = std::clamp(v + static_cast<int>(rng() % 21) - 10, 0, 127);
                w = std::clamp(w + static_cast<int>(rng() % 31) - 15, 0, 127);
                // When k % 17 == 0, values1 stays within 60..69, a range of 9, so these entries
                // are not dynamic.
                r.values1.push_back(static_cast<uint8_t>(k % 17 == 0 ? 60 + v % 10 : v));
                r.values2.push_back(static_cast<uint8_t>(w));
            }
        }
        // Every 29th entry gets values2 cut to half, so the two planes differ in length.
        if (k % 29 == 0 && !r.values2.empty()) r.values2.resize(r.values2.size() / 2);
        r.valid = 1;
        c.Add(k, r);
    }
    int matches = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int mode = 0; mode < 4; ++mode) {
                bool reduced = mode & 1, sliding = mode & 2;
                // Thresholds vary over 40..100 by pair and mode; the image threshold is 5 higher.
                // For example, i = 1, j = 2, mode 3 gives 7 + 6 + 3 = 16, so th = 56.
                int th = 40 + static_cast<int>((i * 7 + j * 3 + mode) % 61);
                Outcome o = compare(c, i, j, reduced, sliding, th, th + 5);
                matches += o.match;
                // Stop at the first pair that fails and report it, instead of running the rest of
                // the 32400 comparisons.
                if (HasFailure()) FAIL() << i << " " << j << " mode " << mode;
            }
    // Requires enough matching pairs that the matching side of the comparison is exercised, not
    // only rejections.
    EXPECT_GT(matches, 100);
}

// Planes of 101 to 255 values over the whole byte range, with many offsets: several counts give
// the same percentage (so the first offset reaching the best one must win) and the values above
// 127 that stored fingerprints may hold must compare like the small ones.
TEST(AfpCompare, FastEqualsPlainOnLongerPlanesWithEqualPercentages)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 150; ++round) {
        // The shorter plane has 101..255 values.
        const size_t ns = 101 + rng() % 155;
        // The longer plane gets at most (ns - 1) * 3 / 7 extra values, so the length ratio stays
        // near 7 to 10. For example, ns = 101 allows nl up to 143.
        const size_t nl = std::min<size_t>(480, ns + rng() % ((ns - 1) * 3 / 7 + 1));
        // centre lies in 100..229 and the values in centre ± 30, clamped to 0..255, so many of
        // them exceed 127.
        const int centre = 100 + static_cast<int>(rng() % 130);
        auto plane = [&](size_t n) {
            RAFPValArray v(n);
            for (auto &x : v) {
                const int d = static_cast<int>(rng() % 61) - 30;
                x = static_cast<uint8_t>(std::clamp(centre + d, 0, 255));
            }
            return v;
        };
        const char kind = round % 5 == 0 ? 'I' : 'A';
        TAFPComp c;
        c.SetCount(2);
        c.Add(0, fp(kind, plane(ns), plane(ns)));
        c.Add(1, fp(kind, plane(nl), plane(nl)));
        for (int mode = 0; mode < 4; ++mode) {
            const int th = 30 + static_cast<int>(rng() % 60);
            // Both orders are compared, so the shorter plane is tried as i and as j. The audio and
            // image thresholds are set equal.
            compare(c, 0, 1, mode & 1, mode & 2, th, th);
            compare(c, 1, 0, mode & 1, mode & 2, th, th);
            if (HasFailure()) FAIL() << "round " << round << " mode " << mode;
        }
    }
}
