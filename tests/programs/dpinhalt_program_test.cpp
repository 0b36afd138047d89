// The search by content in the real main program: step 1, "Doppelte Dateien (Inhaltsanalyse)",
// the directory choice, start, "Ja", with ffmpeg as the configured decoder in pipe mode and the
// image decoder beside the program. The saved "dp_work.tmp" must group one song's encodings
// and its cut, and one picture's two sizes, and nothing else.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/duplicates/afp_fixtures.h"
#include "tests/programs/dpsearch_program_fixture.h"
#include "tests/support/testutil.h"

namespace {

constexpr int inhalt_x = 694, inhalt_y = 189;  // "... (Inhaltsanalyse)"
constexpr int start_x = 736, start_y = 464;    // "Beginnen" of the page

class ContentProgram : public SearchProgram {
protected:
    void SetUp() override
    {
        SearchProgram::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        vxtest::write_file(
            home.file(".Vendrolix/Vendrolix.ini"),
            "[KONFIG]\neulaok=1\n[VERZEICHNISAUTOMATIK]\nverz1=!" + tree.path() +
                "/\n[DECODER]\nExtDecoderVerwenden=1\nExtDecoderPipeModus=1\n"
                "ExtDecoderCMD=#/usr/bin/ffmpeg# -loglevel quiet -i #%i# -f wav -y #%o#\n"
                "ExtDecoderPipeoutParam=pipe:1\n");
    }
    bool encode(const std::string &wav, const std::string &name, std::vector<std::string> args)
    {
        std::vector<std::string> argv = {"ffmpeg", "-loglevel", "error", "-y", "-i", wav};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(tree.file(name));
        return vxtest::run(argv).exit_code == 0;
    }
    vxtest::TempDir sources;
};

}  // namespace

TEST_F(ContentProgram, SongsAndPicturesFormTheirGroups)
{
    if (!vxtest::have_program("ffmpeg") || !vxtest::have_program("convert"))
        GTEST_SKIP() << "no ffmpeg or ImageMagick";
    const std::string a = sources.file("a.wav"), b = sources.file("b.wav");
    writewav(a, 60, 31);
    writewav(b, 60, 32);
    ASSERT_TRUE(encode(a, "song 128.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}));
    ASSERT_TRUE(encode(a, "song 320.mp3", {"-c:a", "libmp3lame", "-b:a", "320k"}));
    ASSERT_TRUE(encode(a, "song.flac", {"-c:a", "flac"}));
    ASSERT_TRUE(encode(a, "song cut.mp3", {"-ss", "10", "-c:a", "libmp3lame", "-b:a", "192k"}));
    ASSERT_TRUE(encode(b, "other.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}));
    ASSERT_EQ(vxtest::run({"convert", "-size", "300x200", "gradient:navy-orange", "-fill", "white",
                           "-draw", "circle 150,100 150,160", tree.file("picture.png")})
                  .exit_code,
              0);
    ASSERT_EQ(vxtest::run({"convert", tree.file("picture.png"), "-resize", "120x80",
                           tree.file("picture small.jpg")})
                  .exit_code,
              0);
    const std::string text = runsearch(inhalt_x, inhalt_y, start_x, start_y);
    ASSERT_EQ(text.rfind("#DOPPELT", 0), 0u) << text;
    EXPECT_EQ(groups(text), (std::set<std::set<std::string>>{
                                {"song 128.mp3", "song 320.mp3", "song.flac", "song cut.mp3"},
                                {"picture.png", "picture small.jpg"}}))
        << text;
    // The fingerprints were kept for the next run, with their files' sizes and times.
    EXPECT_TRUE(vxtest::file_exists(home.file(".Vendrolix/afp_memory.db")));
    EXPECT_TRUE(vxtest::file_exists(home.file(".Vendrolix/afp_memory_stamp.db")));
}
