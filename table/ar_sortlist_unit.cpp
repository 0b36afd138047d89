#include "table/ar_sortlist_unit.h"

#include "core/movereport.h"
#include "core/syspfadutil_unit.h"
#include "table/tablecommon.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

using namespace ar_sortlist_unit;

namespace {

std::unique_ptr<TdynGrid> g_owner;

// Rows by key. Keys are target folders and compare exactly, as the disk tells folders apart:
// "Alb/" and "alb/", or "Band" and "Band ", are different folders and so different queues.
// Valid while the table's change stamp is the one recorded.
struct KeyIndex {
    uint64_t stamp = UINT64_MAX;
    std::unordered_map<std::string, std::vector<int>> rows;

    void ensure()
    {
        if (stamp == ar_sortlist->changestamp()) return;
        rows.clear();
        const int n = ar_sortlist->getrowcount();
        for (int r = 0; r < n; ++r) rows[ar_sortlist->getcell(0, r)].push_back(r);
        stamp = ar_sortlist->changestamp();
    }
    // After changes of our own: still valid when nobody else changed the table meanwhile.
    void settle(uint64_t before, uint64_t changes)
    {
        stamp = ar_sortlist->changestamp() == before + changes ? before + changes : UINT64_MAX;
    }
};
KeyIndex g_index;

}  // namespace

TdynGrid *ar_sortlist = nullptr;
std::recursive_mutex cs_sortlist;

void arsortlistinit()
{
    std::lock_guard lk(cs_sortlist);
    if (!g_owner) {
        g_owner = std::make_unique<TdynGrid>("ar_sortlist");
        ar_sortlist = g_owner.get();
    }
    ar_sortlist->setcolcount(3);
    ar_sortlist->clearrows();
}

void arsortlistclear()
{
    std::lock_guard lk(cs_sortlist);
    if (ar_sortlist) ar_sortlist->clearrows();
}

void arsortlistreset() { arsortlistclear(); }

void arsortlistadd(const std::string &key, const std::string &source, const std::string &target)
{
    std::lock_guard lk(cs_sortlist);
    if (!ar_sortlist) return;
    g_index.ensure();
    const uint64_t before = ar_sortlist->changestamp();
    uint64_t changes = 3;
    int row;
    if (ar_sortlist->getrowcount() == 1 && ar_sortlist->getcell(0, 0).empty()) {
        // The single empty row of a cleared table takes the first entry.
        row = 0;
        g_index.rows.erase("");
    } else {
        row = ar_sortlist->getrowcount();
        ar_sortlist->setrowcount(row + 1);
        ++changes;
    }
    ar_sortlist->setcell(0, row, key);
    ar_sortlist->setcell(1, row, source);
    ar_sortlist->setcell(2, row, target);
    auto &v = g_index.rows[key];
    v.insert(std::lower_bound(v.begin(), v.end(), row), row);
    g_index.settle(before, changes);
}

bool arsortlistcontains(const std::string &key)
{
    std::lock_guard lk(cs_sortlist);
    if (!ar_sortlist) return false;
    g_index.ensure();
    auto it = g_index.rows.find(key);
    return it != g_index.rows.end() && !it->second.empty();
}

bool arsortlistexecute(const std::string &key, std::string &message,
                       std::vector<std::pair<std::string, std::string>> *moved)
{
    std::lock_guard lk(cs_sortlist);
    message.clear();
    if (!ar_sortlist) return true;
    g_index.ensure();
    auto it = g_index.rows.find(key);
    if (it == g_index.rows.end()) return true;
    const std::vector<int> rows = it->second;
    const uint64_t before = ar_sortlist->changestamp();
    uint64_t changes = 0;
    bool ok = true;
    for (int r : rows) {
        const std::string source = ar_sortlist->getcell(1, r);
        const std::string target = ar_sortlist->getcell(2, r);
        if (source.empty() || target.empty()) continue;
        const size_t ts = target.rfind('/');
        const std::string folder = ts == std::string::npos ? std::string()
                                                           : target.substr(0, ts + 1);
        if (!tbl::direxists(folder) && !forcedir(folder)) {
            message += rscreatepath.str() + folder + "; ";
            ok = false;
            continue;
        }
        std::string note, keptat;
        if (!vx::move_reported(source, target, true, note, &keptat)) {
            const size_t ss = source.rfind('/');
            message += rsmovefile.str() +
                       (ss == std::string::npos ? std::string() : source.substr(0, ss + 1)) + "; ";
            if (!note.empty()) message += note + "; ";
            ok = false;
            // A file that keeps a private name (the note gives it) has left the source name,
            // which may hold another program's file now: the row is done with.
            if (keptat.empty()) continue;
        } else if (!note.empty() && moved) {
            moved->emplace_back(source, note);
        }
        // A moved row is never moved twice; its key stays.
        ar_sortlist->setcell(1, r, "");
        ar_sortlist->setcell(2, r, "");
        changes += 2;
    }
    g_index.settle(before, changes);
    return ok;
}
