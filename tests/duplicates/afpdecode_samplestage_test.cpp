// The sample stage of pipe mode. The WAV header is read as soon as the chunks up to "data" have
// arrived: whatever the chunk layout and however the decoder's output is cut into pieces, the
// fingerprint is the one of the same bytes read from a WAV file. The accumulator's run over a
// buffer gives the pairs of feeding it sample by sample.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "duplicates/engine/afpdecode_unit.h"
#include "tests/duplicates/afp_fixtures.h"
#include "tests/support/testutil.h"

namespace {

std::string le32(uint32_t v)
{
    std::string s;
    for (int k = 0; k < 4; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
    return s;
}

}  // namespace

TEST(AfpPipeHeader, EarlyHeaderGivesTheFileFingerprint)
{
    vxtest::TempDir dir;
    writewav(dir.file("base.wav"), 30, 4);
    const std::string wav = vxtest::read_file(dir.file("base.wav"));
    const std::string fmt = wav.substr(12, 24), data = wav.substr(36);  // "fmt " chunk, "data" on
    const std::string list = "LIST" + le32(5000) + std::string(5000, 'x');
    // A decoder that writes its input to standard output, the first 120 bytes apart.
    const std::string fake = dir.file("cat-decoder");
    vxtest::write_file(fake, "#!/bin/sh\nhead -c 120 \"$1\"\nsleep 0.2\ntail -c +121 \"$1\"\n");
    ASSERT_EQ(chmod(fake.c_str(), 0700), 0);
    struct Case {
        const char *what;
        std::string bytes;
        bool fingerprint;
    };
    const std::vector<Case> cases = {
        {"plain header", wav, true},
        {"LIST chunk before data", "RIFF" + le32(0) + "WAVE" + fmt + list + data, true},
        {"fmt after a large chunk", "RIFF" + le32(0) + "WAVE" + list + fmt + data, true},
        {"data before fmt (data size 0)",
         "RIFF" + le32(0) + "WAVE" + "data" + le32(0) + fmt + data.substr(8), true},
        {"no RIFF", "RIFX" + wav.substr(4), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vxtest::write_file(dir.file("in.dat"), c.bytes);
        vxtest::write_file(dir.file("ref.wav"), c.bytes);
        TAFPDecoder pipe, direct;
        pipe.SetExtDecoderCMD("\"" + fake + "\" %i %o");
        pipe.SetExtDecoderPipeoutParam("-");
        pipe.FDecodertype = 2;
        RAFP a, b;
        const bool pa = pipe.Decode(dir.file("in.dat"), a);
        const bool pb = direct.Decode(dir.file("ref.wav"), b);
        EXPECT_EQ(pa, c.fingerprint) << pipe.errortext;
        EXPECT_EQ(pa, pb) << direct.errortext;
        EXPECT_EQ(a.values1, b.values1);
        EXPECT_EQ(a.values2, b.values2);
    }
}

namespace {

bool onebyone(TAFPDecoder *d, int16_t s, uint32_t r) { return TAFPDecoder::AddSample(d, s, r); }

// The pairs of the accumulator after feeding bytes through the sample reader with cb, in pieces
// of the given size.
std::vector<std::pair<int32_t, int32_t>> pairsof(const std::string &bytes, const RPcmFormat &f,
                                                 TAFPSampleCallback cb, size_t piece)
{
    TAFPDecoder d;
    TAFPPcmReader reader(f, cb, &d);
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.data());
    for (size_t at = 0; at < bytes.size(); at += piece)
        reader.push(b + at, std::min(piece, bytes.size() - at));
    reader.finish();
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t k = 0; k < d.paircount(); ++k)
        out.emplace_back(d.pairs()[size_t(k)].a, d.pairs()[size_t(k)].b);
    return out;
}

}  // namespace

// The accumulator's run over a buffer gives the pairs of feeding the samples one by one.
TEST(AfpPipeHeader, BufferRunEqualsSampleBySample)
{
    std::mt19937 rng(3);
    struct Case {
        const char *what;
        RPcmFormat fmt;
        size_t bytes;
    };
    const std::vector<Case> cases = {
        {"16-bit stereo", {2, 44100, 16}, 44100 * 4 * 40},
        {"16-bit mono, low rate", {1, 8000, 16}, 8000 * 2 * 30},
        {"8-bit mono", {1, 22050, 8}, 22050 * 40},
        {"beyond 4801 pairs (stops)", {1, 400, 16}, 400 * 2 * 1300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes(c.bytes, '\0');
        // Silence first, then a loudness that changes every few hundred samples.
        int level = 0;
        for (size_t k = 4000; k < bytes.size(); ++k) {
            if (k % 700 == 0) level = static_cast<int>(rng() % 120);
            bytes[k] = static_cast<char>((k & 1) ? level - 60 : rng() % 256);
        }
        const auto run = pairsof(bytes, c.fmt, TAFPDecoder::AddSample, 1 << 20);
        EXPECT_GT(run.size(), 50u);
        EXPECT_EQ(run, pairsof(bytes, c.fmt, onebyone, 1 << 20));
        EXPECT_EQ(run, pairsof(bytes, c.fmt, TAFPDecoder::AddSample, 4093));
    }
}
