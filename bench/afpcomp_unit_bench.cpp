// All-pairs fingerprint comparison as the content analysis runs it (reduced copies first, full
// fingerprints for the pairs that pass) on 10,000 audio fingerprints of 3-5 minute tracks with
// a share of near-duplicates: the plain per-pair algorithm against the fast path (quick
// decision on the reduced copies, exact comparison with vector counting on the full ones), on
// 1 and 8 threads. The lists of matches (pairs and texts) must be identical.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "duplicates/afpcomp_unit.h"

namespace {

using Clock = std::chrono::steady_clock;
using Match = std::tuple<int, int, std::string, std::string>;

constexpr int thaudio = 85, thimage = 95;

void fill(TAFPComp &c, int n)
{
    std::mt19937 rng(42);
    c.SetCount(n);
    for (int k = 0; k < n; ++k) {
        RAFP r;
        r.kind = 'A';
        r.valid = 1;
        if (k >= 10 && rng() % 10 == 0) {
            // Near-duplicate of an earlier track: another encoding (noise), maybe cut.
            const RAFP &src = c.fullentry(static_cast<int>(rng() % k));
            size_t from = rng() % 3 == 0 ? rng() % 100 : 0;
            size_t to = src.values1.size() - (rng() % 3 == 0 ? rng() % 100 : 0);
            for (size_t x = from; x < to; ++x) {
                r.values1.push_back(static_cast<uint8_t>(
                    std::clamp<int>(src.values1[x] + static_cast<int>(rng() % 17) - 8, 0, 127)));
                r.values2.push_back(static_cast<uint8_t>(
                    std::clamp<int>(src.values2[x] + static_cast<int>(rng() % 17) - 8, 0, 127)));
            }
        } else {
            size_t len = 704 + rng() % 481;  // 3 to 5 minutes, less the 16 dropped blocks
            int level = 40 + static_cast<int>(rng() % 40), v = level, w = 64;
            for (size_t x = 0; x < len; ++x) {
                if (rng() % 60 == 0) level = 30 + static_cast<int>(rng() % 60);
                v = std::clamp(v + (level - v) / 4 + static_cast<int>(rng() % 25) - 12, 0, 127);
                w = std::clamp(w + (64 - w) / 3 + static_cast<int>(rng() % 41) - 20, 0, 127);
                r.values1.push_back(static_cast<uint8_t>(v));
                r.values2.push_back(static_cast<uint8_t>(w));
            }
        }
        c.Add(k, r);
    }
}

struct Run {
    std::vector<Match> matches;
    int64_t pairs = 0;
    int64_t passedreduced = 0;
    double seconds = 0;
};

// Rows [0, rows) against every later row, on the given threads (interleaved rows).
Run allpairs(TAFPComp &c, int rows, int threads, bool plain)
{
    const int n = c.count();
    std::vector<std::vector<Match>> found(threads);
    std::vector<int64_t> pairs(threads), passed(threads);
    auto t0 = Clock::now();
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] {
            std::string ti, tj;
            int32_t off = 0, score = 0;
            for (int i = t; i < rows; i += threads)
                for (int j = i + 1; j < n; ++j) {
                    ++pairs[t];
                    bool red = plain ? c.ComparePlain(i, j, true, true, thaudio, thimage, ti, tj,
                                                      off, score)
                                     : c.Matches(i, j, true, true, thaudio, thimage);
                    if (!red) continue;
                    ++passed[t];
                    bool full = plain ? c.ComparePlain(i, j, false, true, thaudio, thimage, ti,
                                                       tj, off, score)
                                      : c.Matches(i, j, false, true, thaudio, thimage) &&
                                            c.Compare(i, j, false, true, thaudio, thimage, ti,
                                                      tj, off, score);
                    if (full) found[t].emplace_back(i, j, ti, tj);
                }
        });
    for (auto &t : ts) t.join();
    Run r;
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    for (int t = 0; t < threads; ++t) {
        r.matches.insert(r.matches.end(), found[t].begin(), found[t].end());
        r.pairs += pairs[t];
        r.passedreduced += passed[t];
    }
    std::sort(r.matches.begin(), r.matches.end());
    return r;
}

void report(const char *name, const Run &r)
{
    std::printf("%-34s %10lld pairs %8.2f s %9.1f ns/pair  passed reduced %.4f %%  matches %zu\n",
                name, static_cast<long long>(r.pairs), r.seconds, r.seconds * 1e9 / r.pairs,
                100.0 * r.passedreduced / r.pairs, r.matches.size());
}

void same(const Run &a, const Run &b, const char *what)
{
    if (a.matches != b.matches || a.passedreduced != b.passedreduced) {
        std::fprintf(stderr, "FAIL: %s: the fast comparison differs from the plain one\n", what);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    // Optional: fingerprint count and rows of the plain one-thread run (options are ignored).
    std::vector<int> nums;
    for (int a = 1; a < argc; ++a)
        if (argv[a][0] != '-') nums.push_back(std::atoi(argv[a]));
    const int n = nums.size() > 0 ? nums[0] : 10000;
    const int sample = std::min(n, nums.size() > 1 ? nums[1] : 600);
    TAFPComp c;
    fill(c, n);
    std::printf("%d fingerprints, all pairs: %lld\n", n, static_cast<long long>(n) * (n - 1) / 2);

    Run plain1 = allpairs(c, sample, 1, true);
    report("plain, 1 thread, first rows", plain1);
    Run fast1s = allpairs(c, sample, 1, false);
    report("fast, 1 thread, same rows", fast1s);
    same(plain1, fast1s, "first rows");

    Run fast1 = allpairs(c, n, 1, false);
    report("fast, 1 thread, all pairs", fast1);
    Run fast8 = allpairs(c, n, 8, false);
    report("fast, 8 threads, all pairs", fast8);
    same(fast1, fast8, "1 against 8 threads");
    Run plain8 = allpairs(c, n, 8, true);
    report("plain, 8 threads, all pairs", plain8);
    same(plain8, fast8, "all pairs");

    const double plainns = plain1.seconds * 1e9 / plain1.pairs;
    const double fastns = fast1.seconds * 1e9 / fast1.pairs;
    std::printf("speed-up on one thread: %.1fx (plain %.1f ns/pair, fast %.1f ns/pair); "
                "8 threads: %.1fx over 1 thread\n",
                plainns / fastns, plainns, fastns, fast1.seconds / fast8.seconds);
    std::printf("identical match lists: yes\n");
    return 0;
}
