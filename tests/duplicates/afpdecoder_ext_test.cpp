// The external decoder's runs (real processes: cp, sh, ffmpeg) and the PCM file reader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/os_api_unit.h"
#include "duplicates/engine/afpdecode_unit.h"
#include "tests/support/testutil.h"

namespace {

std::vector<int> g_samples;
bool collect(TAFPDecoder *, int16_t s, uint32_t)
{
    g_samples.push_back(s);
    return true;
}

std::string le16(int v)
{
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

}  // namespace

TEST(AfpExtDecoder, FileModeKeepsPathsWholeAndReportsFailures)
{
    vxtest::TempDir dir;
    const std::string input = dir.file("in \"quoted\" %o %I.wav");
    vxtest::write_file(input, "RIFF-data");
    TAFPDecoder_ext ext;
    // The temporary name: thread id, "_", an upper-case GUID, ".wav".
    ASSERT_GT(ext.uniquename().size(), 38u);
    const std::string guid = ext.uniquename().substr(ext.uniquename().find('_') + 1);
    EXPECT_EQ(guid.size(), 36u);
    EXPECT_EQ(guid.find_first_of("abcdef"), std::string::npos);

    ext.ExtDecoderCMD = "cp %I \"%o\"";
    ext.ExtDecoderTempDir = dir.path();
    // A link planted at a name the decoder might use is never followed: the output goes to a
    // private folder made for this decoder.
    vxtest::write_file(dir.file("victim"), "keep");
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file(ext.uniquename() + ".wav").c_str()), 0);
    std::string temp;
    ASSERT_TRUE(ext.DecodeFile(input, temp));
    const std::string folder = temp.substr(0, temp.rfind('/'));
    EXPECT_EQ(folder.rfind(dir.path() + "/vxdecode-", 0), 0u) << temp;
    EXPECT_EQ(temp.substr(temp.rfind('/') + 1), ext.uniquename() + ".wav");
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(vxtest::read_file(temp), "RIFF-data");
    EXPECT_EQ(vxtest::read_file(dir.file("victim")), "keep");
    // A second run in the same folder, with the first output still there.
    ASSERT_TRUE(ext.DecodeFile(input, temp));
    EXPECT_EQ(temp.substr(0, temp.rfind('/')), folder);

    // A missing temporary folder falls back to the system one.
    ext.ExtDecoderTempDir = dir.file("missing");
    ext.ExtDecoderCMD = "true";
    ASSERT_TRUE(ext.DecodeFile(input, temp));
    EXPECT_EQ(temp.rfind("/tmp/vxdecode-", 0), 0u) << temp;
    EXPECT_FALSE(vxtest::file_exists(folder)) << "the folder left behind is removed";
    {
        // The decoder removes its folder when it goes.
        auto other = std::make_unique<TAFPDecoder_ext>();
        other->ExtDecoderCMD = "true";
        std::string t2;
        ASSERT_TRUE(other->DecodeFile(input, t2));
        ASSERT_TRUE(vxtest::file_exists(t2));
        const std::string f2 = t2.substr(0, t2.rfind('/'));
        other.reset();
        EXPECT_FALSE(vxtest::file_exists(f2));
    }

    // Failures: exit code, killed by a signal, missing program. The path still comes back.
    for (const std::string cmd :
         {"false %i %o", "sh -c \"kill -9 $$\" %i %o", "/no/such/decoder %i %o"}) {
        ext.ExtDecoderCMD = cmd;
        temp.clear();
        EXPECT_FALSE(ext.DecodeFile(input, temp)) << cmd;
        EXPECT_FALSE(temp.empty());
    }
}

TEST(AfpExtDecoder, OutputArrivesInPieces)
{
    // The streaming process start hands over standard output as it comes, in order.
    std::string got;
    int pieces = 0;
    std::string err;
    bool ok = runprocesstostreams(
        {"head", "-c", "5000000", "/dev/zero"},
        [&](const char *p, size_t n) {
            got.append(p, n);
            ++pieces;
        },
        err, 60000);
    EXPECT_TRUE(ok) << err;
    EXPECT_EQ(got, std::string(5000000, '\0'));
    EXPECT_GT(pieces, 1);
}

TEST(AfpPcmFile, ReadsTheWholeFileInChunks)
{
    vxtest::TempDir dir;
    // 16-bit mono just over one chunk.
    std::string bytes;
    const size_t frames = TAFPPcmReader::buffersize / 2 + 50;
    bytes.reserve(frames * 2);
    for (size_t k = 0; k < frames; ++k) bytes += le16(static_cast<int>(k % 30000));
    vxtest::write_file(dir.file("a.wav"), bytes);
    TAFPDecoder_pcm pcm;
    std::string err = "old";
    g_samples.clear();
    ASSERT_TRUE(pcm.ReadPCMFile(dir.file("a.wav"), collect, nullptr, err, {1, 8000, 16}));
    EXPECT_EQ(err, "");
    // Chunk one loses its last sample, chunk two (100 bytes) too.
    EXPECT_EQ(g_samples.size(), frames - 2);
    EXPECT_EQ(g_samples[TAFPPcmReader::buffersize / 2 - 2],
              static_cast<int>((TAFPPcmReader::buffersize / 2 - 2) % 30000));
    EXPECT_EQ(g_samples[TAFPPcmReader::buffersize / 2 - 1],
              static_cast<int>((TAFPPcmReader::buffersize / 2) % 30000));

    // Missing file: False with the system's text.
    EXPECT_FALSE(pcm.ReadPCMFile(dir.file("missing.wav"), collect, nullptr, err, {1, 8000, 16}));
    EXPECT_EQ(err, "No such file or directory");
    // 24-bit data over four chunks fails; over one chunk it reads nothing but succeeds.
    vxtest::write_file(dir.file("b.wav"), std::string(4 * TAFPPcmReader::buffersize, 'x'));
    EXPECT_FALSE(pcm.ReadPCMFile(dir.file("b.wav"), collect, nullptr, err, {2, 8000, 24}));
    EXPECT_EQ(err, "pcm read error unknown bitspersample");
    vxtest::write_file(dir.file("c.wav"), std::string(1000, 'x'));
    EXPECT_TRUE(pcm.ReadPCMFile(dir.file("c.wav"), collect, nullptr, err, {2, 8000, 24}));
}
