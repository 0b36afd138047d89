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
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tags/tags_fuzzcore.h"

extern char **environ;

namespace {

constexpr int kFilesPerKind = 5000;

// Runs a program without a shell, output to /dev/null; true on exit code 0.
bool run(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string slurp(const std::string &p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void spit(const std::string &p, const std::string &b)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(b.data(), static_cast<std::streamsize>(b.size()));
}

struct Corpus {
    std::string dir;
    std::vector<std::string> files;
    std::string mp3, flac;
    bool ok = false;

    Corpus()
    {
        char tmpl[] = "/tmp/vxbench-tags-XXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = tmpl;
        mp3 = dir + "/seed.mp3";
        flac = dir + "/seed.flac";
        std::string png = dir + "/c.png";
        ok = run({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                  "testsrc=size=64x64:rate=1", "-frames:v", "1", png}) &&
             run({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                  "sine=duration=1", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k",
                  "-id3v2_version", "0", mp3}) &&
             run({"mid3v2", "-t", "Title", "-a", "Artist", "-A", "Album", "-c", ":Comment:eng",
                  "-p", png + ":front:3:image/png", mp3}) &&
             run({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                  "sine=duration=1", "-c:a", "flac", flac}) &&
             run({"metaflac", "--set-tag=TITLE=Title", "--set-tag=ARTIST=Artist",
                  "--import-picture-from=3|image/png|||" + png, flac});
        if (!ok) return;
        std::string mb = slurp(mp3), fb = slurp(flac);
        for (int i = 0; i < kFilesPerKind; ++i) {
            files.push_back(dir + "/m" + std::to_string(i) + ".mp3");
            spit(files.back(), mb);
            files.push_back(dir + "/f" + std::to_string(i) + ".flac");
            spit(files.back(), fb);
        }
    }
    ~Corpus()
    {
        for (const auto &f : files) unlink(f.c_str());
        for (const char *n : {"/seed.mp3", "/seed.flac", "/c.png"}) unlink((dir + n).c_str());
        if (!dir.empty()) rmdir(dir.c_str());
    }
};

Corpus &corpus()
{
    static Corpus c;
    return c;
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ReadTagsAndInfoVersusMutagen(benchmark::State &state)
{
    Corpus &c = corpus();
    if (!c.ok) {
        state.SkipWithError("could not make the corpus (ffmpeg, mid3v2, metaflac)");
        return;
    }
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        TSimpleTag s;
        TAdvancedTag a;
        int64_t titled = 0, valid = 0;
        for (const auto &f : c.files) {
            s.readfromfile(f);
            a.readfromfile(f, 1);
            RHeaderinf h;
            TMediaInfo::GetInfo(f, false, false, nullptr, h);
            titled += a.gettitle() == "Title" && a.getcovers().size() == 1;
            valid += h.valid && h.duration > 0;
        }
        double ours = seconds_since(t0);
        if (titled != static_cast<int64_t>(c.files.size()) || valid != titled)
            state.SkipWithError("a file was not read completely");

        std::vector<std::string> args{"mutagen-inspect"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        t0 = std::chrono::steady_clock::now();
        bool mok = run(args);
        double theirs = seconds_since(t0);
        if (!mok) state.SkipWithError("mutagen-inspect failed");
        state.counters["files"] = static_cast<double>(c.files.size());
        state.counters["ours_s"] = ours;
        state.counters["mutagen_s"] = theirs;
        state.counters["ratio"] = theirs / ours;  // above 1: we are faster
        std::printf("tags: %zu files, ours %.3f s, mutagen-inspect %.3f s, ratio %.1f\n",
                    c.files.size(), ours, theirs, theirs / ours);
    }
}
BENCHMARK(BM_ReadTagsAndInfoVersusMutagen)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ReadersFuzz(benchmark::State &state)
{
    Corpus &c = corpus();
    if (!c.ok) {
        state.SkipWithError("no corpus");
        return;
    }
    const int cases = 3000;
    std::mt19937 rng(42);
    TSimpleTag s;
    TAdvancedTag a;
    for (auto _ : state) {
        for (const std::string &seed : {c.mp3, c.flac}) {
            std::string bytes = slurp(seed);
            std::string path = c.dir + "/fuzz" + seed.substr(seed.rfind('.'));
            for (int i = 0; i < cases; ++i) {
                spit(path, tagfuzz::mutate(bytes, rng));
                tagfuzz::read_everything(path, s, a);
            }
            unlink(path.c_str());
        }
    }
    state.counters["cases"] = 2.0 * cases;
}
BENCHMARK(BM_ReadersFuzz)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
