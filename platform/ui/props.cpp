/*
 * Turns JSON layout values into typed values and throws LayoutError naming the key and the
 * offending value on any mismatch. to_enum maps a string to its index in a fixed list. to_align,
 * to_anchors and to_cursor build on to_enum. to_color accepts a named colour or "#RRGGBB".
 */
#include "platform/ui/props.h"

#include <gdk/gdk.h>

namespace ui::props {

int to_int(const std::string &key, const nlohmann::json &v)
{
    if (!v.is_number_integer()) throw LayoutError(key + ": integer expected, got " + v.dump());
    return v.get<int>();
}

bool to_bool(const std::string &key, const nlohmann::json &v)
{
    if (!v.is_boolean()) throw LayoutError(key + ": true or false expected, got " + v.dump());
    return v.get<bool>();
}

std::string to_string(const std::string &key, const nlohmann::json &v)
{
    if (!v.is_string()) throw LayoutError(key + ": text expected, got " + v.dump());
    return v.get<std::string>();
}

int to_enum(const std::string &key, const nlohmann::json &v,
            std::initializer_list<const char *> names)
{
    // Example: names {"alNone", "alTop"} with "alTop" returns 1, while "alLeft" throws with the
    // list "alNone, alTop". A value that is not a string already fails in to_string.
    std::string s = to_string(key, v);
    int i = 0;
    std::string all;
    for (const char *n : names) {
        if (s == n) return i;
        all += std::string(i ? ", " : "") + n;
        ++i;
    }
    throw LayoutError(key + ": \"" + s + "\" is not one of " + all);
}

Align to_align(const nlohmann::json &v)
{
    // The index is cast straight to Align, so this list must keep Align's order.
    return static_cast<Align>(
        to_enum("Align", v, {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"}));
}

unsigned to_anchors(const nlohmann::json &v)
{
    if (!v.is_array()) throw LayoutError("Anchors: list expected");
    unsigned a = 0;
    // Each name sets the bit at its index: ["akLeft", "akTop"] gives 1 | 2 = 3. An empty list
    // gives 0, and a repeated name changes nothing.
    for (auto &e : v) a |= 1u << to_enum("Anchors", e, {"akLeft", "akTop", "akRight", "akBottom"});
    return a;
}

Color to_color(const nlohmann::json &v)
{
    std::string s = to_string("Color", v);
    static const std::pair<const char *, Color> named[] = {
        {"clDefault", clDefault},  {"clBtnFace", clBtnFace}, {"clWindow", clWindow},
        {"clBlack", clBlack},      {"clWhite", clWhite},     {"clRed", clRed},
        {"clGreen", clGreen},      {"clBlue", clBlue},       {"clYellow", clYellow},
        {"clSilver", clSilver},    {"clGray", clGray},       {"clNavy", clNavy},
        {"clMaroon", clMaroon},    {"clLime", clLime},       {"clAqua", clAqua},
        {"clHotLight", clHotLight}};
    for (auto &[n, c] : named)
        if (s == n) return c;
    // Names are tried first. Then "#RRGGBB" is read digit by digit, most significant first, so
    // "#FF0000" gives 0xFF0000. A wrong length or a non-hex digit throws.
    if (s.size() == 7 && s[0] == '#') {
        Color c = 0;
        for (size_t i = 1; i < 7; ++i) {
            char ch = s[i];
            int d = ch >= '0' && ch <= '9'   ? ch - '0'
                    : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                    : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                             : -1;
            if (d < 0) throw LayoutError("Color: bad colour " + s);
            c = c * 16 + static_cast<Color>(d);
        }
        return c;
    }
    throw LayoutError("Color: unknown colour " + s);
}

int to_cursor(const nlohmann::json &v)
{
    switch (to_enum("Cursor", v, {"crDefault", "crHandPoint", "crHourGlass", "crIBeam"})) {
    case 1: return GDK_HAND2;
    case 2: return GDK_WATCH;
    case 3: return GDK_XTERM;
    // crDefault maps to -1.
    default: return -1;
    }
}

}  // namespace ui::props
