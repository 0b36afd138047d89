// The seventeen editing rules: one table of texts and results, each case with the options
// that differ from the defaults.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/stringutil_unit.h"
#include "filefunctions/engine/bearbeitungsregeln_unit.h"
#include "filefunctions/engine/codepoints_unit.h"

namespace {

using Setup = std::function<void(RBearbeitungsregeln &)>;

// One row of the table: a label printed on failure, the rule numbers to switch on, a setup that
// adjusts options afterwards, and the input text with its expected result, compared byte for byte.
struct Case {
    const char *what;
    // Each number is used directly as an index into RBearbeitungsregeln::on, so rule 17 sets
    // on[17]; an empty list leaves every rule as constructed.
    std::vector<int> rules;  // switched on
    // Runs after the rules are switched on, so it only changes option values and never the
    // switches.
    Setup setup;             // options other than the defaults
    std::string in, out;
};

// A setup that changes nothing, for rows whose result comes from the option values as
// RBearbeitungsregeln is constructed.
const Setup kdefaults = [](RBearbeitungsregeln &) {};

// A run of 300 nines, far past 32 bits; the row "6 very long run reads as 0" expects it to count
// as 0, so adding 65000 yields exactly "65000".
const std::string klongdigits(300, '9');

// Builds the table anew on each call, grouped by rule, then ends with rows on empty text,
// trimming, the order between rules and bytes that are not UTF-8.
std::vector<Case> cases()
{
    return {
        // DUE_1: one character
        {"1 first", {1}, kdefaults, "a_b_c", "a-b_c"},
        {"1 last", {1}, [](auto &o) { o.DUE_1a = 1; }, "a_b_c", "a_b-c"},
        {"1 every", {1}, [](auto &o) { o.DUE_1a = 2; }, "a_b_c", "a-b-c"},
        {"1 case ignored",
         {1},
         [](auto &o) {
             // In this table DUE_1a picks which occurrence changes: the default picks the first, 1
             // the last, 2 every one, and -1 none, as the neighbouring rows show.
             o.DUE_1a = 2;
             // Matching ignores case by default, so both X and x become y in "XaxäX"; the ä is not
             // part of the search and stays.
             o.DUE_1b = "x";
             o.DUE_1c = "y";
         },
         "XaxäX",
         "yayäy"},
        {"1 umlaut case ignored",
         {1},
         [](auto &o) {
             o.DUE_1a = 2;
             o.DUE_1b = "ä";
             o.DUE_1c = "ö";
         },
         "Äpfel und Bäume",
         "öpfel und Böume"},
        {"1 case kept",
         {1},
         [](auto &o) {
             o.DUE_1a = 2;
             o.DUE_1b = "x";
             o.DUE_1c = "y";
             // With DUE_1d false the search keeps case: only the lowercase x in "XaxX" changes and
             // both X stay.
             o.DUE_1d = false;
         },
         "XaxX",
         "XayX"},
        {"1 only the first character of the options",
         {1},
         [](auto &o) {
             // Only the first character of each option counts: "_x" searches for '_' and "+y" puts
             // '+', so "a_b" becomes "a+b".
             o.DUE_1b = "_x";
             o.DUE_1c = "+y";
         },
         "a_b",
         "a+b"},
        {"1 empty replacement does nothing", {1}, [](auto &o) { o.DUE_1c = ""; }, "a_b", "a_b"},
        {"1 no selection does nothing", {1}, [](auto &o) { o.DUE_1a = -1; }, "a_b", "a_b"},
        {"1 replaces characters not bytes",
         {1},
         [](auto &o) {
             // é is two bytes in UTF-8; the expected "Cafß é" shows the first é replaced as one
             // character and the second, being no longer the first occurrence, kept.
             o.DUE_1b = "é";
             o.DUE_1c = "ß";
         },
         "Café é",
         "Cafß é"},
        // DUE_2: a text
        {"2 every occurrence",
         {2},
         [](auto &o) {
             // Ignoring case, "abcABab" has three matches of "ab", each replaced by X, which gives
             // "XcXX".
             o.DUE_2a = "ab";
             o.DUE_2b = "X";
         },
         "abcABab",
         "XcXX"},
        {"2 case kept",
         {2},
         [](auto &o) {
             o.DUE_2a = "ab";
             o.DUE_2b = "X";
             o.DUE_2c = false;
         },
         "abcABab",
         "XcABX"},
        {"2 no rescan of inserted text",
         {2},
         [](auto &o) {
             // Replacing "a" by "aa" in "aba" gives "aabaa": the search resumes after the inserted
             // text, so the new a's are never matched again and the loop ends.
             o.DUE_2a = "a";
             o.DUE_2b = "aa";
         },
         "aba",
         "aabaa"},
        {"2 empty replacement deletes",
         {2},
         [](auto &o) { o.DUE_2a = " feat."; },
         "A feat. B",
         "A B"},
        {"2 umlauts fold for the search",
         {2},
         [](auto &o) {
             // The search "ÜBER" matches both "über" and "Über", so folding covers umlauts as well
             // as ASCII letters.
             o.DUE_2a = "ÜBER";
             o.DUE_2b = "+";
         },
         "über Über",
         "+ +"},
        {"2 empty search does nothing", {2}, [](auto &o) { o.DUE_2b = "x"; }, "abc", "abc"},
        // DUE_3: separators
        {"3 unify", {3}, [](auto &o) { o.DUE_3a = "_"; }, "A-B~C_D", "A_B_C_D"},
        {"3 empty removes", {3}, [](auto &o) { o.DUE_3a = ""; }, "A-B~C_D", "ABCD"},
        // DUE_17: a span
        {"17 span",
         {17},
         [](auto &o) {
             // The span is removed with both marks but not the blanks around it, which is why
             // "Song  Mix" keeps two blanks.
             o.DUE_17a = "(";
             o.DUE_17b = ")";
         },
         "Song (Live) Mix",
         "Song  Mix"},
        {"17 span at position 1 stays",
         {17},
         [](auto &o) {
             o.DUE_17a = "(";
             o.DUE_17b = ")";
         },
         "(Live) Song",
         "(Live) Song"},
        {"17 end before start stays",
         {17},
         [](auto &o) {
             o.DUE_17a = "(";
             o.DUE_17b = ")";
         },
         "a) b (c",
         "a) b (c"},
        {"17 missing end stays",
         {17},
         [](auto &o) {
             o.DUE_17a = "(";
             o.DUE_17b = ")";
         },
         "a (b",
         "a (b"},
        {"17 multi-character marks",
         {17},
         [](auto &o) {
             // Marks may be longer than one character, and the span between them may hold
             // multi-byte characters such as ä.
             o.DUE_17a = "[[";
             o.DUE_17b = "]]";
         },
         "xy[[ä]]z",
         "xyz"},
        // DUE_4: cut at the first number
        {"4 up to", {4}, kdefaults, "Track 07 Title", "07 Title"},
        {"4 from", {4}, [](auto &o) { o.DUE_4a = 1; }, "Track 07 Title", "Track"},
        {"4 no digit", {4}, [](auto &o) { o.DUE_4a = 1; }, "Title", "Title"},
        {"4 only ASCII digits", {4}, kdefaults, "Titel ٣ 5", "5"},
        // DUE_6: add to numbers
        {"6 every, add", {6}, [](auto &o) { o.DUE_6a = 2; }, "CD1-09", "CD2-10"},
        {"6 first", {6}, kdefaults, "CD1-09", "CD2-09"},
        {"6 last", {6}, [](auto &o) { o.DUE_6a = 1; }, "CD1-09", "CD1-10"},
        {"6 subtract to negative",
         {6},
         [](auto &o) {
             // DUE_6c = 1 subtracts: 5 - 10 = -5, and the leading zero of "05" is not kept in the
             // result.
             o.DUE_6c = 1;
             o.DUE_6b = 10;
         },
         "05",
         "-5"},
        {"6 largest 32-bit value plus one", {6}, kdefaults, "2147483647", "2147483648"},
        {"6 run beyond 32 bits reads as 0", {6}, kdefaults, "2147483648 x", "1 x"},
        {"6 very long run reads as 0",
         {6},
         [](auto &o) { o.DUE_6b = 65000; },
         klongdigits,
         "65000"},
        {"6 leading zeros of a long run", {6}, kdefaults, "00000000000000000042", "43"},
        {"6 step 0 does nothing", {6}, [](auto &o) { o.DUE_6b = 0; }, "5", "5"},
        // DUE_5: number width
        {"5 pad", {5}, kdefaults, "7 Song", "07 Song"},
        {"5 cut leading zeros", {5}, kdefaults, "0007", "07"},
        {"5 never cut other digits", {5}, kdefaults, "123", "123"},
        {"5 every run",
         {5},
         [](auto &o) {
             // Width 3 on every run: "1" becomes "001", "0003" loses one zero to "003", "00040"
             // becomes "040"; zeros are cut only down to the width.
             o.DUE_5a = 2;
             o.DUE_5b = 3;
         },
         "1-02-0003-00040",
         "001-002-003-040"},
        {"5 last run", {5}, [](auto &o) { o.DUE_5a = 1; }, "1 of 2", "1 of 02"},
        // DUE_16: remove numbers
        {"16 last", {16}, [](auto &o) { o.DUE_16a = 1; }, "01 Song 2009", "01 Song"},
        {"16 first", {16}, kdefaults, "01 Song 2009", "Song 2009"},
        {"16 every", {16}, [](auto &o) { o.DUE_16a = 2; }, "1a2b3", "ab"},
        {"16 all digits leaves nothing", {16}, kdefaults, "2009", ""},
        // DUE_7: unbracket
        {"7 numbers at the front", {7}, kdefaults, "(01) Song (02)", "01 Song (02)"},
        {"7 numbers everywhere",
         {7},
         [](auto &o) { o.DUE_7b = 1; },
         "(01) Song (02)",
         "01 Song 02"},
        {"7 empty brackets",
         {7},
         [](auto &o) {
             // From the rows of this group, DUE_7a picks which bracket content is unbracketed and
             // DUE_7b whether anywhere or only at the front; here "()" and "[]" go, leaving two
             // blanks each, while "(1)" stays.
             o.DUE_7a = 1;
             o.DUE_7b = 1;
         },
         "a () b [] c (1)",
         "a  b  c (1)"},
        {"7 kinds need not match",
         {7},
         [](auto &o) {
             // Any opening mark pairs with the next closing mark of any kind, so "(a]" and "{b)"
             // are both unbracketed.
             o.DUE_7a = 2;
             o.DUE_7b = 1;
         },
         "x (a] {b)",
         "x a b"},
        {"7 brackets inside a pair are content",
         {7},
         [](auto &o) {
             // An opening mark inside a pair is content: "(a(b)" is the pair, so only its outer
             // marks go and " c)" is left as it was.
             o.DUE_7a = 2;
             o.DUE_7b = 1;
         },
         "x (a(b) c)",
         "x a(b c)"},
        {"7 unclosed pair ignored",
         {7},
         [](auto &o) {
             // "(a]" is unbracketed; "(b" never meets a closing mark, so it stays untouched.
             o.DUE_7a = 2;
             o.DUE_7b = 1;
         },
         "x (a] (b",
         "x a (b"},
        {"7 front means position 1 to 3",
         {7},
         [](auto &o) { o.DUE_7a = 2; },
         "ab(c) abc(d)",
         "abc abc(d)"},
        // DUE_8: blanks
        {"8 runs of blanks", {8}, kdefaults, "a  b   c d", "a b c d"},
        // DUE_9: split at capitals
        {"9 hyphen", {9}, kdefaults, "HelloWorld", "-Hello-World"},
        {"9 blank then trimmed", {9}, [](auto &o) { o.DUE_9a = " "; }, "HelloWorld", "Hello World"},
        {"9 capital after the separator", {9}, kdefaults, "Hello-World", "-Hello-World"},
        {"9 character after an unchanged capital passed over", {9}, kdefaults, "A-BC", "-A-BC"},
        {"9 two capitals both get it", {9}, kdefaults, "AB", "-A-B"},
        {"9 capital passed over after an unchanged capital", {9}, kdefaults, "x-ABc", "x-ABc"},
        {"9 umlaut capitals are no capitals", {9}, kdefaults, "aÄb", "aÄb"},
        // DUE_10: letter case
        {"10 first word", {10}, kdefaults, "MÜLLER und söhne", "Müller und söhne"},
        {"10 every word",
         {10},
         [](auto &o) { o.DUE_10a = 1; },
         "MÜLLER und söhne",
         "Müller Und Söhne"},
        {"10 words are runs of letters",
         {10},
         [](auto &o) { o.DUE_10a = 1; },
         "01-song_x2y",
         "01-Song_X2Y"},
        {"10 first word after digits", {10}, kdefaults, "01 - SONG TITLE", "01 - Song title"},
        {"10 all upper keeps sharp s",
         {10},
         [](auto &o) { o.DUE_10a = 2; },
         "Mäßig cd",
         "MÄßIG CD"},
        {"10 all lower", {10}, [](auto &o) { o.DUE_10a = 3; }, "ÄRGER É", "ärger É"},
        // DUE_11: add text
        {"11 front", {11}, [](auto &o) { o.DUE_11b = "x "; }, "Song", "x Song"},
        {"11 back",
         {11},
         [](auto &o) {
             // DUE_11a = 1 appends the text; the default puts it in front, as the previous row
             // shows.
             o.DUE_11a = 1;
             o.DUE_11b = " (live)";
         },
         "Song",
         "Song (live)"},
        // DUE_12: delete a character
        {"12 when it is that character",
         {12},
         [](auto &o) { o.DUE_12b = "0"; },
         "01 Song",
         "1 Song"},
        {"12 not that character", {12}, [](auto &o) { o.DUE_12b = "0"; }, "11 Song", "11 Song"},
        {"12 any character", {12}, [](auto &o) { o.DUE_12a = 3; }, "aöbc", "aöc"},
        {"12 position beyond the text", {12}, [](auto &o) { o.DUE_12a = 5; }, "äöü", "äöü"},
        // DUE_13: insert text
        {"13 after the last character",
         {13},
         [](auto &o) {
             // Inserts after the second character; the next row shows that a one-character text
             // stays unchanged, and 0 inserts in front.
             o.DUE_13a = 2;
             o.DUE_13b = "-";
         },
         "ab",
         "ab-"},
        {"13 text too short",
         {13},
         [](auto &o) {
             o.DUE_13a = 2;
             o.DUE_13b = "-";
         },
         "a",
         "a"},
        {"13 in front",
         {13},
         [](auto &o) {
             o.DUE_13a = 0;
             o.DUE_13b = "x";
         },
         "ab",
         "xab"},
        {"13 counts characters", {13}, [](auto &o) { o.DUE_13b = "|"; }, "äb", "ä|b"},
        // DUE_14: swap first and last element
        {"14 two elements", {14}, kdefaults, "Artist - Title", "Title - Artist"},
        {"14 three elements", {14}, kdefaults, "Artist_Title_Mix", "Mix - Title - Artist"},
        {"14 no separator", {14}, kdefaults, "  Title ", "Title"},
        {"14 leading and doubled separators", {14}, kdefaults, "-a--b~c", "c - b - a"},
        {"14 trailing separator", {14}, kdefaults, "a - b -", "b - a"},
        // DUE_15: web links
        {"15 link in the middle", {15}, kdefaults, "Song www.example.com Artist", "Song Artist"},
        {"15 link at the start", {15}, kdefaults, "HTTP://x.example - Title", "- Title"},
        {"15 link at the end", {15}, kdefaults, "Song http://x", "Song"},
        {"15 second match inside a dropped link keeps the text before",
         {15},
         kdefaults,
         "ab http://www.x.de cd",
         "ab cd"},
        {"15 only the four matched characters leave the result",
         {15},
         kdefaults,
         "wwwwww.x y",
         "wwwy"},
        // every rule leaves an empty text alone
        {"empty text",
         {11, 13},
         [](auto &o) {
             // Both rules that add text are on, yet an empty input stays empty, so empty text is
             // passed over before the rules run.
             o.DUE_11b = "x";
             o.DUE_13a = 0;
             o.DUE_13b = "y";
         },
         "",
         ""},
        {"trim at the end", {}, kdefaults, " \t a b \r\n", "a b"},
        {"all rules off",
         {},
         kdefaults,
         "(01) - [Testartist] _ (02) _ Testtitel - 03{}",
         "(01) - [Testartist] _ (02) _ Testtitel - 03{}"},
        // order: DUE_6 runs before DUE_5, DUE_17 before DUE_4, DUE_16 after both
        {"add before width", {5, 6}, [](auto &o) { o.DUE_5b = 3; }, "9 x", "010 x"},
        {"span removed before the cut",
         {4, 17},
         [](auto &o) {
             // The span "[12]" goes before the cut at the first number, so the cut starts at "3";
             // cutting first would keep "12] B 3".
             o.DUE_17a = "[";
             o.DUE_17b = "]";
         },
         "A [12] B 3",
         "3"},
        {"unify then swap", {3, 14}, [](auto &o) { o.DUE_3a = "~"; }, "a-b", "b - a"},
        {"bytes outside UTF-8 survive",
         {10},
         [](auto &o) { o.DUE_10a = 2; },
         "ab\xff\xc3x",
         "AB\xff\xc3X"},
    };
}

// Walks every row with a fresh options object, so no option from one row carries into the next.
TEST(Bearbeitungsregeln, TableOfCases)
{
    for (const Case &c : cases()) {
        RBearbeitungsregeln o;
        // The rule number is the index into on directly.
        for (int n : c.rules) o.on[static_cast<size_t>(n)] = true;
        c.setup(o);
        // Starts as "unset" so that a call that never writes out fails rows expecting "" instead
        // of passing by accident.
        std::string out = "unset";
        // schemaanwenden must report success on every row, also on those where the text comes back
        // unchanged.
        EXPECT_TRUE(schemaanwenden(o, c.in, out)) << c.what;
        EXPECT_EQ(out, c.out) << c.what << ": " << c.in;
    }
}

// Only options are set and no entry of on, so the options of rules 2, 11 and 13 must leave the
// text exactly as given.
TEST(Bearbeitungsregeln, RuleSwitchedOffChangesNothing)
{
    // Each rule on with options that would change the text, then off again.
    RBearbeitungsregeln o;
    o.DUE_2a = "a";
    o.DUE_11b = "x";
    o.DUE_13b = "y";
    std::string out;
    ASSERT_TRUE(schemaanwenden(o, "a_b-c 07 (1) HelloWorld http://x y", out));
    EXPECT_EQ(out, "a_b-c 07 (1) HelloWorld http://x y");
}

// Checks that to_codepoints and to_utf8 reproduce each text byte for byte, including the byte
// sequences that are not valid UTF-8, and that upper and lower agree with uppercaseumlaut and
// lowercaseumlaut on the same texts.
TEST(Codepoints, RoundTripAndFolds)
{
    const std::vector<std::string> texts = {
        "",      "abc",          "Mäßig cd",     "€ 𝄞 日本",         "\xff\xfe",
        "a\xc3", "\xe0\x80\x80", "\xed\xa0\x80", "x\xf4\x90\x80\x80"};
    for (const std::string &t : texts) {
        std::u32string cp = vx::ff::to_codepoints(t);
        EXPECT_EQ(vx::ff::to_utf8(cp), t);
        EXPECT_EQ(vx::ff::to_utf8(vx::ff::upper(cp)), uppercaseumlaut(t)) << t;
        EXPECT_EQ(vx::ff::to_utf8(vx::ff::lower(cp)), lowercaseumlaut(t)) << t;
    }
    // Two characters of two and four bytes give two code points, while a lone lead byte still
    // yields one element, which keeps the round trip intact.
    EXPECT_EQ(vx::ff::to_codepoints("ä𝄞").size(), 2u);
    EXPECT_EQ(vx::ff::to_codepoints("\xc3").size(), 1u);
}

}  // namespace
