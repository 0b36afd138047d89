// Audio fingerprint of a 4-minute MP3 (44.1 kHz stereo, 128 kbit/s, made here with ffmpeg)
// through the external decoder in pipe mode with the preset command line, against
// `fpcalc -length 0` on the same file and against the plain decode `ffmpeg -i x.mp3 -f wav -`
// to /dev/null. Goal: at most 1.1 times the plain decode. Medians of several rounds, the three
// programs taking turns in each round so that a change in the machine's load hits all three.
//
// Before timing, the pipe-mode fingerprint is checked against file mode (the decoder writes a
// WAV file that is read afterwards) on the same MP3: both must give the same values.
//
// Also shown: the sample stage alone (the decoded WAV from memory through the chunked reader
// and the accumulator), so that the share of the decode and of our own work can be seen.
//
// Usage: afpdecode_unit_bench [rounds] (default 11; options beginning with "-" are ignored).
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchaudio.h"
#include "bench/benchutil.h"
#include "core/os_api_unit.h"
#include "duplicates/engine/afpdecode_unit.h"

using namespace vxbench;

namespace {

bool samefingerprint(const RAFP &a, const RAFP &b)
{
    return a.kind == b.kind && a.valid == b.valid && a.values1 == b.values1 &&
           a.values2 == b.values2;
}

// True when fpcalc's output holds a fingerprint line.
bool fingerprinted(const std::string &out)
{
    const std::string b = slurp(out);
    return b.find("FINGERPRINT=") != std::string::npos && b.size() > 100;
}

// CPU seconds (user and system) of this process and of its ended children so far.
double cpuseconds(int who)
{
    rusage u{};
    ::getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = 11;
    for (int a = 1; a < argc; ++a)
        if (argv[a][0] != '-') rounds = std::max(1, std::atoi(argv[a]));

    TempDir dir("afpdecode");
    const std::string mp3 = dir.file("x.mp3");
    if (!makemusic(mp3, 240, 1)) {
        std::fprintf(stderr, "FAIL: ffmpeg could not make the MP3\n");
        return 1;
    }
    if (run({"fpcalc", "-version"}) != 0) {
        std::fprintf(stderr, "FAIL: fpcalc is missing (package libchromaprint-tools)\n");
        return 1;
    }
    struct stat st {};
    ::stat(mp3.c_str(), &st);
    std::printf(
        "audio fingerprint of a 4-minute MP3 (%lld bytes, tones and noise, 44.1 kHz "
        "stereo, 128k)\n",
        static_cast<long long>(st.st_size));

    // Same fingerprint in pipe mode and in file mode.
    TAFPDecoder dec;
    pipemode(dec);
    RAFP piped, filed;
    if (!dec.Decode(mp3, piped)) {
        std::fprintf(stderr, "FAIL: pipe mode: %s\n", dec.errortext.c_str());
        return 1;
    }
    TAFPDecoder fdec;
    fdec.SetExtDecoderCMD(decoderpreset());
    fdec.SetExtDecoderTempDir(dir.path());
    fdec.FDecodertype = 1;
    if (!fdec.Decode(mp3, filed) || !samefingerprint(piped, filed)) {
        std::fprintf(stderr, "FAIL: pipe mode and file mode give different fingerprints\n");
        return 1;
    }
    std::printf("pipe mode and file mode: the same fingerprint (%zu values per plane)\n\n",
                piped.values1.size());

    // The sample stage alone, on the decoder's standard output held in memory.
    const std::string wav = dir.file("x.wav");
    if (run(buildcommand(decoderpreset(), mp3, "pipe:1"), wav) != 0) {
        std::fprintf(stderr, "FAIL: ffmpeg could not decode the MP3\n");
        return 1;
    }
    const std::string wavbytes = slurp(wav);
    const std::vector<uint8_t> bytes(wavbytes.begin(), wavbytes.end());
    std::vector<double> tsamples;
    for (int r = 0; r < rounds; ++r) {
        TAFPDecoder acc;
        RAFP fromwav;
        fromwav.kind = 'A';
        tsamples.push_back(timed([&] {
            acc.ResetAll();
            TAFPPcmReader reader(RPcmFormat{2, 44100, 16}, TAFPDecoder::AddSample, &acc);
            reader.push(bytes.data(), bytes.size());
            reader.finish();
            acc.FinishData();
            acc.PairsToFingerprint(fromwav);
        }));
        if (!samefingerprint(fromwav, piped)) {
            std::fprintf(stderr, "FAIL: the WAV in memory gives another fingerprint\n");
            return 1;
        }
    }

    const std::string load0 = quietmoment();
    std::vector<double> tpipe, tfpcalc, tffmpeg, cpuself, cpudecoder, cpuplain;
    bool allok = true;
    for (int r = 0; r < rounds; ++r) {
        RAFP again;
        const double s0 = cpuseconds(RUSAGE_SELF), c0 = cpuseconds(RUSAGE_CHILDREN);
        tpipe.push_back(timed([&] { allok = dec.Decode(mp3, again) && allok; }));
        cpuself.push_back(cpuseconds(RUSAGE_SELF) - s0);
        cpudecoder.push_back(cpuseconds(RUSAGE_CHILDREN) - c0);
        allok = allok && samefingerprint(again, piped);
        // fpcalc ends with exit code 3 after "Error decoding audio frame (End of file)" at the
        // end of an MP3, having printed the fingerprint: its output is what counts.
        const std::string fpout = dir.file("fpcalc.txt");
        tfpcalc.push_back(timed([&] { run({"fpcalc", "-length", "0", mp3}, fpout); }));
        allok = allok && fingerprinted(fpout);
        const double c1 = cpuseconds(RUSAGE_CHILDREN);
        tffmpeg.push_back(timed([&] {
            allok = ok({"ffmpeg", "-i", mp3, "-f", "wav", "-"}) && allok;
        }));
        cpuplain.push_back(cpuseconds(RUSAGE_CHILDREN) - c1);
    }
    const std::string load1 = loadtext();
    if (!allok) {
        std::fprintf(stderr, "FAIL: a timed run failed or gave another fingerprint\n");
        return 1;
    }
    const double p = median(tpipe), f = median(tfpcalc), d = median(tffmpeg);
    std::printf("medians of %d rounds (%s at the start, %s at the end):\n", rounds, load0.c_str(),
                load1.c_str());
    std::printf("  fingerprint, pipe mode (ffmpeg preset)  %8.1f ms\n", p * 1e3);
    std::printf("  fpcalc -length 0                        %8.1f ms\n", f * 1e3);
    std::printf("  ffmpeg -i x.mp3 -f wav - > /dev/null    %8.1f ms\n", d * 1e3);
    std::printf(
        "  CPU: pipe mode: decoder process %.1f ms, this process %.1f ms; plain decode "
        "%.1f ms\n",
        median(cpudecoder) * 1e3, median(cpuself) * 1e3, median(cpuplain) * 1e3);
    std::printf("  sample stage alone (WAV in memory)      %8.1f ms (%zu bytes)\n",
                median(tsamples) * 1e3, bytes.size());
    std::printf(
        "pipe mode / plain decode: %.2fx (goal at most 1.1x: %s); pipe mode / fpcalc: "
        "%.2fx\n",
        p / d, p <= 1.1 * d ? "met" : "MISSED", p / f);
    return 0;
}
