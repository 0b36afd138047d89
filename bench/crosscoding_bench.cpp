// Format conversion of 100 short WAV files (2 to 5 seconds, made here) to MP3 with the ffmpeg
// preset of the settings dialog and the conversion page's default choices (format "mp3", the
// source folder, the first bit rate of the list), on all threads:
//  - core: the conversion core on the executor, as the conversion page runs it (one encoder
//    process per file through the process layer, private folder, no-replace rename), from
//    MulticoreStart to the final status report;
//  - peer: the same ffmpeg argument vectors run directly by a plain pool of as many threads,
//    each taking the next file, starting ffmpeg and waiting for it; once with fork and exec,
//    once with posix_spawn (no copy of the parent's page tables), and the faster one counts.
// Before timing, one run of each is checked to give the same set of output files, byte for
// byte (ffmpeg's MP3 output does not depend on the output's name; when bytes differ, the
// decoded audio is compared instead and the report says so). Every timed round is checked to
// have converted every file and left nothing else. Rounds alternate (the order of the runs
// turns by one every round); medians are compared. Goal: core within 1.1x of the faster peer.
// A fourth run spreads the files over the peer's threads the way the executor does (thread t
// takes every threads-th file, no taking over of another's files): on a busy machine the
// threads whose encoders get less processor time then end late, and this run shows how much
// of the core's time is that spread rather than the core's own work.
//
// Usage: crosscoding_bench [rounds] [files] (defaults 7 and 100; options beginning with "-"
// are ignored).
#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchutil.h"
#include "core/multicoreadapter_unit.h"
#include "core/os_api_unit.h"
#include "core/syspfadutil_unit.h"
#include "filefunctions/engine/crosscoding_unit.h"
#include "platform/fdio.h"

using namespace vxbench;

namespace {

void put16(std::string &b, unsigned v)
{
    b += char(v & 255);
    b += char((v >> 8) & 255);
}
void put32(std::string &b, uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// A 16-bit stereo WAV at 44.1 kHz of the given length: two tones with a beat and some noise,
// different for every seed.
bool makewav(const std::string &path, double seconds, unsigned seed)
{
    const uint32_t rate = 44100, frames = uint32_t(seconds * rate);
    const uint32_t bytes = frames * 4;
    std::string b = "RIFF";
    put32(b, 36 + bytes);
    b += "WAVEfmt ";
    put32(b, 16);
    put16(b, 1);
    put16(b, 2);
    put32(b, rate);
    put32(b, rate * 4);
    put16(b, 4);
    put16(b, 16);
    b += "data";
    put32(b, bytes);
    b.reserve(b.size() + bytes);
    const double f1 = 110 + 37 * (seed % 11), f2 = f1 * (1.25 + 0.05 * (seed % 7));
    const double beat = 1.5 + 0.2 * (seed % 5);
    uint32_t noise = 2463534242u + seed;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double env = 1 - 0.6 * std::fmod(t * beat, 1.0);
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const double n = (double(noise & 0xffff) / 32768.0 - 1) * 0.05;
        const double l = env * 0.4 * std::sin(2 * M_PI * f1 * t) + n;
        const double r = env * 0.4 * std::sin(2 * M_PI * f2 * t) + n;
        put16(b, unsigned(int16_t(std::lround(l * 32767))) & 0xffff);
        put16(b, unsigned(int16_t(std::lround(r * 32767))) & 0xffff);
    }
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(b.data(), std::streamsize(b.size()));
    return bool(f);
}

std::set<std::string> entries(const std::string &dir)
{
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        closedir(d);
    }
    return names;
}

// The command template the conversion page builds from the preset with its defaults: the
// bit rate option is checked and its combo holds the item the page selects.
std::string presettemplate()
{
    const std::string q = "\"";
    const std::string bitrates = "128k;256k;320k";
    const std::vector<std::string> items = encoderlistitems(bitrates);
    const std::string bitrate = items[size_t(encoderlistdefault(items, "256"))];
    return crosscodingtemplate(q + getdecoderpreset1dir() + "/ffmpeg" + q + " ", "-loglevel quiet",
                               "-i " + q + "%i" + q, {{"-b:a", bitrate}}, "-y " + q + "%o" + q);
}

struct Corpus {
    TempDir tmp{"crosscoding"};
    std::string srcdir;
    std::vector<std::string> sources, outputs, outnames;
    std::set<std::string> wavnames;
    std::string cmdtemplate = presettemplate();

