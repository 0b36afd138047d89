/*
 * Scores how alike two names are, using at most their first 255 bytes. It offers shares of common
 * alphanumeric characters, found by a marking scan or by per-character counts, and a test on
 * shared adjacent character pairs. It also tests whether two names differ only in number
 * characters, and runs a substring test for exclude words.
 */
#include "duplicates/engine/stringsimilarity_unit.h"

#include <algorithm>
#include <cstring>

#include "core/stringutil_unit.h"
#include "platform/strutil.h"

namespace {

// Written over bytes already matched so that they cannot match again; it is no alphanumeric byte,
// so it is never counted.
constexpr uint8_t usedmark = 127;
constexpr char tabmark = '\t';
constexpr size_t maxlen = 255;

bool isalnum_byte(uint8_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isnumber_byte(uint8_t c) { return (c >= '0' && c <= '9') || c == 'I' || c == 'V' || c == 'X'; }

// The 8-bit working form of a name: at most 255 bytes.
std::string_view cut(const std::string &s)
{
    return std::string_view(s).substr(0, std::min(s.size(), maxlen));
}

// Slot 0..61 of an alphanumeric byte, 63 for anything else.
constexpr std::array<uint8_t, 256> make_slots()
{
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = 63;
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 26; ++i) t['A' + i] = static_cast<uint8_t>(10 + i);
    for (int i = 0; i < 26; ++i) t['a' + i] = static_cast<uint8_t>(36 + i);
    return t;
}

constexpr std::array<uint8_t, 256> slots = make_slots();

}  // namespace

double CharMatchPercent(const std::string &a, const std::string &b, bool ordered)
{
    uint8_t s1[maxlen], s2[maxlen];
    std::string_view v1 = cut(a), v2 = cut(b);
    size_t l1 = v1.size(), l2 = v2.size();
    std::memcpy(s1, v1.data(), l1);
    std::memcpy(s2, v2.data(), l2);
    int n1 = static_cast<int>(std::count_if(s1, s1 + l1, isalnum_byte));
    int n2 = static_cast<int>(std::count_if(s2, s2 + l2, isalnum_byte));
    uint8_t *p1 = s1, *p2 = s2;
    // The side with fewer alphanumeric bytes is the one scanned, and the result is relative to the
    // larger count n2.
    if (n1 > n2) {
        std::swap(p1, p2);
        std::swap(l1, l2);
        std::swap(n1, n2);
    }
    int matches = 0;
    size_t start = 0;
    for (size_t i = 0; i < l1; ++i) {
        if (!isalnum_byte(p1[i])) continue;
        for (size_t k = start; k < l2; ++k) {
            if (p2[k] == p1[i]) {
                p2[k] = usedmark;
                p1[i] = usedmark;
                ++matches;
                // With ordered, the search for the next character starts at the last match: "ab"
                // against "ba" gives 1 match of 2, which is 50, where unordered gives 100.
                if (ordered) start = k;
                break;
            }
        }
    }
    // No alphanumeric byte on either side gives 0, which also keeps n2 from being a zero divisor.
    if (n1 == 0 || n2 == 0) return 0.0;
    return static_cast<double>(matches * 100) / n2;
}

TNameCharCounts PrepareCharCounts(const std::string &name)
{
    TNameCharCounts r;
    for (unsigned char c : cut(name)) r.counts[slots[c]]++;
    r.counts[63] = 0;
    for (int i = 0; i < 62; ++i) r.total += r.counts[i];
    return r;
}

double CharMatchPercent(const TNameCharCounts &a, const TNameCharCounts &b)
{
    if (a.total == 0 || b.total == 0) return 0.0;
    // Byte-wise minimum and a horizontal sum: a counter never exceeds 255.
    int matches = 0;
    for (int i = 0; i < 64; ++i) matches += std::min(a.counts[i], b.counts[i]);
    // Shared characters over the larger total: "aab" against "ab" shares 2 of 3, about 66.7.
    return static_cast<double>(matches * 100) / std::max(a.total, b.total);
}

