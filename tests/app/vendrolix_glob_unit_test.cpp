// Code-page byte buffers: conversions, fixed-width fields and the bounds of every buffer read
// and write.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/vendrolix_glob_unit.h"

namespace {

// Each int is cut to its low byte, so the tables can list bytes as plain numbers.
TBytes B(std::initializer_list<int> v)
{
    TBytes b;
    for (int x : v) b.push_back(static_cast<uint8_t>(x));
    return b;
}

TBytes B(const std::string &s) { return TBytes(s.begin(), s.end()); }

}  // namespace

// Code page 0 (and, per the -5 row, a negative one) picks the decoding from a leading mark, FF FE
// for little-endian UTF-16, FE FF for big-endian, EF BB BF for UTF-8, otherwise reading UTF-8, and
// drops the mark; a given code page decodes the mark as U+FEFF, which shows up as EF BB BF. In the
// surrogate row the units D83D DE00 join into U+1F600, four UTF-8 bytes.
TEST(BytesToUnicode, DecodesByMarkOrCodePage)
{
    struct Case {
        TBytes in;
        int cp;
        std::string want;
    } cases[] = {
        {B({0xFF, 0xFE, 0x41, 0x00}), 0, "A"},
        {B({0xFE, 0xFF, 0x00, 0x41}), 0, "A"},
        {B({0xEF, 0xBB, 0xBF, 0x41}), 0, "A"},
        {B({0x41}), 0, "A"},
        {B({0x41}), -5, "A"},
        {B("gr\xC3\xBC\xC3\x9F"), 0, "gr\xC3\xBC\xC3\x9F"},
        // UTF-16 with a surrogate pair (U+1F600) and an umlaut.
        {B({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, 0xE4, 0x00}), 0, "\xF0\x9F\x98\x80\xC3\xA4"},
        {B({0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}), 0, "\xF0\x9F\x98\x80"},
        // With a code page the mark is not skipped.
        {B({0xFF, 0xFE, 0x41, 0x00}), 1200,
         "\xEF\xBB\xBF"
         "A"},
        {B({0xEF, 0xBB, 0xBF, 0x41}), 65001,
         "\xEF\xBB\xBF"
         "A"},
        {B({0x00, 0x41, 0x00, 0xE4}), 1201, "A\xC3\xA4"},
        {B({0x41, 0x00, 0xE4, 0x00}), 1200, "A\xC3\xA4"},
        // A real single-byte code page through the converter.
        {B({0x80, 0xE4, 0x41}), 1252,
         "\xE2\x82\xAC\xC3\xA4"
         "A"},
        {B({0xC0}), 1251, "\xD0\x90"},
        {B({0xE4}), 28591, "\xC3\xA4"},
        {B("A+AOQ-"), 65000, "A\xC3\xA4"},
        {B({}), 0, ""},
        {B({}), 1200, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BytesToUnicode(c.in, c.cp), c.want) << "code page " << c.cp;
}

// Each byte that is not part of a valid sequence becomes one '?', so the text is never lost as a
// whole: in "M\xE4rz" E4 opens a three-byte sequence, 'r' is no continuation byte, so only E4 is
// replaced. An odd last byte of UTF-16 is dropped, as 41 00 42 gives "A".
TEST(BytesToUnicode, InvalidBytesBecomeOneQuestionMarkEach)
{
    struct Case {
        TBytes in;
        int cp;
        std::string want;
    } cases[] = {
        // Latin-1 bytes read as UTF-8 (the common ID3v1 case): never an empty text.
        {B({'M', 0xE4, 'r', 'z'}), 0, "M?rz"},
        {B({0xE4, 0xF6, 0xFC}), 0, "???"},
        {B({0xC3}), 65001, "?"},                   // cut short
        {B({0xE2, 0x82}), 0, "??"},                // cut short, two bytes
        {B({0xC0, 0xAF}), 0, "??"},                // overlong "/"
        {B({0xED, 0xA0, 0x80}), 0, "???"},         // encoded surrogate
        {B({0xF4, 0x90, 0x80, 0x80}), 0, "????"},  // above U+10FFFF
        {B({0x80, 'a'}), 0, "?a"},                 // stray continuation byte
        {B({0xEF, 0xBB, 0xBF, 0xFF}), 0, "?"},     // invalid after a UTF-8 mark
        // UTF-16: unpaired surrogates give "?", a dangling odd byte is dropped.
        {B({0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00}), 0, "?A"},
        {B({0x00, 0xDC}), 1200, "?"},
        {B({0x41, 0x00, 0x42}), 1200, "A"},
        // A byte the code page does not define.
        {B({0x41, 0x81, 0x42}), 1252, "A?B"},
    };
    for (const auto &c : cases) {
        std::string got = BytesToUnicode(c.in, c.cp);
        EXPECT_EQ(got, c.want) << "code page " << c.cp;
    }
}

// An unknown code page gives an empty result, unlike invalid bytes, which give '?'.
TEST(BytesToUnicode, UnknownCodePageGivesEmptyText)
{
    EXPECT_EQ(BytesToUnicode(B({0x41}), 99999), "");
    EXPECT_EQ(BytesToUnicode(B({0x41}), 1999), "");
}

// A mark is written only for 1200, 1201 and 65001 and only for non-empty text; 1252 and 0 pass the
// UTF-8 bytes through, while 1250 converts, and U+1F600 becomes the units D83D DE00, each written
// low byte first.
TEST(UnicodeToBytes, EncodesWithAndWithoutMark)
{
    struct Case {
        std::string in;
        int cp;
        bool bom;
        TBytes want;
    } cases[] = {
        {"A", 1200, true, B({0xFF, 0xFE, 0x41, 0x00})},
        {"A", 1200, false, B({0x41, 0x00})},
        {"A", 1201, true, B({0xFE, 0xFF, 0x00, 0x41})},
        {"A", 65001, true, B({0xEF, 0xBB, 0xBF, 0x41})},
        {"A", 65001, false, B({0x41})},
        {"A", 1252, true, B({0x41})},
        {"\xC3\xA4", 1252, false, B({0xC3, 0xA4})},  // 1252 is written as UTF-8
        {"\xC3\xA4", 0, true, B({0xC3, 0xA4})},
        {"\xF0\x9F\x98\x80", 1200, false, B({0x3D, 0xD8, 0x00, 0xDE})},
        {"\xC3\xA4", 1250, false, B({0xE4})},
        {"\xE2\x82\xAC", 1250, true, B({0x80})},  // no mark outside 1200/1201/65001
        {"\xC3\xA4", 65000, false, B("+AOQ-")},
        {"", 1200, true, B({})},
        {"", 65001, true, B({})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UnicodeToBytes(c.in, c.cp, c.bom), c.want) << "code page " << c.cp;
}

TEST(UnicodeToBytes, UnrepresentableAndMalformedInputBecomeQuestionMarks)
{
    // A character the code page lacks.
    EXPECT_EQ(UnicodeToBytes("a\xE2\x82\xAC"
                             "b",
                             28591, false),
              B("a?b"));
    // Malformed UTF-8 in the text is not passed through.
    EXPECT_EQ(UnicodeToBytes("a\xFF"
                             "b",
                             65001, false),
              B("a?b"));
    // In UTF-16 the replacement is the code unit 003F, written as 3F 00; an unknown code page
    // gives no bytes.
    EXPECT_EQ(UnicodeToBytes("a\xFF", 1200, false), B({'a', 0, '?', 0}));
    EXPECT_EQ(UnicodeToBytes("A", 99999, false), B({}));
}

TEST(UnicodeToBytes, RoundTripsThroughBytesToUnicode)
{
    const std::string text =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xF0\x9F\x8E\xB5 \xE2\x82\xAC";
    for (int cp : {1200, 1201, 65001, 65000}) {
        EXPECT_EQ(BytesToUnicode(UnicodeToBytes(text, cp, false), cp), text) << cp;
        // 65000 is left out here because no mark is written for it, so decoding with code page 0
        // would read its bytes as UTF-8.
        if (cp != 65000) {
            EXPECT_EQ(BytesToUnicode(UnicodeToBytes(text, cp, true), 0), text) << cp;
        }
    }
}

// The field starts at pos, pos moves on by the width, and a short text is padded with the last
// argument; here bytes 5 and 6 get the pad 0 and byte 7 keeps its initial 0.
TEST(StringToBuf, WritesFixedWidthFields)
{
    std::array<uint8_t, 8> buf{};
    int32_t pos = 0;
    EXPECT_TRUE(StringToBuf("TAG", buf, pos, 3, 0));
    EXPECT_EQ(pos, 3);
    EXPECT_TRUE(StringToBuf("ab", buf, pos, 4, 0));
    EXPECT_EQ(pos, 7);
    EXPECT_EQ(TBytes(buf.begin(), buf.end()), B({'T', 'A', 'G', 'a', 'b', 0, 0, 0}));

    // Width 0: the text's own UTF-8 length; a non-ASCII character takes two bytes.
    buf.fill(0xEE);
    pos = 1;
    EXPECT_TRUE(StringToBuf("\xC3\xA4x", buf, pos, 0, 0));
    EXPECT_EQ(pos, 4);
    EXPECT_EQ(TBytes(buf.begin(), buf.end()), B({0xEE, 0xC3, 0xA4, 'x', 0xEE, 0xEE, 0xEE, 0xEE}));

    // Too long: cut at the width.
    buf.fill(0);
    pos = 0;
    // The pad '#' never shows because "abcdef" fills all four bytes.
    EXPECT_TRUE(StringToBuf("abcdef", buf, pos, 4, '#'));
    EXPECT_EQ(TBytes(buf.begin(), buf.end()), B({'a', 'b', 'c', 'd', 0, 0, 0, 0}));
}

// A UTF-8 character that does not fit whole is left out and its bytes padded, yet pos still moves
// by the full width: with width 2, "a" takes byte 0 and the two-byte "\xC3\xA4" would need bytes 1
// and 2, so byte 1 is padded.
TEST(StringToBuf, NeverCutsACharacterInHalf)
{
    struct Case {
        std::string text;
        int32_t width;
        TBytes want;
    } cases[] = {
        {"a\xC3\xA4", 2, B({'a', 0})},           // 2-byte char at the edge
        {"a\xC3\xA4", 3, B({'a', 0xC3, 0xA4})},  // exactly fits
        {"\xE2\x82\xAC\xE2\x82\xAC", 5, B({0xE2, 0x82, 0xAC, 0, 0})},
        {"\xF0\x9F\x98\x80", 3, B({0, 0, 0})},  // nothing fits
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> buf(static_cast<size_t>(c.width), 0x55);
        int32_t pos = 0;
        EXPECT_TRUE(StringToBuf(c.text, buf, pos, c.width, 0));
        EXPECT_EQ(pos, c.width);
        EXPECT_EQ(buf, c.want) << c.text;
    }
}

// An empty source writes no padding and leaves pos alone even though the width is 30.
TEST(StringToBuf, EmptyTextWritesNothingAndKeepsPosition)
{
    std::array<uint8_t, 40> buf;
    buf.fill(7);
    int32_t pos = 3;
    EXPECT_TRUE(StringToBuf("", buf, pos, 30, 0));
    EXPECT_EQ(pos, 3);
    for (uint8_t b : buf) EXPECT_EQ(b, 7);
    TBytes empty;
    EXPECT_TRUE(BytesToBuf(empty, buf, pos, 30, 0));
    EXPECT_EQ(pos, 3);
    for (uint8_t b : buf) EXPECT_EQ(b, 7);
}

// Any field with a negative pos or one that ends beyond byte 8 is refused: false, with pos and
// buffer unchanged. {7, 2} ends at 9, {9, 0} starts past the end, and the INT32 extremes check
// that pos + width is refused rather than wrapped around.
TEST(StringToBuf, RefusesFieldsOutsideTheBuffer)
{
    struct Case {
        int32_t pos, width;
    } cases[] = {
        {-1, 2}, {7, 2}, {8, 1}, {9, 0}, {0, 9}, {INT32_MAX, 1}, {1, INT32_MAX}, {INT32_MIN, 1},
    };
    for (const auto &c : cases) {
        std::array<uint8_t, 8> buf;
        buf.fill(1);
        int32_t pos = c.pos;
        EXPECT_FALSE(StringToBuf("xy", buf, pos, c.width, 0)) << c.pos << "/" << c.width;
        EXPECT_EQ(pos, c.pos);
        TBytes src = B("xy");
        EXPECT_FALSE(BytesToBuf(src, buf, pos, c.width, 0)) << c.pos << "/" << c.width;
        EXPECT_EQ(pos, c.pos);
        for (uint8_t b : buf) EXPECT_EQ(b, 1);
    }
    // An empty span (no buffer at all).
    int32_t pos = 0;
    EXPECT_FALSE(StringToBuf("x", std::span<uint8_t>(), pos, 1, 0));
}

// Trace: three bytes with width 0 take their own length, pos 3; {4} in a width of 2 is padded with
// 9, pos 5; with width 1 only C3 is kept, since raw bytes are cut exactly, unlike StringToBuf.
TEST(BytesToBuf, WritesPadsAndCuts)
{
    std::array<uint8_t, 6> buf{};
    int32_t pos = 0;
    EXPECT_TRUE(BytesToBuf(B({1, 2, 3}), buf, pos, 0, 0));
    EXPECT_EQ(pos, 3);
    EXPECT_TRUE(BytesToBuf(B({4}), buf, pos, 2, 9));
    EXPECT_EQ(pos, 5);
    EXPECT_TRUE(BytesToBuf(B({0xC3, 0xA4}), buf, pos, 1, 0));  // bytes are cut exactly
    EXPECT_EQ(pos, 6);
    EXPECT_EQ(TBytes(buf.begin(), buf.end()), B({1, 2, 3, 4, 9, 0xC3}));
}

TEST(BufferReaders, ReadInsideTheBuffer)
{
    const TBytes buf = B({'T', 'I', 'T', '2', 0xE4, 0xFF, 0xFE, 'A', 0, 'x'});
    // ReadCharsFromBuffer turns each byte into the character of the same number, so E4 and FF
    // become two-byte UTF-8; ReadUnicodeFromBuffer decodes by code page, so bytes 5 to 8, FF FE 41
    // 00, read as "A" at page 0 and a lone E4 as '?'.
    EXPECT_EQ(ReadCharsFromBuffer(buf, 0, 4), "TIT2");
    EXPECT_EQ(ReadCharsFromBuffer(buf, 4, 2), "\xC3\xA4\xC3\xBF");  // one char per byte
    EXPECT_EQ(ReadUnicodeFromBuffer(buf, 5, 4, 0), "A");
    EXPECT_EQ(ReadUnicodeFromBuffer(buf, 4, 1, 0), "?");
    EXPECT_EQ(ReadUnicodeFromBuffer(buf, 4, 1, 28591), "\xC3\xA4");
    EXPECT_EQ(ReadUnicodeFromBuffer(buf, 9, 1, 65001), "x");
    EXPECT_EQ(CopyFromBuffer(buf, 8, 2), B({0, 'x'}));
    EXPECT_EQ(CopyFromBuffer(buf, 0, 10), buf);
}

// A negative pos, a count of zero or less, or a range past byte 10 gives an empty result from all
// three readers.
TEST(BufferReaders, GiveNothingOutsideTheBuffer)
{
    const TBytes buf = B("0123456789");
    struct Case {
        int32_t pos, count;
    } cases[] = {
        {-1, 1}, {0, 0},         {0, -1},        {10, 1},        {9, 2},
        {0, 11}, {INT32_MAX, 1}, {5, INT32_MAX}, {INT32_MIN, 4},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ReadCharsFromBuffer(buf, c.pos, c.count), "") << c.pos << "/" << c.count;
        EXPECT_EQ(ReadUnicodeFromBuffer(buf, c.pos, c.count, 0), "") << c.pos << "/" << c.count;
        EXPECT_TRUE(CopyFromBuffer(buf, c.pos, c.count).empty()) << c.pos << "/" << c.count;
    }
    EXPECT_EQ(ReadCharsFromBuffer(std::span<const uint8_t>(), 0, 1), "");
}

TEST(ByteStrings, ConcatAddAndLowBytes)
{
    EXPECT_EQ(ConcatBytes(B({1, 2}), B({3})), B({1, 2, 3}));
    EXPECT_EQ(ConcatBytes(B({}), B({})), B({}));
    // AddByteToBytes puts the byte in front for 0 and behind for 1; any other position gives empty
    // bytes.
    EXPECT_EQ(AddByteToBytes(9, B({}), 0), B({9}));
    EXPECT_EQ(AddByteToBytes(9, B({1, 2}), 0), B({9, 1, 2}));
    EXPECT_EQ(AddByteToBytes(9, B({1, 2}), 1), B({1, 2, 9}));
    EXPECT_EQ(AddByteToBytes(9, B({1, 2}), 2), B({}));
    EXPECT_EQ(AddByteToBytes(9, B({1, 2}), -1), B({}));
    // Low 8 bits of each UTF-16 code unit: U+00E4 -> E4, U+20AC -> AC, U+1F600 -> D83D DE00.
    EXPECT_EQ(UnicodeToLowBytes("A\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"),
              B({0x41, 0xE4, 0xAC, 0x3D, 0x00}));
    EXPECT_EQ(UnicodeToLowBytes(""), B({}));
}
