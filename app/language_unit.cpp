/*
 * Checks language codes by walking their ASCII characters by hand, reads the first two characters
 * of LANG, and picks the catalogue code to load. ChooseLanguage trims the stored value and keeps
 * it when it is a valid code. Only when it is not does it fall back to the LANG prefix, which in
 * turn becomes "en" unless it is German or English.
 */
#include "app/language_unit.h"

#include <cstdlib>

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }

std::string lower_ascii(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string trim_blanks(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

bool IsValidLanguageCode(const std::string &code)
{
    size_t i = 0;
    while (i < code.size() && is_alpha(code[i])) ++i;
    if (i < 2 || i > 3) return false;
    if (i == code.size()) return true;
    if (code[i] != '_' && code[i] != '-') return false;
    // The region length counts every character after the separator: "pt_BR" gives 5-2-1 = 2 and
    // "es-419" gives 6-2-1 = 3.
    size_t region = code.size() - i - 1;
    if (region < 2 || region > 4) return false;
    for (size_t j = i + 1; j < code.size(); ++j)
        if (!is_alnum(code[j])) return false;
    return true;
}

std::string getsystemlanguage()
{
    const char *lang = std::getenv("LANG");
    if (!lang) return {};
    std::string s = lang;
    if (s.size() <= 1) return {};
    return s.substr(0, 2);
}

std::string ChooseLanguage(const std::string &stored, const std::string &lang_env)
{
    std::string code = trim_blanks(stored);
    if (!IsValidLanguageCode(code)) code.clear();
    if (code.empty()) {
        code = lang_env.size() > 1 ? lang_env.substr(0, 2) : std::string();
        std::string low = lower_ascii(code);
        // LANG can only yield German or English: "fr_FR" gives "fr", which is replaced by "en",
        // while a stored "fr" is kept above.
        if (low != "de" && low != "en") code = "en";
    }
    code = lower_ascii(code);
    if (code == "de") return {};
    return code;
}
