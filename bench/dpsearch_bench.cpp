// The search for copies and the search by file information, against the plain algorithms and
// against jdupes and rdfind.
//
// 1. Copies, whole content, on a generated tree (default 20,000 files of 1 KB to 1 MB, sizes
//    log-uniform from a small pool so that sizes collide often, about 10 % copies in groups of
//    2 to 5, some same-sized files sharing their first blocks). Checked first: the pairs of the
//    search core (all threads) equal those of the plain algorithm (one thread, every file with
//    a same-sized partner read in full, every pair of equal size, CRC-32 and hash). Timed in
//    alternating rounds on a warm cache: the core, `jdupes -r -q`, `rdfind -dryrun true`, and
//    `cat` of every file with a same-sized partner. Goal: the core no slower than jdupes and
//    rdfind.
// 2. Copies without tags on 2,000 tagged MP3s (40 sounds, each with 50 different ID3v2 tags,
//    half with an ID3v1 block): the pairs are exactly the files of the same sound, and every
//    file is read exactly once.
// 3. File information, the comparison stage on 20,000 keys: the fast comparison against the
//    plain pair loop on one thread over a sample of rows (identical pairs checked), goal at
//    least 10x; then the whole stage on 1, 2, 4 and 8 threads (identical pairs checked).
// 4. Copies in one group of equal size: 50,000 files of 1,000 bytes, unique content except one
//    file in a hundred, a copy of the file before it. Checked first: the pairs of the search
//    core on the first 2,000 files equal those of the plain algorithm. Then, in alternating
//    rounds, each in a child process of its own: the core over all files (peak resident memory
//    above what the process held before, the file list included, after a reset of the peak)
//    and `jdupes -r -q` on the same tree (its whole peak resident memory). Goal: the core at
//    most 50 MB above the file list.
//
// Usage: dpsearch_bench [rounds] [files] [info] [tagless] [copies] [samesize] (defaults 5 and
// 20000, all four parts; options beginning with "-" are ignored).
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "duplicates/engine/checksum_unit.h"
#include "duplicates/engine/dpinfo_core.h"
#include "duplicates/engine/dpkopien_core.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_simple_unit.h"

using namespace vxbench;

