// The search core of the search by content on real files: the fingerprint of one file with the
// store (reused only while the file is unchanged), files that get none, decoders that fail,
// hang or are killed, the decode and comparison stages on the executor, and the duplicate table
// that does not depend on the number of threads or on the comparison path.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/debug_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "duplicates/engine/di_funktion_dpinhaltsvergleich_comp_unit.h"
#include "duplicates/engine/di_funktion_dpinhaltsvergleich_decode_unit.h"
#include "table/ar_dateien_unit.h"
#include "table/ar_doppelt_unit.h"
#include "table/dbdyngrid_unit.h"
#include "tests/duplicates/afp_fixtures.h"
#include "tests/support/testutil.h"

namespace {

// Saves ar_doppelt as the search's end does: without its trailing empty row, only when rows
// remain. True when saved.
bool saveresult(const std::string &path)
{
    std::lock_guard lk(cs_doppelt);
    const int rows = ar_doppelt->getrowcount();
    if (rows > 0 && ar_doppelt->getcell(0, rows - 1).empty()) ar_doppelt->setrowcount(rows - 1);
    return ar_doppelt->getrowcount() > 0 && ar_doppelt->savetofile(path, "#DOPPELT");
}

// The global tables and folders of a run, fresh for each test.
class DpInhalt : public ::testing::Test {
protected:
    void SetUp() override
    {
        ardateieninit();
        ardoppeltinit();
        startpfad_write = cfg.path();
        startpfad_read = vxtest::built_program("vendroliximgdecoder")
                             .substr(0, vxtest::built_program("vendroliximgdecoder").rfind('/'));
        afpdecodertimeoutms = 60000;
        afpcompareplain = false;
    }
    void TearDown() override
    {
        afpmemoryfreigeben();
        afpcompfree();
        ardateienclear();
        ardoppeltclear();
        afpdecodertimeoutms = 60000;
        afpcompareplain = false;
    }
    void setfiles(const std::vector<std::string> &paths)
    {
        ar_Dateien->clearrows();
        ar_Dateien->setrowcount(static_cast<int>(paths.size()));
        for (size_t r = 0; r < paths.size(); ++r)
            ar_Dateien->setcell(0, static_cast<int>(r), paths[r]);
    }
    // Runs a stage to its end, serving the executor's main-thread calls meanwhile.
    struct Ended {
        bool done = false, aborted = false, called = false;
    };
    template <class Start> Ended runstage(Start start, RAfpStageHooks h = {})
    {
        auto ended = std::make_shared<Ended>();
        h.finished = [ended](bool done, bool aborted) {
            ended->done = done;
            ended->aborted = aborted;
            ended->called = true;
        };
        EXPECT_TRUE(start(h));
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!ended->called && std::chrono::steady_clock::now() < limit)
            g_main_context_iteration(nullptr, TRUE);
        EXPECT_TRUE(ended->called);
        return *ended;
    }
    Ended decode(int threads, const RAfpDecodeSettings &s, bool usestore, RAfpStageHooks h = {})
    {
        afpcompinit(ar_Dateien->getrowcount());
        afpmemoryfreigeben();
        if (usestore) {
            EXPECT_TRUE(afpmemoryoeffnen(cfg.path()));
        }
        Ended e = runstage([&](RAfpStageHooks hh) { return afpeinlesenstart(threads, s, hh); },
                           std::move(h));
        afpmemoryfreigeben();
        return e;
    }
    // Compares and returns the saved duplicate table ("" when nothing was saved).
    std::string compare(int threads, RAfpStageHooks h = {})
    {
        ardoppeltclear();
        unlink((cfg.path() + "/dp_work.tmp").c_str());
        runstage([&](RAfpStageHooks hh) { return afpcomparestart(threads, {}, hh); }, std::move(h));
        const std::string path = cfg.path() + "/dp_work.tmp";
        return saveresult(path) ? vxtest::read_file(path) : std::string();
    }

    vxtest::TempDir cfg, media;
    Messages msgs;
};

