// Directory scan of a generated tree (100,000 files in 5,000 directories) by the scanner window
// with its live status, against `find DIR -type f | wc -l` on the same tree in the same run.
// The scan must list exactly the files find lists, and should take at most 1.5 times as long.
// Runs under a display (make bench uses Xvfb); without one only the walk is measured.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "app/Subdirectory_unit.h"
#include "bench/benchutil.h"
#include "platform/ui/application.h"

extern char **environ;

namespace {

constexpr int ktop = 50, ksub = 99, kfiles = 20;  // 50 + 50 * 99 = 5,000 directories

struct Tree {
    vxbench::TempDir dir{"scan"};
    std::string root = dir.path();
    Tree()
    {
        const char *ext[] = {".mp3", ".flac", ".jpg", ".txt", ".MP3"};
        auto fill = [&](const std::string &dir) {
            for (int f = 0; f < kfiles; ++f) {
                std::string p = dir + "/track " + std::to_string(f) + ext[f % 5];
                int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
                if (fd < 0) throw std::runtime_error("create " + p);
                ::close(fd);
            }
        };
        for (int t = 0; t < ktop; ++t) {
            std::string top = root + "/artist " + std::to_string(t);
            ::mkdir(top.c_str(), 0755);
            fill(top);
            for (int s = 0; s < ksub; ++s) {
                std::string sub = top + "/album " + std::to_string(s);
                ::mkdir(sub.c_str(), 0755);
                fill(sub);
            }
        }
    }
};

Tree &tree()
{
    static Tree t;
    return t;
}

// Runs `find root -type f` and returns its lines (the reference listing; wc -l is its size).
std::vector<std::string> findfiles(const std::string &root)
{
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    const char *argv[] = {"find", root.c_str(), "-type", "f", nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "find", &fa, nullptr, const_cast<char **>(argv), environ) != 0)
        throw std::runtime_error("spawn find");
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    std::vector<std::string> lines;
    std::string buf, cur;
    char chunk[65536];
    ssize_t n;
    while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] == '\n') {
                lines.push_back(cur);
                cur.clear();
            } else {
                cur += chunk[i];
            }
        }
    }
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return lines;
}

bool g_window = false;

// The scan as the program runs it: the scanner window, shown, every file type.
std::vector<std::string> scanfiles(const std::string &root, int &repaints)
{
    if (g_window) {
        Tsubdirectory &sd = subdirectory();
        sd.verzeichniseinlesen(root, "", true, false, false);
        ++repaints;
        std::vector<std::string> files = sd.walk().dateien;
        sd.leeren();
        return files;
    }
    TDirectoryWalk w;
    w.exclusions = sdexclusionlist(::getenv);
    auto last = std::chrono::steady_clock::now();
    std::string shown;
    w.progress = [&](const std::string &dir) {
        auto now = std::chrono::steady_clock::now();
        if (now - last >= std::chrono::milliseconds(100)) {
            last = now;
            shown = dir;
            ++repaints;
        }
        return true;
    };
    RScanOptions o;
    o.startdir = root;
    w.run(o);
    return std::move(w.dateien);
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_ScanAgainstFind(benchmark::State &state)
{
    const std::string root = tree().root;
    // Same output as the reference: exactly the files find lists.
    {
        int r = 0;
        auto mine = scanfiles(root, r);
        auto ref = findfiles(root);
        std::sort(mine.begin(), mine.end());
        std::sort(ref.begin(), ref.end());
        if (mine != ref || ref.size() != static_cast<size_t>(kfiles * ktop * (ksub + 1))) {
            state.SkipWithError("scan and find disagree");
            return;
        }
    }
    double tfind = 0, tscan = 0;
    int repaints = 0;
    size_t files = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        auto ref = findfiles(root);
        auto t1 = std::chrono::steady_clock::now();
        auto mine = scanfiles(root, repaints);
        auto t2 = std::chrono::steady_clock::now();
        tfind += seconds(t1 - t0);
        tscan += seconds(t2 - t1);
        files = mine.size();
        benchmark::DoNotOptimize(ref.data());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["files"] = static_cast<double>(files);
    state.counters["find_s"] = tfind / n;
    state.counters["scan_s"] = tscan / n;
    state.counters["ratio"] = tscan / tfind;
    state.counters["window"] = g_window ? 1 : 0;
    if (tscan > 1.5 * tfind) state.SkipWithError("scan slower than 1.5 x find");
}
BENCHMARK(BM_ScanAgainstFind)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char **argv)
{
    g_window = gtk_init_check(&argc, &argv);
    if (g_window) ui::app().initialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