    explicit Corpus(int n)
    {
        srcdir = tmp.file("songs");
        if (mkdir(srcdir.c_str(), 0700) != 0) throw std::runtime_error("mkdir " + srcdir);
        for (int i = 0; i < n; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "song %03d", i);
            const std::string wav = srcdir + "/" + name + ".wav";
            if (!makewav(wav, 2 + (i % 7) * 0.5, unsigned(i)))
                throw std::runtime_error("cannot write " + wav);
            sources.push_back(wav);
            wavnames.insert(std::string(name) + ".wav");
            outnames.push_back(std::string(name) + ".mp3");
            outputs.push_back(crosscodingoutput(wav, "mp3", ""));
        }
    }

    // True when the source folder holds the sources and exactly one output for each.
    bool complete() const
    {
        std::set<std::string> want = wavnames;
        want.insert(outnames.begin(), outnames.end());
        return entries(srcdir) == want;
    }

    void removeoutputs() const
    {
        for (const std::string &o : outputs) unlink(o.c_str());
    }
};

// The core on the executor with all threads, as the page starts it. False when a file failed
// or the run did not finish.
bool runcore(const Corpus &c)
{
    TCrosscodingNames names;
    std::atomic<int> failed{0};
    bool final = false, done = false;
    TMcaWorkFunc work = [&](int32_t index, TMcaCriticalSection &, Rthreadrundata &data,
                            bool &sync) {
        const std::string &source = c.sources[size_t(index - 1)];
        const RCrosscodingFile r = crosscodefile(source, "mp3", "", c.cmdtemplate, names, 900000);
        if (r.result != TCrosscodingResult::ok) {
            data.s[7] = source;
            data.s[8] = r.errtext;
            sync = true;
        }
        return true;
    };
    TMcaSyncFunc sync = [&](int32_t, Rthreadrundata &data) {
        ++failed;
        std::fprintf(stderr, "core: %s: %s\n", data.s[7].c_str(), data.s[8].c_str());
        return true;
    };
    TMcaStatusFunc status = [&](int32_t, int32_t, const std::string &, bool d, bool e,
                                const std::string &) {
        if (d || e) final = true, done = d;
    };
    if (!MulticoreStart(0, 1, int32_t(c.sources.size()), work, sync, status, Rthreadinitdata{}, ""))
        return false;
    while (!final) g_main_context_iteration(nullptr, TRUE);
    return done && failed == 0;
}

// Starts argv with standard input from /dev/null and waits for it: by fork and exec, or by
// posix_spawn (a vfork and exec in the C library). The exit code, -1 on a failed start or a
// signal.
int startandwait(const std::vector<std::string> &argv, bool usefork)
{
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (usefork) {
        pid = fork();
        if (pid < 0) return -1;
        if (pid == 0) {
            const int fd = open("/dev/null", O_RDONLY);
            if (fd >= 0) dup2(fd, 0);
            execvp(args[0], args.data());
            _exit(127);
        }
    } else {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) return -1;
    }
    int status = 0;
    if (vx::waitpid_retry(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How the files are spread over the threads of a peer.
enum class Spread {
    nextfree,    // each thread takes the next file not yet taken
    interleaved  // thread t takes files t, t + threads, t + 2 threads, ... (as the executor)
};

// The same argument vectors by a plain pool of threads. False when a run failed.
bool runpeer(const std::vector<std::vector<std::string>> &argvs, int threads, bool usefork,
             Spread spread)
{
    std::atomic<int> failed{0};
    if (spread == Spread::nextfree) {
        pooled(threads, argvs.size(), [&](size_t k) {
            if (startandwait(argvs[k], usefork) != 0) ++failed;
        });
        return failed == 0;
    }
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (size_t k = size_t(t); k < argvs.size(); k += size_t(threads))
                if (startandwait(argvs[k], usefork) != 0) ++failed;
        });
    for (std::thread &t : pool) t.join();
    return failed == 0;
}

