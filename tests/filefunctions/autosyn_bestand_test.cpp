// Inventories and missing lists: keys of real tagged files, inventory files from elsewhere
// (unsafe paths, lying sizes, wrong kind), the simple and the complex comparison, and the fast
// comparison against the literal loop.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "filefunctions/engine/autosyn_bestand_unit.h"
#include "table/dyngrid_unit.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_simple_unit.h"
#include "tests/filefunctions/ffpage_fixture.h"
#include "tests/support/testutil.h"

namespace {

// Tests of the inventory functions: bestandpathsafe and bestandsize for single cells, readbestand
// for whole inventory files, bestandkeyof for the key and size of real files, and TFehlbestand for
// the missing list. line() writes rows in the saved format and missinglist() runs a comparison,
// while the BestandFiles fixture builds real collections, saves their inventories through TdynGrid
// and reads them back the way the comparison does. E is the cell end marker, so every cell of a
// row, including the last, ends with it.
const std::string E = dyngridcellend;

std::string line(const std::string &path, const std::string &key, const std::string &size)
{
    // A row has five cells: path, key, size and two empty cells, matching the five columns the
    // fixture's grid gets.
    return path + E + key + E + size + E + E + E + "\n";
}

// The paths of the missing list of items against others.
std::vector<std::string> missinglist(const std::vector<RBestandRow> &items,
                                     const std::vector<RBestandRow> &others, RFehlbestandOptions o)
{
    // Every call also checks the fast answer (missing) against the literal loop (missingplain) for
    // each row, so every test here exercises both.
    TFehlbestand f(items, others, o);
    std::vector<std::string> v;
    for (size_t i = 0; i < f.count(); ++i) {
        EXPECT_EQ(f.missing(i), f.missingplain(i)) << f.item(i).path;
        if (f.missing(i)) v.push_back(f.item(i).path);
    }
    return v;
}

TEST(Bestand, SafePaths)
{
    struct Case {
        std::string path;
        bool safe;
    };
    // A safe path is absolute, has no empty, "." or ".." components, no trailing slash and no
    // control characters (tab, CR, DEL and the rest). Dots inside a name are fine.
    const Case cases[] = {
        {"/music/a b/ä.mp3", true},
        {"/m/.hidden.mp3", true},
        {"/m/a..b.mp3", true},
        {"music/a.mp3", false},
        {"", false},
        {"/", false},
        {"/m/../etc/passwd", false},
        {"/m/./a.mp3", false},
        {"/m/..", false},
        {"/m//a.mp3", false},
        {"/m/a.mp3/", false},
        {"/m/a\tb.mp3", false},
        {"/m/a\rb.mp3", false},
        {"/m/a\x7f.mp3", false},
        {"/m/a\x01.mp3", false},
    };
    for (const Case &c : cases) EXPECT_EQ(bestandpathsafe(c.path), c.safe) << c.path;
}

TEST(Bestand, SizeCells)
{
    struct Case {
        const char *cell;
        int64_t size;
    };
    // Blanks around the number and a minus sign are accepted. A plus sign, hex, trailing letters,
    // an empty cell or a value beyond int64 all give 0.
    const Case cases[] = {
        {"123", 123}, {" 42 ", 42}, {"3000000000", 3000000000LL},
        {"-1", -1},   {"abc", 0},   {"", 0},
        {"12abc", 0}, {"0x10", 0},  {"99999999999999999999", 0},
        {"+5", 0},    {"+-5", 0},   {"--5", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(bestandsize(c.cell), c.size) << c.cell;
}

TEST(Bestand, HostileInventoryFile)
{
    vxtest::TempDir dir;
    const std::string f = dir.file("x.Bestand");
    vxtest::write_file(f, "#BESTAND\n" + line("/ok/a.mp3", "A", "100") +
                              line("rel/b.mp3", "B", "100") +
                              line("/ok/../../etc/shadow", "C", "100") +
                              line("/ok/./d.mp3", "D", "100") + line("/ok/e\x01.mp3", "E", "100") +
                              line("/ok/f.mp3", "F", "lies") + line("/ok/g.mp3", "G", "-5"));
    std::vector<RBestandRow> rows;
    std::vector<std::string> skipped;
    // Opened for copying: rows whose path cannot be a file of a collection are left out.
    ASSERT_TRUE(readbestand(f, "#BESTAND", true, rows, skipped));
    std::vector<std::string> paths;
    for (const RBestandRow &r : rows) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/ok/a.mp3", "/ok/f.mp3", "/ok/g.mp3"}));
    EXPECT_EQ(skipped, (std::vector<std::string>{"rel/b.mp3", "/ok/../../etc/shadow", "/ok/./d.mp3",
                                                 "/ok/e\x01.mp3"}));
    // A size that lies or is negative never passes the size limit.
    EXPECT_EQ(missinglist(rows, {}, {}), (std::vector<std::string>{"/ok/a.mp3"}));
    // Read for the comparison, every row takes part: only keys and sizes are compared.
    ASSERT_TRUE(readbestand(f, "#BESTAND", false, rows, skipped));
    // All seven rows are kept and nothing is skipped.
    EXPECT_EQ(rows.size(), 7u);
    EXPECT_TRUE(skipped.empty());
    // Another kind of file, and a file that is not there.
    for (bool check : {true, false}) {
        // A different header line or a missing file makes readbestand fail in both modes.
        EXPECT_FALSE(readbestand(f, "#FEHLBESTAND", check, rows, skipped));
        EXPECT_FALSE(readbestand(dir.file("none.Bestand"), "#BESTAND", check, rows, skipped));
    }
}

TEST(Bestand, KeysOnlyForFilesARowCanHold)
{
    vxtest::TempDir dir;
    TSimpleTag simple;
    TAdvancedTag advanced;
    struct Case {
        std::string name;
        bool ok;
        const char *key;
    };
    const Case cases[] = {
        {"plain name.mp3", true, "plain name"},
        {"line\nbreak.mp3", false, ""},
        {"return\rname.mp3", false, ""},
        {"mark\xC2\xA1.mp3", false, ""},
    };
    for (const Case &c : cases) {
        // The 5000 bytes of content show up as the size text "5000".
        vxtest::write_file(dir.file(c.name), std::string(5000, 'x'));
        std::string key = "old", size = "old";
        EXPECT_EQ(bestandkeyof(dir.file(c.name), false, simple, advanced, key, size), c.ok)
            << c.name;
        // On refusal the function returns false and leaves key and size as they were. A file
        // without tags gets its name without the extension as key.
        EXPECT_EQ(key, c.ok ? c.key : "old") << c.name;
        EXPECT_EQ(size, c.ok ? "5000" : "old") << c.name;
    }
}

TEST(Fehlbestand, SimpleComparison)
{
    const std::vector<RBestandRow> one = {
        {"/one/x.mp3", "artist title", "5000"},
        {"/one/y.mp3", "OTHER", "5000"},
    };
    struct Case {
        const char *name;
        std::vector<RBestandRow> items;
        int64_t minbytes;
        std::vector<std::string> missing;
    };
    // Keys match without regard to case or surrounding blanks. The size must be strictly greater
    // than minbytes: 1024 against 1024 is not listed, 1025 is. 3000000000 would not fit in 32
    // bits, and a row with no size is never listed.
    const Case cases[] = {
        {"same keys, other paths", {{"/two/z.mp3", "  Artist Title ", "5000"}}, 0, {}},
        {"new key", {{"/two/n.mp3", "new", "5000"}}, 0, {"/two/n.mp3"}},
        {"exactly the limit", {{"/two/n.mp3", "new", "1024"}}, 1024, {}},
        {"one above the limit", {{"/two/n.mp3", "new", "1025"}}, 1024, {"/two/n.mp3"}},
        {"above 2 GiB", {{"/two/big.mkv", "big", "3000000000"}}, 1024, {"/two/big.mkv"}},
        {"file gone (no size)", {{"/two/gone.mp3", "", ""}}, 0, {}},
    };
    for (const Case &c : cases) {
        RFehlbestandOptions o;
        o.minbytes = c.minbytes;
        EXPECT_EQ(missinglist(c.items, one, o), c.missing) << c.name;
    }
    // An empty other inventory lists every large enough file.
    EXPECT_EQ(missinglist(one, {}, {}), (std::vector<std::string>{"/one/x.mp3", "/one/y.mp3"}));
}

TEST(Fehlbestand, ComplexComparison)
{
    RFehlbestandOptions o;
    // With complex set, keys that agree to at least the given percent count as equal.
    o.complex = true;
    o.percent = 80;
    o.minbytes = 100;
    const std::vector<RBestandRow> one = {
        {"/one/1.mp3", "Some Artist - A Long Song Title", "5000"},
        {"/one/2.mp3", "Band - Concert Part 1", "5000"},
        {"/one/3.mp3", "Tiny Artist - Tiny Song", "50"},
    };
    const std::vector<RBestandRow> two = {
        {"/two/a.mp3", "some artist - a long song titel", "4000"},
        {"/two/b.mp3", "Band - Concert Part 2", "5000"},
        {"/two/c.mp3", "Tiny Artist - Tiny Song", "5000"},
        {"/two/d.mp3", "Something Else Entirely", "5000"},
    };
    // A near-equal key matches; a number variant never does; a row of the other inventory
    // below the size limit takes no part.
    EXPECT_EQ(missinglist(two, one, o),
              (std::vector<std::string>{"/two/b.mp3", "/two/c.mp3", "/two/d.mp3"}));
    // Without tags the letter share is taken from the file names.
    const std::vector<RBestandRow> a = {{"/one/zz.mp3", "Same Key", "5000"}};
    const std::vector<RBestandRow> b = {{"/two/qq.mp3", "Same Key", "5000"}};
    EXPECT_EQ(missinglist(b, a, o), (std::vector<std::string>{}));
    // With usetags off, "zz" and "qq" are compared instead of the equal keys, so qq is missing.
    o.usetags = false;
    EXPECT_EQ(missinglist(b, a, o), (std::vector<std::string>{"/two/qq.mp3"}));
}

TEST(Fehlbestand, FastComparisonEqualsTheLiteralLoop)
{
    // A fixed seed makes the random inventories the same on every run.
    std::mt19937 rng(7);
    const char *words[] = {"Love", "Song", "Part", "1", "2", "II", "Night", "Day",  "Live",
                           "Mix",  "the",  "Dub",  "ä", "-", "",   "Rock",  "Roll", "Blue"};
    auto key = [&] {
        std::string k;
        const int n = int(rng() % 5);
        // A key has 0 to 4 words, some of them empty, numbers or multi-byte, which covers empty
        // keys and number variants.
        for (int i = 0; i < n; ++i) k += std::string(words[rng() % std::size(words)]) + " ";
        return k;
    };
    auto rows = [&](const char *dir, int n) {
        std::vector<RBestandRow> v;
        for (int i = 0; i < n; ++i)
            v.push_back({std::string(dir) + key() + std::to_string(i) + ".mp3", key(),
                         std::to_string(rng() % 3000)});
        return v;
    };
    const auto items = rows("/a/", 300), others = rows("/b/", 300);
    for (int percent : {0, 60, 75, 90, 100})
        for (bool usetags : {true, false}) {
            RFehlbestandOptions o{percent, 500, usetags, true};
            missinglist(items, others, o);  // compares both answers for every row
        }
}

class BestandFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture's tests build real audio files, so they are skipped on systems without
        // ffmpeg.
        if (!vxtest::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    }
    // The inventory of the named files of d, written as the builder writes it and read back
    // for the comparison.
    std::vector<RBestandRow> inventory(const vxtest::TempDir &d,
                                       const std::vector<std::string> &names,
                                       const std::string &name)
    {
        TdynGrid grid(name);
        grid.setcolcount(5);
        grid.setrowcount(int(names.size()));
        for (size_t i = 0; i < names.size(); ++i) {
            std::string key, size;
            grid.setcell(0, int(i), d.file(names[i]));
            // When no key can be made, the row keeps only its path, with empty key and size cells.
            if (bestandkeyof(d.file(names[i]), true, simple, advanced, key, size)) {
                grid.setcell(1, int(i), key);
                grid.setcell(2, int(i), size);
            }
        }
        // The inventory goes into a folder of its own, so it never appears in either collection.
        const std::string f = data.file(name + ".Bestand");
        EXPECT_TRUE(grid.savetofile(f, "#BESTAND"));
        std::vector<RBestandRow> rows;
        std::vector<std::string> skipped;
        EXPECT_TRUE(readbestand(f, "#BESTAND", false, rows, skipped));
        EXPECT_TRUE(skipped.empty());
        return rows;
    }
    vxtest::TempDir one, two, data;
    TSimpleTag simple;
    TAdvancedTag advanced;
};

TEST_F(BestandFiles, TwoCollectionsWithTheSameSongsUnderOtherNames)
{
    fftest::make_tagged_mp3(one.file("01 track.mp3"), {"TPE1=Artist", "TIT2=Shared Song"});
    fftest::make_tagged_mp3(one.file("only one.mp3"), {"TPE1=Artist", "TIT2=First Only"});
    tagtest::make_wav(one.file("untagged.wav"), 0.2);
    fftest::make_tagged_flac(two.file("renamed.flac"), {"ARTIST=artist", "TITLE=shared song"});
    fftest::make_tagged_mp3(two.file("only two.mp3"), {"TPE1=Other", "TIT2=Second Only"});
    tagtest::make_wav(two.file("untagged.wav"), 0.2);
    // A folder with an audio name and a name that is never created (gone.mp3) give the rows with
    // no key and with no size.
    mkdir(one.file("folder.mp3").c_str(), 0700);

    const auto inv1 = inventory(
        one, {"01 track.mp3", "only one.mp3", "untagged.wav", "folder.mp3", "gone.mp3"}, "one");
    const auto inv2 = inventory(two, {"renamed.flac", "only two.mp3", "untagged.wav"}, "two");
    ASSERT_EQ(inv1.size(), 5u);
    // The key comes from the tags (artist, then title); the untagged WAV file gets its name
    // without the extension.
    EXPECT_EQ(inv1[0].key, "Artist Shared Song");
    EXPECT_EQ(inv1[2].key, "untagged");
    EXPECT_EQ(inv1[2].size, std::to_string(vxtest::read_file(one.file("untagged.wav")).size()));
    EXPECT_EQ(inv1[3].key, "");  // a folder is no file
    EXPECT_EQ(inv1[4].size, "");

    // Both modes give the same answer: the shared song matches across case, file name and format,
    // the untagged files match by name, and the rows without a size are never listed.
    for (bool complex : {false, true}) {
        RFehlbestandOptions o;
        o.complex = complex;
        o.minbytes = 1024;
        EXPECT_EQ(missinglist(inv2, inv1, o), (std::vector<std::string>{two.file("only two.mp3")}))
            << complex;
        EXPECT_EQ(missinglist(inv1, inv2, o), (std::vector<std::string>{one.file("only one.mp3")}))
            << complex;
    }
}

TEST_F(BestandFiles, NameWithATabRoundTrips)
{
    // A tab is a legal character of a file name: such a file and its twin find each other, and
    // the file is listed itself when the other collection lacks it.
    for (const vxtest::TempDir *d : {&one, &two}) {
        vxtest::write_file(d->file("tab\there.mp3"), std::string(5000, 't'));
        vxtest::write_file(d->file("plain.mp3"), std::string(5000, 'p'));
    }
    vxtest::write_file(two.file("only\ttwo.mp3"), std::string(5000, 'o'));
    // The cell end marker is not a tab, so a tab inside a name survives the save and the
    // read-back.
    const auto inv1 = inventory(one, {"tab\there.mp3", "plain.mp3"}, "one");
    const auto inv2 = inventory(two, {"tab\there.mp3", "plain.mp3", "only\ttwo.mp3"}, "two");
    ASSERT_EQ(inv1.size(), 2u);
    EXPECT_EQ(inv1[0].path, one.file("tab\there.mp3"));
    EXPECT_EQ(inv1[0].key, "tab\there");
    for (bool complex : {false, true}) {
        RFehlbestandOptions o;
        o.complex = complex;
        // With usetags off, the names without extension are compared, so the tab is part of the
        // compared key.
        o.usetags = false;
        o.minbytes = 1024;
        EXPECT_EQ(missinglist(inv2, inv1, o), (std::vector<std::string>{two.file("only\ttwo.mp3")}))
            << complex;
        EXPECT_TRUE(missinglist(inv1, inv2, o).empty()) << complex;
    }
}

}  // namespace