namespace {

void writefile(const std::string &path, const std::string &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

std::string randombytes(std::mt19937_64 &rng, size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i += 8) {
        const uint64_t v = rng();
        std::memcpy(&s[i], &v, std::min<size_t>(8, n - i));
    }
    return s;
}

using PairList = std::vector<std::pair<std::string, std::string>>;

struct CopyTree {
    std::vector<std::string> files;
    std::vector<std::string> partnered;  // files with a same-sized partner
    int64_t bytes = 0;
};

CopyTree makecopytree(const std::string &root, int n)
{
    std::mt19937_64 rng(20261214);
    std::vector<size_t> pool(size_t(std::max(1, n / 8)));
    for (auto &s : pool)
        s = size_t(std::exp(std::log(1024.0) + (std::log(1048576.0) - std::log(1024.0)) *
                                                   double(rng() % 1000000) / 1e6));
    CopyTree t;
    int made = 0, dirno = 0;
    std::string dir;
    auto next = [&] {
        if (made % 500 == 0) {
            dir = root + "/d" + std::to_string(dirno++);
            ::mkdir(dir.c_str(), 0755);
        }
        return dir + "/f" + std::to_string(made++) + ".bin";
    };
    while (made < n) {
        const size_t size = pool[rng() % pool.size()];
        const int kind = int(rng() % 100);
        std::string content = randombytes(rng, size);
        int copies = 1;
        if (kind < 3) copies = 2 + int(rng() % 4);  // a group of 2 to 5
        for (int k = 0; k < copies && made < n; ++k) {
            t.files.push_back(next());
            writefile(t.files.back(), content);
            t.bytes += int64_t(size);
        }
        if (kind == 3 && size > 9000 && made < n) {  // same size and first blocks, other end
            content[size - 1] = char(content[size - 1] ^ 1);
            t.files.push_back(next());
            writefile(t.files.back(), content);
            t.bytes += int64_t(size);
        }
    }
    std::map<int64_t, int> count;
    std::vector<int64_t> sizes;
    for (const auto &f : t.files) {
        struct stat st {};
        ::stat(f.c_str(), &st);
        sizes.push_back(st.st_size);
        ++count[st.st_size];
    }
    for (size_t i = 0; i < t.files.size(); ++i)
        if (count[sizes[i]] > 1) t.partnered.push_back(t.files[i]);
    return t;
}

// The plain algorithm: every file with a same-sized partner read in full once, then every pair
// i < j of equal size whose CRC-32 (not 0), hash and length are equal.
PairList plaincopies(const std::vector<std::string> &files)
{
    std::vector<int64_t> size(files.size());
    std::map<int64_t, int> count;
    for (size_t i = 0; i < files.size(); ++i) {
        struct stat st {};
        size[i] = ::stat(files[i].c_str(), &st) == 0 ? st.st_size : -1;
        ++count[size[i]];
    }
    auto crc = std::make_unique<TCRC32>();
    std::vector<uint32_t> c(files.size());
    std::vector<RContentHash> h(files.size());
    std::vector<bool> ok(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (size[i] < 0 || count[size[i]] < 2) continue;
        ok[i] = crc->FileCRC(files[i], c[i]) && c[i] != 0;
        h[i] = crc->lasthash();
    }
    std::map<int64_t, std::vector<size_t>> bysize;
    for (size_t i = 0; i < files.size(); ++i)
        if (size[i] >= 0) bysize[size[i]].push_back(i);
    PairList out;
    for (size_t i = 0; i < files.size(); ++i) {
        if (size[i] < 0) continue;
        for (size_t j : bysize[size[i]])
            if (j > i && ok[i] && ok[j] && c[i] == c[j] && h[i] == h[j])
                out.emplace_back(files[i], files[j]);
    }
    return out;
}

PairList corecopies(TDpCopyMode mode, const std::vector<std::string> &files, int threads,
                    TDpCopySearch **keep = nullptr)
{
    static std::unique_ptr<TDpCopySearch> last;
    last = std::make_unique<TDpCopySearch>(mode, files);
    PairList out;
    dpkopien_run(*last, threads, {}, [&](const TDpPair &p) { out.emplace_back(p.path1, p.path2); });
    if (keep) *keep = last.get();
    return out;
}

bool catall(const std::vector<std::string> &files)
{
    bool ok = true;
    for (size_t at = 0; at < files.size(); at += 2000) {
        std::vector<std::string> args{"cat"};
        for (size_t k = at; k < std::min(files.size(), at + 2000); ++k) args.push_back(files[k]);
        ok = run(args) == 0 && ok;
    }
    return ok;
}

void benchcopies(int rounds, int n)
{
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    TempDir dir("dpkopien");
    const std::string root = dir.file("tree");
    ::mkdir(root.c_str(), 0755);
    std::printf("== copies, whole content: %d files in %s\n", n, root.c_str());
    const CopyTree t = makecopytree(root, n);
    std::printf("   %.0f MB, %zu files with a same-sized partner\n", double(t.bytes) / 1e6,
                t.partnered.size());
    // Warm the cache, then check the core against the plain algorithm.
    catall(t.files);
    const PairList plain = plaincopies(t.files);
    TDpCopySearch *s = nullptr;
    const PairList core = corecopies(TDpCopyMode::content, t.files, threads, &s);
    if (core != plain) {
        std::fprintf(stderr,
                     "the search core's pairs differ from the plain algorithm's (%zu / %zu)\n",
                     core.size(), plain.size());
        std::exit(1);
    }
    std::printf("   same %zu pairs as the plain algorithm; core read %" PRId64
                " whole files and %" PRId64 " first blocks\n",
                core.size(), s->fullreads(), s->headreads());
    if (run({"jdupes", "-v"}) != 0 || run({"rdfind", "-h"}) != 0) {
        std::printf(
            "   peers skipped: jdupes or rdfind is not installed (tools/install-deps.sh all)\n");
        return;
    }
    const std::string results = dir.file("rdfind-results.txt");
    const std::string load0 = quietmoment();
    std::vector<double> tcore, tjd, trd, tcat;
    for (int r = 0; r < rounds; ++r) {
        // Alternating order: a change of the machine's load hits all of them.
        std::vector<int> order{0, 1, 2, 3};
        std::rotate(order.begin(), order.begin() + r % 4, order.end());
        for (int o : order) {
            if (o == 0)
                tcore.push_back(timed([&] { corecopies(TDpCopyMode::content, t.files, threads); }));
            if (o == 1) tjd.push_back(timed([&] { run({"jdupes", "-r", "-q", root}); }));
            if (o == 2)
                trd.push_back(timed([&] {
                    run({"rdfind", "-dryrun", "true", "-outputname", results, root});
                }));
            if (o == 3) tcat.push_back(timed([&] { catall(t.partnered); }));
        }
    }
    const double c = median(tcore), j = median(tjd), d = median(trd), k = median(tcat);
    std::printf("   medians of %d alternating rounds (%s at the start, %s at the end):\n", rounds,
                load0.c_str(), loadtext().c_str());
    std::printf("   search core (%d threads)   %8.1f ms\n", threads, c * 1e3);
    std::printf("   jdupes -r -q               %8.1f ms\n", j * 1e3);
    std::printf("   rdfind -dryrun true        %8.1f ms\n", d * 1e3);
    std::printf("   cat of partnered files     %8.1f ms\n", k * 1e3);
    std::printf(
        "   core/jdupes %.2fx, core/rdfind %.2fx, core/cat %.2fx (goal: core/jdupes and "
        "core/rdfind at most 1: %s)\n",
        c / j, c / d, c / k, c <= j && c <= d ? "met" : "MISSED");
}

std::string id3v1(const std::string &title)
{
    std::string b = "TAG" + title.substr(0, 30);
    b.resize(128, '\0');
    return b;
}

void benchtagless()
{
    const int sounds = 40, each = 50;
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    TempDir dir("dptagless");
    std::printf("== copies without tags: %d tagged MP3s\n", sounds * each);
    std::vector<std::string> files;
    std::vector<int> soundof;
    for (int s = 0; s < sounds; ++s) {
        const std::string src = dir.file("s" + std::to_string(s) + ".mp3");
        if (run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                 "sine=frequency=" + std::to_string(200 + 37 * s) + ":duration=3", "-c:a",
                 "libmp3lame", "-b:a", "128k", src}) != 0) {
            std::printf("   skipped: ffmpeg could not make the sounds\n");
            return;
        }
        std::string audio = slurp(src);
        // ffmpeg writes an ID3v2 tag of its own: keep the frames only.
        if (audio.rfind("ID3", 0) == 0) {
            const size_t n = (size_t(audio[6] & 0x7f) << 21) | (size_t(audio[7] & 0x7f) << 14) |
                             (size_t(audio[8] & 0x7f) << 7) | size_t(audio[9] & 0x7f);
            audio = audio.substr(10 + n);
        }
        for (int k = 0; k < each; ++k) {
            const std::string title = "Title " + std::to_string(s) + " take " +
                                      std::string(size_t(k), 'x');
            files.push_back(dir.file("t" + std::to_string(s) + "_" + std::to_string(k) + ".mp3"));
            writefile(files.back(),
                      id3v23({{"TIT2", title}}) + audio + (k % 2 ? id3v1(title) : std::string()));
            soundof.push_back(s);
        }
    }
    PairList truth;
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = i + 1; j < files.size(); ++j)
            if (soundof[i] == soundof[j]) truth.emplace_back(files[i], files[j]);
    TDpCopySearch *s = nullptr;
    PairList core;
    const double t = timed(
        [&] { core = corecopies(TDpCopyMode::withouttags, files, threads, &s); });
    std::printf("   %zu pairs (%s the files of the same sound), %" PRId64
                " checksum reads for %zu files (%s), %.1f ms (%s)\n",
                core.size(), core == truth ? "exactly" : "NOT", s->fullreads(), files.size(),
                s->fullreads() == int64_t(files.size()) ? "each read once" : "MISSED", t * 1e3,
                loadtext().c_str());
    if (core != truth) std::exit(1);
}