void settime(const std::string &path, time_t sec)
{
    struct timespec ts[2] = {{sec, 0}, {sec, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
}

}  // namespace

// A stored fingerprint counts only while its file keeps the size and time it had; a replaced
// file is decoded again and its entry replaced, not added twice.
TEST_F(DpInhalt, StoredFingerprintOnlyForAnUnchangedFile)
{
    const std::string a = media.file("a.wav");
    writewav(a, 30, 1);
    settime(a, 1700000000);
    TAFPDecoder dec;
    RAFP first, r;
    {
        TAFPRunStore store;
        ASSERT_TRUE(store.open(cfg.path()));
        EXPECT_EQ(afpfingerprintfile(dec, a, &store, -1, first), TAfpFileResult::decoded);
        EXPECT_EQ(afpfingerprintfile(dec, a, &store, -1, r), TAfpFileResult::stored);
        EXPECT_EQ(r.values1, first.values1);
    }
    struct Case {
        const char *what;
        unsigned seed;
        int seconds;
        time_t time;
    };
    for (const Case &c : {Case{"same size, other time", 1, 30, 1700000100},
                          Case{"other content, same size and time", 2, 30, 1700000100},
                          Case{"other size, same time", 2, 31, 1700000100}}) {
        SCOPED_TRACE(c.what);
        writewav(a, c.seconds, c.seed);
        settime(a, c.time);
        RAFP fresh;
        {
            TAFPRunStore store;
            ASSERT_TRUE(store.open(cfg.path()));
            const TAfpFileResult res = afpfingerprintfile(dec, a, &store, -1, fresh);
            // Same size and time is all the store can see: that one case counts as unchanged.
            if (std::string(c.what).rfind("other content", 0) == 0) {
                EXPECT_EQ(res, TAfpFileResult::stored);
                continue;
            }
            EXPECT_EQ(res, TAfpFileResult::decoded);
            EXPECT_EQ(afpfingerprintfile(dec, a, &store, -1, r), TAfpFileResult::stored);
            EXPECT_EQ(r.values1, fresh.values1);
        }
        // The store file still holds one row for the path, with the new fingerprint.
        TAFPmemory plain;
        ASSERT_TRUE(afpdatamemoryvorbereiten(&plain, cfg.path(), nullptr));
        EXPECT_TRUE(plain.CheckRevision());
        EXPECT_EQ(plain.count(), 1);
        ASSERT_TRUE(plain.FindEntry(a, r));
        EXPECT_EQ(r.values1, fresh.values1);
    }
    EXPECT_TRUE(msgs.texts.empty());
}

// Entries of a store without recorded sizes and times (or whose stamp table is no table) are
// decoded again; the stamp table is rebuilt beside the store.
TEST_F(DpInhalt, EntriesWithoutStampAreDecodedAgain)
{
    const std::string a = media.file("a.wav");
    writewav(a, 30, 3);
    TAFPDecoder dec;
    RAFP good, r;
    ASSERT_TRUE(dec.Decode(a, good));
    {
        TAFPmemory plain;
        ASSERT_TRUE(afpdatamemoryvorbereiten(&plain, cfg.path(), nullptr));
        RAFP wrong = good;
        for (auto &v : wrong.values1) v = static_cast<uint8_t>(127 - v);
        ASSERT_GE(plain.AddEntry(a, wrong), 0);
    }
    vxtest::write_file(TAFPStampTable::path(cfg.path()), "not a table\n");
    TAFPRunStore store;
    ASSERT_TRUE(store.open(cfg.path()));
    EXPECT_EQ(afpfingerprintfile(dec, a, &store, -1, r), TAfpFileResult::decoded);
    EXPECT_EQ(r.values1, good.values1);
    EXPECT_EQ(afpfingerprintfile(dec, a, &store, -1, r), TAfpFileResult::stored);
    EXPECT_EQ(r.values1, good.values1);
    EXPECT_EQ(list(cfg.path() + "/Backup").size(), 1u);
}

// Files that get no fingerprint, whatever the store holds for their path.
TEST_F(DpInhalt, FilesWithoutFingerprint)
{
    TAFPDecoder dec;
    TAFPRunStore store;
    ASSERT_TRUE(store.open(cfg.path()));
    const std::string midi = media.file("song.mid");
    writewav(midi, 30, 4);
    const std::string gone = media.file("gone.wav");
    writewav(gone, 30, 5);
    RAFP r;
    ASSERT_EQ(afpfingerprintfile(dec, gone, &store, -1, r), TAfpFileResult::decoded);
    ASSERT_EQ(unlink(gone.c_str()), 0);
    store.memory().AddEntry(midi, r);
    // analysed: the last-actions log names the file as analysed (every file the store does
    // not hold, before it is found missing).
    struct Case {
        std::string name;
        std::string path;
        TAfpFileResult want;
        bool analysed;
    };
    const std::vector<Case> cases = {
        {"vanished since the scan", gone, TAfpFileResult::missing, true},
        {"MIDI with a stored entry", midi, TAfpFileResult::midi, false},
        {"a folder", media.path(), TAfpFileResult::missing, true},
        {"name with LF", media.file("a\nb.wav"), TAfpFileResult::unfit, false},
        {"name with CR", media.file("a\rb.wav"), TAfpFileResult::unfit, false},
        {"name with the cell mark",
         media.file("a\xC2\xA1"
                    "b.wav"),
         TAfpFileResult::unfit, false},
    };
    for (const Case &c : cases) {
        if (c.want == TAfpFileResult::unfit) writewav(c.path, 30, 6);
        ASSERT_TRUE(Debug_Init("H", cfg.path()));
        EXPECT_EQ(afpfingerprintfile(dec, c.path, &store, -1, r), c.want) << c.name;
        EXPECT_EQ(r.kind, ' ') << c.name;
        std::string log;
        debug_dump(log);
        EXPECT_EQ(log.find("Dateianalyse " + c.path) != std::string::npos, c.analysed)
            << c.name << "\n"
            << log;
        Debug_Done(true);
    }
}

// Moving the store aside takes the recorded sizes and times with it.
TEST_F(DpInhalt, BackupMovesTheStampTableToo)
{
    const std::string a = media.file("a.wav");
    writewav(a, 30, 7);
    {
        TAFPDecoder dec;
        TAFPRunStore store;
        ASSERT_TRUE(store.open(cfg.path()));
        RAFP r;
        ASSERT_EQ(afpfingerprintfile(dec, a, &store, -1, r), TAfpFileResult::decoded);
    }
    ASSERT_TRUE(TAFPmemory::BackupStore(cfg.path(), false));
    EXPECT_FALSE(vxtest::file_exists(TAFPStampTable::path(cfg.path())));
    const auto moved = list(cfg.path() + "/Backup");
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0].rfind("afp_memory.dbbackup_", 0), 0u) << moved[0];
    EXPECT_EQ(moved[1].rfind("afp_memory_stamp.dbbackup_", 0), 0u) << moved[1];
}

