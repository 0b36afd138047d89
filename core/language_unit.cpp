/*
 * Chooses the UI language at start. setuplanguage reads the running program's stored value through
 * a RegistryStore opened afresh on each call and falls back to LANG. For any code other than
 * German it asks apply_translation to load that catalogue. ChooseLanguage checks the stored value
 * with IsValidLanguageCode and returns lower case, with empty meaning the built-in German texts.
 * The store functions put one value per program path under languagekey.
 */
#include "core/language_unit.h"

#include <cstdlib>

#include "core/stringutil_unit.h"
#include "core/syspfadutil_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "platform/registrystore.h"
#include "platform/strutil.h"
#include "platform/translation.h"

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alnum(char c) { return is_alpha(c) || (c >= '0' && c <= '9'); }

}  // namespace

bool IsValidLanguageCode(const std::string &code)
{
    size_t i = 0;
    while (i < code.size() && is_alpha(code[i])) ++i;
    // "de" and "eng" pass here, while "d" and "deut" fail; for "pt_BR", i is 2 and the region
    // length is 2.
    if (i < 2 || i > 3) return false;
    if (i == code.size()) return true;
    if (code[i] != '_' && code[i] != '-') return false;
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
    // "en_US.UTF-8" gives "en", and a one-character value such as "C" gives empty.
    if (s.size() <= 1) return {};
    return s.substr(0, 2);
}

std::string ChooseLanguage(const std::string &stored, const std::string &lang_env)
{
    std::string code = trimctl(stored);
    if (!IsValidLanguageCode(code)) code.clear();
    if (code.empty()) {
        // Without a valid stored value, LANG can only give "de" or "en": "fr_FR" becomes "en". A
        // valid stored value such as "pt_BR" is kept and returned as "pt_br".
        code = lang_env.size() > 1 ? lang_env.substr(0, 2) : std::string();
        std::string low = vx::ascii_lower(code);
        if (low != "de" && low != "en") code = "en";
    }
    code = vx::ascii_lower(code);
    if (code == "de") return {};
    return code;
}

// ---- The language store ----

namespace {

std::string g_storefile;

vx::RegistryStore store()
{
    // The default file name is fixed on the first use and kept afterwards, unless
    // SetLanguageStoreFile sets a path first.
    if (g_storefile.empty()) g_storefile = vx::RegistryStore::DefaultFileName(progname);
    return vx::RegistryStore(g_storefile);
}

}  // namespace

void SetLanguageStoreFile(const std::string &path) { g_storefile = path; }

std::string regreadstring(const std::string &name) { return store().ReadString(languagekey, name); }

void regwritestring(const std::string &name, const std::string &value)
{
    store().WriteString(languagekey, name, value);
}

void regdeletevalue(const std::string &name) { store().DeleteValue(languagekey, name); }

std::string LanguageValueName(const std::string &programname)
{
    return getprogramdir() + "/" + programname;
}

void SetLanguageOfBothPrograms(const std::string &code)
{
    regwritestring(LanguageValueName(langname_main), code);
    regwritestring(LanguageValueName(langname_tageditor), code);
}

std::string setuplanguage(const std::string &exepath)
{
    std::string stored;
    try {
        stored = regreadstring(exepath);
    } catch (const std::exception &) {
        stored.clear();
    }
    const char *lang = std::getenv("LANG");
    std::string code = ChooseLanguage(stored, lang ? lang : "");
    if (!code.empty()) {
        // "/opt/app/vx" gives dir "/opt/app" and app "vx". Without a slash, dir is empty, and npos
        // + 1 wraps to 0, so app is the whole path.
        std::string dir = exepath.substr(
            0, exepath.find_last_of('/') == std::string::npos ? 0 : exepath.find_last_of('/'));
        std::string app = exepath.substr(exepath.find_last_of('/') + 1);
        vx::apply_translation(dir, app, code);
    }
    return code;
}
