// The missing list of one inventory against another, 20,000 rows each (generated keys: about
// half of the songs in both collections, some under a changed key, some as another part of
// the same title). Checked first on a sample of rows (every 20th): the fast comparison gives
// the same answers as the literal loop over every row of the other inventory. Timed in
// alternating rounds on one thread (medians): the literal loop and the fast comparison on the
// sample, for the simple comparison (equal keys, hash set) and the complex one (similar keys).
// Goal: the fast complex comparison at least 10x the literal loop.
//
// Usage: autosyn_fehlbestand_bench [rounds] [rows] (defaults 3 and 20000; options beginning
// with "-" are ignored).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "filefunctions/engine/autosyn_bestand_unit.h"

using namespace vxbench;

namespace {

struct Inventories {
    std::vector<RBestandRow> one, two;
};

Inventories makeinventories(int n)
{
    std::mt19937 rng(20261215);
    SongKeys keys(rng);
    Inventories inv;
    int id = 0;
    auto row = [&](const char *dir, const std::string &key) {
        return RBestandRow{std::string(dir) + std::to_string(id++) + ".mp3", key,
                           std::to_string(100000 + rng() % 9000000)};
    };
    while (int(inv.one.size()) < n || int(inv.two.size()) < n) {
        const std::string key = keys.key();
        const int kind = int(rng() % 10);
        if (int(inv.one.size()) < n) inv.one.push_back(row("/one/", key));
        if (int(inv.two.size()) >= n) continue;
        if (kind < 4) inv.two.push_back(row("/two/", key));              // same song
        else if (kind == 4) inv.two.push_back(row("/two/", key + "x"));  // key changed a little
        else if (kind == 5) inv.two.push_back(row("/two/", key + "2"));  // another part
        else inv.two.push_back(row("/two/", keys.artist() + " - " + keys.word()));
    }
    return inv;
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = 3, n = 20000, pos = 0;
    for (int a = 1; a < argc; ++a) {
        if (argv[a][0] == '-') continue;
        (pos++ == 0 ? rounds : n) = std::max(1, std::atoi(argv[a]));
    }
    const Inventories inv = makeinventories(n);
    std::vector<size_t> sample;
    for (size_t i = 0; i < inv.two.size(); i += 20) sample.push_back(i);
    std::printf("== missing list of %d rows against %d rows, sample of %zu rows, one thread\n", n,
                n, sample.size());
    const std::string load0 = quietmoment();
    for (bool complex : {false, true}) {
        RFehlbestandOptions o;
        o.complex = complex;
        o.percent = 90;
        o.minbytes = 3072;
        o.usetags = true;
        TFehlbestand f(inv.two, inv.one, o);
        std::vector<char> plain(sample.size()), fast(sample.size());
        std::map<int, std::vector<double>> times;
        for (int r = 0; r < rounds; ++r) {
            times[0].push_back(timed([&] {
                for (size_t k = 0; k < sample.size(); ++k) plain[k] = f.missingplain(sample[k]);
            }));
            times[1].push_back(timed([&] {
                for (size_t k = 0; k < sample.size(); ++k) fast[k] = f.missing(sample[k]);
            }));
            if (plain != fast) {
                std::fprintf(stderr, "the fast comparison differs from the literal loop\n");
                return 1;
            }
        }
        size_t missing = 0;
        for (char c : fast) missing += c ? 1 : 0;
        const double tp = median(times[0]), tf = median(times[1]);
        std::printf(
            "   %s: %zu of %zu sample rows missing, identical; literal loop %.1f ms, "
            "fast %.2f ms, %.1fx%s (medians of %d alternating rounds)\n",
            complex ? "complex" : "simple", missing, sample.size(), tp * 1e3, tf * 1e3, tp / tf,
            complex ? (tp >= 10 * tf ? " (goal 10x: met)" : " (goal 10x: MISSED)") : "", rounds);
    }
    std::printf("   load: %s at the start, %s at the end\n", load0.c_str(), loadtext().c_str());
    return 0;
}
