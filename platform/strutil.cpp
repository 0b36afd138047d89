#include "platform/strutil.h"

#include <limits>

namespace vx {

namespace {

// The digits of s as a number of at most lim; false for an empty text, any other character or a
// larger value.
bool digits_upto(std::string_view s, uint64_t lim, uint64_t &out)
{
    if (s.empty()) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        const unsigned d = static_cast<unsigned>(c - '0');
        if (v > (lim - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

template <class T> bool parse_signed(std::string_view s, T &out)
{
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    const uint64_t max = static_cast<uint64_t>(std::numeric_limits<T>::max());
    uint64_t v = 0;
    if (!digits_upto(s, neg ? max + 1 : max, v)) return false;
    out = neg ? static_cast<T>(static_cast<int64_t>(0 - v)) : static_cast<T>(v);
    return true;
}

}  // namespace

std::string_view trim_view(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && is_ctl_or_blank(s[b])) ++b;
    while (e > b && is_ctl_or_blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string trim(std::string_view s) { return std::string(trim_view(s)); }

std::string ascii_lower(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

std::string ascii_upper(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

bool parse_int64(std::string_view s, int64_t &out) { return parse_signed(s, out); }

bool parse_int32(std::string_view s, int32_t &out) { return parse_signed(s, out); }

bool parse_uint64(std::string_view s, uint64_t &out)
{
    return digits_upto(s, std::numeric_limits<uint64_t>::max(), out);
}

int64_t int64_or(std::string_view s, int64_t def)
{
    parse_int64(s, def);
    return def;
}

int32_t int32_or(std::string_view s, int32_t def)
{
    parse_int32(s, def);
    return def;
}

}  // namespace vx
