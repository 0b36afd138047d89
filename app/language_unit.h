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
