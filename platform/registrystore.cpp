/*
 * Keeps named string values under keys in an XML file. Every call reloads the whole file into a
 * Store through GLib's markup parser, and each change rewrites the file atomically, so no state
 * besides the file name lives between calls. Key names are compared case-insensitively (ASCII)
 * after leading and trailing backslashes are stripped, while value names are compared exactly. A
 * missing file reads as empty; an unreadable or malformed file throws RegistryError.
 */
#include "platform/registrystore.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <glib.h>
#include <sys/stat.h>

#include "platform/atomicwrite.h"

namespace vx {

namespace {

struct Value {
    std::string name, type, data;
};
struct Key {
    std::string name;
    std::vector<Value> values;
};
using Store = std::vector<Key>;

// Only outer backslashes are removed. For example, "\\Software\\App\\" becomes "Software\\App".
std::string key_name(std::string_view k)
{
    while (!k.empty() && k.front() == '\\') k.remove_prefix(1);
    while (!k.empty() && k.back() == '\\') k.remove_suffix(1);
    return std::string(k);
}

bool same_key(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// ---- reading ------------------------------------------------------------------------------

struct ParseState {
    Store *store;
    // Text is collected only between a value's start and end tags, so indentation inside key and
    // registry elements is ignored.
    bool in_value = false;
};

const char *attr(const char **names, const char **values, const char *want)
{
    for (int i = 0; names[i]; ++i)
        if (std::strcmp(names[i], want) == 0) return values[i];
    return nullptr;
}

void on_start(GMarkupParseContext *, const char *element, const char **names, const char **values,
              gpointer user, GError **error)
{
    auto *st = static_cast<ParseState *>(user);
    if (std::strcmp(element, "key") == 0) {
        const char *n = attr(names, values, "name");
        if (!n) {
            g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_MISSING_ATTRIBUTE,
                        "key without name");
            return;
        }
        // Each key element is appended even when its name repeats. find searches all of them, and
        // WriteString adds new values to the last one.
        st->store->push_back(Key{key_name(n), {}});
    } else if (std::strcmp(element, "value") == 0) {
        const char *n = attr(names, values, "name");
        const char *t = attr(names, values, "type");
        if (!n || st->store->empty()) {
            g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "stray value");
            return;
        }
        // A value without a type attribute is read as "string".
        st->store->back().values.push_back(Value{n, t ? t : "string", {}});
        st->in_value = true;
    }
}

void on_end(GMarkupParseContext *, const char *element, gpointer user, GError **)
{
    if (std::strcmp(element, "value") == 0) static_cast<ParseState *>(user)->in_value = false;
}

void on_text(GMarkupParseContext *, const char *text, gsize len, gpointer user, GError **)
{
    auto *st = static_cast<ParseState *>(user);
    // GMarkup may deliver the text in several pieces with entities already decoded, so the pieces
    // are appended.
    if (st->in_value) st->store->back().values.back().data.append(text, len);
}

// Reads the store; a missing file gives an empty store.
Store load(const std::string &file)
{
    Store store;
    gchar *contents = nullptr;
    gsize len = 0;
    GError *err = nullptr;
    if (!g_file_get_contents(file.c_str(), &contents, &len, &err)) {
        bool missing = g_error_matches(err, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        std::string msg = err->message;
        g_error_free(err);
        if (missing) return store;
        throw RegistryError("registry store " + file + ": " + msg);
    }
    GMarkupParser parser{on_start, on_end, on_text, nullptr, nullptr};
    ParseState st{&store};
    GMarkupParseContext *ctx = g_markup_parse_context_new(&parser, G_MARKUP_PREFIX_ERROR_POSITION,
                                                          &st, nullptr);
    bool ok = g_markup_parse_context_parse(ctx, contents, static_cast<gssize>(len), &err) &&
              g_markup_parse_context_end_parse(ctx, &err);
    g_markup_parse_context_free(ctx);
    g_free(contents);
    if (!ok) {
        std::string msg = err ? err->message : "parse error";
        if (err) g_error_free(err);
        throw RegistryError("registry store " + file + ": " + msg);
    }
    return store;
}

// ---- writing ------------------------------------------------------------------------------

void check_text(std::string_view s, const char *what)
{
    // XML 1.0 cannot hold most control characters, so those are refused. Tab, LF and CR are
    // allowed because escape writes them as character references, which keeps the parser from
    // normalizing them.
    if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr))
        throw RegistryError(std::string("registry store: ") + what + " is not UTF-8");
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 && c != '\t' && c != '\n' && c != '\r')
            throw RegistryError(std::string("registry store: control character in ") + what);
    }
}