// A decoder that fails, writes no WAV, hangs past the time-out or is killed gives no
// fingerprint; the stage goes on with the next file and leaves no temporary file behind.
TEST_F(DpInhalt, FailingDecodersGiveNoFingerprintAndTheRunGoesOn)
{
    const std::string fake = media.file("fake-decoder");
    // The hanging decoder never ends by itself: only the time-out ends it (it notes its process
    // number, so that the test can tell it was ended).
    const std::string hangpid = media.file("hang.pid");
    vxtest::write_file(fake,
                       "#!/bin/sh\n"
                       "case \"$1\" in\n"
                       "  *fail*) echo broken >&2; printf 'RIFF' > \"$2\"; exit 1;;\n"
                       "  *hang*) printf 'RIFF' > \"$2\"; echo $$ > '" +
                           hangpid +
                           "'; exec sleep infinity;;\n"
                           "  *kill*) printf 'RIFF' > \"$2\"; kill -9 $$;;\n"
                           "  *junk*) echo 'no wav here' > \"$2\"; exit 0;;\n"
                           "esac\n"
                           "exit 3\n");
    ASSERT_EQ(chmod(fake.c_str(), 0700), 0);
    vxtest::TempDir temp;
    afpdecodertimeoutms = 1500;
    std::vector<std::string> files;
    for (const char *n : {"fail.mp3", "hang.mp3", "kill.mp3", "junk.mp3"}) {
        files.push_back(media.file(n));
        vxtest::write_file(files.back(), "ID3 not really audio");
    }
    files.push_back(media.file("good.wav"));
    writewav(files.back(), 30, 8);
    setfiles(files);
    for (bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe mode" : "file mode");
        RAfpDecodeSettings s;
        s.use = true;
        s.pipe = pipe;
        s.cmd = "\"" + fake + "\" %i %o";
        s.pipeparam = "/dev/stdout";
        s.tempdir = temp.path();
        unlink(hangpid.c_str());
        const Ended e = decode(3, s, true);
        EXPECT_TRUE(e.done);
        const pid_t hung = static_cast<pid_t>(std::atoi(vxtest::read_file(hangpid).c_str()));
        ASSERT_GT(hung, 0);
        EXPECT_NE(kill(hung, 0), 0) << "the hanging decoder is still there";
        if (kill(hung, 0) == 0) kill(hung, SIGKILL);
        for (int k = 0; k < 4; ++k) EXPECT_FALSE(afpcomp()->IsReady(k)) << files[size_t(k)];
        EXPECT_TRUE(afpcomp()->IsReady(4));
        EXPECT_TRUE(list(temp.path()).empty());
    }
}

