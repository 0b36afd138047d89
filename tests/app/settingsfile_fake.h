// An in-memory settings store (sections and keys compared without regard to case), shared by
// several files through a map of path -> content, so that "opening" a file twice sees the
// same data.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/settingsfile_unit.h"

namespace vxtest {

struct FakeIniData {
    // section (lower case) -> ordered (key, value)
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> sections;
    int writes = 0;
};

inline std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

class FakeIni : public ISettingsIni {
public:
    explicit FakeIni(FakeIniData &d) : d_(d) {}
    std::string ReadString(const std::string &section, const std::string &key,
                           const std::string &def) override
    {
        auto s = d_.sections.find(lower(section));
        if (s == d_.sections.end()) return def;
        for (auto &kv : s->second)
            if (lower(kv.first) == lower(key)) return kv.second;
        return def;
    }
    void WriteString(const std::string &section, const std::string &key,
                     const std::string &value) override
    {
        ++d_.writes;
        auto &sec = d_.sections[lower(section)];
        for (auto &kv : sec)
            if (lower(kv.first) == lower(key)) {
                kv.second = value;
                return;
            }
        sec.emplace_back(key, value);
    }
    void EraseSection(const std::string &section) override { d_.sections.erase(lower(section)); }

    // Test helpers.
    bool Has(const std::string &section, const std::string &key)
    {
        return ReadString(section, key, "\x01") != "\x01";
    }

private:
    FakeIniData &d_;
};

// Files by path; open() hands out a FakeIni over the path's data.
struct FakeIniFiles {
    std::map<std::string, FakeIniData> files;
    std::unique_ptr<ISettingsIni> open(const std::string &path)
    {
        return std::make_unique<FakeIni>(files[path]);
    }
};

}  // namespace vxtest
