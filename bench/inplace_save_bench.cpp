// The tag editor's save (vx::tags::savetags with the identity taken when the tags were read) of a
// 40 MB FLAC whose tag grows by one page (4096 bytes), where the new content goes into the file's
// own inode: on the local disk a file with a second hard link; on sshfs (on localhost, through an
// sshd of its own) a file in a shared folder that belongs to another user, whose owner the login
// cannot give a new file. Each round puts the file's old content back (through the same mount,
// the inode kept) and times the save alone; every save is checked: written into the same inode,
// 4096 bytes larger, the new title read back, the audio byte for byte as before.
//
// The figures are for comparing builds: run the same bench of two builds in alternation (one
// round each, VX_BENCH_ROUNDS=1) and compare the medians of their rounds. VX_BENCH_ROUNDS sets
// the rounds per place (default 5); VX_BENCH_PLACES=disk or sshfs runs one place only.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/benchutil.h"
#include "platform/atomicwrite.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_save_unit.h"
#include "tests/support/mounts.h"

namespace {

constexpr size_t kGrowth = 4096;
const std::string kTitle = "Seed";

// Where the audio frames of the FLAC stream `b` start (after the last metadata block), or 0.
size_t audio_start(const std::string &b)
{
    if (b.compare(0, 4, "fLaC") != 0) return 0;
    for (size_t at = 4; at + 4 <= b.size();) {
        const auto u = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
        const size_t len = (size_t(u(at + 1)) << 16) | (size_t(u(at + 2)) << 8) | u(at + 3);
        const bool last = u(at) & 0x80;
        at += 4 + len;
        if (last) return at <= b.size() ? at : 0;
    }
    return 0;
}

// A FLAC stream of about 40 MB (white noise, stereo), saved once by the program's own writer
// with the title kTitle, so that its padding is the writer's own and a longer title makes it
// exactly that much larger. Empty when ffmpeg or the save fails.
std::string make_seed()
{
    vxbench::TempDir t("inplace-seed");
    const std::string f = t.file("seed.flac");
    if (!vxbench::ok({"ffmpeg", "-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                      "anoisesrc=d=310:c=white:r=44100:a=0.8:seed=7", "-ac", "2", "-c:a", "flac",
                      f}))
        return {};
    TAdvancedTag a;
    if (!a.readfromfile(f, 1)) return {};
    a.settitle(kTitle);
    if (!vx::tags::savetags(f, nullptr, &a, {}, true).ok()) return {};
    return vxbench::slurp(f);
}

const std::string &seed()
{
    static const std::string s = make_seed();
    return s;
}

// Writes `bytes` over the whole file at `path` (its inode, owner and links kept) and syncs it.
bool put_back(const std::string &path, const std::string &bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = vx::write_full(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

bool place_wanted(const char *place)
{
    const char *v = std::getenv("VX_BENCH_PLACES");
    return !v || !*v || std::strstr(v, place) != nullptr;
}

// One round: the file at `path` back to the seed, then the tag editor's steps: the identity, the
// tags read, the title made 4096 bytes longer, and the save, which alone is timed. `server` is
// the same file as the server of a FUSE mount has it (or `path`). Empty when the save went as it
// must, else what went wrong.
std::string one_round(const std::string &path, const std::string &server, double &seconds)
{
    const std::string &old = seed();
    if (!put_back(path, old)) return "cannot put the old content back";
    vxtest::settle_attributes(path);
    struct stat before {
    }, after{};
    if (::stat(server.c_str(), &before) != 0) return "cannot look at the file";
    vx::FileIdentity read;
    if (!vx::capture_identity(path, -1, read, nullptr)) return "no identity";
    TAdvancedTag a;
    if (!a.readfromfile(path, 1) || a.gettitle() != kTitle) return "the tag was not read";
    a.settitle(kTitle + std::string(kGrowth, 'x'));
    vx::tags::RTagSaveResult r;
    seconds = vxbench::timed([&] { r = vx::tags::savetags(path, nullptr, &a, {}, true, &read); });
    if (!r.ok()) return "the save failed: " + a.getlasterror();
    if (::stat(server.c_str(), &after) != 0 || after.st_ino != before.st_ino)
        return "the save did not write into the file's own inode";
    const std::string now = vxbench::slurp(server);
    const size_t oldaudio = audio_start(old);
    if (now.size() != old.size() + kGrowth || oldaudio == 0 ||
        now.compare(oldaudio + kGrowth, std::string::npos, old, oldaudio) != 0)
        return "the file is not the old audio behind a tag 4096 bytes larger";
    TAdvancedTag back;
    if (!back.readfromfile(path, 1) || back.gettitle() != kTitle + std::string(kGrowth, 'x'))
        return "the new title was not read back";
    return {};
}

// The rounds of one place, timed and reported (the machine's load with them).
void rounds(benchmark::State &state, const char *place, const std::string &path,
            const std::string &server)
{
    for (auto _ : state) {
        const std::string load = vxbench::quietmoment();
        std::vector<double> times;
        for (int round = 0; round < vxbench::env_int("VX_BENCH_ROUNDS", 5); ++round) {
            double s = 0;
            const std::string wrong = one_round(path, server, s);
            if (!wrong.empty()) {
                state.SkipWithError(wrong.c_str());
                return;
            }
            times.push_back(s);
        }
        std::string each;
        for (double t : times) each += " " + std::to_string(t);
        const double m = vxbench::median(times);
        state.counters["median_s"] = m;
        std::printf(
            "in-place save, %s: %.1f MB FLAC, tag +%zu bytes, %zu rounds, median %.4f s; "
            "rounds:%s (%s at start, %s at end)\n",
            place, static_cast<double>(seed().size()) / 1e6, kGrowth, times.size(), m, each.c_str(),
            load.c_str(), vxbench::loadtext().c_str());
    }
}

// Whether the place is to be run and the file can be made; otherwise the benchmark is skipped.
bool can_run(benchmark::State &state, const char *place)
{
    if (!place_wanted(place)) {
        state.SkipWithError("not asked for (VX_BENCH_PLACES)");
        return false;
    }
    if (seed().empty()) {
        state.SkipWithError("could not make the FLAC file (ffmpeg)");
        return false;
    }
    return true;
}

void BM_InPlaceSaveDisk(benchmark::State &state)
{
    if (!can_run(state, "disk")) return;
    vxbench::TempDir d("inplace");
    const std::string f = d.file("song.flac"), g = d.file("second.flac");
    vxbench::spit(f, seed());
    if (::link(f.c_str(), g.c_str()) != 0) {
        state.SkipWithError("cannot make the second name");
        return;
    }
    rounds(state, "disk", f, f);
}
BENCHMARK(BM_InPlaceSaveDisk)->Iterations(1)->Unit(benchmark::kSecond);

void BM_InPlaceSaveSshfs(benchmark::State &state)
{
    if (!can_run(state, "sshfs")) return;
    // Another owner's file (root's), which the login (a plain user in the folder's group) may
    // write but cannot give a new file's owner: the content goes into its own inode.
    vxtest::TestMount m(
        vxtest::FsKind::sshfs,
        [](const std::string &dir) {
            const std::string f = dir + "/song.flac";
            vxbench::spit(f, seed());
            ::chmod(f.c_str(), 0664);
        },
        "", vxtest::SshServer::shared);
    if (!m.ok()) {
        state.SkipWithError(("no sshfs mount: " + m.skipped()).c_str());
        return;
    }
    rounds(state, "sshfs", m.file("song.flac"), m.server_file("song.flac"));
}
BENCHMARK(BM_InPlaceSaveSshfs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
