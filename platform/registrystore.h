// The per-user registry store: text values under keys (such as
// "Software\Embarcadero\Locales\"), kept in the XML file "reg.xml" in the user's application
// configuration directory. Key names are compared without regard to case (ASCII) and without
// leading or trailing backslashes; value names are compared exactly (they are file paths).
// Every operation reads the file, and a write saves it at once, crash-safe (temporary file in
// the same folder, then rename). Errors throw RegistryError; a file that cannot be read or
// parsed is never overwritten.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vx {

class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RegistryStore {
public:
    explicit RegistryStore(std::string filename) : filename_(std::move(filename)) {}

    // The store file of the program: $XDG_CONFIG_HOME (else ~/.config) + "/" + appname +
    // "/reg.xml". Both programs pass the same name so that they share one store.
    static std::string DefaultFileName(std::string_view appname);

    const std::string &FileName() const { return filename_; }

    // The text value, empty when the key, the value or the file is missing.
    std::string ReadString(std::string_view key, std::string_view name) const;
    bool ValueExists(std::string_view key, std::string_view name) const;
    // Creates the key (and the file with its folder) when missing. Names and values must be
    // UTF-8 without control characters other than tab, CR and LF.
    void WriteString(std::string_view key, std::string_view name, std::string_view value);
    // Removes the value; nothing happens when it is not there.
    void DeleteValue(std::string_view key, std::string_view name);

private:
    std::string filename_;
};

}  // namespace vx
