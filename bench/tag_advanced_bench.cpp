// Reading both tags and the media information of 10,000 MP3 and FLAC files, against
// mutagen-inspect over the same files in one run; and a longer fuzz run over every reader.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "tests/tags/tags_fuzzcore.h"

namespace {

// Each loop step adds one MP3 and one FLAC, so the corpus holds 10,000 files in all.
constexpr int kFilesPerKind = 5000;

using vxbench::ok;
using vxbench::slurp;
using vxbench::spit;

struct Corpus {
    vxbench::TempDir tmp{"tags"};
    std::string dir = tmp.path();
    // The list alternates MP3 and FLAC copies, named m<i>.mp3 and f<i>.flac.
    std::vector<std::string> files;
    std::string mp3, flac;
    bool made = false;

    Corpus()
    {
        mp3 = dir + "/seed.mp3";
        flac = dir + "/seed.flac";
        std::string png = dir + "/c.png";
        // The five tool runs are joined by &&, so the first failure skips the rest and leaves made
        // false. The MP3 starts without an ID3v2 tag; mid3v2 then adds the title, artist, album,
        // comment and one front cover. metaflac gives the FLAC a title, artist and one picture of
        // type 3.
        made = ok({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                   "testsrc=size=64x64:rate=1", "-frames:v", "1", png}) &&
               ok({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                   "sine=duration=1", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k",
                   "-id3v2_version", "0", mp3}) &&
               ok({"mid3v2", "-t", "Title", "-a", "Artist", "-A", "Album", "-c", ":Comment:eng",
                   "-p", png + ":front:3:image/png", mp3}) &&
               ok({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                   "sine=duration=1", "-c:a", "flac", flac}) &&
               ok({"metaflac", "--set-tag=TITLE=Title", "--set-tag=ARTIST=Artist",
                   "--import-picture-from=3|image/png|||" + png, flac});
        if (!made) return;
        // Each seed is read once, so every copy is byte for byte the same as its seed.
        std::string mb = slurp(mp3), fb = slurp(flac);
        for (int i = 0; i < kFilesPerKind; ++i) {
            files.push_back(dir + "/m" + std::to_string(i) + ".mp3");
            spit(files.back(), mb);
            files.push_back(dir + "/f" + std::to_string(i) + ".flac");
            spit(files.back(), fb);
        }
    }
};

Corpus &corpus()
{
    // The corpus is built at the first use and shared by both benchmarks; the fuzz run reuses its
    // seed files.
    static Corpus c;
    return c;
}

using vxbench::seconds_since;

void BM_ReadTagsAndInfoVersusMutagen(benchmark::State &state)
{
    Corpus &c = corpus();
    if (!c.made) {
        state.SkipWithError("could not make the corpus (ffmpeg, mid3v2, metaflac)");
        return;
    }
    for (auto _ : state) {
        // The timed span reads each file three ways: the simple tag, the advanced tag and the
        // media information.
        auto t0 = std::chrono::steady_clock::now();
        TSimpleTag s;
        TAdvancedTag a;
        int64_t titled = 0, valid = 0;
        for (const auto &f : c.files) {
            s.readfromfile(f);
            a.readfromfile(f, 1);
            RHeaderinf h;
            TMediaInfo::GetInfo(f, false, false, nullptr, h);
            // A file counts only when the advanced read found the title "Title" and exactly one
            // cover, as the corpus tools wrote them.
            titled += a.gettitle() == "Title" && a.getcovers().size() == 1;
            valid += h.valid && h.duration > 0;
        }
        double ours = seconds_since(t0);
        // Both counts must equal the number of files (10,000), and valid must also equal titled.
        if (titled != static_cast<int64_t>(c.files.size()) || valid != titled)
            state.SkipWithError("a file was not read completely");

        // All files go into one argument list, so mutagen-inspect starts only once.
        std::vector<std::string> args{"mutagen-inspect"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        t0 = std::chrono::steady_clock::now();
        bool mok = ok(args);
        double theirs = seconds_since(t0);
        if (!mok) state.SkipWithError("mutagen-inspect failed");
        state.counters["files"] = static_cast<double>(c.files.size());
        state.counters["ours_s"] = ours;
        state.counters["mutagen_s"] = theirs;
        // The ratio is theirs divided by ours; for example, 6 s against 2 s gives 3.
        state.counters["ratio"] = theirs / ours;  // above 1: we are faster
        std::printf("tags: %zu files, ours %.3f s, mutagen-inspect %.3f s, ratio %.1f\n",
                    c.files.size(), ours, theirs, theirs / ours);
    }
}
BENCHMARK(BM_ReadTagsAndInfoVersusMutagen)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ReadersFuzz(benchmark::State &state)
{
    Corpus &c = corpus();
    if (!c.made) {
        state.SkipWithError("no corpus");
        return;
    }
    const int cases = 3000;
    // The fixed seed 42 gives the same mutations on every run.
    std::mt19937 rng(42);
    TSimpleTag s;
    TAdvancedTag a;
    for (auto _ : state) {
        for (const std::string &seed : {c.mp3, c.flac}) {
            std::string bytes = slurp(seed);
            // The fuzz file keeps the seed's extension, ".mp3" or ".flac", taken from the last
            // '.'. Each case overwrites it.
            std::string path = c.dir + "/fuzz" + seed.substr(seed.rfind('.'));
            for (int i = 0; i < cases; ++i) {
                spit(path, tagfuzz::mutate(bytes, rng));
                tagfuzz::read_everything(path, s, a);
            }
            unlink(path.c_str());
        }
    }
    // There are two seeds with 3000 cases each, giving 6000.
    state.counters["cases"] = 2.0 * cases;
}
BENCHMARK(BM_ReadersFuzz)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