// The audio of an MP3 decoded to raw samples.
std::string decoded(const std::string &mp3, const std::string &raw)
{
    if (!ok({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", mp3, "-f", "s16le", raw})) return "";
    return slurp(raw);
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = 7, n = 100, pos = 0;
    for (int a = 1; a < argc; ++a) {
        if (argv[a][0] == '-') continue;
        (pos++ == 0 ? rounds : n) = std::max(1, std::atoi(argv[a]));
    }
    const int threads = mcacpucount();
    Corpus c(n);
    std::vector<std::vector<std::string>> argvs;
    for (size_t i = 0; i < c.sources.size(); ++i)
        argvs.push_back(buildcommand(c.cmdtemplate, c.sources[i], c.outputs[i]));
    std::printf("== %d WAV files (2-5 s) to MP3 on %d threads: %s\n", n, threads,
                c.cmdtemplate.c_str());

    // The check: one run of each, the same output files.
    if (!runcore(c) || !c.complete()) {
        std::fprintf(stderr, "the core did not convert every file\n");
        return 1;
    }
    std::vector<std::string> coreout;
    for (const std::string &o : c.outputs) coreout.push_back(slurp(o));
    c.removeoutputs();
    if (!runpeer(argvs, threads, true, Spread::nextfree) || !c.complete()) {
        std::fprintf(stderr, "the peer did not convert every file\n");
        return 1;
    }
    size_t samebytes = 0, sameaudio = 0;
    for (size_t i = 0; i < c.outputs.size(); ++i) {
        if (slurp(c.outputs[i]) == coreout[i]) {
            ++samebytes;
            continue;
        }
        const std::string corefile = c.tmp.file("core.mp3");
        spit(corefile, coreout[i]);
        const std::string a = decoded(corefile, c.tmp.file("a.raw"));
        const std::string b = decoded(c.outputs[i], c.tmp.file("b.raw"));
        if (a.empty() || a != b) {
            std::fprintf(stderr, "outputs differ: %s\n", c.outputs[i].c_str());
            return 1;
        }
        ++sameaudio;
    }
    std::printf("   same output files: %zu byte-identical, %zu with identical decoded audio\n",
                samebytes, sameaudio);
    c.removeoutputs();

    const std::string load0 = quietmoment();
    // 0: core, 1: peer with fork/exec, 2: peer with posix_spawn, both taking the next free
    // file; 3: peer with posix_spawn and the executor's interleaved spread (not a peer for the
    // goal: it shows what the spread costs). The order turns every round.
    const char *const names[] = {"core", "peer fork/exec", "peer posix_spawn", "interleaved spawn"};
    constexpr int kKinds = 4;
    std::vector<double> times[kKinds];
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < kKinds; ++k) {
            const int which = (r + k) % kKinds;
            bool good = false;
            const double t = timed([&] {
                good = which == 0 ? runcore(c)
                                  : runpeer(argvs, threads, which == 1,
                                            which == 3 ? Spread::interleaved : Spread::nextfree);
            });
            if (!good || !c.complete()) {
                std::fprintf(stderr, "%s, round %d: not every file converted\n", names[which], r);
                return 1;
            }
            times[which].push_back(t);
            c.removeoutputs();
        }
    }
    double med[kKinds];
    for (int w = 0; w < kKinds; ++w) {
        med[w] = median(times[w]);
        std::printf("   %-18s median %.3f s, rounds:", names[w], med[w]);
        for (double t : times[w]) std::printf(" %.3f", t);
        std::printf("\n");
    }
    const double peer = std::min(med[1], med[2]);
    std::printf(
        "   core / peer fork/exec %.3fx, core / peer posix_spawn %.3fx (medians of %d "
        "alternating rounds); against the faster peer %.3fx%s\n",
        med[0] / med[1], med[0] / med[2], rounds, med[0] / peer,
        med[0] <= 1.1 * peer ? " (goal 1.1x: met)" : " (goal 1.1x: MISSED)");
    std::printf(
        "   the executor's interleaved spread alone: %.3fx of the faster peer; core / "
        "interleaved spawn %.3fx\n",
        med[3] / peer, med[0] / med[3]);

    // Where a run's time goes besides the encoder: starting and waiting for one process, in
    // the process layer and directly, on a child that takes 50 ms (a wait that looks again
    // in pauses shows here).
    const std::vector<std::string> child{"/bin/sleep", "0.05"};
    constexpr int kRuns = 40;
    auto startruns = [&](bool layer) {
        std::string err;
        for (int i = 0; i < kRuns; ++i)
            if (layer ? !runprocesswait(child, err, 900000) : startandwait(child, false) != 0)
                std::fprintf(stderr, "/bin/sleep failed\n");
    };
    std::vector<double> tlayer, tdirect;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            const bool layer = (k == 0) == (r % 2 == 0);
            (layer ? tlayer : tdirect).push_back(timed([&] { startruns(layer); }) / kRuns);
        }
    }
    std::printf(
        "   one process of 50 ms started and waited for: process layer %.2f ms, "
        "posix_spawn and waitpid %.2f ms (medians of %d alternating rounds of %d)\n",
        median(tlayer) * 1e3, median(tdirect) * 1e3, rounds, kRuns);
    std::printf("   load: %s at the start, %s at the end\n", load0.c_str(), loadtext().c_str());
    return 0;
}
