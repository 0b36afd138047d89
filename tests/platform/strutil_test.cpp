// The shared text helpers: trimming of every code up to 32, ASCII case only, whole decimal numbers,
// UTF-8 read sequence by sequence.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/strutil.h"

TEST(StrUtil, TrimRemovesEveryCodeUpTo32AtBothEnds)
{
    struct Case {
        std::string in, out;
    } const cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {std::string("\0\x01 a b \x1f\x7f ", 10), "a b \x1f\x7f"},  // DEL (127) stays
        {"\v\fx\x20", "x"},
        {"\xc3\xa4 \xc3\xa4", "\xc3\xa4 \xc3\xa4"},  // UTF-8 bytes are above 32
        {"\x21", "\x21"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vx::trim(c.in), c.out) << c.in;
        EXPECT_EQ(vx::trim_view(c.in), c.out) << c.in;
    }
}

TEST(StrUtil, CaseChangesAsciiLettersOnly)
{
    EXPECT_EQ(vx::ascii_lower("AbZ@[`{Ä\xc3\x84"), "abz@[`{Ä\xc3\x84");
    EXPECT_EQ(vx::ascii_upper("azA@[`{ä\xc3\xa4"), "AZA@[`{ä\xc3\xa4");
    EXPECT_EQ(vx::ascii_lower(""), "");
}