void benchinfo(int n)
{
    TempDir dir("dpinfo");
    std::printf("== file information, comparison stage on %d keys\n", n);
    std::mt19937 rng(99);
    SongKeys songkeys(rng);
    std::vector<std::string> paths;
    std::set<std::string> used;
    while (int(paths.size()) < n) {
        const std::string key = songkeys.key();
        const int variant = int(rng() % 10);
        std::vector<std::string> keys{key};
        if (variant == 0) keys.push_back(key + "(Live)");
        if (variant == 1) keys.push_back(key + "2");
        std::string lower = key;
        for (auto &ch : lower) ch = char(std::tolower(ch));
        if (variant == 2) keys.push_back(lower);
        for (const auto &k : keys) {
            std::string name = k;
            while (used.count(name)) name += "_";
            used.insert(name);
            paths.push_back(dir.file(name + (rng() % 8 ? ".mp3" : ".avi")));
            writefile(paths.back(), "");
        }
    }
    paths.resize(size_t(n));
    TDpInfoOptions opt;
    opt.usetags = false;
    opt.words = {"VARIOUS", "TRACK",    "ARTIST",    "AUDIOTRACK", "TITLE",
                 "TITEL",   "UNTITLED", "UNBEKANNT", "UNKNOWN"};
    TDpInfoSearch s(paths, opt);
    TSimpleTag st;
    TAdvancedTag at;
    for (size_t i = 0; i < paths.size(); ++i) s.keyof(i, st, at);
    s.preparecompare();
    const std::string load0 = quietmoment();
    // Sample: every 20th row, plain against fast, one thread.
    std::vector<size_t> sample;
    for (size_t i = 0; i < paths.size(); i += 20) sample.push_back(i);
    std::vector<std::vector<std::string>> plainp(sample.size()), fastp(sample.size());
    TDpPairList l;
    const double tp = timed([&] {
        for (size_t k = 0; k < sample.size(); ++k) {
            s.comparepairsplain(sample[k], l);
            for (auto &p : l) plainp[k].push_back(p.path2);
        }
    });
    const double tf = timed([&] {
        for (size_t k = 0; k < sample.size(); ++k) {
            s.comparepairs(sample[k], l);
            for (auto &p : l) fastp[k].push_back(p.path2);
        }
    });
    if (plainp != fastp) {
        std::fprintf(stderr, "the fast comparison's pairs differ from the plain loop's\n");
        std::exit(1);
    }
    size_t samplepairs = 0;
    for (auto &v : plainp) samplepairs += v.size();
    std::printf(
        "   sample of %zu rows, %zu pairs, identical: plain %.1f ms, fast %.1f ms, "
        "%.1fx (goal at least 10x: %s) (%s at the start, %s at the end)\n",
        sample.size(), samplepairs, tp * 1e3, tf * 1e3, tp / tf, tp >= 10 * tf ? "met" : "MISSED",
        load0.c_str(), loadtext().c_str());
    // The whole stage on 1, 2, 4 and 8 threads, in alternating rounds (medians).
    std::vector<std::vector<std::string>> first;
    std::map<int, std::vector<double>> times;
    size_t pairs = 0;
    for (int round = 0; round < 3; ++round) {
        for (int threads : {1, 2, 4, 8}) {
            std::vector<std::vector<std::string>> rows(paths.size());
            times[threads].push_back(timed([&] {
                dprunrows(paths.size(), threads, [&](size_t row) {
                    TDpPairList pl;
                    s.comparepairs(row, pl);
                    for (auto &p : pl) rows[row].push_back(p.path2);
                    return true;
                });
            }));
            if (first.empty()) {
                first = rows;
                for (auto &v : rows) pairs += v.size();
            }
            if (rows != first) {
                std::fprintf(stderr, "pairs differ on %d threads\n", threads);
                std::exit(1);
            }
        }
    }
    std::printf(
        "   whole stage (%zu pairs, the same on every thread count), medians of 3 "
        "alternating rounds (%s at the end):\n",
        pairs, loadtext().c_str());
    for (auto &[threads, t] : times)
        std::printf("   %d thread(s): %8.1f ms, speed-up %.2fx\n", threads, median(t) * 1e3,
                    median(times[1]) / median(t));
}

