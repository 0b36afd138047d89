// The shared text helpers: trimming of every code up to 32, ASCII case only.
#include <gtest/gtest.h>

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
