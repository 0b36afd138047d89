// The genre list of the genre boxes and its link to the ID3v1 genre numbers.
#include <gtest/gtest.h>

#include <set>

#include "tags/tag_definitions_unit.h"
#include "tags/tag_genrelist_unit.h"
#include "tags/tag_simple_unit.h"
#include "tests/tags/tags_fixtures.h"

using vx::tags::genrelist;
using vx::tags::genrelistindex;
using vx::tags::genrelistindexofid3v1;
using vx::tags::simpletaggenre;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

// Entry 0 is the empty placeholder with ID3v1 number -1. Every later entry must carry its own
// number, together exactly 0 to 147, and genrelistindexofid3v1 must map each number back to that
// entry's position. Numbers with no entry, 148 and 255 here, map to 0, the placeholder.
TEST(GenreList, EveryID3v1NumberHasExactlyOneEntry)
{
    const auto &list = genrelist();
    EXPECT_STREQ(list[0].name, "");
    EXPECT_EQ(list[0].id3v1, -1);
    std::set<int> numbers;
    std::set<std::string> names;
    for (size_t i = 1; i < list.size(); ++i) {
        numbers.insert(list[i].id3v1);
        // Names go into the set upper-cased, so two names that differ only in letter case collapse
        // into one and the count below falls under 148.
        names.insert(vx::tags::upper_ascii(list[i].name));
        EXPECT_EQ(genrelistindexofid3v1(list[i].id3v1), i) << list[i].name;
    }
    EXPECT_EQ(numbers.size(), 148u);
    EXPECT_EQ(*numbers.begin(), 0);
    EXPECT_EQ(*numbers.rbegin(), 147);
    EXPECT_EQ(names.size(), 148u) << "two entries differ only in letter case";
    EXPECT_EQ(vx::tags::genrelistnames()[6], std::string("Alt. Rock"));
    EXPECT_EQ(genrelistindexofid3v1(148), 0u);
    EXPECT_EQ(genrelistindexofid3v1(255), 0u);
}

// Each row gives a typed text, the entry genrelistindex selects for it, and what simpletaggenre
// hands the simple tag. The rows show spaces trimmed, case ignored and a few spellings selecting a
// differently spelled entry. A text with no entry selects entry 0 but is still handed on, trimmed.
TEST(GenreList, TextsSelectTheirEntry)
{
    struct Case {
        const char *text;
        const char *entry;   // name of the selected entry
        const char *simple;  // text handed to the simple tag
    } cases[] = {
        {"AlternRock", "Alt. Rock", "AlternRock"},
        {" alt. rock ", "Alt. Rock", "AlternRock"},
        {"Psychadelic", "Psychedelic", "Psychadelic"},
        {"Psychedelic Rock", "Psychedelic Rock", "Psychedelic Rock"},
        {"Gangsta", "Gangsta Rap", "Gangsta"},
        {"Christian Gangsta Rap", "Christian Gangsta", "Christian Gangsta Rap"},
        {"Drum & Bass", "Drum & Base", "Drum & Bass"},
        {"Jpop", "JPop", "Jpop"},
        {"Afro-Punk", "Afro-Punk", "Afro-Punk"},
        {"", "", ""},
        {"  ", "", ""},
        {"Krautrock", "", "Krautrock"},
        {" Krautrock ", "", "Krautrock"},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(genrelist()[genrelistindex(c.text)].name, c.entry) << c.text;
        EXPECT_EQ(simpletaggenre(c.text), c.simple) << c.text;
    }
}

// Every entry, written into a real file through the simple tag and read back, selects the
// same entry again; the stored byte is the entry's number.
TEST(GenreList, RoundTripThroughTheSimpleTag)
{
    TempDir d;
    std::string p = d.file("g.mp3");
    for (size_t i = 0; i < genrelist().size(); ++i) {
        write_file(p, std::string(1000, 'x'));
        TSimpleTag t;
        t.tags.title = "t";
        t.tags.genre = simpletaggenre(genrelist()[i].name);
        ASSERT_TRUE(t.writetofile(p)) << t.lasterror;
        std::string f = read_file(p);
        int byte = static_cast<unsigned char>(f.back());
        // Entry 0 has no ID3v1 number and is stored as 255, so the final byte of the file is
        // checked against 255 for it and against the entry's number otherwise.
        EXPECT_EQ(byte, i == 0 ? 255 : genrelist()[i].id3v1) << genrelist()[i].name;
        TSimpleTag r;
        ASSERT_TRUE(r.readfromfile(p)) << r.lasterror;
        EXPECT_EQ(genrelistindex(r.tags.genre), i) << genrelist()[i].name;
    }
}
