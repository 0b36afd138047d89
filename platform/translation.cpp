/*
 * Reads a gettext .po catalogue into a Catalogue that maps original texts to translations, then
 * installs it. apply_translation finds a file with find_po_file, reads it with load_po_file (which
 * drops a byte-order mark), and parses it with parse_po. parse_po gathers entries line by line,
 * unescaping each quoted piece with quoted. It then takes the charset from the header entry (the
 * one with an empty msgid) and converts every kept id and string to UTF-8. Any syntax error leaves
 * the map empty and reports the line.
 */
#include "platform/translation.h"

#include <glib.h>

#include <optional>
#include <vector>

#include "platform/resstring.h"

namespace vx {

namespace {

// has_id and has_str record that the keyword was seen, apart from the text, because an empty msgid
// is the header and still counts as an entry.
struct Entry {
    std::string id;
    std::string str;  // msgstr, or msgstr[0] of a plural entry
    bool has_id = false;
    bool has_str = false;
    bool fuzzy = false;
};

bool starts_with_word(std::string_view line, std::string_view word)
{
    // The keyword must be followed by the end, a blank or a quote, so "msgid" does not match a
    // "msgid_plural" line, whose next character is '_'.
    return line.substr(0, word.size()) == word &&
           (line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t' ||
            line[word.size()] == '"');
}

// Parses one C-style quoted string at the start of s (after blanks); nothing may follow it.
std::optional<std::string> quoted(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size() || s[i] != '"') return std::nullopt;
    ++i;
    std::string out;
    for (;;) {
        if (i >= s.size()) return std::nullopt;
        char c = s[i++];
        if (c == '"') break;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i >= s.size()) return std::nullopt;
        char e = s[i++];
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\\':
        case '"':
        case '\'':
        case '?': out += e; break;
        case 'x': {
            int v = 0, n = 0;
            // At most two hex digits are taken: "\x414" gives 'A' followed by '4'.
            while (i < s.size() && n < 2 && g_ascii_isxdigit(s[i]))
                v = v * 16 + g_ascii_xdigit_value(s[i++]), ++n;
            if (n == 0) return std::nullopt;
            out += static_cast<char>(v);
            break;
        }
        default:
            // Up to three octal digits: "\101" is 65 ('A'), while "\777" is 511 and is rejected.
            if (e >= '0' && e <= '7') {
                int v = e - '0', n = 1;
                while (i < s.size() && n < 3 && s[i] >= '0' && s[i] <= '7')
                    v = v * 8 + (s[i++] - '0'), ++n;
                if (v > 255) return std::nullopt;
                out += static_cast<char>(v);
                break;
            }
            return std::nullopt;
        }
    }
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // Only blanks may follow the closing quote, so two strings on one line, as in "a" "b", fail.
    if (i != s.size()) return std::nullopt;
    return out;
}

// The charset named in a .po header ("Content-Type: text/plain; charset=ISO-8859-1").
std::string header_charset(const std::string &header)
{
    // The first "charset=" wins, and its value ends at a blank or ';'.
    size_t p = header.find("charset=");
    if (p == std::string::npos) return {};
    p += 8;
    size_t e = p;
    while (e < header.size() && !g_ascii_isspace(header[e]) && header[e] != ';') ++e;
    return header.substr(p, e - p);
}

std::string to_utf8(const std::string &s, const std::string &charset)
{
    std::string in = s;
    // An empty charset, or a failed conversion, keeps the original bytes, which must then pass the
    // UTF-8 check below.
    if (!charset.empty()) {
        gsize written = 0;
        gchar *conv = g_convert(s.data(), static_cast<gssize>(s.size()), "UTF-8", charset.c_str(),
                                nullptr, &written, nullptr);
        if (conv) {
            in.assign(conv, written);
            g_free(conv);
        }
    }
    if (g_utf8_validate(in.data(), static_cast<gssize>(in.size()), nullptr)) return in;
    // Bytes that are not valid UTF-8 are replaced rather than rejected, so a wrongly declared
    // charset still yields usable text.
    gchar *valid = g_utf8_make_valid(in.data(), static_cast<gssize>(in.size()));
    std::string out = valid;
    g_free(valid);
    return out;
}

}  // namespace

