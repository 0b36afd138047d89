// UI language: one stored language value per program, chosen at start from the stored value
// or the environment, and the catalogue of that language loaded for the translated texts.
#pragma once

#include <string>

// True when code is a language code: 2 or 3 ASCII letters, optionally followed by "_" or "-"
// and a region of 2 to 4 ASCII letters or digits ("de", "EN", "pt_BR", "es-419").
bool IsValidLanguageCode(const std::string &code);

// First two characters of LANG when it is longer than one character, else empty.
std::string getsystemlanguage();

// The language to load for a stored value and a LANG value: empty for the built-in German
// texts, else the code in lower case. A stored value that is not a language code counts as
// no stored value.
std::string ChooseLanguage(const std::string &stored, const std::string &lang_env);

// ---- The language store ----
// One text value per program under the key "Software\Embarcadero\Locales\" of the per-user
// registry store that both programs share; the value name is the full path of the program.

inline const std::string languagekey = "Software\\Embarcadero\\Locales\\";

// The store file both programs share (set by tests; by default the platform's file for
// progname).
void SetLanguageStoreFile(const std::string &path);

// Empty when the value (or the store) is missing; a store that cannot be read raises.
std::string regreadstring(const std::string &name);
void regwritestring(const std::string &name, const std::string &value);
void regdeletevalue(const std::string &name);

// The value name of a program in the main program's directory: that directory + "/" + name.
std::string LanguageValueName(const std::string &programname);
// Writes the code under the names of both programs.
void SetLanguageOfBothPrograms(const std::string &code);

// Chooses the language at start (stored value of the running program, else LANG) and loads
// its catalogue. A store that cannot be read counts as no stored value. Returns the code that
// was asked for (empty: German texts).
std::string setuplanguage(const std::string &exepath);
