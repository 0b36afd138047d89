// Texts as code points for the rules that count characters. File names are bytes: a byte that
// is not part of valid UTF-8 becomes one code point of its own (U+DC80 + byte, a lone surrogate
// that valid text never holds) and is written back as the same byte, so no name is ever
// changed by the conversion itself.
#pragma once

#include <string>
#include <string_view>

namespace vx::ff {

std::u32string to_codepoints(std::string_view utf8);
std::string to_utf8(std::u32string_view text);

// Removes every character with a code of 32 or less from both ends.
std::u32string trim32(std::u32string_view s);

// The program's case folds (uppercaseumlaut, lowercaseumlaut) over code points; both keep the
// number of characters.
std::u32string upper(std::u32string_view s);
std::u32string lower(std::u32string_view s);

}  // namespace vx::ff
