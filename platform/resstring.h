// Translatable user texts. Each module declares its texts with an identifier
// ("module_unit.rsname") and the German default; once a language is chosen at start, a
// catalogue replaces them by identifier.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace vx {

struct ResString {
    const char *id;
    const char *text;  // German default
    // The translated text, or the default when the catalogue has none.
    std::string str() const;
    operator std::string() const { return str(); }
};

// Replaces the catalogue (identifier -> text). Called once at start, before any window.
void set_translations(std::map<std::string, std::string> catalogue);

}  // namespace vx

// Declares a translatable text: VX_RESOURCESTRING(rssaveerror, "tageditor_unit.rssaveerror", "...")
// Each file that includes the declaration has its own copy (a constexpr variable has internal
// linkage), so two modules giving a text the same short name each keep their own text; both
// declarations in one file are a compile error.
#define VX_RESOURCESTRING(name, ident, german) \
    constexpr ::vx::ResString name { ident, german }
