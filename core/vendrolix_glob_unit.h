// Program-wide globals: the two directories, named constants and the settings values that the
// main window loads at start and writes at close. Read everywhere; written on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Directory of the running executable, without trailing "/".
inline std::string startpfad_read;
// Per-user configuration directory (home + "/." + progname), without trailing "/".
inline std::string startpfad_write;

inline const std::string progname = "Vendrolix";
inline const std::string handbuchdatei = "Vendrolix_Handbuch.pdf";
inline const std::string webseite = "https://vendrolix.example.org/";
inline const std::string spendenlink = "https://vendrolix.example.org/spenden";
inline const std::string langname_main = "Vendrolix";
inline const std::string langname_tageditor = "VendrolixTageditor";
inline const std::string dpworkdatei = "dp_work.tmp";
inline const std::string dpautowahldatei = "dp_autowahl_log.txt";
inline const std::string fehlbestandext = ".Fehlbestand";
inline const std::string bestandext = ".Bestand";
inline const std::string bestandkennung = "#BESTAND";
inline const std::string iniext = ".ini";
inline const std::string inibackupext = ".inibackup";

// Settings file values (section KONFIG), with their defaults.
inline bool debugstart = false;
inline bool DPIscaling = true;
inline bool Barrierefrei = false;
inline bool UnicodeTagsErzeugen = true;
// Replaces characters that are not allowed in file names ("_" or a blank).
inline char ReplaceFileChar = ' ';
inline std::string userid;
inline int64_t UCOUNT = 0;
inline int64_t INSTDATUM = 0;

// Section MANUELLEAUSWAHL.
inline int64_t dpabfragepos = 1;

// Section DECODER (texts hold the decoded values).
inline bool ExtDecoderVerwenden = false;
inline bool ExtDecoderPipeModus = false;
inline std::string ExtDecoderCMD;
inline std::string ExtDecoderPipeoutParam;
inline std::string ExtDecoderTempDir;

// Section ENCODER.
inline std::string ExtEncoderCMD;
inline std::string ExtEncoderParamFrei;
inline std::string ExtEncoderParamIn;
inline std::string ExtEncoderParamOut;
inline std::string ExtEncoderFormats;
inline std::string ExtEncoderHelp;
inline std::string ExtEncoderParamOffset, ExtEncoderAuswahlOffset;
inline std::string ExtEncoderParamLimit, ExtEncoderAuswahlLimit;
inline std::string ExtEncoderParamSamplingrate, ExtEncoderAuswahlSamplingrate;
inline std::string ExtEncoderParamChannels, ExtEncoderAuswahlChannels;
inline std::string ExtEncoderParamBitrate, ExtEncoderAuswahlBitrate;
inline std::string ExtEncoderParamFramerate, ExtEncoderAuswahlFramerate;
inline std::string ExtEncoderParamScale, ExtEncoderAuswahlScale;

// ---------------------------------------------------------------------------------------------
// Code-page byte buffers: text and byte fields at a running position of a caller-owned buffer,
// and conversion between text (UTF-8 in the program) and bytes in a code page.
//
// Code pages: 1200 UTF-16LE, 1201 UTF-16BE, 1252 (written as UTF-8, the default code page),
// 65000 UTF-7, 65001 UTF-8; any other number goes through the system's character converter
// (iconv; 1250 -> "CP1250", 28591 -> "ISO-8859-1", ...).
// Buffers come from media files anyone made: every routine takes the buffer with its size and
// refuses (False, empty text, empty byte string) any position or width that leaves it.
// Bytes that are not valid in the source encoding decode to one "?" each.
// ---------------------------------------------------------------------------------------------

using TBytes = std::vector<uint8_t>;

// Code page 0 or less: a byte-order mark (FF FE, FE FF, EF BB BF) picks the encoding and is
// skipped; without one the bytes are UTF-8. Code page above 0: all bytes in that code page (a
// mark is not skipped). Unknown code page: empty text.
std::string BytesToUnicode(std::span<const uint8_t> bytes, int codepage);
// Code page 0 means 1252. Marks only for 1200, 1201 and 65001. Characters the code page cannot
// hold become "?". Unknown code page: empty byte string.
TBytes UnicodeToBytes(const std::string &text, int codepage, bool withbom);
// Writes exactly `width` bytes (0 or less: the text's UTF-8 length) at `pos` and advances
// `pos` by it: the text's UTF-8 bytes, cut at a character boundary, then `fill`. An empty text
// writes nothing and leaves `pos`. False (nothing written) when pos < 0 or the field does not
// fit into `buf`.
bool StringToBuf(const std::string &text, std::span<uint8_t> buf, int32_t &pos, int32_t width,
                 uint8_t fill);
// The same for raw bytes (cut exactly at the width).
bool BytesToBuf(std::span<const uint8_t> bytes, std::span<uint8_t> buf, int32_t &pos, int32_t width,
                uint8_t fill);
// `count` bytes at `pos` decoded as BytesToUnicode does; empty when outside `buf`.
std::string ReadUnicodeFromBuffer(std::span<const uint8_t> buf, int32_t pos, int32_t count,
                                  int codepage);
// `count` bytes at `pos`, each the character with the same code (U+0000..U+00FF).
std::string ReadCharsFromBuffer(std::span<const uint8_t> buf, int32_t pos, int32_t count);
// `count` bytes at `pos`; empty when outside `buf`.
TBytes CopyFromBuffer(std::span<const uint8_t> buf, int32_t pos, int32_t count);
TBytes ConcatBytes(const TBytes &a, const TBytes &b);
// mode 0: value in front; mode 1: value appended; any other mode: empty.
TBytes AddByteToBytes(uint8_t value, const TBytes &bytes, int mode);
// The low 8 bits of each UTF-16 code unit of the text.
TBytes UnicodeToLowBytes(const std::string &text);

// Directory compositions of the directory choice: the entries added in this run ("!" + path for
// a directory read with its sub-directories) and the composition read from the settings file.
inline std::vector<std::string> zusammenstellung;
inline std::vector<std::string> letztezusammenstellung;

// Settings file: configdir + "/" + progname + iniext ("/" added only when missing).
std::string settingsfilename(const std::string &configdir = startpfad_write);

// Working data of the libraries above this one (the global work tables, the fingerprint
// comparer and store, the directory scanner window, the page refresh) is released through
// functions the program registers at start; an unset function is skipped.
struct TModuleMemoryRelease {
    std::function<void(const std::string &)> log;  // last-actions log
    std::function<void()> clear_work_tables;  // sync tables, duplicates, moves, scratch columns
    std::function<void()> free_fingerprints;  // fingerprint store, then comparer
    std::function<void()> clear_file_list;    // ar_Dateien entirely (only with alles)
    std::function<void()> clear_scanner;      // results of the directory scanner window
    std::function<void()> refresh_pages;      // RefreshAllCW
};
void SetModuleMemoryRelease(TModuleMemoryRelease release);

// Releases the working data of all modules; alles also forgets the chosen files and
// directories. grund only goes to the last-actions log.
void ReleaseModuleMemory(bool alles, const std::string &grund);

// Directory last used by the single-file selection of the directory choice.
inline std::string dateiwahlverzeichnis;
