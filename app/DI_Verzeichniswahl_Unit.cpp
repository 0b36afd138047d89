#include "app/DI_Verzeichniswahl_Unit.h"

#include <sys/stat.h>

namespace {

std::string trimmed(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
    return s.substr(a, b - a);
}

bool isdirectory(const std::string &p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string compositionpath(const std::string &entry)
{
    if (!entry.empty() && entry[0] == '!') return trimmed(entry.substr(1));
    return trimmed(entry);
}

std::string compositionentry(const std::string &dir, bool mitunterverz)
{
    return mitunterverz ? "!" + dir : dir;
}

bool compositioncontains(const std::vector<std::string> &list, const std::string &dir)
{
    for (const auto &e : list)
        if (compositionpath(e) == dir) return true;
    return false;
}

void addmanualselectionentry(std::vector<std::string> &list)
{
    const std::string m = rsmandateiauswahl.str();
    for (const auto &e : list)
        if (e == m) return;
    list.push_back(m);
}

std::vector<std::string> compositiondisplay(const std::vector<std::string> &list)
{
    std::vector<std::string> out;
    for (const auto &e : list)
        if (!trimmed(e).empty()) out.push_back(compositionpath(e));
    return out;
}

std::vector<RRepeatEntry> repeatplan(const std::vector<std::string> &list)
{
    const std::string manual = rsmandateiauswahl.str();
    std::vector<RRepeatEntry> out;
    for (std::string e : list) {
        if (e.empty() || e == manual) continue;
        if (e.back() != '/') e += '/';
        RRepeatEntry r;
        if (e[0] == '!') {
            r.mitunterverz = true;
            e = compositionpath(e);
        }
        r.dir = e;
        if (isdirectory(r.dir)) out.push_back(r);
    }
    return out;
}

std::string dateicounttext(int rows, const std::string &firstcell)
{
    if (rows >= 1 && !firstcell.empty())
        return std::string("=> ").append(std::to_string(rows)).append(" ").append(rsfiles.str());
    return std::string("=> ").append(rsnofiles.str());
}