// A field of /proc/self/status in kB (VmRSS, VmHWM).
long statuskb(const std::string &field)
{
    const std::string text = slurp("/proc/self/status");
    const size_t at = text.find(field + ":");
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + field.size() + 1);
}

struct Measured {
    double seconds = 0;
    long peakkb = 0;  // the core: above the start; jdupes: its whole peak
};

// The search core over files in a child process: time and peak resident memory above what the
// child held at its start (the file list and everything else inherited).
Measured corechild(const std::vector<std::string> &files, int threads)
{
    int fd[2];
    if (::pipe(fd) != 0) std::exit(1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fd[0]);
        ::malloc_trim(0);  // freed memory of the parent goes back: the core's own counts
        writefile("/proc/self/clear_refs", "5");  // resets the peak to the current size
        const long base = statuskb("VmRSS");
        Measured m;
        m.seconds = timed([&] { corecopies(TDpCopyMode::content, files, threads); });
        m.peakkb = statuskb("VmHWM") - base;
        if (::write(fd[1], &m, sizeof m) != ssize_t(sizeof m)) ::_exit(1);
        ::_exit(0);
    }
    ::close(fd[1]);
    Measured m;
    const bool got = ::read(fd[0], &m, sizeof m) == ssize_t(sizeof m);
    ::close(fd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the core's child process failed\n");
        std::exit(1);
    }
    return m;
}

