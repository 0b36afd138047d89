// Small text helpers every layer uses: trimming of control characters and blanks, ASCII case,
// whole decimal numbers.
#pragma once

#include <cstdint>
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

// Whole decimal numbers: an optional '+' or '-', then one or more digits 0-9 and nothing else (no
// blanks, no "0x", no second sign). False when the text is anything else or its value does not
// fit the type; out is then left as it was. Callers that allow blanks around a value trim first.
bool parse_int64(std::string_view s, int64_t &out);
bool parse_int32(std::string_view s, int32_t &out);
// Digits only, without a sign.
bool parse_uint64(std::string_view s, uint64_t &out);

// The value of s as parse_int64 / parse_int32 reads it, or def when s is not such a number.
int64_t int64_or(std::string_view s, int64_t def);
int32_t int32_or(std::string_view s, int32_t def);

}  // namespace vx
