// The split-at-capitals rule on long texts: the editing rules (one pass) against the plain form
// that inserts into the middle of the text at every capital. Rounds alternate between the two
// and the medians are compared; every round checks that both give the same text, and a set of
// short mixed texts is compared first.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "filefunctions/engine/bearbeitungsregeln_unit.h"
#include "filefunctions/engine/codepoints_unit.h"

namespace {

constexpr int kRounds = 5;

// The plain form: the scan over the growing text, inserting the separator before a capital.
std::string plainsplit(const std::string &text, char32_t sep)
{
    std::u32string out = vx::ff::to_codepoints(text);
    size_t i = 0;
    while (i < out.size()) {
        if (!(out[i] >= U'A' && out[i] <= U'Z')) {
            ++i;
            continue;
        }
        if (i == 0 || out[i - 1] != sep) out.insert(i, 1, sep);
        i += 2;
    }
    return vx::ff::to_utf8(vx::ff::trim32(out));
}

std::string rulesplit(const std::string &text, const std::string &sep)
{
    RBearbeitungsregeln o;
    o.on[9] = true;
    o.DUE_9a = sep;
    std::string out;
    if (!schemaanwenden(o, text, out)) {
        std::fprintf(stderr, "the rules failed\n");
        std::exit(1);
    }
    return out;
}

void same(const std::string &text, const std::string &sep)
{
    if (rulesplit(text, sep) != plainsplit(text, vx::ff::to_codepoints(sep)[0])) {
        std::fprintf(stderr, "the rule differs from the plain form on \"%s\"\n", text.c_str());
        std::exit(1);
    }
}

// Capitals, small letters, the separator, blanks and umlauts in random order.
std::string mixed(std::mt19937 &rng, size_t n)
{
    static const char *const pieces[] = {"A", "B", "Z", "a", "z", "-", " ", "\xC3\x84", "1"};
    std::string s;
    for (size_t i = 0; i < n; ++i) s += pieces[rng() % 9];
    return s;
}

void BM_SplitAtCapitalsVersusInserting(benchmark::State &state)
{
    std::mt19937 rng(9);
    for (int k = 0; k < 2000; ++k) {
        const std::string t = mixed(rng, 1 + rng() % 40);
        same(t, "-");
        same(t, " ");
        same(t, "\xC3\x84");
    }
    // 250,000 characters, about 180,000 of them capitals, most preceded by another capital.
    const std::string text = std::string(150000, 'A') + mixed(rng, 100000);
    for (auto _ : state) {
        const std::string load = vxbench::quietmoment();
        std::vector<double> fast, plain;
        std::string a, b;
        for (int r = 0; r < kRounds; ++r) {
            fast.push_back(vxbench::timed([&] { a = rulesplit(text, "-"); }));
            plain.push_back(vxbench::timed([&] { b = plainsplit(text, U'-'); }));
            if (a != b) {
                std::fprintf(stderr, "the rule differs from the plain form on the long text\n");
                std::exit(1);
            }
        }
        const double f = vxbench::median(fast), p = vxbench::median(plain);
        const size_t chars = vx::ff::to_codepoints(text).size();
        state.counters["chars"] = double(chars);
        state.counters["rule_s"] = f;
        state.counters["plain_s"] = p;
        std::printf(
            "split at capitals: %zu characters, median of %d alternating rounds: rule "
            "%.4f s, plain insertion %.3f s, %.0f x faster (%s at start)\n",
            chars, kRounds, f, p, p / f, load.c_str());
    }
}
BENCHMARK(BM_SplitAtCapitalsVersusInserting)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
