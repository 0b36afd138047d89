/*
 * Holds the genre box list as a constant table of names paired with ID3v1 genre numbers and
 * answers lookups in both directions. A lookup by text tries the list's own spelling first. It
 * then tries the ID3v1 table's spelling through genre_index, whose number is turned back into a
 * list entry, so both spellings of a genre select the same entry. The plain name array for the
 * boxes is built from the table on first use and kept from then on.
 */
#include "tags/tag_genrelist_unit.h"

#include "tags/tag_definitions_unit.h"

namespace vx::tags {

namespace {

// Name in the list's spelling, ID3v1 genre number.
constexpr std::array<RGenreListEntry, kGenreListSize> kGenreList = {{
    {"", -1},
    {"A Cappella", 123},
    {"Acid", 34},
    {"Acid Jazz", 74},
    {"Acid Punk", 73},
    {"Acoustic", 99},
    {"Alt. Rock", 40},
    {"Alternative", 20},
    {"Ambient", 26},
    {"Anime", 145},
    {"Avantgarde", 90},
    {"Ballad", 116},
    {"Bass", 41},
    {"Beat", 135},
    {"Bebob", 85},
    {"Big Band", 96},
    {"Black Metal", 138},
    {"Bluegrass", 89},
    {"Blues", 0},
    {"Booty Bass", 107},
    {"BritPop", 132},
    {"Cabaret", 65},
    {"Celtic", 88},
    {"Chamber Music", 104},
    {"Chanson", 102},
    {"Chorus", 97},
    {"Christian Gangsta", 136},
    {"Christian Rap", 61},
    {"Christian Rock", 141},
    {"Classic Rock", 1},
    {"Classical", 32},
    {"Club", 112},
    {"Club-House", 128},
    {"Comedy", 57},
    {"Contemporary Christian", 140},
    {"Country", 2},
    {"Crossover", 139},
    {"Cult", 58},
    {"Dance", 3},
    {"Dance Hall", 125},
    {"Darkwave", 50},
    {"Death Metal", 22},
    {"Disco", 4},
    {"Dream", 55},
    {"Drum & Base", 127},
    {"Drum Solo", 122},
    {"Duet", 120},
    {"Easy Listening", 98},
    {"Electronic", 52},
    {"Ethnic", 48},
    {"Eurodance", 54},
    {"Euro-House", 124},
    {"Euro-Techno", 25},
    {"Fast-Fusion", 84},
    {"Folk", 80},
    {"Folk/Rock", 81},
    {"Folklore", 115},
    {"Freestyle", 119},
    {"Funk", 5},
    {"Fusion", 30},
    {"Game", 36},
    {"Gangsta Rap", 59},
    {"Goa", 126},
    {"Gospel", 38},
    {"Gothic", 49},
    {"Gothic Rock", 91},
    {"Grunge", 6},
    {"Hard Rock", 79},
    {"Hardcore", 129},
    {"Heavy Metal", 137},
    {"Hip-Hop", 7},
    {"House", 35},
    {"Humour", 100},
    {"Indie", 131},
    {"Industrial", 19},
    {"Instrumental", 33},
    {"Instrumental Pop", 46},
    {"Instrumental Rock", 47},
    {"Jazz", 8},
    {"Jazz+Funk", 29},
    {"JPop", 146},
    {"Jungle", 63},
    {"Latin", 86},
    {"Lo-Fi", 71},
    {"Meditative", 45},
    {"Merengue", 142},
    {"Metal", 9},
    {"Musical", 77},
    {"National Folk", 82},
    {"Native American", 64},
    {"Afro-Punk", 133},
    {"New Age", 10},
    {"New Wave", 66},
    {"Noise", 39},
    {"Oldies", 11},
    {"Opera", 103},
    {"Other", 12},
    {"Polka", 75},
    {"Polsk Punk", 134},
    {"Pop", 13},
    {"Pop/Funk", 62},
    {"Pop-Folk", 53},
    {"Porn Groove", 109},
    {"Power Ballad", 117},
    {"Pranks", 23},
    {"Primus", 108},
    {"Progressive Rock", 92},
    {"Psychedelic", 67},
    {"Psychedelic Rock", 93},
    {"Punk", 43},
    {"Punk Rock", 121},
    {"R&B", 14},
    {"Rap", 15},
    {"Rave", 68},
    {"Reggae", 16},
    {"Retro", 76},
    {"Revival", 87},
    {"Rhythmic Soul", 118},
    {"Rock", 17},
    {"Rock & Roll", 78},
    {"Salsa", 143},
    {"Samba", 114},
    {"Satire", 110},
    {"Showtunes", 69},
    {"Ska", 21},
    {"Slow Jam", 111},
    {"Slow Rock", 95},
    {"Sonata", 105},
    {"Soul", 42},
    {"Sound Clip", 37},
    {"Soundtrack", 24},
    {"Southern Rock", 56},
    {"Space", 44},
    {"Speech", 101},
    {"Swing", 83},
    {"Symphonic Rock", 94},
    {"Symphony", 106},
    {"Synthpop", 147},
    {"Tango", 113},
    {"Techno", 18},
    {"Techno-Industrial", 51},
    {"Terror", 130},
    {"Thrash Metal", 144},
    {"Top 40", 60},
    {"Trailer", 70},
    {"Trance", 31},
    {"Tribal", 72},
    {"Trip-Hop", 27},
    {"Vocal", 28},
}};

// Copies the name pointers in table order, so index i of the result is entry i of kGenreList, with
// entry 0 pointing to an empty text.
std::array<const char *, kGenreListSize> makenames()
{
    std::array<const char *, kGenreListSize> names{};
    for (size_t i = 0; i < kGenreListSize; ++i) names[i] = kGenreList[i].name;
    return names;
}

}  // namespace

const std::array<RGenreListEntry, kGenreListSize> &genrelist() { return kGenreList; }

const std::array<const char *, kGenreListSize> &genrelistnames()
{
    // A function-local static is built once, on the first call, and the same array is returned on
    // every later call.
    static const std::array<const char *, kGenreListSize> names = makenames();
    return names;
}

size_t genrelistindexofid3v1(int id3v1)
{
    // Negative numbers, including genre_index's not-found -1, map to entry 0. The search starts at
    // 1 so it never matches the empty entry itself, and a number above 147 falls through to 0.
    if (id3v1 < 0) return 0;
    for (size_t i = 1; i < kGenreListSize; ++i)
        if (kGenreList[i].id3v1 == id3v1) return i;
    return 0;
}

size_t genrelistindex(std::string_view genre)
{
    // Folding both sides to upper case makes "alt. rock" and "ALT. ROCK" both find entry 6, "Alt.
    // Rock".
    std::string key = upper_ascii(trim32(genre));
    if (key.empty()) return 0;
    for (size_t i = 1; i < kGenreListSize; ++i)
        if (upper_ascii(kGenreList[i].name) == key) return i;
    // No list spelling matched: genre_index looks the text up in the ID3v1 table and gives its
    // number, which then picks the entry carrying it; an unknown text gives -1 and so entry 0.
    return genrelistindexofid3v1(genre_index(key));
}

std::string simpletaggenre(std::string_view genre)
{
    size_t i = genrelistindex(genre);
    // Not a genre of the list: the text goes back trimmed and otherwise unchanged.
    if (i == 0) return trim32(genre);
    // Entries 1 to 148 each carry a number from 0 to 147, so this index stays inside the 148-name
    // table; entry 6 gives the table's name for number 40.
    return genreslisttype[static_cast<size_t>(kGenreList[i].id3v1)];
}

}  // namespace vx::tags
