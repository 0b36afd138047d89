/*
 * One catalogue behind a reader-writer lock: str() looks its identifier up under a shared lock and
 * otherwise returns the default, while set_translations replaces the whole map under an exclusive
 * lock.
 */
#include "platform/resstring.h"

#include <mutex>
#include <shared_mutex>

namespace vx {

namespace {
std::shared_mutex g_lock;
std::map<std::string, std::string> g_catalogue;
}  // namespace

std::string ResString::str() const
{
    std::shared_lock lk(g_lock);
    if (!g_catalogue.empty()) {
        auto it = g_catalogue.find(id);
        if (it != g_catalogue.end()) return it->second;
    }
    return text;
}

void set_translations(std::map<std::string, std::string> catalogue)
{
    std::unique_lock lk(g_lock);
    g_catalogue = std::move(catalogue);
}

}  // namespace vx
