// The search by content as a whole, on the multicore executor with its status callbacks:
//
// 1. Decode stage: audio files (default 200; 30 s to 5 min; MP3, FLAC and Ogg made with ffmpeg)
//    with all threads, against the same ffmpeg decodes (preset command line, WAV to standard
//    output, which goes to /dev/null) in as many parallel processes. Goal: at most 1.15x. Then
//    the stage again with the store filled: it decodes nothing (its decoder command cannot run)
//    and must take under 5 % of the first run. Checked: every run gives the same fingerprints.
// 2. Whole search of 10,000 stored fingerprints (every file a store hit): the comparison
//    stage's time per pair on 1 and on all threads, and their ratio. Checked: the same table on
//    1 and on all threads, and on a part of the collection the same table with the plain
//    comparison.
// 3. 1,000 pictures through vendroliximgdecoder (the decode stage, 1 thread and all threads),
//    per picture, against findimagedupes on the same folder.
//
// Usage: dpinhalt_bench [audiofiles [rounds]] (defaults 200 and 3; options beginning with "-"
// are ignored). The machine's load is shown with every figure.
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench/benchaudio.h"
#include "bench/benchutil.h"
#include "core/multicoreadapter_unit.h"
#include "core/os_api_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "duplicates/engine/di_funktion_dpinhaltsvergleich_comp_unit.h"
#include "duplicates/engine/di_funktion_dpinhaltsvergleich_decode_unit.h"
#include "table/ar_dateien_unit.h"
#include "table/ar_doppelt_unit.h"

using namespace vxbench;