// Aborting the decode stage keeps exactly the fingerprints made so far; comparing them finds the
// pairs among those only.
TEST_F(DpInhalt, AbortedDecodeStageComparesWhatWasRead)
{
    std::vector<std::string> files;
    for (int k = 0; k < 6; ++k) {
        files.push_back(media.file("f" + std::to_string(k) + ".wav"));
        writewav(files.back(), 20, k < 4 ? 9 : 10);  // f0..f3 alike, f4 and f5 alike
    }
    setfiles(files);
    std::atomic<int> asked{0};
    RAfpStageHooks h;
    // Items 1 to 3 run; the fourth start sees the abort.
    h.aborted = [&] { return ++asked > 3; };
    const Ended e = decode(1, RAfpDecodeSettings{true, false, "ffmpeg %i %o", "", ""}, false, h);
    EXPECT_TRUE(e.aborted);
    EXPECT_FALSE(e.done);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(afpcomp()->IsReady(k), k < 3) << k;
    const std::string saved = compare(4);
    EXPECT_NE(saved.find(files[0]), std::string::npos);
    EXPECT_NE(saved.find(files[2]), std::string::npos);
    EXPECT_EQ(saved.find(files[3]), std::string::npos);
    EXPECT_EQ(saved.find(files[4]), std::string::npos);
}

// One file reached by two paths (the same path twice, a symbolic link) is never paired with
// itself; a real copy is.
TEST_F(DpInhalt, OneFileByTwoPathsIsNoPair)
{
    const std::string a = media.file("a.wav");
    writewav(a, 20, 11);
    ASSERT_EQ(symlink(a.c_str(), media.file("link.wav").c_str()), 0);
    setfiles({a, media.file("link.wav"), a});
    RAfpDecodeSettings s{true, false, "ffmpeg %i %o", "", ""};
    decode(2, s, false);
    EXPECT_EQ(compare(2), "");
    vxtest::write_file(media.file("copy.wav"), vxtest::read_file(a));
    setfiles({a, media.file("link.wav"), media.file("copy.wav")});
    decode(2, s, false);
    const std::string saved = compare(2);
    EXPECT_NE(saved.find(media.file("copy.wav")), std::string::npos) << saved;
}

// The duplicate table is the one of the single-thread loop for any number of threads, and the
// fast comparison finds exactly the pairs of the plain one.
TEST_F(DpInhalt, SameTableForAnyThreadCountAndBothComparisons)
{
    // 48 entries in 8 interleaved groups of alike fingerprints (small differences, some cut
    // at the start), plus loners.
    std::mt19937 rng(42);
    auto randomplane = [&] {
        RAFPValArray p(240);
        for (auto &v : p) v = static_cast<uint8_t>(rng() % 128);
        return p;
    };
    std::vector<std::pair<RAFPValArray, RAFPValArray>> base(8);
    for (auto &b : base) b = {randomplane(), randomplane()};
    const int n = 56;
    std::vector<std::string> paths;
    for (int k = 0; k < n; ++k) paths.push_back(media.file("e" + std::to_string(k) + ".wav"));
    setfiles(paths);
    afpcompinit(n);
    for (int k = 0; k < n; ++k) {
        RAFPValArray v1 = randomplane(), v2 = randomplane();
        if (k < 48) {
            std::tie(v1, v2) = base[size_t(rng() % 8)];
            for (auto *p : {&v1, &v2}) {
                for (auto &v : *p) v = static_cast<uint8_t>(std::min(127, v + int(rng() % 9)));
                if (k % 3 == 0) p->erase(p->begin(), p->begin() + 30);
            }
        }
        ASSERT_TRUE(afpcompsetfingerprint(k, fp('A', v1, v2)));
    }
    const std::string one = compare(1);
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(compare(8), one);
    EXPECT_EQ(compare(3), one);
    afpcompareplain = true;
    EXPECT_EQ(compare(8), one);
    afpcompareplain = false;

    // The single-thread loop written out: i ascending, then j ascending.
    ardoppeltclear();
    std::string ti, tj;
    int32_t off = 0, score = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (afpcomp()->ComparePlain(i, j, true, true, 85, 95, ti, tj, off, score) &&
                afpcomp()->ComparePlain(i, j, false, true, 85, 95, ti, tj, off, score))
                ardoppeltaddpair(paths[size_t(i)], "", "", paths[size_t(j)], "", "", ti, tj);
    ASSERT_TRUE(saveresult(cfg.path() + "/dp_work.tmp"));
    EXPECT_EQ(vxtest::read_file(cfg.path() + "/dp_work.tmp"), one);
}

// Nothing to compare: the stage does not start.
TEST_F(DpInhalt, NoComparerNoComparison)
{
    afpcompfree();
    EXPECT_FALSE(afpcomparestart(1, {}, {}));
    afpcompinit(0);
    EXPECT_FALSE(afpcomparestart(1, {}, {}));
}

