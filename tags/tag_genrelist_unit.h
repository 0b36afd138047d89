// The genre list of the tag editor's genre boxes (and of the other pages that offer a genre):
// an empty entry, then 148 names in alphabetical order. Eleven names are spelled differently
// from the ID3v1 table `genreslisttype` ("Alt. Rock" for "AlternRock", "JPop" for "Jpop" ...),
// so every entry carries its ID3v1 genre number: a genre shown in a box is written back as the
// same number, and a stored genre in either spelling selects its entry.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vx::tags {

struct RGenreListEntry {
    const char *name;  // the list's own spelling
    int id3v1;         // ID3v1 genre number 0..147; -1 for the empty entry
};

inline constexpr size_t kGenreListSize = 149;

// Entry 0 is the empty entry; entries 1..148 hold the names in list order.
const std::array<RGenreListEntry, kGenreListSize> &genrelist();

// The 149 texts of the list, entry 0 empty (the items of a genre box).
const std::array<const char *, kGenreListSize> &genrelistnames();

// List entry of a genre text: the list's own spelling or the ID3v1 table's spelling, compared
// trimmed and with ASCII letters folded. 0 (the empty entry) for an empty text or a text that names no genre of the list.
size_t genrelistindex(std::string_view genre);

// List entry of an ID3v1 genre number; 0 for numbers outside 0..147.
size_t genrelistindexofid3v1(int id3v1);

// The genre text for the simple tag: the ID3v1 table's spelling of the genre the text names
// (so that `TSimpleTag.writetofile` stores its number), or the trimmed text itself when it
// names no genre of the list (the simple tag then stores no genre, as for any free text).
std::string simpletaggenre(std::string_view genre);

}  // namespace vx::tags
