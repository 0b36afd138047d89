// Helpers shared by the benchmarks: a temporary folder removed with its contents, whole files
// read and written, running a program without a shell, a pool of threads, timing, medians, the
// machine's load and made-up song keys.
#pragma once

#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fdio.h"

extern char **environ;

namespace vxbench {

// A fresh folder below the system temporary folder ($TMPDIR, else /tmp), removed with
// everything in it when the object ends.
class TempDir {
public:
    explicit TempDir(const std::string &tag = "bench")
    {
        const char *base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vxbench-" + tag +
                           "-XXXXXX";
        std::vector<char> t(tmpl.begin(), tmpl.end());
        t.push_back('\0');
        if (!::mkdtemp(t.data())) throw std::runtime_error("mkdtemp " + tmpl);
        path_ = t.data();
    }
    ~TempDir() { removeall(path_); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string &name) const { return path_ + "/" + name; }

    // Removes a folder and everything below it (symbolic links are removed, not followed).
    static void removeall(const std::string &dir)
    {
        if (dir.empty()) return;
        ::nftw(
            dir.c_str(),
            [](const char *p, const struct stat *, int, struct FTW *) {
                ::remove(p);
                return 0;
            },
            64, FTW_DEPTH | FTW_PHYS);
    }

private:
    std::string path_;
};

// The bytes of a file ("" when it cannot be read).
inline std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Writes bytes as the whole content of path.
inline void spit(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An ID3v2.3 tag of Latin-1 text frames (frame id, text), followed by `padding` zero bytes.
inline std::string id3v23(const std::vector<std::pair<std::string, std::string>> &frames,
                          size_t padding = 0)
{
    std::string body;
    for (const auto &[id, text] : frames) {
        const auto len = static_cast<uint32_t>(text.size() + 1);
        body += id;
        for (int s = 24; s >= 0; s -= 8) body += static_cast<char>(len >> s);
        body += std::string(3, '\0');  // two flag bytes and the text encoding (Latin-1)
        body += text;
    }
    body.append(padding, '\0');
    const auto n = static_cast<uint32_t>(body.size());
    std::string h = "ID3";
    h += std::string("\x03\0\0", 3);
    for (int s = 21; s >= 0; s -= 7) h += static_cast<char>((n >> s) & 0x7f);
    return h + body;
}

// Runs argv[0] (looked up in PATH) with no shell; standard input is /dev/null, standard output
// goes to outfile (default /dev/null) and standard error to /dev/null. The exit code, or -1
// when the program could not be started or did not end by itself.
inline int run(const std::vector<std::string> &args, const std::string &outfile = "/dev/null")
{
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (vx::waitpid_retry(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool ok(const std::vector<std::string> &args) { return run(args) == 0; }

// Calls f(k) for every k from 0 to count - 1 on `threads` threads, each taking the next k not
// yet taken.
template <typename F> void pooled(int threads, size_t count, F &&f)
{
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t k; (k = next++) < count;) f(k);
        });
    for (auto &t : pool) t.join();
}

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Seconds that f takes.
template <typename F> double timed(F &&f)
{
    const auto t0 = Clock::now();
    f();
    return seconds_since(t0);
}

// The whole number an environment variable holds, or `fallback` when it is unset or empty.
inline int env_int(const char *name, int fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

inline double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The load averages as "load 1.23 2.34 3.45" (1, 5 and 15 minutes), the way uptime shows them.
inline std::string loadtext()
{
    double l[3] = {0, 0, 0};
    if (::getloadavg(l, 3) != 3) return "load ?";
    char b[64];
    std::snprintf(b, sizeof b, "load %.2f %.2f %.2f", l[0], l[1], l[2]);
    return b;
}

inline double load1()
{
    double l = 0;
    return ::getloadavg(&l, 1) == 1 ? l : 0;
}

// The machine is shared: before a timed part, waits while the one-minute load is above
// `below` (default: half the cores), at most VX_BENCH_LOADWAIT seconds (default 60, 0 = do
// not wait). Returns the load text at the start of the timed part.
inline std::string quietmoment(double below = -1)
{
    if (below < 0) below = std::max(1.0, std::thread::hardware_concurrency() / 2.0);
    const char *w = std::getenv("VX_BENCH_LOADWAIT");
    const double maxwait = w && *w ? std::atof(w) : 60;
    const auto t0 = Clock::now();
    while (load1() > below && seconds_since(t0) < maxwait)
        std::this_thread::sleep_for(std::chrono::seconds(2));
    return loadtext();
}

// Made-up song keys as "Artist - Title" from syllables: 600 artists of two words; a title of
// one to four words, each of one to three syllables and capitalised. Every piece is drawn from
// the caller's generator, so a seed gives the same keys.
class SongKeys {
public:
    explicit SongKeys(std::mt19937 &rng) : rng_(rng)
    {
        artists_.resize(600);
        for (auto &a : artists_) a = word() + " " + word();
    }
    std::string word()
    {
        static const char *const syll[] = {"ka", "lo",  "mi",  "ne",  "ru",  "sa",  "to",
                                           "vi", "ber", "dan", "el",  "for", "gil", "han",
                                           "is", "jor", "kel", "mar", "nor", "pil"};
        std::string w;
        const int k = 1 + int(rng_() % 3);
        for (int i = 0; i < k; ++i) w += syll[rng_() % 20];
        w[0] = char(std::toupper(w[0]));
        return w;
    }
    const std::string &artist() { return artists_[rng_() % artists_.size()]; }
    // "Artist - " and the title words, each followed by a blank.
    std::string key()
    {
        std::string k = artist() + " - ";
        const int words = 1 + int(rng_() % 4);
        for (int w = 0; w < words; ++w) k += word() + " ";
        return k;
    }

private:
    std::mt19937 &rng_;
    std::vector<std::string> artists_;
};

}  // namespace vxbench
