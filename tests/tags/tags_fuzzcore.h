// The mutation and read loop shared by the fuzz test and the tag benchmark's longer fuzz run.
#pragma once

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>

#include "tags/mediainfo_unit.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_simple_unit.h"

namespace tagfuzz {

// Runs every reader that the file's extension selects.
inline void read_everything(const std::string &path, TSimpleTag &s, TAdvancedTag &a)
{
    s.readfromfile(path);
    a.readfromfile(path, 1);
    for (int n = 0; n < static_cast<int>(a.getcovers().size()) && n < 2; ++n) a.getcoverpicture(n);
    RHeaderinf h;
    try {
        TMediaInfo::GetInfo(path, true, false, nullptr, h);
    } catch (const std::runtime_error &) {
    }
}

// One mutation: flipped bytes, a lying size field, or a cut, mostly near the start where the
// structure sits.
inline std::string mutate(const std::string &in, std::mt19937 &rng)
{
    std::string s = in;
    if (s.empty()) return s;
    auto pos = [&](size_t limit) {
        return std::uniform_int_distribution<size_t>(0, std::max<size_t>(1, limit) - 1)(rng);
    };
    size_t hot = std::min<size_t>(s.size(), 4096);
    switch (rng() % 5) {
    case 0:
        for (int i = 0, n = 1 + rng() % 8; i < n; ++i) s[pos(hot)] = static_cast<char>(rng());
        break;
    case 1: {
        size_t p = pos(hot);
        const char *vals[] = {"\xFF\xFF\xFF\xFF", "\x7F\x7F\x7F\x7F", "\x00\x00\x00\x00",
                              "\x80\x00\x00\x00", "\x00\xFF\xFF\xFF"};
        s.replace(p, std::min<size_t>(4, s.size() - p), vals[rng() % 5], 4);
        break;
    }
    case 2: s.resize(pos(s.size())); break;
    case 3: s.resize(std::min(s.size(), 513 + pos(hot))); break;
    default:
        for (int i = 0, n = 1 + rng() % 64; i < n; ++i) s[pos(s.size())] = static_cast<char>(rng());
        break;
    }
    return s;
}

}  // namespace tagfuzz
