/*
 * Keeps the wizard state from the header in file-local globals: a name-to-class registry, the
 * chosen function class, a running mark and a single flat parameter list. Every class shares that
 * one list, because each entry's name combines the class name, an underscore and the key.
 */
#include "app/cw_unit.h"

#include <glib.h>

#include <chrono>
#include <map>
#include <thread>
#include <utility>

namespace {

// Main thread only.
bool g_running = false;
TCWClass g_function = nullptr;
std::vector<std::pair<std::string, std::string>> g_params;

// The function-local static means the map exists before the first registration, whatever order
// static initialisation runs in.
std::map<std::string, TCWClass> &registry()
{
    static std::map<std::string, TCWClass> r;
    return r;
}

// The sizes are compared first, so the bounded case-insensitive compare covers both strings whole.
// "Cls_Key" matches "cls_key", but "cls_key" does not match "cls_keys".
bool sameinsensitive(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && g_ascii_strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// A null class gives an empty class name, so its keys are stored as "_key".
std::string paramname(TCWClass cls, const std::string &key)
{
    return (cls ? cls->name : std::string()) + "_" + key;
}

}  // namespace

void RegisterCWClass(TCWClass cls)
{
    if (cls) registry()[cls->name] = cls;
}

TCWClass FindCWClass(const std::string &name)
{
    auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second;
}

void SetFunctionCW(TCWClass cls) { g_function = cls; }
TCWClass GetFunctionCW() { return g_function; }

void SetCWParam(TCWClass cls, const std::string &key, const std::string &value)
{
    const std::string name = paramname(cls, key);
    // On a match the entry keeps the spelling it was first written with and only takes the new
    // value.
    for (auto &p : g_params)
        if (sameinsensitive(p.first, name)) {
            p.second = value;
            return;
        }
    g_params.emplace_back(name, value);
}

std::string GetCWParam(TCWClass cls, const std::string &key)
{
    const std::string name = paramname(cls, key);
    for (const auto &p : g_params)
        if (sameinsensitive(p.first, name)) return p.second;
    return {};
}

void ClearCWParams() { g_params.clear(); }

bool IsFunctionRunning() { return g_running; }

void waitprocessmessages(int ms, bool process)
{
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (process)
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}
