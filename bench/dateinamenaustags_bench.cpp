// Names from tags over 10,000 MP3 files against reading the same tags alone (one thread each,
// as the page runs): rounds alternate between the two, and the medians are compared. Every
// round of the rename is checked to have given each file the name its tags ask for; the files
// are put back under their old names between rounds (not timed).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "filefunctions/engine/dateinamenaustags_core.h"
#include "filefunctions/engine/fftagfields.h"
#include "table/dyngrid_unit.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_simple_unit.h"

namespace {

constexpr int kFiles = 10000;
constexpr int kRounds = 5;

using vxbench::slurp;
using vxbench::spit;

struct Corpus {
    vxbench::TempDir tmp{"namesfromtags"};
    std::vector<std::string> files, targets;
    bool made = false;

    Corpus()
    {
        const std::string seed = tmp.file("seed.mp3");
        made = vxbench::ok({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                            "sine=duration=1", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k",
                            "-id3v2_version", "0", seed});
        if (!made) return;
        const std::string audio = slurp(seed);
        for (int i = 0; i < kFiles; ++i) {
            const std::string n = std::to_string(i);
            files.push_back(tmp.file("track" + n + ".mp3"));
            targets.push_back(tmp.file("Artist " + n + "-Title " + n + ".mp3"));
            spit(files.back(),
                 vxbench::id3v23({{"TPE1", "Artist " + n}, {"TIT2", "Title " + n}}, 256) + audio);
        }
    }
};

double readalone(const Corpus &c)
{
    return vxbench::timed([&] {
        TSimpleTag simple;
        TAdvancedTag advanced;
        RFFTagValues v;
        int64_t titled = 0;
        for (const auto &f : c.files) {
            readmergedtags(simple, advanced, f, v);
            titled += !v[fffield_title].empty();
        }
        if (titled != kFiles) {
            std::fprintf(stderr, "a tag was not read\n");
            std::exit(1);
        }
    });
}

// Seconds of the rename from tags, and of the plain renames that put the files back (the floor
// of any rename run).
struct RenameTimes {
    double rename = 0, bare = 0;
};

RenameTimes renameall(const Corpus &c)
{
    TdynGrid list("ar_Dateien");
    list.setcolcount(5);
    list.setrowcount(kFiles);
    for (int i = 0; i < kFiles; ++i) list.setcell(0, i, c.files[static_cast<size_t>(i)]);
    RenameTimes t;
    t.rename = vxbench::timed([&] { renamefromtags(list, {}, {}); });
    // Every file carries the name of its tags; then it goes back for the next round.
    t.bare = vxbench::timed([&] {
        for (int i = 0; i < kFiles; ++i) {
            const auto k = static_cast<size_t>(i);
            if (std::rename(c.targets[k].c_str(), c.files[k].c_str()) != 0) {
                std::fprintf(stderr, "not renamed from its tags: %s\n", c.files[k].c_str());
                std::exit(1);
            }
        }
    });
    return t;
}

void BM_NamesFromTagsVersusReadingTags(benchmark::State &state)
{
    static Corpus c;
    if (!c.made) {
        state.SkipWithError("could not make the corpus (ffmpeg)");
        return;
    }
    for (auto _ : state) {
        const std::string load = vxbench::quietmoment();
        std::vector<double> reads, renames, bares;
        for (int r = 0; r < kRounds; ++r) {
            reads.push_back(readalone(c));
            const RenameTimes t = renameall(c);
            renames.push_back(t.rename);
            bares.push_back(t.bare);
        }
        const double read = vxbench::median(reads), rename = vxbench::median(renames);
        const double bare = vxbench::median(bares);
        state.counters["files"] = kFiles;
        state.counters["read_s"] = read;
        state.counters["rename_s"] = rename;
        state.counters["bare_s"] = bare;
        state.counters["ratio"] = rename / read;  // target: at most 1.5
        state.counters["ratio_bare"] = rename / (read + bare);
        std::printf(
            "names from tags: %d files, median of %d alternating rounds: reading tags "
            "%.3f s, renaming from tags %.3f s, ratio %.2f; the bare renames alone "
            "%.3f s, so the run takes %.2f x reading plus renaming (%s at start)\n",
            kFiles, kRounds, read, rename, rename / read, bare, rename / (read + bare),
            load.c_str());
    }
}
BENCHMARK(BM_NamesFromTagsVersusReadingTags)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
