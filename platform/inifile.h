// INI files as the settings use them: "[Section]" lines, then "key=value" lines. Section and
// key names are compared without regard to case (ASCII); values are kept exactly as they stand
// after the "=" (blanks included). Booleans are written "1"/"0"; a value beginning with "1"
// reads True, any other non-empty value False, a missing or empty one the default. Integers
// are decimal.
//
// The whole file is read at construction and kept line by line: comments, blank lines, unknown
// lines, the order and the line ends survive a load and save byte for byte; only the lines
// that were changed are written anew. Saving replaces the file through a temporary file in the
// same folder (crash-safe), and only when something changed.
//
// A value, section or key name holding CR or LF (or NUL) is never written: it would add keys
// or sections. Such a write, and a key name holding "=" or a section name holding "]", is
// refused (the call returns false and the file keeps its old content).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class IniFile {
public:
    // Reads the file; a missing file gives an empty one (created by the first save). A file
    // that exists but cannot be read is never overwritten: see ok().
    explicit IniFile(std::string filename);
    // Saves when something changed (UpdateFile); a failure goes to show_message as an error.
    ~IniFile();
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    const std::string &FileName() const { return filename_; }
    // False when the file exists but could not be read; LastError() says why.
    bool ok() const { return ok_; }
    const std::string &LastError() const { return error_; }

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view def) const;
    int64_t ReadInteger(std::string_view section, std::string_view key, int64_t def) const;
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;

    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, int64_t value);
    bool WriteBool(std::string_view section, std::string_view key, bool value);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Key names of the section, in file order.
    std::vector<std::string> ReadSection(std::string_view section) const;
    // Section names, in file order (each once).
    std::vector<std::string> ReadSections() const;
    // "key=value" of every key of the section, in file order.
    std::vector<std::string> ReadSectionValues(std::string_view section) const;

    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);

    // Writes the file when it was changed. False (with LastError) on failure, and always when
    // the file could not be read at construction; the file on disk is then unchanged.
    bool UpdateFile();
    bool Modified() const { return dirty_; }

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        Kind kind = Kind::Other;
        std::string raw;     // the text as read (or as rendered), without the line end
        std::string eol;     // "\n", "\r\n", "\r" or "" (last line without line end)
        std::string name;    // section or key name (trimmed)
        std::string value;   // key value
        size_t section = 0;  // for keys: index of the section line (npos before any section)
    };
    void parse(const std::string &text);
    size_t find_key(std::string_view section, std::string_view key) const;
    bool in_section(const Line &l, std::string_view section) const;
    void reindex();

    std::string filename_;
    std::string error_;
    std::string eol_ = "\n";
    std::vector<Line> lines_;
    bool ok_ = true;
    bool dirty_ = false;
    bool bom_ = false;
};

}  // namespace vx
