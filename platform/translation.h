// Translation catalogues in .po form: msgid is a text's identifier
// ("tageditor_unit.rssaveerror"), msgstr its translated text. Entries marked fuzzy, entries
// with an empty translation and the header are left out, so those texts stay German.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vx {

using Catalogue = std::map<std::string, std::string>;

// Parses .po text (UTF-8, or the charset its header names). False, with the line in *error,
// on a syntax error: then `out` is left empty.
bool parse_po(std::string_view text, Catalogue &out, std::string *error);

// Reads and parses a .po file.
bool load_po_file(const std::string &path, Catalogue &out, std::string *error);

// The catalogue file of program `appname` for language `lang` (such as "en" or "pt_br")
// below `dir`, the folder of the running executable: the first existing of
//   dir/languages/appname.lang.po, dir/locale/appname.lang.po,
//   dir/../share/appname/languages/appname.lang.po,
// tried with the full code and then with the code before "_" or "-". Empty when none exists.
std::string find_po_file(const std::string &dir, const std::string &appname,
                         const std::string &lang);

// Finds and loads the catalogue and hands it to set_translations. False (texts stay German)
// when there is none or it cannot be read or parsed.
bool apply_translation(const std::string &dir, const std::string &appname, const std::string &lang);

}  // namespace vx
