// Small text and number helpers shared by the table modules (internal to table/).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/stringutil_unit.h"
#include "platform/strutil.h"

namespace tbl {

inline std::string asciilower(std::string_view s) { return vx::ascii_lower(s); }
inline std::string asciiupper(std::string_view s) { return vx::ascii_upper(s); }
// Value as decimal text, zero-padded to 10 digits; "0000000000" when it needs more.
std::string zeropad10(int64_t v);
using ::fmt;
// One character per byte (U+0000..U+00FF) to UTF-8.
std::string latin1toutf8(std::string_view bytes);
// UTF-8 text to one byte per character (the low byte of each code point).
std::string utf8tolowbytes(std::string_view text);
// Windows-1252 bytes to UTF-8 (undefined positions map to the C1 controls).
std::string cp1252toutf8(std::string_view bytes);
bool fileexists(const std::string &path);
bool direxists(const std::string &path);

}  // namespace tbl
