// Name similarity tests on names cut to 255 bytes of UTF-8. All work is byte-wise and
// case-sensitive: callers bring both names into one case first.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Up to 12 exclusion words; empty words are skipped.
using RExclude = std::array<std::string, 12>;

// Share (0..100) of matching ASCII letters and digits. With ordered set, the letters of the
// name with fewer of them must appear in the same order in the other one.
double CharMatchPercent(const std::string &a, const std::string &b, bool ordered);
// True when more than 66.66 % of the two-character pairs of the shorter name occur in the
// longer one.
bool IsPairMatch(const std::string &a, const std::string &b);
// False when the two names differ only in number characters (digits, I, V, X).
bool IsNotNumberVariant(const std::string &a, const std::string &b);
// True when s is empty or consists only of number characters.
bool IsNumberWord(std::string_view s);
// Turns the trailing tab and the tabs right before the last byte into blanks, then removes
// bytes up to 32 from both ends.
std::string TrimTabs(std::string s);

// True when one of the words occurs in the name (with upper set, both are upper-cased first
// with uppercaseumlaut).
bool ContainsExcludeWord(const std::string &name, const RExclude &words, bool upper);

// Precomputed per-name data for the unordered CharMatchPercent: counts of each alphanumeric
// byte of the name's first 255 bytes. A comparison of two prepared names costs a few vector
// operations and gives exactly CharMatchPercent(a, b, false).
struct TNameCharCounts {
    alignas(64) std::array<uint8_t, 64> counts{};
    int total = 0;
};

TNameCharCounts PrepareCharCounts(const std::string &name);
double CharMatchPercent(const TNameCharCounts &a, const TNameCharCounts &b);
