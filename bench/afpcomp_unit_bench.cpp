// All-pairs fingerprint comparison as the content analysis runs it (reduced copies first, full
// fingerprints for the pairs that pass; worker k of n takes rows k, k + n, k + 2n, ... and
// compares each with every later row) on 10,000 audio fingerprints of 3-5 minute tracks with a
// planted share of near-duplicates.
//
// The fingerprints come from real decoded audio: music-like MP3s (tones, pink or brown noise,
// section and beat envelopes; 128k) made with ffmpeg and fingerprinted by the extraction in
// pipe mode with the decoder preset. Each track is a mosaic of pieces of these fingerprints
// (10-40 s each, random source, offset, direction and tempo, +-2 of value noise); every 20th
// track is instead a near-duplicate of an earlier one (+-8 of value noise, maybe cut at either
// end by up to 25 s). The value statistics of the sources and of the tracks are printed.
//
// First the fast path (quick decision on the reduced copies, exact comparison with vector
// counting on the full ones) is checked against the plain per-pair algorithm on all pairs of a
// subset (random fingerprints and planted pairs): the lists of matches (pairs and texts) and
// the pairs passing the reduced stage must be identical. Then the fast path runs on all pairs
// on 1 and on 8 threads (again with identical results).
//
// Usage: afpcomp_unit_bench [count [subset [sources]]] (defaults 10000, 300, 12; options
// beginning with "-" are ignored).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/benchaudio.h"
#include "bench/benchutil.h"
#include "duplicates/engine/afpcomp_unit.h"

using namespace vxbench;

