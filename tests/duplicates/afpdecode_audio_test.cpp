// Audio fingerprints the whole way: WAV files read directly, other formats through ffmpeg in
// file and pipe mode. The same sound in several encodings matches; other sound does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duplicates/engine/afpcomp_unit.h"
#include "duplicates/engine/afpdecode_unit.h"
#include "tests/support/testutil.h"

namespace {

// Decoder command template: %i is replaced by the input file and %o by the output, which is either
// a temporary WAV (file mode) or the pipe parameter (pipe mode).
const std::string preset =
    "\"/usr/bin/ffmpeg\" -loglevel quiet -i \"%i\" -f wav -fs 250000000 -y \"%o\"";

// A minute of sound whose loudness swells and falls.
bool make_audio(const std::string &path, const std::string &expr,
                const std::vector<std::string> &codec)
{
    // lavfi's aevalsrc generates 60 seconds of stereo sound at 44.1 kHz from the expression. The
    // codec options are placed before the output path.
    std::vector<std::string> argv = {
        "ffmpeg", "-loglevel", "error", "-y",
        "-f",     "lavfi",     "-i",    "aevalsrc=exprs=" + expr + ":s=44100:d=60:c=stereo"};
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back(path);
    return vxtest::run(argv).exit_code == 0;
}

}  // namespace

TEST(AfpAudio, SameSoundInFourEncodingsMatches)
{
    if (!vxtest::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    vxtest::TempDir dir;
    const std::string a = "0.7*sin(2*PI*(220+110*sin(2*PI*0.05*t))*t)*(0.5+0.45*sin(2*PI*t/7))";
    const std::string b = "0.7*sin(2*PI*660*t)*(0.5+0.45*sin(2*PI*t/3)*sin(2*PI*t/13))";
    ASSERT_TRUE(make_audio(dir.file("a.wav"), a, {"-c:a", "pcm_s16le"}));
    ASSERT_TRUE(make_audio(dir.file("a 128.mp3"), a, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    // The name holds quotes and "%o", so file and pipe mode must pass it to ffmpeg intact and must
    // not replace the %o inside it.
    ASSERT_TRUE(
        make_audio(dir.file("a \"320\" %o.mp3"), a, {"-c:a", "libmp3lame", "-b:a", "320k"}));
    ASSERT_TRUE(make_audio(dir.file("a.flac"), a, {"-c:a", "flac"}));
    ASSERT_TRUE(make_audio(dir.file("b.mp3"), b, {"-c:a", "libmp3lame", "-b:a", "192k"}));

    const std::vector<std::string> files = {"a.wav", "a 128.mp3", "a \"320\" %o.mp3", "a.flac",
                                            "b.mp3"};
    TAFPComp comp;
    comp.SetCount(static_cast<int32_t>(files.size()));
    TAFPDecoder dec;
    dec.SetExtDecoderCMD(preset);
    dec.SetExtDecoderPipeoutParam("pipe:1");
    dec.SetExtDecoderTempDir(dir.path());
    for (size_t k = 0; k < files.size(); ++k) {
        // FDecodertype 1 is file mode and 2 is pipe mode, as the error texts of the failure test
        // show.
        dec.FDecodertype = k % 2 ? 2 : 1;  // pipe and file mode by turns
        RAFP r;
        ASSERT_TRUE(dec.Decode(dir.file(files[k]), r)) << files[k] << ": " << dec.errortext;
        EXPECT_EQ(r.kind, 'A');
        EXPECT_GT(r.values1.size(), 200u) << files[k];
        comp.Add(static_cast<int32_t>(k), r);
    }
    // The temporary WAV of file mode is gone: a.wav is the only WAV in the folder.
    auto ls = vxtest::run({"ls", dir.path()});
    // ls lists sorted names; searching for ".wav" after the first "a.wav" finds any other WAV left
    // behind.
    EXPECT_EQ(ls.out.find(".wav\n", ls.out.find("a.wav") + 5), std::string::npos) << ls.out;

    std::string ti, tj;
    int32_t off = 0, score = 0;
    // The four encodings of sound a must match each other in every pair.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_TRUE(comp.Compare(i, j, false, true, 85, 95, ti, tj, off, score))
                << files[i] << " / " << files[j] << ": " << score;
    // The other sound, b, must match none of them.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(comp.Compare(i, 4, false, true, 85, 95, ti, tj, off, score))
            << files[i] << ": " << score;
}

TEST(AfpAudio, FailuresGiveNoFingerprint)
{
    if (!vxtest::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    vxtest::TempDir dir;
    ASSERT_TRUE(make_audio(dir.file("a.mp3"), "0.5*sin(2*PI*440*t)*(0.5+0.4*sin(t))",
                           {"-c:a", "libmp3lame"}));
    // The output option -t 10 cuts the sound to ten seconds, which is too short for a fingerprint.
    ASSERT_TRUE(make_audio(dir.file("short.wav"), "0.5*sin(2*PI*440*t)", {"-t", "10"}));
    TAFPDecoder dec;
    dec.SetExtDecoderPipeoutParam("pipe:1");
    RAFP r;
    // An empty error text means Decode refused the file before any decoding was attempted.
    struct {
        const char *name;
        std::string file;
        uint8_t type;
        std::string cmd;
        std::string error;
    } cases[] = {
        {"empty path", "", 2, preset, ""},
        {"picture without decoder folder", dir.file("x.jpg"), 2, preset, ""},
        {"midi", dir.file("x.mid"), 2, preset, ""},
        {"short sound", dir.file("short.wav"), 2, preset, "decode result fehler (length)"},
        {"type 0", dir.file("a.mp3"), 0, preset, "acm unsupported"},
        {"type 7", dir.file("a.mp3"), 7, preset, "invalid FDecodertype"},
        {"decoder fails", dir.file("a.mp3"), 1, "false %i %o",
         "ext decode error (filemode,decode)"},
        {"pipe fails", dir.file("a.mp3"), 2, "false %i %o", "ext decode error (pipemode)"},
        // Output cut by a signal after three seconds of sound: no fingerprint of a part.
        {"killed after output", dir.file("a.mp3"), 2,
         "sh -c \"ffmpeg -loglevel quiet -i \\\"$1\\\" -t 50 -f wav pipe:1; kill -9 $$\" sh %i",
         "ext decode error (pipemode)"},
        {"no wav on output", dir.file("a.mp3"), 2, "cat %i", "ext decode error (pipemode)"},
    };
    // The same decoder and the same r are reused for every case.
    for (const auto &c : cases) {
        dec.FDecodertype = c.type;
        dec.SetExtDecoderCMD(c.cmd);
        EXPECT_FALSE(dec.Decode(c.file, r)) << c.name;
        EXPECT_EQ(dec.errortext, c.error) << c.name;
        // r is the same for all cases, so a failure must leave values1 empty.
        EXPECT_TRUE(r.values1.empty()) << c.name;
    }
    // The same decoder goes on working after failures.
    dec.FDecodertype = 2;
    dec.SetExtDecoderCMD(preset);
    // After all these failures, a normal pipe-mode decode with the preset still succeeds.
    EXPECT_TRUE(dec.Decode(dir.file("a.mp3"), r)) << dec.errortext;
}