std::string escape(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
    return out;
}

void save(const std::string &file, const Store &store)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<registry>\n";
    for (const Key &k : store) {
        xml += "  <key name=\"" + escape(k.name) + "\">\n";
        for (const Value &v : k.values)
            xml += "    <value name=\"" + escape(v.name) + "\" type=\"" + escape(v.type) + "\">" +
                   escape(v.data) + "</value>\n";
        xml += "  </key>\n";
    }
    xml += "</registry>\n";

    const size_t slash = file.rfind('/');
    // A path whose only slash is the first character has no folder to create.
    if (slash != std::string::npos && slash > 0) {
        std::string dir = file.substr(0, slash);
        // The folder is created with mode 0700 and the file with mode 0600, so only the owner can
        // read them.
        if (g_mkdir_with_parents(dir.c_str(), 0700) != 0)
            throw RegistryError("registry store: cannot create " + dir + ": " +
                                std::strerror(errno));
    }
    std::string err;
    if (!write_file_atomic(file, xml, &err, 0600)) throw RegistryError("registry store: " + err);
}

Value *find(Store &store, std::string_view key, std::string_view name)
{
    std::string k = key_name(key);
    for (Key &kk : store) {
        if (!same_key(kk.name, k)) continue;
        for (Value &v : kk.values)
            if (v.name == name) return &v;
    }
    return nullptr;
}

}  // namespace

std::string RegistryStore::DefaultFileName(std::string_view appname)
{
    return std::string(g_get_user_config_dir()) + "/" + std::string(appname) + "/reg.xml";
}

std::string RegistryStore::ReadString(std::string_view key, std::string_view name) const
{
    // Reloading on every read picks up changes other processes have saved.
    Store s = load(filename_);
    const Value *v = find(s, key, name);
    return v ? v->data : std::string();
}

bool RegistryStore::ValueExists(std::string_view key, std::string_view name) const
{
    Store s = load(filename_);
    return find(s, key, name) != nullptr;
}

void RegistryStore::WriteString(std::string_view key, std::string_view name, std::string_view value)
{
    // Bad input throws before the file is loaded or touched.
    check_text(key, "key name");
    check_text(name, "value name");
    check_text(value, "value");
    Store s = load(filename_);
    if (Value *v = find(s, key, name)) {
        if (v->data == value && v->type == "string") return;
        v->data = value;
        // The type is forced to "string", replacing whatever type the value had.
        v->type = "string";
    } else {
        std::string k = key_name(key);
        Key *target = nullptr;
        for (Key &kk : s)
            if (same_key(kk.name, k)) target = &kk;
        if (!target) {
            s.push_back(Key{k, {}});
            target = &s.back();
        }
        target->values.push_back(Value{std::string(name), "string", std::string(value)});
    }
    save(filename_, s);
}

void RegistryStore::DeleteValue(std::string_view key, std::string_view name)
{
    Store s = load(filename_);
    std::string k = key_name(key);
    bool changed = false;
    for (Key &kk : s) {
        if (!same_key(kk.name, k)) continue;
        for (auto it = kk.values.begin(); it != kk.values.end();) {
            if (it->name == name) {
                // Every value with this name is removed from every matching key; keys left empty
                // stay in the file.
                it = kk.values.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
    }
    // Nothing is saved when nothing was removed, so a missing file is not created.
    if (changed) save(filename_, s);
}

}  // namespace vx