bool parse_po(std::string_view text, Catalogue &out, std::string *error)
{
    out.clear();
    std::vector<Entry> entries;
    Entry cur;
    // A "#, fuzzy" flag belongs to the next msgid, not to the entry before it.
    bool pending_fuzzy = false;
    std::string *field = nullptr;  // the string that continuation lines extend
    std::string ignored;           // msgctxt, msgid_plural, msgstr[n>0]
    int lineno = 0;

    // The map is cleared on error, so a caller never sees a partial catalogue.
    auto fail = [&](const std::string &why) {
        if (error) *error = "line " + std::to_string(lineno) + ": " + why;
        out.clear();
        return false;
    };
    auto finish = [&]() {
        // Only an entry that has both a msgid and a msgstr is kept.
        if (cur.has_id && cur.has_str) entries.push_back(cur);
        cur = Entry{};
        field = nullptr;
    };

    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        std::string_view line = text.substr(at, nl == std::string_view::npos ? nl : nl - at);
        at = nl == std::string_view::npos ? text.size() : nl + 1;
        ++lineno;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);

        // A blank line ends continuation but not the entry, so a quoted line right after it fails
        // as text outside an entry.
        if (line.empty()) {
            field = nullptr;
            continue;
        }
        if (line[0] == '#') {
            // A comment after msgstr closes the entry; one between msgid and msgstr leaves it
            // open.
            if (cur.has_str) finish();
            field = nullptr;
            if (line.substr(0, 2) == "#," && line.find("fuzzy") != std::string_view::npos)
                pending_fuzzy = true;
            continue;
        }
        // A continuation line is appended to the field the last keyword opened.
        if (line[0] == '"') {
            if (!field) return fail("text outside an entry");
            auto s = quoted(line);
            if (!s) return fail("bad quoted text");
            *field += *s;
            continue;
        }
        std::string_view rest;
        // The context is read into ignored and dropped, so equal msgids from different contexts
        // share one key, and the later one wins.
        if (starts_with_word(line, "msgctxt")) {
            if (cur.has_str) finish();
            if (cur.has_id) return fail("msgctxt after msgid");
            ignored.clear();
            field = &ignored;
            rest = line.substr(7);
        } else if (starts_with_word(line, "msgid")) {
            if (cur.has_str) finish();
            if (cur.has_id) return fail("msgid without msgstr");
            cur.has_id = true;
            cur.fuzzy = pending_fuzzy;
            pending_fuzzy = false;
            field = &cur.id;
            rest = line.substr(5);
        } else if (starts_with_word(line, "msgid_plural")) {
            if (!cur.has_id || cur.has_str) return fail("msgid_plural out of place");
            ignored.clear();
            field = &ignored;
            rest = line.substr(12);
        } else if (starts_with_word(line, "msgstr") || line.substr(0, 7) == "msgstr[") {
            if (!cur.has_id) return fail("msgstr without msgid");
            if (line.size() > 6 && line[6] == '[') {
                size_t close = line.find(']');
                if (close == std::string_view::npos) return fail("bad msgstr index");
                std::string_view idx = line.substr(7, close - 7);
                rest = line.substr(close + 1);
                // Only msgstr[0] is kept; other indexes must be all digits and their text is
                // dropped. A plural entry without [0] keeps an empty str and is skipped later.
                if (idx == "0") {
                    if (cur.has_str) return fail("second msgstr[0]");
                    field = &cur.str;
                } else {
                    if (idx.empty() ||
                        idx.find_first_not_of("0123456789") != std::string_view::npos)
                        return fail("bad msgstr index");
                    ignored.clear();
                    field = &ignored;
                }
            } else {
                if (cur.has_str) return fail("second msgstr");
                field = &cur.str;
                rest = line.substr(6);
            }
            // Set for every index, so a later plain msgstr in the same entry fails as a second
            // msgstr.
            cur.has_str = true;
        } else {
            return fail("unknown keyword");
        }
        auto s = quoted(rest);
        if (!s) return fail("bad quoted text");
        *field += *s;
    }
    // A msgid at the end of the text with no msgstr is an error, not a silently dropped entry.
    if (cur.has_id && !cur.has_str) return fail("msgid without msgstr at the end");
    finish();

    std::string charset;
    // If there are several header entries, the last one decides the charset.
    for (const Entry &e : entries)
        if (e.id.empty()) charset = header_charset(e.str);
    // The UTF-8 names and the template placeholder "CHARSET" mean that no conversion is done.
    if (g_ascii_strcasecmp(charset.c_str(), "UTF-8") == 0 ||
        g_ascii_strcasecmp(charset.c_str(), "UTF8") == 0 || charset == "CHARSET")
        charset.clear();
    for (const Entry &e : entries) {
        // The header, untranslated and fuzzy entries never reach the map; ids are converted too,
        // so that keys compare in UTF-8.
        if (e.id.empty() || e.str.empty() || e.fuzzy) continue;
        out[to_utf8(e.id, charset)] = to_utf8(e.str, charset);
    }
    return true;
}

bool load_po_file(const std::string &path, Catalogue &out, std::string *error)
{
    out.clear();
    gchar *contents = nullptr;
    gsize len = 0;
    GError *err = nullptr;
    if (!g_file_get_contents(path.c_str(), &contents, &len, &err)) {
        // On failure the GError's message becomes the error, without the path.
        if (error) *error = err->message;
        g_error_free(err);
        return false;
    }
    std::string_view text(contents, len);
    // A byte-order mark is not part of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string why;
    bool ok = parse_po(text, out, &why);
    g_free(contents);
    // The path is prefixed to parse_po's "line N: ..." message.
    if (!ok && error) *error = path + ": " + why;
    return ok;
}

std::string find_po_file(const std::string &dir, const std::string &appname,
                         const std::string &lang)
{
    // The code goes into a file name: letters, digits, "_", "-" and "@" only.
    if (lang.empty() || lang.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU"
                                               "VWXYZ0123456789_-@") != std::string::npos)
        return {};
    // The full code is tried first, then the part before the first "_", "-" or "@": "pt_BR" also
    // tries "pt". A code that starts with one of those characters gets no shortened form.
    std::vector<std::string> codes{lang};
    size_t cut = lang.find_first_of("_-@");
    if (cut != std::string::npos && cut > 0) codes.push_back(lang.substr(0, cut));
    // All three folders are searched for the full code before any of them is searched for the
    // shortened code.
    const std::string folders[] = {dir + "/languages/", dir + "/locale/",
                                   dir + "/../share/" + appname + "/languages/"};
    for (const auto &code : codes) {
        for (const auto &folder : folders) {
            std::string p = folder + appname + "." + code + ".po";
            // Only a regular file is accepted, so a folder with that name is passed over.
            if (g_file_test(p.c_str(), G_FILE_TEST_IS_REGULAR)) return p;
        }
    }
    return {};
}

bool apply_translation(const std::string &dir, const std::string &appname, const std::string &lang)
{
    std::string file = find_po_file(dir, appname, lang);
    // On false, set_translations is not called, so the translations in effect stay as they were.
    if (file.empty()) return false;
    Catalogue cat;
    if (!load_po_file(file, cat, nullptr)) return false;
    set_translations(std::move(cat));
    return true;
}

}  // namespace vx
