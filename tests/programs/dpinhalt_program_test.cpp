// The search by content in the real main program: step 1, "Doppelte Dateien (Inhaltsanalyse)",
// the directory choice, start, "Ja", with ffmpeg as the configured decoder in pipe mode and the
// image decoder beside the program. The saved "dp_work.tmp" must group one song's encodings
// and its cut, and one picture's two sizes, and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "table/dbdyngrid_unit.h"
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

namespace {

// A fingerprint store of the older line-based revision B: a header line and one record line per
// entry (every seventh flagged deleted), large enough that its conversion takes a while.
constexpr int old_records = 100000;

std::string oldrevisionstore(std::vector<std::string> &live)
{
    const std::string A1 = "\xA1", BF = "\xBF";
    char no[16];
    std::snprintf(no, sizeof no, "%010d", old_records);
    std::string old = "#DB" + A1 + no + A1 + "B" + A1 + "4" + A1 + "1000" + A1 + "\r\n";
    old.reserve(static_cast<size_t>(old_records) * 64);
    for (int i = 1; i <= old_records; ++i) {
        std::snprintf(no, sizeof no, "%010d", i);
        const bool deleted = i % 7 == 0;
        const std::string key = "/musik/lied " + std::to_string(i) + ".mp3";
        old += BF + no + BF + (deleted ? "1" : "0") + A1 + key + A1 + "A" + A1 + "0123456789" + A1 +
               "9876543210" + A1 + "\r\n";
        if (!deleted) live.push_back(key);
    }
    return old;
}

// The names in the folder that begin with the prefix.
std::vector<std::string> named(const std::string &dir, const std::string &prefix)
{
    std::vector<std::string> out;
    for (const std::string &n : list(dir))
        if (n.rfind(prefix, 0) == 0) out.push_back(n);
    return out;
}

}  // namespace

// The search by content opens the fingerprint store; an older revision of it is converted in
// the running program with its progress window on the screen. The old file is kept as its
// backup, the converted file loads (the store then puts it aside as one of another kind and
// starts afresh), and the search goes on to its result.
TEST_F(ContentProgram, AnOlderStoreIsConvertedWhileItsProgressWindowShows)
{
    if (!vxtest::have_program("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
    writewav(tree.file("one.wav"), 20, 41);
    writewav(tree.file("same.wav"), 20, 41);
    std::vector<std::string> live;
    const std::string old = oldrevisionstore(live);
    const std::string config = home.file(".Vendrolix");
    vxtest::write_file(config + "/afp_memory.db", old);

    GuiProcess p(built_program("Vendrolix"), home.path());
    ASSERT_EQ(startsearch(p, inhalt_x, inhalt_y, start_x, start_y), "");
    // The notice before the conversion, then the conversion's own window.
    const std::string notice = p.wait_window("^Information$", 600);
    ASSERT_FALSE(notice.empty()) << "no notice of the conversion";
    p.key(notice, "Return");
    EXPECT_FALSE(p.wait_window("^Verarbeitung$", 600).empty())
        << "the conversion's progress window did not appear";
    // The converted file carries no store revision: the store says so and puts it aside.
    const std::string changed = p.wait_window("^Information$", 1200);
    ASSERT_FALSE(changed.empty()) << "no notice of the replaced store";
    p.key(changed, "Return");
    const std::string text = waitresult();
    EXPECT_EQ(groups(text), (std::set<std::set<std::string>>{{"one.wav", "same.wav"}})) << text;
    EXPECT_FALSE(p.wait_window("^Vendrolix - v").empty()) << "the program went on";
    EXPECT_TRUE(p.wait_window("^Verarbeitung$", 1).empty()) << "the window was closed";
    p.terminate();

    // The old file, byte for byte, under its backup name beside the store.
    const auto backups = named(config, "afp_memory.db.oldrevision");
    ASSERT_EQ(backups.size(), 1u) << vxtest::run({"ls", "-R", config}).out;
    EXPECT_EQ(backups[0].size(), std::string("afp_memory.db.oldrevision").size() + 17);
    EXPECT_TRUE(vxtest::read_file(config + "/" + backups[0]) == old);
    // The converted file loads with every live entry in its order.
    const auto aside = named(config + "/Backup", "afp_memory.dbbackup_");
    ASSERT_EQ(aside.size(), 1u) << vxtest::run({"ls", "-R", config}).out;
    vxtest::TempDir check;
    ASSERT_EQ(
        std::rename((config + "/Backup/" + aside[0]).c_str(), check.file("converted.db").c_str()),
        0);
    TDbDynGrid converted("converted");
    ASSERT_TRUE(converted.db_init(check.path(), Rdnamen{"converted"}, 9));
    ASSERT_EQ(converted.getcolcount(), 4);
    ASSERT_EQ(converted.getrowcount(), static_cast<int>(live.size()));
    for (size_t i : {size_t(0), live.size() / 2, live.size() - 1}) {
        EXPECT_EQ(converted.getcell(0, static_cast<int64_t>(i)), live[i]);
        EXPECT_EQ(converted.getcell(3, static_cast<int64_t>(i)), "9876543210");
    }
    converted.close();
    // A fresh store of the current kind took its place.
    EXPECT_EQ(vxtest::read_file(config + "/afp_memory.db").substr(100, 7), "#AFPINF");
}
