// The automatic choice: rows bucketed by group once against the plain loop that scans every row
// for every group, on real files. Both must write identical lists first; then alternating
// rounds give the medians. The plain loop grows with rows x groups, so it runs at 10,000 rows;
// the bucketed choice also runs at 100,000 rows in 30,000 groups.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/autoselect_memoryhost.h"
#include "bench/benchutil.h"
#include "duplicates/engine/auswerten_auto_unit.h"
#include "duplicates/engine/dpgroups_unit.h"
#include "platform/strutil.h"
#include "table/dyngrid_unit.h"

namespace {

using namespace autoselect;

using MemoryHost = vxbench::AutoSelectMemoryHost;

// The plain form: for every group number, one pass over all rows to find its rows.
RAutoSelectResult plainloop(TdynGrid &t, int32_t maxgroup, const RAutoSelectDirs &dirs,
                            IAutoSelectHost &host)
{
    RAutoSelectResult result;
    writehead(host);
    if (!setpriorities(t, dirs, host, result.stoppedstage)) return result;
    std::vector<int> rows;
    for (int32_t g = 1; g <= maxgroup; ++g) {
        host.step(4, g, maxgroup, "");
        rows.clear();
        for (int r = 0; r < t.getrowcount(); ++r) {
            int32_t cg = 0;
            if (vx::parse_int32(t.getcell(3, r), cg) && cg == g) rows.push_back(r);
        }
        selectgroup(t, rows, host, result);
    }
    writesummary(host, result);
    return result;
}

struct Data {
    TdynGrid table{"ar_doppelt"};
    RAutoSelectDirs dirs;
    int32_t groups = 0;
};

// rows files in folders a/ to e/, spread over the groups so that a group's rows lie apart.
void makedata(Data &d, const std::string &root, int rows, int32_t groups)
{
    std::mt19937 rng(5);
    const char *folders[] = {"a", "b", "c", "d", "e"};
    for (auto f : folders) ::mkdir((root + "/" + f).c_str(), 0755);
    d.groups = groups;
    d.table.setcolcount(6);
    d.table.clearrows();
    d.table.setrowcount(rows);
    for (int r = 0; r < rows; ++r) {
        std::string p = root + "/" + folders[rng() % 5] + "/file" + std::to_string(r) + ".mp3";
        int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd >= 0) ::close(fd);
        d.table.setcell(0, r, p);
        d.table.setcell(2, r, std::to_string(1 + rng() % 8 * 1048576));
        d.table.setcell(3, r, std::to_string(r % groups + 1));
        d.table.setcell(4, r, "9999");
    }
    d.dirs.bevorzugt = {root + "/a/", root + "/b/"};
    d.dirs.nicht = {root + "/e/"};
}

}  // namespace

int main()
{
    vxbench::TempDir small("autowahl"), big("autowahl100k");
    Data s, b;
    makedata(s, small.path(), 10000, 3000);
    makedata(b, big.path(), 100000, 30000);

    MemoryHost fast, plain;
    autoselectgroups(s.table, s.groups, s.dirs, fast);
    plainloop(s.table, s.groups, s.dirs, plain);
    if (fast.lines != plain.lines || fast.lines.size() < 1000) {
        std::fprintf(stderr, "the bucketed choice differs from the plain loop\n");
        return 1;
    }
    std::printf("identical lists: %zu lines at 10,000 rows in 3,000 groups\n", fast.lines.size());

    std::string load = vxbench::quietmoment();
    std::vector<double> tfast, tplain, tbig;
    for (int round = 0; round < 5; ++round) {
        tfast.push_back(vxbench::timed([&] {
            MemoryHost h;
            autoselectgroups(s.table, s.groups, s.dirs, h);
        }));
        tplain.push_back(vxbench::timed([&] {
            MemoryHost h;
            plainloop(s.table, s.groups, s.dirs, h);
        }));
        tbig.push_back(vxbench::timed([&] {
            MemoryHost h;
            autoselectgroups(b.table, b.groups, b.dirs, h);
        }));
    }
    std::printf(
        "automatic choice, 10,000 rows / 3,000 groups: bucketed %.3f s, plain loop %.3f s "
        "(median of 5 alternating rounds)\n",
        vxbench::median(tfast), vxbench::median(tplain));
    std::printf("automatic choice, 100,000 rows / 30,000 groups: bucketed %.3f s (median of 5)\n",
                vxbench::median(tbig));
    std::printf("%s at the start, %s at the end\n", load.c_str(), vxbench::loadtext().c_str());
    return 0;
}
