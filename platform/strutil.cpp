#include "platform/strutil.h"

namespace vx {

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

}  // namespace vx