TEST(StrUtil, WholeDecimalNumbers)
{
    // ok64/ok32/okU: whether parse_int64, parse_int32 and parse_uint64 accept the text; v is the
    // value they give when they do.
    struct Case {
        std::string in;
        bool ok64, ok32, okU;
        int64_t v;
    } const cases[] = {
        {"0", true, true, true, 0},
        {"42", true, true, true, 42},
        {"007", true, true, true, 7},
        {"+5", true, true, false, 5},
        {"-5", true, true, false, -5},
        {"-0", true, true, false, 0},
        // Signs: one at the front, followed by a digit.
        {"+-5", false, false, false, 0},
        {"-+5", false, false, false, 0},
        {"--5", false, false, false, 0},
        {"+", false, false, false, 0},
        {"-", false, false, false, 0},
        {"5-", false, false, false, 0},
        // Empty, blanks, other characters and other notations.
        {"", false, false, false, 0},
        {" 5", false, false, false, 0},
        {"5 ", false, false, false, 0},
        {"\t5", false, false, false, 0},
        {"1 2", false, false, false, 0},
        {"12abc", false, false, false, 0},
        {"abc", false, false, false, 0},
        {"0x10", false, false, false, 0},
        {"$10", false, false, false, 0},
        {"1e3", false, false, false, 0},
        {"1.0", false, false, false, 0},
        {"1,000", false, false, false, 0},
        {std::string("1\0", 2), false, false, false, 0},
        {"\xd9\xa3", false, false, false, 0},  // ARABIC-INDIC DIGIT THREE is not a digit here
        // The edges of 32 bits.
        {"2147483647", true, true, true, 2147483647LL},
        {"2147483648", true, false, true, 2147483648LL},
        {"-2147483648", true, true, false, -2147483648LL},
        {"-2147483649", true, false, false, -2147483649LL},
        {"4294967296", true, false, true, 4294967296LL},
        // The edges of 64 bits.
        {"9223372036854775807", true, false, true, INT64_MAX},
        {"+9223372036854775807", true, false, false, INT64_MAX},
        {"9223372036854775808", false, false, true, 0},
        {"-9223372036854775808", true, false, false, INT64_MIN},
        {"-9223372036854775809", false, false, false, 0},
        {"00000000000000000000009223372036854775807", true, false, true, INT64_MAX},
        {"18446744073709551615", false, false, true, 0},
        {"18446744073709551616", false, false, false, 0},
        {"99999999999999999999999999", false, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("\"" + c.in + "\"");
        int64_t v64 = 111;
        EXPECT_EQ(vx::parse_int64(c.in, v64), c.ok64);
        EXPECT_EQ(v64, c.ok64 ? c.v : 111) << "a rejected text leaves the value alone";
        EXPECT_EQ(vx::int64_or(c.in, -99), c.ok64 ? c.v : -99);

        int32_t v32 = 111;
        EXPECT_EQ(vx::parse_int32(c.in, v32), c.ok32);
        EXPECT_EQ(v32, c.ok32 ? static_cast<int32_t>(c.v) : 111);
        EXPECT_EQ(vx::int32_or(c.in, -99), c.ok32 ? static_cast<int32_t>(c.v) : -99);

        uint64_t vu = 111;
        EXPECT_EQ(vx::parse_uint64(c.in, vu), c.okU);
        if (!c.okU) {
            EXPECT_EQ(vu, 111u);
        } else if (c.ok64) {
            EXPECT_EQ(vu, static_cast<uint64_t>(c.v));
        }
    }
    uint64_t vu = 0;
    ASSERT_TRUE(vx::parse_uint64("18446744073709551615", vu));
    EXPECT_EQ(vu, UINT64_MAX);
    ASSERT_TRUE(vx::parse_uint64("9223372036854775808", vu));
    EXPECT_EQ(vu, 9223372036854775808ULL);
}

// Each case holds a valid character beside the byte in question: the valid sequences keep their
// characters, and only a byte of no valid sequence becomes the ISO-8859-1 character of its code.
TEST(StrUtil, Utf8IsReadSequenceBySequence)
{
    struct Case {
        const char *what;
        std::string in, out;
    } const cases[] = {
        {"the text of a frame with one stray byte", "Caf\xc3\xa9 \xe2\x80\x93 na\xc3\xafve \xff",
         "Caf\xc3\xa9 \xe2\x80\x93 na\xc3\xafve \xc3\xbf"},
        {"2-byte character", "\xc3\xa9\xfe", "\xc3\xa9\xc3\xbe"},
        {"3-byte character", "\xe2\x82\xac\xfe", "\xe2\x82\xac\xc3\xbe"},
        {"4-byte character", "\xf0\x9f\x8e\xb5\xfe", "\xf0\x9f\x8e\xb5\xc3\xbe"},
        {"highest character", "\xf4\x8f\xbf\xbf\xfe", "\xf4\x8f\xbf\xbf\xc3\xbe"},
        {"overlong 2-byte form", "\xc3\xa9\xc0\xaf", "\xc3\xa9\xc3\x80\xc2\xaf"},
        {"overlong 3-byte form", "\xc3\xa9\xe0\x80\xaf", "\xc3\xa9\xc3\xa0\xc2\x80\xc2\xaf"},
        {"overlong 4-byte form", "\xc3\xa9\xf0\x8f\xbf\xbf",
         "\xc3\xa9\xc3\xb0\xc2\x8f\xc2\xbf\xc2\xbf"},
        {"encoded surrogate", "\xc3\xa9\xed\xa0\x80", "\xc3\xa9\xc3\xad\xc2\xa0\xc2\x80"},
        {"above U+10FFFF", "\xc3\xa9\xf4\x90\x80\x80", "\xc3\xa9\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
        {"lead byte never used", "\xc3\xa9\xf5\x80", "\xc3\xa9\xc3\xb5\xc2\x80"},
        {"cut short by the end", "\xc3\xa9 \xe2\x82", "\xc3\xa9 \xc3\xa2\xc2\x82"},
        {"cut short by a character", "\xe2\x82\xc3\xa9", "\xc3\xa2\xc2\x82\xc3\xa9"},
        {"lone continuation byte", "\x80\xc3\xa9", "\xc2\x80\xc3\xa9"},
        {"lead byte before a lead byte", "\xc3\xc3\xa9", "\xc3\x83\xc3\xa9"},
        {"zero bytes stay", std::string("\xc3\xa9\0\xff", 4), std::string("\xc3\xa9\0\xc3\xbf", 5)},
        // Without a valid character the result is the same as reading the text all as ISO-8859-1.
        {"all ISO-8859-1", "M\xfcnchen", "M\xc3\xbcnchen"},
        {"all valid", "M\xc3\xbcnchen", "M\xc3\xbcnchen"},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(vx::utf8_else_latin1(c.in), c.out) << c.what;
    }
    // The length of the valid sequence at a position, 0 where none starts.
    struct Len {
        std::string in;
        size_t at, len;
    } const lens[] = {{"a", 0, 1},
                      {"\xc3\xa9", 0, 2},
                      {"\xc3\xa9", 1, 0},
                      {"\xe2\x82\xac", 0, 3},
                      {"\xe2\x82", 0, 0},
                      {"\xf0\x9f\x8e\xb5", 0, 4},
                      {"a", 1, 0},
                      {"", 0, 0},
                      {"\xed\x9f\xbf", 0, 3},
                      {"\xed\xa0\x80", 0, 0}};
    for (const Len &l : lens)
        EXPECT_EQ(vx::utf8_sequence_length(l.in, l.at), l.len) << l.in << " at " << l.at;
}
