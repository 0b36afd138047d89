// The shared byte and text helpers and the temporary-file name of a rewrite.
#include <gtest/gtest.h>

#include <regex>

#include "tags/tag_advanced_datahandler_unit.h"
#include "tags/tag_definitions_unit.h"
#include "tests/tags/tags_fixtures.h"

TEST(TagDefinitions, KindTexts)
{
    // Each case pairs a tag kind, a version and a byte size with the expected text: 128 and 1024
    // stay in bytes, 2048 shows as 2.00 kB, 1048577 as 1.00 MB, an unsupported kind as "-" and WAV
    // with no size at all.
    struct Case {
        RTagtyp kind;
        int version, size;
        std::string want;
    } cases[] = {{tt_id3v1, 1, 128, "ID3v1.1 (128 Bytes)"},
                 {tt_id3v2, 3, 2048, "ID3v2.3 (2.00 kB)"},
                 {tt_flac, 0, 1048577, "Flac (1.00 MB)"},
                 {tt_unsupported, 3, 100, "-"},
                 {tt_wav, 0, 0, "WAV"},
                 {tt_vorbis, 0, 1024, "Vorbis (1024 Bytes)"}};
    for (const Case &c : cases)
        EXPECT_EQ(tagtyptostr(c.kind, static_cast<uint8_t>(c.version), c.size), c.want);
}

TEST(TagDefinitions, NumbersAndTexts)
{
    EXPECT_EQ(secondstominsec(125.4), "02:05");
    // 3725 seconds is 62 minutes and 5 seconds, so minutes are not carried over into hours.
    EXPECT_EQ(secondstominsec(3725), "62:05");
    EXPECT_EQ(secondstominsec(0.5), "00:00") << "halves round to even";
    EXPECT_EQ(secondstominsec(1.5), "00:02");
    // Each synchsafe byte carries seven bits, so 1 * 128 + 0x48 (72) gives 200, and inttosynchsafe
    // must give back the same four bytes.
    EXPECT_EQ(synchsafetoint(0, 0, 1, 0x48), 200);
    auto s = inttosynchsafe(200);
    EXPECT_EQ((std::vector<int>{s[0], s[1], s[2], s[3]}), (std::vector<int>{0, 0, 1, 0x48}));
    // The expected 0x7F000001 keeps only the low seven bits of the leading 0xFF byte.
    EXPECT_EQ(bytestointbe(0xFF, 0, 0, 1), 0x7F000001);
    // With true, control characters and the blanks and line breaks at both ends go, but the inner
    // CR LF stays; with false that CR LF goes as well.
    EXPECT_EQ(stripcontrolchars(" \r\na\x01"
                                "b\r\nc\t \n",
                                true),
              "ab\r\nc");
    EXPECT_EQ(stripcontrolchars("a\r\nb", false), "ab");
    // Bytes that are not valid UTF-8 are taken as Latin-1 and widened to two-byte UTF-8, while
    // text that is already valid UTF-8 passes through unchanged.
    EXPECT_EQ(vx::utf8_else_latin1("Gr\xFC\xDF"), "Gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(vx::utf8_else_latin1("\xC3\xBC"), "\xC3\xBC");
    // The lookup trims blanks and ignores case, and a name outside the list gives -1.
    EXPECT_EQ(vx::tags::genre_index("  other "), 12);
    EXPECT_EQ(vx::tags::genre_index("Pop-Funk"), -1);
}

TEST(TagDefinitions, TemporaryFileNames)
{
    // A dot, 17 digits and ".tmp" make the 22 characters that the check below cuts off to reach
    // the base name.
    const std::regex stamp("\\.[0-9]{17}\\.tmp$");
    // Only a dot inside the last path part, after its first character, starts an extension: the
    // leading dot of a hidden file and a dot in a folder name stay in the base.
    struct Case {
        std::string path, base;
    } cases[] = {{"/m/a.mp3", "/m/a"},
                 {"/m/noext", "/m/noext"},
                 {"/m/.hidden", "/m/.hidden"},
                 {"/m.d/x", "/m.d/x"},
                 {"/m/a.b.flac", "/m/a.b"}};
    for (const Case &c : cases) {
        std::string t = TAdvancedDatahandler::GetTempFileName(c.path);
        EXPECT_TRUE(std::regex_search(t, stamp)) << t;
        EXPECT_EQ(t.substr(0, t.size() - 22), c.base) << t;
    }
}

TEST(TagDefinitions, CopyDataReportsItsSteps)
{
    vxtest::TempDir d;
    std::string src = d.file("s.bin"), dst = d.file("t.bin");
    vxtest::write_file(src, std::string(1000, 's'));
    vxtest::write_file(dst, "");
    TAdvancedDatahandler dh;
    vx::tags::TagFile f;
    ASSERT_TRUE(f.open(src));
    std::vector<std::string> seen;
    auto progress = [&](int64_t total, int64_t done, const std::string &text) {
        seen.push_back(std::to_string(total) + "/" + std::to_string(done) + " " + text);
    };
    {
        // The inner scope ends the temporary file before the folder is listed, so the check below
        // sees whether an uncommitted one removed itself.
        TTagTempFile t;
        // The callback fixes the temporary path to x.tmp inside the test folder, which lets the
        // listing below find it.
        t.create(dst, [&](const std::string &) { return d.file("x.tmp"); });
        EXPECT_TRUE(dh.CopyData(f, t, "copy", progress, 1000, 0));
    }
    // The progress callback is expected exactly twice, once before any byte is copied and once
    // with all 1000 done.
    EXPECT_EQ(seen, (std::vector<std::string>{"0/0 copy", "1000/1000 copy"}));
    EXPECT_EQ(tagtest::folder_entries(d.path()), (std::vector<std::string>{"s.bin", "t.bin"}))
        << "a temporary file that was not committed removes itself";
}
