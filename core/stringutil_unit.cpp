// String and file-name routines (see stringutil_unit.h).
#include "core/stringutil_unit.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "platform/strutil.h"

namespace {

// The part after the last "/", or empty when there is none.
std::string_view after_last_slash_or_empty(std::string_view s)
{
    size_t p = s.rfind('/');
    return p == std::string_view::npos ? std::string_view() : s.substr(p + 1);
}

// The part before the last "/", or empty when there is none.
std::string_view before_last_slash(std::string_view s)
{
    size_t p = s.rfind('/');
    return p == std::string_view::npos ? std::string_view() : s.substr(0, p);
}

// Folds A-Z and the three umlauts (UTF-8 C3 xx) between the cases; `up` picks the direction.
std::string fold(std::string_view s, bool up)
{
    std::string out(s);
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (up && c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 32);
        } else if (!up && c >= 'A' && c <= 'Z') {
            out[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            unsigned char d = static_cast<unsigned char>(out[i + 1]);
            // Ä 84 / ä A4, Ö 96 / ö B6, Ü 9C / ü BC
            if (up && (d == 0xA4 || d == 0xB6 || d == 0xBC))
                out[i + 1] = static_cast<char>(d - 0x20);
            else if (!up && (d == 0x84 || d == 0x96 || d == 0x9C))
                out[i + 1] = static_cast<char>(d + 0x20);
            if ((d & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

// '*' matches any run of characters, '?' one character; everything else itself, with case.
bool wildcard_match(std::string_view pat, std::string_view name)
{
    auto char_len = [](std::string_view s, size_t i) -> size_t {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        size_t k = 1;
        while (k < n && i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80)
            ++k;
        return k;
    };
    size_t p = 0, n = 0;
    size_t star_p = std::string_view::npos, star_n = 0;
    while (n < name.size()) {
        if (p < pat.size() && pat[p] == '*') {
            star_p = ++p;
            star_n = n;
        } else if (p < pat.size() && pat[p] == '?') {
            ++p;
            n += char_len(name, n);
        } else if (p < pat.size() && pat[p] == name[n]) {
            ++p;
            ++n;
        } else if (star_p != std::string_view::npos) {
            p = star_p;
            star_n += char_len(name, star_n);
            n = star_n;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
}

// One try of the cover search: the first entry of the directory that matches the pattern is
// the result when it is a file with content; otherwise there is none.
std::string search_first(const std::string &dir, const std::string &pattern)
{
    // A pattern with a folder part searches that folder, as the full pattern path says.
    std::string full = dir + "/" + pattern;
    std::string sdir(before_last_slash(full));
    std::string pat(after_last_slash_or_empty(full));
    std::unique_ptr<DIR, int (*)(DIR *)> d(::opendir(sdir.empty() ? "/" : sdir.c_str()),
                                           ::closedir);
    if (!d) return {};
    while (dirent *e = ::readdir(d.get())) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!wildcard_match(pat, name)) continue;
        std::string path = sdir + "/" + std::string(name);
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) return path;
        return {};
    }
    return {};
}

std::string search_dir(const std::string &dir, std::string_view mask)
{
    std::string m = trimctl(mask);
    const std::string defaults[] = {"*.png", "*.jpg", "*.bmp"};
    for (const auto &def : defaults) {
        // The hit is a path of an existing file: it is returned as the disk has it.
        std::string hit = search_first(dir, m.empty() ? def : m);
        if (!hit.empty()) return hit;
    }
    return {};
}

}  // namespace

std::string trimctl(std::string_view s) { return vx::trim(s); }

std::string lowercaseumlaut(std::string_view s) { return fold(s, false); }
std::string uppercaseumlaut(std::string_view s) { return fold(s, true); }

std::string filenamewithoutext(std::string_view path)
{
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name);
}

std::string extractdirnoslash(std::string_view path) { return trimctl(extractdirexact(path)); }

std::string extractfilenametrim(std::string_view path)
{
    return trimctl(extractfilenameexact(path));
}

std::string extractdirexact(std::string_view path) { return std::string(before_last_slash(path)); }

std::string extractfilenameexact(std::string_view path)
{
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string validfilename(std::string_view text, char replacement)
{
    std::string t = trimctl(text);
    if (t.empty()) return std::string(text);
    std::string kept;
    kept.reserve(t.size());
    for (char c : t)
        if (static_cast<unsigned char>(c) >= 32) kept += c;
    // Replaced characters are not trimmed away before the dots are looked at: with a blank as
    // replacement ":.x" keeps its dot.
    std::string r;
    r.reserve(kept.size());
    for (char c : trimctl(kept)) {
        switch (c) {
        case '"':
        case '*':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|': r += replacement; break;
        default: r += c;
        }
    }
    if (!r.empty()) {
        if (r.front() == '.') r.front() = replacement;
        if (r.back() == '.') r.back() = replacement;
        r = trimctl(r);
    }
    return r;
}

bool issafepathpart(std::string_view part)
{
    if (trimctl(part).empty() || part == "." || part == "..") return false;
    return part.find_first_of(std::string_view("/\0\r\n", 4)) == std::string_view::npos;
}

bool isdiscfolder(std::string_view foldername)
{
    std::string f = uppercaseumlaut(foldername);
    if (f.size() < 4) f.resize(4, ' ');
    return f.compare(0, 2, "CD") == 0 || f.compare(0, 4, "DISK") == 0 ||
           f.compare(0, 4, "DISC") == 0;
}

std::string albumfoldername(std::string_view path)
{
    // The folder as the disk has it; only the name taken from it is trimmed (it becomes a tag).
    std::string d = extractdirexact(path);
    std::string folder = trimctl(after_last_slash_or_empty(d));
    if (!isdiscfolder(folder)) return folder;
    return trimctl(after_last_slash_or_empty(before_last_slash(d)));
}

std::string findcoverimage(std::string_view mediafile, std::string_view mask)
{
    // The media file's own folder, never a sibling whose name lacks its trailing blank.
    std::string d = extractdirexact(mediafile);
    std::string hit = search_dir(d, mask);
    if (!hit.empty()) return hit;
    if (isdiscfolder(trimctl(after_last_slash_or_empty(d))))
        return search_dir(std::string(before_last_slash(d)), mask);
    return {};
}

std::string fmt(const std::string &pattern, std::initializer_list<std::string> args)
{
    std::string r;
    auto it = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() &&
            (pattern[i + 1] == 's' || pattern[i + 1] == 'd') && it != args.end()) {
            r += *it++;
            ++i;
        } else {
            r += pattern[i];
        }
    }
    return r;
}