// A program's time and whole peak resident memory (standard output to /dev/null).
Measured programchild(const std::vector<std::string> &args)
{
    Measured m;
    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char *> argv;
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    m.seconds = seconds_since(t0);
    m.peakkb = ru.ru_maxrss;
    return m;
}

void benchsamesize(int rounds, int n)
{
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    TempDir dir("dpsamesize");
    const std::string root = dir.file("tree");
    ::mkdir(root.c_str(), 0755);
    std::printf("== copies, one group of equal size: %d files of 1,000 bytes in %s\n", n,
                root.c_str());
    std::mt19937_64 rng(20261215);
    std::vector<std::string> files;
    std::string content;
    for (int k = 0; k < n; ++k) {
        if (k % 1000 == 0) ::mkdir((root + "/d" + std::to_string(k / 1000)).c_str(), 0755);
        files.push_back(root + "/d" + std::to_string(k / 1000) + "/f" + std::to_string(k));
        if (k % 100 != 99) content = randombytes(rng, 1000);
        writefile(files.back(), content);
    }
    const std::vector<std::string> subset(files.begin(), files.begin() + std::min(n, 2000));
    const PairList plain = plaincopies(subset);
    const PairList core = corecopies(TDpCopyMode::content, subset, threads);
    if (core != plain || plain.empty()) {
        std::fprintf(stderr, "the core's pairs on %zu files differ from the plain algorithm's\n",
                     subset.size());
        std::exit(1);
    }
    std::printf("   first %zu files: the same %zu pairs as the plain algorithm\n", subset.size(),
                core.size());
    std::size_t listbytes = 0;
    for (const auto &f : files) listbytes += sizeof f + f.capacity() + 1;
    const bool peers = run({"jdupes", "-v"}) == 0;
    const std::string load0 = quietmoment();
    std::vector<double> tcore, tjd, mcore, mjd;
    for (int r = 0; r < rounds; ++r) {
        for (int o : r % 2 ? std::vector<int>{1, 0} : std::vector<int>{0, 1}) {
            if (o == 0) {
                const Measured m = corechild(files, threads);
                tcore.push_back(m.seconds);
                mcore.push_back(double(m.peakkb) / 1024.0);
            } else if (peers) {
                const Measured m = programchild({"jdupes", "-r", "-q", root});
                tjd.push_back(m.seconds);
                mjd.push_back(double(m.peakkb) / 1024.0);
            }
        }
    }
    std::printf("   medians of %d alternating rounds (%s at the start, %s at the end):\n", rounds,
                load0.c_str(), loadtext().c_str());
    std::printf("   file list itself                 %8.1f MB\n", double(listbytes) / 1048576.0);
    std::printf("   search core (%d threads): peak %8.1f MB above its start, %8.1f ms\n", threads,
                median(mcore), median(tcore) * 1e3);
    if (peers)
        std::printf("   jdupes -r -q: whole peak       %8.1f MB, %8.1f ms\n", median(mjd),
                    median(tjd) * 1e3);
    else std::printf("   jdupes skipped: not installed (tools/install-deps.sh all)\n");
    std::printf("   goal: the core at most 50 MB above the file list: %s\n",
                median(mcore) <= 50 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = 5, files = 20000;
    int pos = 0;
    std::set<std::string> parts;
    for (int a = 1; a < argc; ++a) {
        if (argv[a][0] == '-') continue;
        if (std::isdigit(static_cast<unsigned char>(argv[a][0])))
            (pos++ == 0 ? rounds : files) = std::max(1, std::atoi(argv[a]));
        else parts.insert(argv[a]);
    }
    if (parts.empty() || parts.count("info")) benchinfo(20000);
    if (parts.empty() || parts.count("tagless")) benchtagless();
    if (parts.empty() || parts.count("copies")) benchcopies(rounds, files);
    if (parts.empty() || parts.count("samesize")) benchsamesize(rounds, 50000);
    return 0;
}