namespace {

using Match = std::tuple<int, int, std::string, std::string>;

constexpr int thaudio = 85, thimage = 95;

// Fingerprints of music-like MP3s of 5 minutes, made and decoded on a few threads.
std::vector<RAFP> sources(int count)
{
    TempDir dir("afpcomp");
    std::vector<RAFP> out(count);
    std::atomic<int> next{0}, failed{0};
    std::vector<std::thread> ts;
    for (int t = 0; t < std::min(count, 4); ++t)
        ts.emplace_back([&] {
            TAFPDecoder dec;
            pipemode(dec);
            for (int k; (k = next++) < count;) {
                const std::string mp3 = dir.file(std::to_string(k) + ".mp3");
                if (!makemusic(mp3, 300, 100 + k) || !dec.Decode(mp3, out[k])) ++failed;
                ::remove(mp3.c_str());
            }
        });
    for (auto &t : ts) t.join();
    if (failed > 0) {
        std::fprintf(stderr, "FAIL: could not make the source fingerprints (ffmpeg)\n");
        std::exit(1);
    }
    return out;
}

uint8_t noisy(int v, std::mt19937 &rng, int amount)
{
    return static_cast<uint8_t>(
        std::clamp(v + static_cast<int>(rng() % (2 * amount + 1)) - amount, 0, 127));
}

void fill(TAFPComp &c, int n, const std::vector<RAFP> &src,
          std::vector<std::pair<int, int>> &planted)
{
    std::mt19937 rng(42);
    c.SetCount(n);
    for (int k = 0; k < n; ++k) {
        RAFP r;
        r.kind = 'A';
        r.valid = 1;
        if (k >= 10 && rng() % 20 == 0) {
            // Near-duplicate of an earlier track: another encoding (noise), maybe cut.
            const int from = static_cast<int>(rng() % k);
            const RAFP &o = c.fullentry(from);
            const size_t head = rng() % 3 == 0 ? rng() % 100 : 0;
            const size_t tail = rng() % 3 == 0 ? rng() % 100 : 0;
            for (size_t x = head; x + tail < o.values1.size(); ++x) {
                r.values1.push_back(noisy(o.values1[x], rng, 8));
                r.values2.push_back(noisy(o.values2[x], rng, 8));
            }
            planted.emplace_back(from, k);
        } else {
            const size_t len = 704 + rng() % 481;  // 3 to 5 minutes, less the 16 dropped blocks
            while (r.values1.size() < len) {
                const RAFP &s = src[rng() % src.size()];
                const int m = 40 + static_cast<int>(rng() % 121);  // 10 to 40 seconds
                const double tempo = 0.8 + 0.45 * (rng() % 1000) / 1000.0;
                const int span = static_cast<int>(m * tempo) + 1;
                const int size = static_cast<int>(s.values1.size());
                if (size <= span) continue;
                const int at = static_cast<int>(rng() % static_cast<unsigned>(size - span));
                const bool back = rng() % 2;
                for (int x = 0; x < m && r.values1.size() < len; ++x) {
                    int p = at + static_cast<int>(x * tempo);
                    if (back) p = at + span - 1 - static_cast<int>(x * tempo);
                    r.values1.push_back(noisy(s.values1[p], rng, 2));
                    r.values2.push_back(noisy(s.values2[p], rng, 2));
                }
            }
        }
        c.Add(k, r);
    }
}

// Mean, standard deviation and lag-1 autocorrelation of one plane over many fingerprints.
struct Stats {
    double mean = 0, sd = 0, lag1 = 0;
};

template <typename Get> Stats stats(int count, Get plane)
{
    double s = 0, s2 = 0, cross = 0, nvals = 0, npairs = 0;
    for (int k = 0; k < count; ++k) {
        const RAFPValArray &v = plane(k);
        for (size_t x = 0; x < v.size(); ++x) {
            s += v[x];
            s2 += double(v[x]) * v[x];
            nvals += 1;
        }
    }
    Stats st;
    st.mean = s / nvals;
    st.sd = std::sqrt(s2 / nvals - st.mean * st.mean);
    for (int k = 0; k < count; ++k) {
        const RAFPValArray &v = plane(k);
        for (size_t x = 1; x < v.size(); ++x) {
            cross += (v[x] - st.mean) * (v[x - 1] - st.mean);
            npairs += 1;
        }
    }
    st.lag1 = cross / npairs / (st.sd * st.sd);
    return st;
}

void printstats(const char *what, int count, const std::function<const RAFP &(int)> &get)
{
    Stats a = stats(count, [&](int k) -> const RAFPValArray & { return get(k).values1; });
    Stats b = stats(count, [&](int k) -> const RAFPValArray & { return get(k).values2; });
    std::printf(
        "  %-8s values1 mean %5.1f sd %5.1f lag-1 corr %.2f | values2 mean %5.1f sd %5.1f "
        "lag-1 corr %.2f\n",
        what, a.mean, a.sd, a.lag1, b.mean, b.sd, b.lag1);
}

struct Run {
    std::vector<Match> matches;
    int64_t pairs = 0;
    int64_t passedreduced = 0;
    double seconds = 0;
};

// All pairs (rows[a], rows[b]) with a < b on the given threads, rows taken interleaved.
Run allpairs(TAFPComp &c, const std::vector<int> &rows, int threads, bool plain)
{
    const int n = static_cast<int>(rows.size());
    std::vector<std::vector<Match>> found(threads);
    std::vector<int64_t> pairs(threads), passed(threads);
    const auto t0 = Clock::now();
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] {
            std::string ti, tj;
            int32_t off = 0, score = 0;
            // Counted here and handed over at the end: neighbouring counters of the threads
            // would share a cache line.
            int64_t npairs = 0, npassed = 0;
            for (int a = t; a < n; a += threads) {
                const int i = rows[a];
                if (!c.IsReady(i)) continue;
                for (int b = a + 1; b < n; ++b) {
                    const int j = rows[b];
                    if (!c.IsReady(j)) continue;
                    ++npairs;
                    bool red = plain ? c.ComparePlain(i, j, true, true, thaudio, thimage, ti, tj,
                                                      off, score)
                                     : c.Matches(i, j, true, true, thaudio, thimage);
                    if (!red) continue;
                    ++npassed;
                    bool full = plain ? c.ComparePlain(i, j, false, true, thaudio, thimage, ti, tj,
                                                       off, score)
                                      : c.Matches(i, j, false, true, thaudio, thimage) &&
                                            c.Compare(i, j, false, true, thaudio, thimage, ti, tj,
                                                      off, score);
                    if (full) found[t].emplace_back(i, j, ti, tj);
                }
            }
            pairs[t] = npairs;
            passed[t] = npassed;
        });
    for (auto &t : ts) t.join();
    Run r;
    r.seconds = seconds_since(t0);
    for (int t = 0; t < threads; ++t) {
        r.matches.insert(r.matches.end(), found[t].begin(), found[t].end());
        r.pairs += pairs[t];
        r.passedreduced += passed[t];
    }
    std::sort(r.matches.begin(), r.matches.end());
    return r;
}

