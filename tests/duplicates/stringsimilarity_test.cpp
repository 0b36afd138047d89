// Name similarity: the documented cases as tables, and the prepared CharMatchPercent against
// the byte loop on random names.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "duplicates/engine/stringsimilarity_unit.h"

// Each row gives two names, whether order counts and the expected percent; for example "ABC"
// against "AXBXC" in order matches 3 of 5 letters, which is 60.
TEST(NameSimilarity, CharMatchPercent)
{
    const double twothirds = 200.0 / 3.0;
    struct {
        std::string a, b;
        bool ordered;
        double expected;
    } cases[] = {
        {"ABC", "ABD", false, twothirds},
        {"A-B", "AB", false, 100.0},
        {"", "ABC", false, 0.0},
        {"ABC", "", false, 0.0},
        {"---", "...", false, 0.0},
        {"AAB", "AB", false, twothirds},
        {"\xC3\x84"
         "BC",
         "ABC", false, twothirds},  // ÄBC: the umlaut bytes never count
        {"ABC", "CBA", false, 100.0},
        {"ABC", "CBA", true, 100.0 / 3.0},  // ordered: only one letter in order
        {"ABC", "AXBXC", true, 60.0},
        {"abc", "ABC", false, 0.0},                                    // case-sensitive
        {std::string(300, 'A'), std::string(255, 'A'), false, 100.0},  // both cut to 255
        {std::string(255, 'B') + "A", std::string(255, 'B'), false, 100.0},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(CharMatchPercent(c.a, c.b, c.ordered), c.expected)
            << c.a << " / " << c.b << " ordered " << c.ordered;
        // Only the unordered rows are compared with the prepared counts, since the prepared
        // overload takes no order flag.
        if (!c.ordered) {
            EXPECT_EQ(CharMatchPercent(PrepareCharCounts(c.a), PrepareCharCounts(c.b)),
                      CharMatchPercent(c.a, c.b, false))
                << c.a << " / " << c.b;
        }
    }
}

TEST(NameSimilarity, PreparedCountsEqualTheByteLoopOnRandomNames)
{
    // A fixed seed makes every run build the same 20000 name pairs, so a failure can be
    // reproduced.
    std::mt19937 rng(11);
    // The alphabet mixes upper and lower case, digits, Roman numeral letters, space, dash and the
    // two bytes of an umlaut, so both paths meet matching, differing-case and non-counting bytes.
    const std::string alphabet =
        "AB CD12-IVX\xC3\x84"
        "ab";
    for (int n = 0; n < 20000; ++n) {
        std::string a, b;
        size_t la = rng() % 40, lb = rng() % 40;
        // Every hundredth first name gets 250 to 289 bytes, often past the 255-byte cut, so the
        // prepared path is checked on long names too.
        if (n % 100 == 0) la += 250;
        for (size_t i = 0; i < la; ++i) a += alphabet[rng() % alphabet.size()];
        for (size_t i = 0; i < lb; ++i) b += alphabet[rng() % alphabet.size()];
        // ASSERT stops at the first difference instead of reporting thousands of them.
        ASSERT_EQ(CharMatchPercent(PrepareCharCounts(a), PrepareCharCounts(b)),
                  CharMatchPercent(a, b, false))
            << a << " / " << b;
    }
}

// In the expected values a single letter or an empty name never matches, while "ABAB" against "AB"
// does because the shorter name's only pair is found.
TEST(NameSimilarity, IsPairMatch)
{
    struct {
        std::string a, b;
        bool expected;
    } cases[] = {
        {"ABCD", "ABCD", true},
        {"ABCD", "ABXD", false},
        {"ABCD", "ABCX", true},
        {"A", "A", false},
        {"AB", "AB", true},
        {"", "", false},
        {"ABAB", "AB", true},  // shorter AB: 1 of 1 pair
        {"ABCD", "XXABCDXX", true},
        {"AAAA", "AA", true},
        {"AAAA", "AAXX", false},  // a pair of s2 matches once only
        {std::string(255, 'Q'), std::string(255, 'Q'), true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsPairMatch(c.a, c.b), c.expected) << c.a << " / " << c.b;
        // Each case is checked in both argument orders, so the result must not depend on which
        // name comes first.
        EXPECT_EQ(IsPairMatch(c.b, c.a), c.expected) << c.b << " / " << c.a;
    }
}

TEST(NameSimilarity, NumberVariantsWordsAndTabs)
{
    struct {
        std::string a, b;
        bool expected;
    } variants[] = {
        {"SONG 1", "SONG 2", false},    {"TRACK 01 LOVE", "TRACK 02 LOVE", false},
        {"PART II", "PART III", false}, {"SONG 1", "SONG 1", true},
        {"SONG", "SONGS", true},        {"LIVE 2001 A", "LIVE 2002 B", true},
        {"SONG 10", "SONG 9", false},   {"", "", true},
    };
    // The rows expect false only where the names differ in a number alone; "LIVE 2001 A" and "LIVE
    // 2002 B" also differ in a word and expect true.
    for (const auto &c : variants)
        EXPECT_EQ(IsNotNumberVariant(c.a, c.b), c.expected) << c.a << " / " << c.b;

    EXPECT_TRUE(IsNumberWord(""));
    EXPECT_TRUE(IsNumberWord("XIV"));
    EXPECT_TRUE(IsNumberWord("2001"));
    EXPECT_FALSE(IsNumberWord("xiv"));
    EXPECT_FALSE(IsNumberWord("1 2"));

    // The rows show which inner tabs become spaces: in "a\tb\tc" the first tab stays and the
    // second becomes a space.
    struct {
        std::string in, out;
    } trims[] = {
        {"", ""},
        {"\t", ""},
        {"  a b \t", "a b"},
        {"a\t\tb", "a  b"},
        {"a\tb\tc", "a\tb c"},
        {"\x01x\x1f", "x"},
    };
    for (const auto &c : trims) EXPECT_EQ(TrimTabs(c.in), c.out) << c.in;
}

TEST(NameSimilarity, ContainsExcludeWord)
{
    // The word is put into each slot from 0 to 11 in turn, so a word in any of these slots must be
    // found.
    for (size_t pos = 0; pos < 12; ++pos) {
        RExclude words;
        words[pos] = "VARIOUS";
        EXPECT_TRUE(ContainsExcludeWord("VARIOUS ARTISTS HITS", words, false)) << pos;
        // With the flag false the match keeps case, so lower-case text misses an upper-case word.
        EXPECT_FALSE(ContainsExcludeWord("various artists", words, false)) << pos;
    }
    RExclude words;
    EXPECT_FALSE(ContainsExcludeWord("ANYTHING", words, false));  // empty words never match
    words[3] = "Various";
    EXPECT_TRUE(ContainsExcludeWord("various artists", words, true));
    EXPECT_FALSE(ContainsExcludeWord("", words, true));
    words[3] = "\xC3\xA4rger";  // ärger
    // With the flag true, case is ignored even for the two-byte umlaut, which the false flag does
    // not do.
    EXPECT_TRUE(ContainsExcludeWord("GROSSER \xC3\x84RGER", words, true));
    EXPECT_FALSE(ContainsExcludeWord("GROSSER \xC3\x84RGER", words, false));
}
