// Pipe mode reads the WAV header as soon as the chunks up to "data" have arrived: whatever the
// chunk layout and however the decoder's output is cut into pieces, the fingerprint is the one
// of the same bytes read from a WAV file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "duplicates/afpdecode_unit.h"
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