void report(const char *name, const Run &r, const std::string &load)
{
    std::printf(
        "%-30s %10lld pairs %8.2f s %9.1f ns/pair  passed reduced %7.4f %%  "
        "matches %zu  (%s)\n",
        name, static_cast<long long>(r.pairs), r.seconds, r.seconds * 1e9 / r.pairs,
        100.0 * r.passedreduced / r.pairs, r.matches.size(), load.c_str());
}

void same(const Run &a, const Run &b, const char *what)
{
    if (a.matches != b.matches || a.passedreduced != b.passedreduced) {
        std::fprintf(stderr, "FAIL: %s: the results differ\n", what);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<int> nums;
    for (int a = 1; a < argc; ++a)
        if (argv[a][0] != '-') nums.push_back(std::atoi(argv[a]));
    const int n = std::max(20, nums.size() > 0 ? nums[0] : 10000);
    const int subset = std::clamp(nums.size() > 1 ? nums[1] : 300, 2, n);
    const int nsources = std::max(1, nums.size() > 2 ? nums[2] : 12);

    double tsrc = 0;
    std::vector<RAFP> src;
    tsrc = timed([&] { src = sources(nsources); });
    TAFPComp c;
    std::vector<std::pair<int, int>> planted;
    fill(c, n, src, planted);
    std::printf("%d fingerprints (%zu planted near-duplicates), all pairs: %lld\n", n,
                planted.size(), static_cast<long long>(n) * (n - 1) / 2);
    std::printf(
        "made from real decoded audio: mosaics of the fingerprints of %d music-like "
        "MP3s of 5 minutes (ffmpeg, pipe mode; %.1f s)\n",
        nsources, tsrc);
    printstats("sources", nsources, [&](int k) -> const RAFP & { return src[k]; });
    printstats("tracks", n, [&](int k) -> const RAFP & { return c.fullentry(k); });

    // The subset: planted pairs (up to a third of it) and random other fingerprints.
    std::vector<int> rows;
    std::mt19937 rng(7);
    for (const auto &[a, b] : planted) {
        if (static_cast<int>(rows.size()) + 2 > subset / 3) break;
        rows.push_back(a);
        rows.push_back(b);
    }
    while (static_cast<int>(rows.size()) < subset) rows.push_back(static_cast<int>(rng() % n));
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

    // Each timed run starts at the quietest moment the machine gives within a short wait.
    // A short run is repeated until it has taken half a second; its time is the mean.
    auto measured = [&](const char *name, const std::vector<int> &on, int threads, bool plain) {
        const std::string load = quietmoment();
        Run r = allpairs(c, on, threads, plain);
        double total = r.seconds;
        int runs = 1;
        for (; total < 0.5; ++runs) total += allpairs(c, on, threads, plain).seconds;
        r.seconds = total / runs;
        report(name, r, load);
        return r;
    };
    Run plain1 = measured("plain, 1 thread, subset", rows, 1, true);
    Run fast1s = measured("fast, 1 thread, subset", rows, 1, false);
    same(plain1, fast1s, "fast and plain comparison on the subset");
    std::printf("identical match lists (fast and plain) on %zu fingerprints: yes\n\n", rows.size());

    std::vector<int> all(n);
    for (int k = 0; k < n; ++k) all[k] = k;
    Run fast1 = measured("fast, 1 thread, all pairs", all, 1, false);
    Run fast8 = measured("fast, 8 threads, all pairs", all, 8, false);
    same(fast1, fast8, "1 against 8 threads");

    const double plainns = plain1.seconds * 1e9 / plain1.pairs;
    const double fastns = fast1s.seconds * 1e9 / fast1s.pairs;
    std::printf(
        "speed-up of the fast path on one thread (subset): %.1fx (plain %.1f ns/pair, "
        "fast %.1f ns/pair); all pairs: %.1f ns/pair on 1 thread, 8 threads %.1fx "
        "faster than 1\n",
        plainns / fastns, plainns, fastns, fast1.seconds * 1e9 / fast1.pairs,
        fast1.seconds / fast8.seconds);
    return 0;
}