namespace {

bool make(const std::vector<std::string> &argv) { return vxtest::run(argv).exit_code == 0; }

// A sound file encoded by ffmpeg from a WAV, from the given second on.
bool make_song(const std::string &path, const std::string &wav, int from,
               const std::vector<std::string> &codec)
{
    std::vector<std::string> argv = {"ffmpeg", "-loglevel", "error", "-y",
                                     "-i",     wav,         "-ss",   std::to_string(from)};
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back(path);
    return make(argv);
}

// Group number of each grouped path of ar_doppelt.
std::map<std::string, std::string> groups()
{
    std::map<std::string, std::string> g;
    for (int r = 0; r < ar_doppelt->getrowcount(); ++r)
        if (!ar_doppelt->getcell(0, r).empty())
            g[ar_doppelt->getcell(0, r)] = ar_doppelt->getcell(3, r);
    return g;
}

}  // namespace

// Songs in several encodings and a cut, and pictures in two sizes, through the real decoders:
// each in one group, the others in none; the plain comparison agrees; a second run takes every
// fingerprint from the store (its decoder cannot decode anything).
TEST_F(DpInhalt, RealSongsAndPicturesFormTheirGroups)
{
    if (!vxtest::have_program("ffmpeg") || !vxtest::have_program("convert"))
        GTEST_SKIP() << "ffmpeg or ImageMagick missing";
    const std::string a = media.file("a.wav"), b = media.file("b.wav");
    writewav(a, 60, 21);
    writewav(b, 60, 22);
    const std::string mp3 = "libmp3lame";
    ASSERT_TRUE(make_song(media.file("a 128.mp3"), a, 0, {"-c:a", mp3, "-b:a", "128k"}));
    ASSERT_TRUE(make_song(media.file("a 320.mp3"), a, 0, {"-c:a", mp3, "-b:a", "320k"}));
    ASSERT_TRUE(make_song(media.file("a.flac"), a, 0, {"-c:a", "flac"}));
    ASSERT_TRUE(make_song(media.file("a cut.mp3"), a, 10, {"-c:a", mp3, "-b:a", "192k"}));
    ASSERT_TRUE(make_song(media.file("b.mp3"), b, 0, {"-c:a", mp3, "-b:a", "192k"}));
    ASSERT_TRUE(make({"convert", "-size", "300x200", "gradient:navy-orange", "-fill", "white",
                      "-draw", "circle 150,100 150,160", media.file("p big.png")}));
    ASSERT_TRUE(
        make({"convert", media.file("p big.png"), "-resize", "120x80", media.file("p small.jpg")}));
    ASSERT_TRUE(make({"convert", "-size", "200x300", "gradient:green-black", "-fill", "yellow",
                      "-draw", "rectangle 20,20 120,200", media.file("q.png")}));
    const std::vector<std::string> names = {"a 128.mp3", "b.mp3",  "p big.png",   "a 320.mp3",
                                            "q.png",     "a.flac", "p small.jpg", "a cut.mp3"};
    std::vector<std::string> files;
    for (const auto &n : names) files.push_back(media.file(n));
    setfiles(files);
    RAfpDecodeSettings s;
    s.use = true;
    s.cmd = "\"/usr/bin/ffmpeg\" -loglevel quiet -i \"%i\" -f wav -fs 250000000 -y \"%o\"";
    s.pipeparam = "pipe:1";
    for (bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "pipe mode" : "file mode");
        unlink(TAFPmemory::storepath(cfg.path()).c_str());
        s.pipe = pipe;
        EXPECT_TRUE(decode(4, s, true).done);
        const std::string saved = compare(4);
        auto g = groups();
        ASSERT_EQ(g.size(), 6u) << saved;
        for (const char *n : {"a 320.mp3", "a.flac", "a cut.mp3"})
            EXPECT_EQ(g[media.file(n)], g[media.file("a 128.mp3")]) << n;
        EXPECT_EQ(g[media.file("p small.jpg")], g[media.file("p big.png")]);
        EXPECT_NE(g[media.file("p big.png")], g[media.file("a 128.mp3")]);

        afpcompareplain = true;
        EXPECT_EQ(compare(4), saved);
        afpcompareplain = false;

        RAfpDecodeSettings broken = s;
        broken.cmd = "/bin/false %i %o";
        const std::string imgdir = startpfad_read;
        startpfad_read = media.path();  // no image decoder there
        EXPECT_TRUE(decode(2, broken, true).done);
        startpfad_read = imgdir;
        EXPECT_EQ(compare(1), saved);
    }
}
