// Small text helpers every layer uses: trimming of control characters and blanks, ASCII case.
#pragma once

#include <string>
#include <string_view>

namespace vx {

// True for every character with a code of 32 or less (blank, tab, line ends, other controls).
constexpr bool is_ctl_or_blank(char c) { return static_cast<unsigned char>(c) <= 32; }

// s without the characters of code 32 or less at both ends.
std::string_view trim_view(std::string_view s);
std::string trim(std::string_view s);

// A-Z to a-z (ascii_lower) or a-z to A-Z (ascii_upper); every other byte stays as it is.
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);

}  // namespace vx
