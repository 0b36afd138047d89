#include "table/ar_doppelt_unit.h"

#include "core/stringutil_unit.h"
#include "table/tablecommon.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace {

std::unique_ptr<TdynGrid> g_owner;

// What the scan over the table would find, kept between calls: the group of the first grouped
// row of each path and the largest group. Valid while the table's change stamp is the one
// recorded; any change made elsewhere makes the next call rebuild it from the table.
struct GroupIndex {
    uint64_t stamp = UINT64_MAX;
    std::unordered_map<std::string, int64_t> group;
    int64_t maxgroup = 0;

    void note(const std::string &path, const std::string &col3)
    {
        int64_t g;
        if (vx::parse_int64(col3, g) && g != 0) group.emplace(path, g);
        const std::string t = trimctl(col3);
        if (!t.empty() && vx::parse_int64(t, g) && g > maxgroup) maxgroup = g;
    }
    void rebuild(const TdynGrid &t)
    {
        group.clear();
        maxgroup = 0;
        stamp = t.changestamp();
        const int rows = t.getrowcount();
        for (int r = 0; r < rows; ++r) note(t.getcell(0, r), t.getcell(3, r));
    }
    int64_t find(const std::string &path) const
    {
        if (path.empty()) return 0;
        auto it = group.find(path);
        return it == group.end() ? 0 : it->second;
    }
};
GroupIndex g_index;

// Writes the six cells into the last row, then adds the next empty row.
int append(const std::string &path, const std::string &va, const std::string &vb, int64_t group,
           const std::string &info)
{
    if (trimctl(path).empty()) return 0;
    const int last = ar_doppelt->getrowcount() - 1;
    const std::string gs = std::to_string(group);
    const std::string cells[6] = {path, va, vb, gs, "9999", info};
    for (int c = 0; c < 6; ++c) ar_doppelt->setcell(c, last, cells[c]);
    ar_doppelt->setrowcount(last + 2);
    if (last < 0) {
        g_index.stamp = UINT64_MAX;
        return 0;
    }
    g_index.note(path, gs);
    return 7;  // six cells and the row count
}

}  // namespace

TdynGrid *ar_doppelt = nullptr;
std::recursive_mutex cs_doppelt;

void ardoppeltinit()
{
    std::lock_guard lk(cs_doppelt);
    if (!g_owner) {
        g_owner = std::make_unique<TdynGrid>("ar_doppelt");
        ar_doppelt = g_owner.get();
    }
    ar_doppelt->setcolcount(6);
    ar_doppelt->clearrows();
}

void ardoppeltclear()
{
    std::lock_guard lk(cs_doppelt);
    if (ar_doppelt) ar_doppelt->clearrows();
}

void ardoppeltaddpair(const std::string &path1, const std::string &value1a,
                      const std::string &value1b, const std::string &path2,
                      const std::string &value2a, const std::string &value2b,
                      const std::string &info1, const std::string &info2)
{
    std::lock_guard lk(cs_doppelt);
    if (!ar_doppelt) return;
    if (g_index.stamp != ar_doppelt->changestamp()) g_index.rebuild(*ar_doppelt);
    const uint64_t before = ar_doppelt->changestamp();
    const int64_t g1 = g_index.find(path1);
    const int64_t g2 = g_index.find(path2);
    uint64_t changes = 0;
    if (g1 == 0 && g2 == 0) {
        const int64_t g = g_index.maxgroup + 1;
        changes += append(path1, value1a, value1b, g, info1);
        changes += append(path2, value2a, value2b, g, info2);
    } else if (g1 != 0 && g2 == 0) {
        changes += append(path2, value2a, value2b, g1, info2);
    } else if (g1 == 0) {
        changes += append(path1, value1a, value1b, g2, info1);
    }
    if (g_index.stamp != UINT64_MAX)
        g_index.stamp = ar_doppelt->changestamp() == before + changes ? before + changes
                                                                      : UINT64_MAX;
}
