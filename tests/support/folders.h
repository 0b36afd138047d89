// The entries of a folder, as the tests compare them.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace vxtest {

// The names of the entries of `dir` ("." and ".." left out), sorted; none when it cannot be read.
inline std::vector<std::string> folder_entries(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (const dirent *e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") out.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The same names as a set.
inline std::set<std::string> names_in(const std::string &dir)
{
    const std::vector<std::string> names = folder_entries(dir);
    return {names.begin(), names.end()};
}

}  // namespace vxtest