bool IsPairMatch(const std::string &a, const std::string &b)
{
    // 1-based working copies with room for the appended mark.
    uint8_t s1[maxlen + 2], s2[maxlen + 2];
    std::string_view v1 = cut(a), v2 = cut(b);
    if (v1.size() > v2.size()) std::swap(v1, v2);
    size_t l1 = v1.size(), l2 = v2.size();
    std::memcpy(s1 + 1, v1.data(), l1);
    std::memcpy(s2 + 1, v2.data(), l2);
    // The appended mark makes the last byte's pair unable to match; at 255 bytes no mark fits, and
    // the last byte is left out.
    if (l1 < maxlen) s1[++l1] = usedmark;
    if (l2 < maxlen) s2[++l2] = usedmark;
    int count = 0, hits = 0;
    for (size_t i = 1; i + 1 <= l1; ++i) {
        if (!isalnum_byte(s1[i])) continue;
        ++count;
        bool found = false;
        for (size_t k = 1; k + 1 <= l2; ++k) {
            if (s1[i] == s2[k] && s1[i + 1] == s2[k + 1] && s1[i] != usedmark &&
                s1[i + 1] != usedmark && s2[k] != usedmark && s2[k + 1] != usedmark) {
                s1[i] = usedmark;
                s2[k] = usedmark;
                found = true;
            }
        }
        if (found) ++hits;
    }
    // Count alphanumeric bytes hold count - 1 adjacent pairs. For example, "abc" against "abc"
    // hits "ab" and "bc", 2 of 2, which is 100 and above 66.66. Fewer than 2 such bytes give 0.
    double percentage = count < 2 ? 0.0 : static_cast<double>(hits * 100) / (count - 1);
    return percentage > 66.66;
}

bool IsNumberWord(std::string_view s)
{
    // True for an empty view, as all_of holds on no elements.
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return isnumber_byte(static_cast<uint8_t>(c)); });
}

std::string TrimTabs(std::string s)
{
    if (s.empty()) return s;
    size_t i = s.size() - 1;
    if (s[i] == tabmark) s[i] = ' ';
    while (i > 0 && s[i - 1] == tabmark) s[--i] = ' ';
    return vx::trim(s);
}

bool IsNotNumberVariant(const std::string &a, const std::string &b)
{
    std::string A(cut(a)), B(cut(b));
    std::string X = A, Y = B;
    while (true) {
        const std::string Xprev = X, Yprev = Y;
        A = X;
        B = Y;
        X.clear();
        Y.clear();
        // Each round keeps only the positions where the names differ or hold a number character,
        // padding the shorter one with tabs.
        for (size_t i = 0; i < A.size() || i < B.size(); ++i) {
            if (A.size() <= i) A.push_back(tabmark);
            if (B.size() <= i) B.push_back(tabmark);
            if (A[i] != B[i] || isnumber_byte(static_cast<uint8_t>(A[i]))) {
                X.push_back(A[i]);
                Y.push_back(B[i]);
            }
        }
        X = TrimTabs(X);
        Y = TrimTabs(Y);
        if (!X.empty() && !Y.empty() && !(IsNumberWord(X) && IsNumberWord(Y))) {
            // Unless both remainders are number words, their common tail is blanked out with tabs.
            size_t ix = X.size(), iy = Y.size();
            while (ix > 0 && iy > 0 && X[ix - 1] == Y[iy - 1]) {
                X[--ix] = tabmark;
                Y[--iy] = tabmark;
            }
        }
        X = TrimTabs(X);
        Y = TrimTabs(Y);
        if (!((X != Xprev || Y != Yprev) && (!X.empty() || !Y.empty()))) break;
    }
    // False only for different names whose remainders are both number words: "Track 1" against
    // "Track 2" keeps "1" and "2" and gives false.
    return !(A != B && !X.empty() && !Y.empty() && IsNumberWord(X) && IsNumberWord(Y));
}

bool ContainsExcludeWord(const std::string &name, const RExclude &words, bool upper)
{
    if (name.empty()) return false;
    const std::string n = upper ? uppercaseumlaut(name) : name;
    for (const auto &w : words) {
        if (w.empty()) continue;
        // With upper, the name and each word are compared after uppercaseumlaut; empty words never
        // match.
        if (n.find(upper ? uppercaseumlaut(w) : w) != std::string::npos) return true;
    }
    return false;
}
