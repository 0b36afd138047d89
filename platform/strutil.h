// Small text helpers every layer uses: trimming of control characters and blanks, ASCII case,
// whole decimal numbers, UTF-8 sequences.
#pragma once

#include <cstddef>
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

// Length (1 to 4) of the well-formed UTF-8 sequence that starts at s[at]; 0 when the byte there
// starts none: a stray continuation byte, a lead byte that is never used (C0, C1, F5 to FF), an
// overlong form, a surrogate, a value above U+10FFFF, or a sequence cut short by the end of s or
// by a byte that is no continuation byte. Also 0 when at lies outside s.
size_t utf8_sequence_length(std::string_view s, size_t at);

// Bytes that should be UTF-8 (tag texts of every format) as UTF-8 text, sequence by sequence:
// each well-formed sequence stays as it is, and only a byte that belongs to no well-formed
// sequence is read as the ISO-8859-1 character of its code (0x80 to 0xFF as U+0080 to U+00FF).
// So text that is UTF-8 but for a stray byte keeps all its characters, and text that is all
// ISO-8859-1 reads as it was meant. No byte is dropped or turned into "?"; the result is always
// valid UTF-8.
std::string utf8_else_latin1(std::string_view bytes);

}  // namespace vx