namespace {

// prefix + k + ext (appended piece by piece: g++ 12 warns falsely on "x" + std::to_string(k)).
std::string numbered(const char *prefix, int k, const char *ext)
{
    std::string s = prefix;
    s += std::to_string(k);
    s += ext;
    return s;
}

// Runs one stage to its end, serving the executor's main-thread calls.
template <class Start> bool runstage(Start start)
{
    bool ended = false, done = false;
    RAfpStageHooks h;
    h.finished = [&](bool d, bool) {
        ended = true;
        done = d;
    };
    if (!start(h)) return false;
    while (!ended) g_main_context_iteration(nullptr, TRUE);
    return done;
}

void setfiles(const std::vector<std::string> &paths)
{
    ar_Dateien->clearrows();
    ar_Dateien->setrowcount(static_cast<int>(paths.size()));
    for (size_t r = 0; r < paths.size(); ++r) ar_Dateien->setcell(0, static_cast<int>(r), paths[r]);
}

// The fingerprints the comparer holds, as text (for equality checks).
std::vector<std::string> snapshot()
{
    std::vector<std::string> v;
    TAFPComp *c = afpcomp();
    for (int32_t i = 0; c && i < c->count(); ++i) {
        const RAFP &r = c->fullentry(i);
        v.push_back(std::string(1, r.kind) + std::string(r.values1.begin(), r.values1.end()) + "|" +
                    std::string(r.values2.begin(), r.values2.end()));
    }
    return v;
}

// The decode stage over the file list; with the store of dir when given.
double decodestage(int threads, const RAfpDecodeSettings &s, const std::string &storedir)
{
    afpcompinit(ar_Dateien->getrowcount());
    afpmemoryfreigeben();
    return timed([&] {
        if (!storedir.empty()) afpmemoryoeffnen(storedir);
        runstage([&](RAfpStageHooks h) { return afpeinlesenstart(threads, s, h); });
        afpmemoryfreigeben();
    });
}

// The comparison stage; the saved table's text.
std::string comparestage(int threads, double &seconds)
{
    ardoppeltclear();
    seconds = timed(
        [&] { runstage([&](RAfpStageHooks h) { return afpcomparestart(threads, {}, h); }); });
    std::string text;
    std::lock_guard lk(cs_doppelt);
    for (int r = 0; r < ar_doppelt->getrowcount(); ++r)
        for (int c = 0; c < 6; ++c) text += ar_doppelt->getcell(c, r) + (c == 5 ? "\n" : "\t");
    return text;
}

// Runs each command, at most n at a time.
void parallel(const std::vector<std::vector<std::string>> &cmds, int n, std::atomic<int> &failed)
{
    pooled(n, cmds.size(), [&](size_t k) {
        if (run(cmds[k]) != 0) ++failed;
    });
}

int audiopart(int nfiles, int rounds, int threads)
{
    TempDir dir("dpinhalt-audio");
    std::vector<std::string> files, bases;
    std::vector<int> seconds;
    std::mt19937 rng(7);
    for (int k = 0; k < nfiles; ++k) {
        seconds.push_back(30 + static_cast<int>(rng() % 271));
        bases.push_back(dir.file(numbered("m", k, "")));
        const char *ext = k % 3 == 0 ? ".mp3" : k % 3 == 1 ? ".flac" : ".ogg";
        files.push_back(bases.back() + ext);
    }
    std::atomic<int> failed{0};
    pooled(threads, files.size(), [&](size_t k) {
        const std::string mp3 = bases[k] + ".mp3";
        const std::string &target = files[k];
        if (!makemusic(mp3, seconds[k], static_cast<unsigned>(k) + 1)) {
            ++failed;
            return;
        }
        if (target == mp3) return;
        const char *codec = target.ends_with(".flac") ? "flac" : "libvorbis";
        if (run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", mp3, "-c:a", codec, target}) != 0)
            ++failed;
        ::remove(mp3.c_str());
    });
    if (failed) {
        std::fprintf(stderr, "FAIL: ffmpeg could not make the audio files\n");
        return 1;
    }
    setfiles(files);
    RAfpDecodeSettings s;
    s.use = true;
    s.pipe = true;
    s.cmd = decoderpreset();
    s.pipeparam = "pipe:1";
    std::vector<std::vector<std::string>> plain;
    for (const auto &f : files) plain.push_back(buildcommand(s.cmd, f, "pipe:1"));

    const std::string load0 = quietmoment();
    std::vector<double> tstage, tplain, tstore;
    std::vector<std::string> first;
    bool same = true;
    for (int r = 0; r < rounds; ++r) {
        TempDir cfg("dpinhalt-store");
        tplain.push_back(timed([&] { parallel(plain, threads, failed); }));
        tstage.push_back(decodestage(threads, s, cfg.path()));
        const std::vector<std::string> snap = snapshot();
        if (first.empty()) first = snap;
        same = same && snap == first;
        // From the store: a decoder that cannot start decodes nothing.
        RAfpDecodeSettings broken = s;
        broken.cmd = "/nonexistent/decoder %i %o";
        tstore.push_back(decodestage(threads, broken, cfg.path()));
        same = same && snapshot() == first;
    }
    const size_t made = static_cast<size_t>(std::count_if(
        first.begin(), first.end(), [](const std::string &x) { return x[0] == 'A'; }));
    if (failed || !same || made != files.size()) {
        std::fprintf(stderr,
                     "FAIL: %d plain decodes failed; same fingerprints: %d; %zu of %zu "
                     "files fingerprinted\n",
                     failed.load(), same, made, files.size());
        return 1;
    }
    const double st = median(tstage), pl = median(tplain), so = median(tstore);
    std::printf(
        "decode stage, %d audio files (30 s to 5 min; MP3, FLAC, Ogg), %d threads, "
        "medians of %d alternating rounds (%s at the start, %s at the end):\n",
        nfiles, threads, rounds, load0.c_str(), loadtext().c_str());
    std::printf("  decode stage (pipe mode, store filled)   %8.2f s\n", st);
    std::printf("  same ffmpeg decodes to /dev/null         %8.2f s\n", pl);
    std::printf("  decode stage from the store              %8.3f s\n", so);
    std::printf(
        "  stage / plain decodes: %.2fx (goal at most 1.15x: %s); from the store / first "
        "run: %.1f %% (goal under 5 %%: %s)\n\n",
        st / pl, st <= 1.15 * pl ? "met" : "MISSED", 100 * so / st,
        so < 0.05 * st ? "met" : "MISSED");
    return 0;
}

int comparepart(int rounds, int threads)
{
    const int n = 10000;
    TempDir dir("dpinhalt-compare"), cfg("dpinhalt-cfg");
    std::mt19937 rng(11);
    // Loudness-like series (random walks) of 1 to 5 minutes; every twentieth file has a
    // re-encoded copy (small differences) or a cut (the first 40 values missing).
    auto walk = [&](size_t len) {
        RAFPValArray v(len);
        int x = 64;
        for (auto &e : v) {
            x = std::clamp(x + static_cast<int>(rng() % 21) - 10, 0, 127);
            e = static_cast<uint8_t>(x);
        }
        return v;
    };
    std::vector<std::string> files;
    std::vector<RAFP> fps;
    for (int k = 0; k < n; ++k) {
        RAFP r;
        r.kind = 'A';
        r.valid = 1;
        if (k % 20 == 19) {
            r = fps[fps.size() - 1 - rng() % 10];
            for (auto *p : {&r.values1, &r.values2})
                for (auto &e : *p) e = static_cast<uint8_t>(std::min(127, e + int(rng() % 5)));
            if (k % 40 == 39 && r.values1.size() > 200) {
                r.values1.erase(r.values1.begin(), r.values1.begin() + 40);
                r.values2.erase(r.values2.begin(), r.values2.begin() + 40);
            }
        } else {
            const size_t len = 224 + rng() % 976;
            r.values1 = walk(len);
            r.values2 = walk(len);
        }
        fps.push_back(r);
        files.push_back(dir.file(numbered("f", k, ".mp3")));
        std::FILE *f = std::fopen(files.back().c_str(), "wb");
        if (f) std::fclose(f);
    }
    {
        TAFPRunStore store;
        if (!store.open(cfg.path())) return 1;
        for (int k = 0; k < n; ++k) {
            RAFPStamp st;
            afpstampof(files[size_t(k)], st);
            store.put(files[size_t(k)], st, fps[size_t(k)]);
        }
    }
    setfiles(files);
    RAfpDecodeSettings s{true, true, "/nonexistent/decoder %i %o", "pipe:1", ""};
    const double tload = decodestage(threads, s, cfg.path());
    TAFPComp *c = afpcomp();
    int ready = 0;
    for (int i = 0; i < n; ++i) ready += c->IsReady(i) ? 1 : 0;
    if (ready != n) {
        std::fprintf(stderr, "FAIL: %d of %d fingerprints came from the store\n", ready, n);
        return 1;
    }
    const std::string load0 = quietmoment();
    std::vector<double> t1, tn;
    std::string table1, tablen;
    for (int r = 0; r < rounds; ++r) {
        double a = 0, b = 0;
        const std::string x = comparestage(1, a);
        const std::string y = comparestage(threads, b);
        if (table1.empty()) table1 = x;
        if (x != table1 || y != table1) {
            std::fprintf(stderr, "FAIL: the table differs between runs or thread counts\n");
            return 1;
        }
        t1.push_back(a);
        tn.push_back(b);
    }
    const std::string load1 = loadtext();
    // The plain comparison on the first 1,500 files gives the same table.
    const int part = 1500;
    std::vector<std::string> head(files.begin(), files.begin() + part);
    setfiles(head);
    afpcompinit(part);
    for (int k = 0; k < part; ++k) afpcompsetfingerprint(k, fps[size_t(k)]);
    double dummy = 0;
    const std::string fast = comparestage(threads, dummy);
    afpcompareplain = true;
    const std::string plain = comparestage(threads, dummy);
    afpcompareplain = false;
    if (fast != plain || fast.empty()) {
        std::fprintf(stderr, "FAIL: the plain comparison gives another table\n");
        return 1;
    }
    const double pairs = double(n) * (n - 1) / 2;
    const double m1 = median(t1), mn = median(tn);
    std::printf(
        "whole search of %d stored fingerprints (%zu table rows), medians of %d "
        "alternating rounds (%s at the start, %s at the end):\n",
        n, static_cast<size_t>(std::count(table1.begin(), table1.end(), '\n')), rounds,
        load0.c_str(), load1.c_str());
    std::printf("  decode stage from the store           %8.2f s\n", tload);
    std::printf("  comparison stage, 1 thread            %8.2f s = %6.1f ns per pair\n", m1,
                m1 / pairs * 1e9);
    std::printf("  comparison stage, %d threads           %8.2f s = %6.1f ns per pair\n", threads,
                mn, mn / pairs * 1e9);
    std::printf("  1 thread / %d threads: %.2fx; plain comparison on %d files: same table\n\n",
                threads, m1 / mn, part);
    return 0;
}

int picturepart(int rounds, int threads)
{
    if (run({"findimagedupes", "--version"}) != 0 || run({"mogrify", "-version"}) != 0) {
        std::fprintf(stderr, "FAIL: findimagedupes or ImageMagick is missing\n");
        return 1;
    }
    const int n = 1000;
    TempDir dir("dpinhalt-pictures");
    // 24-bit BMPs of 400 x 300 (gradients with bars), written here, then JPEG by one mogrify.
    std::mt19937 rng(5);
    for (int k = 0; k < n; ++k) {
        const int w = 400, h = 300, row = w * 3;
        std::string b = "BM";
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        u32(54 + row * h);
        u32(0);
        u32(54);
        u32(40);
        u32(w);
        u32(h);
        b += std::string("\x01\x00\x18\x00", 4);
        u32(0);
        u32(row * h);
        u32(2835);
        u32(2835);
        u32(0);
        u32(0);
        const int bx = static_cast<int>(rng() % 300), by = static_cast<int>(rng() % 200);
        const int c0 = static_cast<int>(rng() % 256), c1 = static_cast<int>(rng() % 256);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool bar = x >= bx && x < bx + 80 && y >= by && y < by + 60;
                b += static_cast<char>(bar ? 255 - c0 : (c0 + x / 2) & 0xFF);
                b += static_cast<char>(bar ? c1 : (c1 + y / 2) & 0xFF);
                b += static_cast<char>((x + y) / 3 & 0xFF);
            }
        std::FILE *f = std::fopen(dir.file(numbered("p", k, ".bmp")).c_str(), "wb");
        if (!f) return 1;
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    if (run({"mogrify", "-format", "jpg", dir.path() + "/*.bmp"}) != 0) return 1;
    std::vector<std::string> files;
    for (int k = 0; k < n; ++k) {
        ::remove(dir.file(numbered("p", k, ".bmp")).c_str());
        files.push_back(dir.file(numbered("p", k, ".jpg")));
    }
    setfiles(files);
    RAfpDecodeSettings s{true, true, decoderpreset(), "pipe:1", ""};
    const std::string load0 = quietmoment();
    std::vector<double> t1, tn, tf;
    for (int r = 0; r < rounds; ++r) {
        t1.push_back(decodestage(1, s, ""));
        int ready = 0;
        for (int i = 0; i < n; ++i) ready += afpcomp()->IsReady(i) ? 1 : 0;
        if (ready != n) {
            std::fprintf(stderr, "FAIL: %d of %d pictures fingerprinted\n", ready, n);
            return 1;
        }
        tn.push_back(decodestage(threads, s, ""));
        tf.push_back(timed([&] { run({"findimagedupes", "-q", "-t", "95%", dir.path()}); }));
    }
    std::printf(
        "1,000 pictures (400 x 300 JPEG), medians of %d alternating rounds (%s at the "
        "start, %s at the end), per picture:\n",
        rounds, load0.c_str(), loadtext().c_str());
    std::printf("  vendroliximgdecoder, decode stage, 1 thread   %7.2f ms\n", median(t1) / n * 1e3);
    std::printf("  vendroliximgdecoder, decode stage, %d threads  %7.2f ms\n", threads,
                median(tn) / n * 1e3);
    std::printf("  findimagedupes (one process, with compare)   %7.2f ms\n\n",
                median(tf) / n * 1e3);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<int> nums;
    for (int a = 1; a < argc; ++a)
        if (argv[a][0] != '-') nums.push_back(std::max(1, std::atoi(argv[a])));
    const int nfiles = nums.size() > 0 ? nums[0] : 200;
    const int rounds = nums.size() > 1 ? nums[1] : 3;
    startpfad_read = getprogramdir();
    ardateieninit();
    ardoppeltinit();
    const int threads = mcacpucount();
    int rc = comparepart(rounds, threads);
    rc |= picturepart(rounds, threads);
    rc |= audiopart(nfiles, rounds, threads);
    return rc;
}
