// Vocabulary shared by the tag modules: the tag kinds, the ID3v1 genre table and the byte and
// text helpers of the tag and media-information readers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/strutil.h"
#include "tags/tag_bytereader_unit.h"

enum RTagtyp : uint8_t {
    tt_unsupported = 0,
    tt_id3v1 = 1,
    tt_id3v2 = 2,
    tt_vorbis = 3,
    tt_flac = 4,
    tt_wma = 5,
    tt_midi = 6,
    tt_wav = 7,
};

// The 148 ID3v1 genre names, indexes 0 to 147.
extern const std::array<const char *, 148> genreslisttype;

// Display text of a tag: "ID3v2.3 (2.00 kB)", "-" for tt_unsupported.
std::string tagtyptostr(RTagtyp kind, uint8_t version, int32_t size);
// Drops characters below 32 (CR and LF kept when asked), then trims characters up to 32.
std::string stripcontrolchars(const std::string &text, bool keeplinebreaks);
// Clears the read-only attribute when the platform can; failures are swallowed.
void clearreadonly(const std::string &path);

int32_t bytestointbe(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
std::array<uint8_t, 4> inttobytesbe(uint32_t value);
uint16_t bytestowordbe(uint8_t b0, uint8_t b1);
int32_t synchsafetoint(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
std::array<uint8_t, 4> inttosynchsafe(uint32_t value);
// "mm:ss" with whole seconds rounded half to even; minutes may have more digits.
std::string secondstominsec(double seconds);

namespace vx::tags {

// Removes characters up to 32 (blanks, control characters, zero padding) at both ends.
inline std::string trim32(std::string_view s) { return vx::trim(s); }
// ASCII letters to upper case, everything else as it is.
inline std::string upper_ascii(std::string_view s) { return vx::ascii_upper(s); }
inline std::string lower_ascii(std::string_view s) { return vx::ascii_lower(s); }
// True when the bytes are valid UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool valid_utf8(std::string_view s);
// Each byte one character of Latin-1, as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);
// UTF-8 text as Latin-1 bytes: a character outside Latin-1, or a byte that is no valid UTF-8,
// becomes one "?".
std::string utf8_to_latin1(std::string_view text);
// True when utf8_to_latin1 gives every character back: valid UTF-8 of characters up to U+00FF.
bool holds_latin1(std::string_view text);
// One byte per character: bytes above 0x7F become "?" (MIME types).
std::string ascii_or_question(std::string_view bytes);
// Cuts UTF-8 text to at most max bytes without splitting a character.
std::string cut_utf8(std::string_view s, size_t max);
// Index of a genre name (compared trimmed, ASCII letters folded), or -1.
int genre_index(std::string_view name);
// Name of an ID3v2 picture type (0 "Other" .. 20 "Publisher/Studio logotype"; above: "Other").
const char *picturetypename(unsigned type);

}  // namespace vx::tags

namespace vx::tags {

// Fields with several values (ID3v2 text frames with values separated by zero characters,
// Vorbis comments given more than once under one name) are shown to callers as one text: the
// values joined by kValueSeparator, "; ". The separator passes every display rule (no control
// character, nothing that trimming removes inside the text), reads naturally, and unlike "/"
// does not occur in names such as "AC/DC". A field nobody changed is written back from the
// frames as read, whatever its text holds; a changed text field is split again at "; " (and
// only there), each value trimmed and empty values dropped. Comments and URLs are never split.
inline constexpr std::string_view kValueSeparator = "; ";
std::string joinvalues(const std::vector<std::string> &values);
std::vector<std::string> splitvalues(std::string_view text);

// The container a file's bytes hold at `offset`: "FLAC", "Ogg", "RIFF", "MIDI", "ASF",
// "AIFF", "MP4", or "" for anything else (MPEG audio, ADTS, unknown). The tag writers refuse
// to put a tag of another format into such a file, whatever its name says.
std::string containerat(ByteSource &file, uint64_t offset);
// The offset after a leading ID3v2 tag (0 when there is none).
uint64_t afterid3v2(ByteSource &file);

// Text of bytes in "code page 0": a byte-order mark picks UTF-16LE, UTF-16BE or UTF-8;
// without one the bytes are UTF-8. UTF-8 (with or without its mark) is decoded sequence by
// sequence; a byte of no valid sequence is read as Latin-1 (vx::utf8_else_latin1).
std::string decode_cp0(ByteView bytes);
}  // namespace vx::tags
