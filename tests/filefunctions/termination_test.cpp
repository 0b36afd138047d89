// The bulk tag functions and the format conversion ended by SIGTERM at a named step: each page
// runs in a child process that handles termination as the program does, and the signal is
// raised at the step. Afterwards every file is wholly old or wholly new, the folder holds
// exactly what it held (plus the finished result where the step had begun), nothing of the
// program runs on (the conversion's encoder included), and the child ended with SIGTERM's
// status.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/vendrolix_glob_unit.h"
#include "filefunctions/engine/crosscoding_unit.h"
#include "filefunctions/windows/DI_funktion_crosscoding_Unit.h"
#include "filefunctions/windows/DI_funktion_tagskopierenentfernen_Unit.h"
#include "tests/filefunctions/ffpage_fixture.h"
#include "tests/support/folders.h"
#include "tests/support/mounts.h"
#include "tests/support/processes.h"
#include "tests/support/signalchild.h"

namespace {

namespace sc = vxtest::signalchild;

// ---------------------------------------------------------------------------------------------
// The bulk tag functions: two MP3 files, each with a title and a cover in its ID3v2 tag.

enum class Left { oldfiles, firstnew, either };

struct BulkRow {
    const char *function;  // "cover": export the covers; "kill2": remove the ID3v2 tag
    const char *point;
    Left left;
    // The first file has a second name (a hard link in another folder): the file replacement
    // then writes the new content into its own inode.
    bool link = false;
};

// The export's own step first, then the steps of the move and of the file replacement that the
// functions go through.
const BulkRow kBulkRows[] = {
    {"cover", "newfile-written", Left::oldfiles},
    {"cover", "move-before-place", Left::either},
    {"kill2", "replace-temp-written", Left::oldfiles},
    {"kill2", "replace-before-rename", Left::firstnew},
    {"kill2", "inplace-first-block", Left::firstnew, true},
};

std::string bulkname(const BulkRow &r) { return std::string(r.function) + " " + r.point; }

class BulkTerminationChild : public fftest::PageTest {};

TEST_F(BulkTerminationChild, Run)
{
    const std::string name = sc::row();
    if (name.empty()) GTEST_SKIP() << "run as a child by BulkTermination";
    const BulkRow *row = sc::find_row(kBulkRows, bulkname);
    ASSERT_NE(row, nullptr) << name;
    const std::string media = sc::dir() + "/musik";
    setfiles({media + "/1.mp3", media + "/2.mp3"});
    auto *page = openpage<TDI_funktion_tagskopierenentfernen>();
    ASSERT_NE(page, nullptr);
    if (std::string(row->function) == "cover") page->tk_coverexport->set_checked(true);
    else page->tk_2kill->set_checked(true);
    sc::raise_at(row->point);
    ui::Responder::instance().answer_message(ui::mrYes);
    ui::Responder::instance().answer_message(ui::mrOk);
    page->tagskopieren_startClick(nullptr);
    sc::no_ending();
}

// A step of the bulk functions' own, or one of the file replacement or the move they go through.
bool ownstep(const BulkRow &r) { return std::string(r.point) == "newfile-written"; }

// The rows of the functions' own steps (`own`), or the others.
void bulkrows(bool own)
{
    if (!vxtest::g_have_display) GTEST_SKIP() << "no display";
    if (!vxtest::have_program("ffmpeg")) GTEST_SKIP() << "no ffmpeg";
    vxtest::TempDir made;
    const std::string cover = tagtest::make_png(made, "cover.png", 64, 64);
    std::vector<std::string> songs;
    for (const char *n : {"1.mp3", "2.mp3"}) {
        songs.push_back(made.file(n));
        tagtest::make_mp3_cbr(songs.back(), 1.0);
        tagtest::python(R"PY(
import sys
from mutagen.id3 import ID3, TIT2, APIC
t = ID3()
t.add(TIT2(encoding=3, text=['Titel']))
t.add(APIC(encoding=0, mime='image/png', type=3, desc='', data=open(sys.argv[2], 'rb').read()))
t.save(sys.argv[1], v2_version=3, v1=0)
)PY",
                        {songs.back(), cover});
    }

    for (const BulkRow &r : kBulkRows) {
        if (ownstep(r) != own) continue;
        SCOPED_TRACE(bulkname(r));
        vxtest::TempDir top;
        const std::string media = top.file("musik");
        ASSERT_EQ(mkdir(media.c_str(), 0755), 0);
        std::vector<std::string> paths, shas;
        for (const std::string &s : songs) {
            paths.push_back(media + s.substr(s.rfind('/')));
            vxtest::write_file(paths.back(), vxtest::read_file(s));
            shas.push_back(tagtest::sha256(paths.back()));
        }
        const std::vector<std::string> before = tagtest::folder_entries(media);
        const std::string secondname = top.file("links/1.mp3");
        if (r.link) {
            ASSERT_EQ(mkdir(top.file("links").c_str(), 0755), 0);
            ASSERT_EQ(link(paths[0].c_str(), secondname.c_str()), 0);
        }

        const sc::ChildEnd end = sc::run_child("BulkTerminationChild.Run", bulkname(r), top.path(),
                                               true);
        EXPECT_TRUE(end.ended_by(SIGTERM)) << end.describe();
        EXPECT_TRUE(end.left.empty()) << end.left.size() << " process(es) of the program left:\n"
                                      << end.leftnames;
        EXPECT_TRUE(sc::files_below(top.file("tmp")).empty())
            << "the program's own folders hold a file: " << sc::files_below(top.file("tmp"))[0];
        EXPECT_EQ(tagtest::sha256(paths[1]), shas[1]) << "the second file is not reached";

        if (r.link) {
            EXPECT_EQ(tagtest::sha256(secondname), tagtest::sha256(paths[0]))
                << "both names show one content";
        }
        const std::vector<std::string> entries = tagtest::folder_entries(media);
        const bool isold = entries == before && tagtest::sha256(paths[0]) == shas[0];
        if (r.left == Left::oldfiles || (r.left == Left::either && isold)) {
            EXPECT_EQ(entries, before) << "exactly what the folder held";
            EXPECT_EQ(tagtest::sha256(paths[0]), shas[0]) << "the first file as it was";
            continue;
        }
        if (std::string(r.function) == "cover") {
            // The first file's cover exported whole, nothing else.
            std::vector<std::string> want = before;
            std::string exported;
            for (const std::string &e : entries)
                if (std::find(before.begin(), before.end(), e) == before.end()) exported = e;
            want.push_back(exported);
            std::sort(want.begin(), want.end());
            EXPECT_EQ(entries, want);
            EXPECT_EQ(exported.rfind("1_Cover", 0), 0u) << exported;
            EXPECT_EQ(vxtest::read_file(media + "/" + exported), vxtest::read_file(cover));
            // The run may have got to the first file's tag save after the export: the file is
            // whole either way.
            tagtest::expect_decodes(paths[0]);
            continue;
        }
        EXPECT_EQ(entries, before) << "exactly what the folder held";
        const std::string bytes = vxtest::read_file(paths[0]);
        EXPECT_NE(bytes.substr(0, 3), "ID3") << "the first file without its ID3v2 tag";
        tagtest::expect_decodes(paths[0]);
    }
}

TEST(BulkTermination, EndedAtTheirOwnSteps) { bulkrows(true); }

TEST(BulkTermination, EndedInsideTheReplacementOrTheMove) { bulkrows(false); }

// ---------------------------------------------------------------------------------------------
// The format conversion with the real ffmpeg, ended while the encoder runs. "-re" has ffmpeg
// read its input at its own pace, so that it is still at work whatever the machine's speed.

class ConversionTerminationChild : public fftest::PageTest {
protected:
    void TearDown() override
    {
        ExtEncoderCMD.clear();
        ExtEncoderFormats.clear();
        PageTest::TearDown();
    }
};

TEST_F(ConversionTerminationChild, Run)
{
    if (sc::row().empty()) GTEST_SKIP() << "run as a child by ConversionTermination";
    // The settings dialog's ffmpeg preset, ffmpeg reading at its input's pace, audio formats
    // only.
    fftest::ffmpeg_preset();
    ExtEncoderParamFrei = "-nostdin -loglevel quiet -re";
    ExtEncoderFormats = "wav;mp3;ogg;flac";
    const std::string media = sc::dir() + "/musik";
    setfiles({media + "/a.flac"});
    auto *page = openpage<TDI_funktion_crosscoding>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->edOutputformat->text(), "mp3");
    sc::raise_at(sc::row());
    ui::Responder::instance().answer_message(ui::mrYes);
    ui::Responder::instance().answer_message(ui::mrOk);
    page->b_crosscoding_start->click();
    wait_for([] { return !IsFunctionRunning(); });
    sc::no_ending();
}

TEST(ConversionTermination, EncoderEndedOutputAndWorkingFolderRemoved)
{
    if (!vxtest::g_have_display) GTEST_SKIP() << "no display";
    if (!vxtest::have_program("ffmpeg") || !vxtest::have_program("flac"))
        GTEST_SKIP() << "no ffmpeg or flac";
    vxtest::TempDir top;
    const std::string media = top.file("musik");
    ASSERT_EQ(mkdir(media.c_str(), 0755), 0);
    const std::string source = media + "/a.flac";
    tagtest::make_flac(source, 20.0);
    const std::string sha = tagtest::sha256(source);

    const sc::ChildEnd end = sc::run_child("ConversionTerminationChild.Run",
                                           "conversion-encoder-running", top.path(), true);
    EXPECT_TRUE(end.ended_by(SIGTERM)) << end.describe();
    EXPECT_TRUE(end.left.empty()) << end.left.size()
                                  << " process(es) of the program left (the encoder):\n"
                                  << end.leftnames;
    EXPECT_EQ(tagtest::folder_entries(media), std::vector<std::string>{"a.flac"})
        << "no output, no working folder";
    EXPECT_EQ(tagtest::sha256(source), sha);
    tagtest::expect_flac_valid(source);
    EXPECT_TRUE(sc::files_below(top.file("tmp")).empty())
        << "the program's own folders hold a file: " << sc::files_below(top.file("tmp"))[0];
}

// ---------------------------------------------------------------------------------------------
// Waits that must not hold the ending up: an encoder that a killing cannot end, and the encoder
// help button, which waits for the encoder on the main thread.

// The encoder help button with an encoder that sleeps far past the help's time-out.
class EncoderHelpTerminationChild : public fftest::PageTest {
protected:
    void TearDown() override
    {
        ExtEncoderCMD.clear();
        ExtEncoderFormats.clear();
        PageTest::TearDown();
    }
};

TEST_F(EncoderHelpTerminationChild, Run)
{
    if (sc::row().empty()) GTEST_SKIP() << "run as a child by ConversionTermination";
    vx::install_termination_handling();
    fftest::ffmpeg_preset();
    ExtEncoderCMD = "/bin/sh \"" + sc::dir() + "/encoder.sh\"";
    setfiles({sc::dir() + "/a.flac"});
    auto *page = openpage<TDI_funktion_crosscoding>();
    ASSERT_NE(page, nullptr);
    page->btnEncoderHelp->click();
    sc::no_ending();
}

TEST(ConversionTermination, TheEncoderHelpEndsAtTheSignal)
{
    if (!vxtest::g_have_display) GTEST_SKIP() << "no display";
    vxtest::TempDir top;
    vxtest::write_file(top.file("a.flac"), "fLaC");
    vxtest::write_file(top.file("encoder.sh"), sc::sleeper_script(top.file("running")));
    std::chrono::steady_clock::time_point sent;
    const sc::ChildEnd end = sc::run_child(
        "EncoderHelpTerminationChild.Run", "help", top.path(), true, [&](pid_t p) {
            EXPECT_TRUE(sc::signal_when(p, top.file("running"), SIGTERM, sent))
                << "the encoder did not start";
        });
    EXPECT_TRUE(end.ended_by(SIGTERM)) << end.describe();
    // The help waits a minute for the encoder: the end comes long before.
    EXPECT_LT(sc::seconds_to_end(sent, end), 30.0);
    EXPECT_TRUE(end.left.empty()) << end.left.size() << " process(es) of the program left:\n"
                                  << end.leftnames;
    EXPECT_TRUE(sc::files_below(top.file("tmp")).empty())
        << "the program's own folders hold a file: " << sc::files_below(top.file("tmp"))[0];
}

// A conversion on a worker whose encoder reads its source (named in the file "source" of the
// row's folder) or writes its output on a network file system; the main thread runs the loop.
TEST(StuckEncoderTerminationChild, Run)
{
    if (sc::row().empty()) GTEST_SKIP() << "run as a child by ConversionTermination";
    vx::install_termination_handling();
    const std::string dir = sc::dir();
    const std::string source = vxtest::read_file(dir + "/source");
    // The output folder: named in the file "dest" when there is one.
    const std::string dest =
        vxtest::file_exists(dir + "/dest") ? vxtest::read_file(dir + "/dest") : dir + "/out";
    std::thread worker([&] {
        TCrosscodingNames names;
        crosscodefile(source, "wav", dest, "/bin/sh \"" + dir + "/encoder.sh\" %i %o", names,
                      600000);
        // The ending ends the program before the conversion is over.
        _exit(3);
    });
    worker.detach();
    for (;;) g_main_context_iteration(nullptr, TRUE);
}

using vxtest::children_named;
using vxtest::command_line;
using vxtest::descriptors_of;
using vxtest::named;
using vxtest::wait_all_ended;

// The encoder reads its source from sshfs, whose server stops answering: the encoder cannot be
// ended (SIGKILL waits in the kernel until the file system answers). The ending gives up on it
// after a while and ends the program with the signal's status; the encoder is left to the kernel
// and its new parent (this process). The local working folder with the unfinished output is gone
// once the file system answers again (the row of the share table below with a local output
// folder shows that it goes at once, while the share still does not answer).
TEST(ConversionTermination, AnEncoderStuckOnADeadFileSystemDoesNotHoldTheEnd)
{
    vxtest::TestMount mount(vxtest::FsKind::sshfs, [](const std::string &d) {
        vxtest::write_file(d + "/a.flac", std::string(4096, 'x'));
    });
    if (!mount.ok()) GTEST_SKIP() << mount.skipped();
    vxtest::TempDir top;
    ASSERT_EQ(mkdir(top.file("out").c_str(), 0755), 0);
    vxtest::write_file(top.file("source"), mount.file("a.flac"));
    // It tells its number, waits for the test to stop the server, then reads.
    const std::string ready = top.file("encoder"), go = top.file("go");
    std::string script = "echo $$ > '" + ready + ".tmp'; mv '" + ready + ".tmp' '" + ready + "'\n";
    script += "while [ ! -e '" + go + "' ]; do sleep 0.05; done\n";
    script += "exec cat \"$1\" > \"$2\"\n";
    vxtest::write_file(top.file("encoder.sh"), script);
    std::optional<sc::StoppedServer> server;
    long encoder = 0;
    char stuck = 0;  // the encoder's state when the program had ended
    double seconds = -1;
    std::vector<long> removers;  // the processes that removed for the program, once it ended
    bool removed = false;        // they ended once the file system answered
    const sc::ChildEnd end = sc::run_child(
        "StuckEncoderTerminationChild.Run", "stuck", top.path(), false, [&](pid_t p) {
            if (!vxtest::wait_until([&] { return vxtest::numbers_in(ready).size() == 1; })) return;
            encoder = vxtest::numbers_in(ready)[0];
            server.emplace();
            vxtest::write_file(go, "");
            // The encoder waits in the kernel for the file system's answer.
            const std::string stack = "/proc/" + std::to_string(encoder) + "/stack";
            if (!vxtest::wait_until([&] {
                    std::ifstream f(stack);
                    const std::string text{std::istreambuf_iterator<char>(f), {}};
                    return text.find("fuse") != std::string::npos;
                })) {
                server.reset();
                return;
            }
            const auto sent = std::chrono::steady_clock::now();
            ::kill(p, SIGTERM);
            siginfo_t si{};
            vxtest::wait_until([&] {
                si.si_pid = 0;
                return ::waitid(P_PID, static_cast<id_t>(p), &si, WEXITED | WNOHANG | WNOWAIT) !=
                           0 ||
                       si.si_pid == p;
            });
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
            stuck = vxtest::process_state(encoder).state;
            removers = children_named("vx-remover");
            // The server answers again: the encoder ends, the remover removes, and the mount can
            // be taken down.
            server.reset();
            removed = wait_all_ended(removers);
        });
    ASSERT_GT(encoder, 0) << "the encoder did not start";
    EXPECT_EQ(stuck, 'D') << "the encoder was not stuck in the kernel: the case is not shown";
    EXPECT_TRUE(end.ended_by(SIGTERM)) << end.describe();
    EXPECT_GE(seconds, 0.0);
    EXPECT_LT(seconds, 30.0) << "the ending waited for the stuck encoder";
    EXPECT_TRUE(removed) << "the remover did not end once the file system answered";
    const std::set<std::string> left = vxtest::names_in(top.file("out"));
    EXPECT_TRUE(left.empty()) << "left in the output folder: " << *left.begin();
    EXPECT_TRUE(sc::files_below(top.file("tmp")).empty());
    // Only the encoder was left, to the kernel (and the remover, which has ended since).
    for (long p : end.left)
        EXPECT_TRUE(p == encoder || std::count(removers.begin(), removers.end(), p))
            << end.leftnames;
}

// The system call process `pid` waits in now (its number and first argument), as /proc shows it;
// false while it runs.
bool waits_in(long pid, long nr, long first)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
    long n = -1;
    std::string arg;
    return f >> n >> arg && n == nr && (first < 0 || arg == "0x" + std::to_string(first));
}

// The bytes process `pid` has written so far (its write calls), as /proc shows them.
long long bytes_written(long pid)
{
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return -1;
}

// Whether `f` (a descriptor's target, as /proc shows it) is one of the remover's own: its go
// socket, or the pidfd of a child of the program or of a process of its own; none of the
// program's, none of the share's.
bool removers_own(const std::string &f)
{
    return f.rfind("socket:", 0) == 0 || f == "anon_inode:[pidfd]";
}

// Which server stops answering before the signal.
enum class Stopped { none, output, source };

struct ShareRow {
    const char *name;
    Stopped stopped;
    int sig;    // the termination signal
    bool kill;  // SIGKILL follows it once the ending is under way (a log-out's second try)
    int runs;   // how often the row is run
    // The output folder is a local one (else it lies on the output's share).
    bool localout = false;
    // Once the program has ended, SIGTERM to every remover it left, while the stopped server
    // still does not answer (a log-out that ends all of the user's processes).
    bool endremovers = false;
};

// The rows with the output's server stopped run more than once: what the share does once it
// answers again (the encoder's last close, the removal racing it) takes another course in each
// run. With the source's server stopped, the encoder holds its output open on the share that
// answers, or in a local folder, until the test lets the source's server go on, after the
// program's end.
const ShareRow kShareRows[] = {
    {"answering, SIGTERM", Stopped::none, SIGTERM, false, 1},
    {"answering, SIGTERM then SIGKILL", Stopped::none, SIGTERM, true, 1},
    {"stopped, SIGTERM", Stopped::output, SIGTERM, false, 2},
    {"stopped, SIGTERM then SIGKILL", Stopped::output, SIGTERM, true, 2},
    {"stopped, SIGINT", Stopped::output, SIGINT, false, 1},
    {"stopped, SIGHUP then SIGKILL", Stopped::output, SIGHUP, true, 1},
    {"source stopped, SIGTERM", Stopped::source, SIGTERM, false, 1},
    {"source stopped, output local, SIGTERM", Stopped::source, SIGTERM, false, 1, true},
    {"source stopped, output local, SIGTERM, removers ended", Stopped::source, SIGTERM, false, 1,
     true, true},
};

// The conversion writes its output into a folder on sshfs, or into a local one (its working
// folder with the unfinished output lies there); the encoder holds its output open and writes
// into it, reading its source on another share between the writes. The shares answer, or a
// server stops answering while the encoder is at work, before the signal: the encoder is then
// stuck in that share until it answers again (the program's SIGKILL cannot end it before). The
// program ends within a few seconds with the signal's status whatever the shares do (even a
// SIGKILL ends it: it never waits in a file system); the remover it leaves shows as itself; a
// local output folder is empty while the source's share still does not answer, also when the
// removers are ended meanwhile; and once the server goes on again nothing of the conversion is
// left in the output folder, not even an empty working folder (sshfs keeps a removed file that is
// still open under a hidden name, and drops it only once the file's last close has reached it).
TEST(ConversionTermination, TheEndingDoesNotWaitForAShareThatStoppedAnswering)
{
    vxtest::TestMount mount(vxtest::FsKind::sshfs);
    if (!mount.ok()) GTEST_SKIP() << mount.skipped();
    vxtest::TestMount sources(vxtest::FsKind::sshfs, [](const std::string &d) {
        vxtest::write_file(d + "/a.flac", "x\n");
    });
    if (!sources.ok()) GTEST_SKIP() << sources.skipped();
    // The runner's executable, which the program's command line names.
    gchar *exe = g_file_read_link("/proc/self/exe", nullptr);
    ASSERT_NE(exe, nullptr);
    gchar *exename = g_path_get_basename(exe);
    const std::string runnername = exename;
    g_free(exename);
    g_free(exe);
    int made = 0;
    for (const ShareRow &row : kShareRows)
        for (int run = 1; run <= row.runs; ++run) {
            SCOPED_TRACE(std::string(row.name) + ", run " + std::to_string(run));
            vxtest::TempDir top;
            vxtest::write_file(top.file("a.flac"), "x\n");
            const std::string source =
                row.stopped == Stopped::source ? sources.file("a.flac") : top.file("a.flac");
            vxtest::write_file(top.file("source"), source);
            // A folder of its own on the share for each run, seen on the server's side too, or a
            // local one.
            const std::string out = "out-" + std::to_string(++made);
            ASSERT_EQ(mkdir(mount.server_file(out).c_str(), 0755), 0);
            ASSERT_EQ(mkdir(top.file(out).c_str(), 0755), 0);
            const std::string outfolder = row.localout ? top.file(out) : mount.server_file(out);
            vxtest::write_file(top.file("dest"), row.localout ? top.file(out) : mount.file(out));
            // The encoder (one process) writes a part of its output and tells its number (in
            // `ready`); then, until it is ended, it reads its source and writes a block into its
            // output, a few times a second.
            const std::string ready = top.file("running");
            vxtest::write_file(top.file("encoder.py"), R"PY(
import os, sys, time
out = os.open(sys.argv[2], os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
os.write(out, b"partial")
with open(sys.argv[3] + ".tmp", "w") as f:
    f.write(str(os.getpid()))
os.rename(sys.argv[3] + ".tmp", sys.argv[3])
while True:
    os.close(os.open(sys.argv[1], os.O_RDONLY))
    os.write(out, b" " * 65536)
    time.sleep(0.05)
)PY");
            vxtest::write_file(top.file("encoder.sh"), "exec python3 '" + top.file("encoder.py") +
                                                           "' \"$1\" \"$2\" '" + ready + "'\n");
            std::optional<sc::StoppedServer> server;
            bool shown = false;       // the working folder with the partial output was there
            double seconds = -1;      // from SIGTERM to the program's end, when it came in time
            std::set<long> removers;  // the processes that removed for the program, once it ended
            std::vector<std::string> removerfds, removerlines;
            bool emptied = false;  // the local output folder was empty while the server stood still
            bool removed = false;  // the removers ended once the server went on
            const sc::ChildEnd end = sc::run_child(
                "StuckEncoderTerminationChild.Run", "share", top.path(), false, [&](pid_t p) {
                    if (!vxtest::wait_until([&] {
                            return vxtest::numbers_in(ready).size() == 1 &&
                                   !vxtest::names_in(outfolder).empty();
                        }))
                        return;
                    shown = true;
                    const long encoder = vxtest::numbers_in(ready)[0];
                    if (row.stopped != Stopped::none) {
                        // Stopped while the encoder is at work: it waits in the share (the
                        // source's open, or a write into the output or its close), or its output
                        // holds what the share has not taken yet.
                        const long long before = bytes_written(encoder);
                        server.emplace(row.stopped == Stopped::output ? mount.server()
                                                                      : sources.server());
                        if (!vxtest::wait_until([&] {
                                if (row.stopped == Stopped::source)
                                    return waits_in(encoder, SYS_openat, -1) ||
                                           waits_in(encoder, SYS_close, -1);
                                return bytes_written(encoder) > before ||
                                       waits_in(encoder, SYS_write, -1);
                            })) {
                            server.reset();
                            return;
                        }
                    }
                    const auto sent = std::chrono::steady_clock::now();
                    ::kill(p, row.sig);
                    if (row.kill) {
                        // The ending is under way (its remover runs) and the encoder was told to
                        // end: it has ended, or it waits in the share.
                        vxtest::wait_until([&] {
                            const bool remover = !named(sc::descendants(p), "vx-remover").empty();
                            const char st = vxtest::process_state(encoder).state;
                            return (remover && (st == 0 || st == 'Z' || st == 'D')) ||
                                   vxtest::process_state(p).state == 'Z';
                        });
                        ::kill(p, SIGKILL);
                    }
                    seconds = sc::seconds_until_ended(p, sent);
                    for (long r : children_named("vx-remover")) {
                        removers.insert(r);
                        for (const std::string &f : descriptors_of(r)) removerfds.push_back(f);
                        // (A remover that is ending, or has ended and is not yet reaped, shows
                        // no command line.)
                        const std::string line = command_line(r);
                        const char st = vxtest::process_state(r).state;
                        if (st != 0 && st != 'Z' && !vxtest::exiting(r))
                            removerlines.push_back(line);
                    }
                    if (row.endremovers) {
                        // A log-out ends them, and what they started for the paths.
                        for (long r : removers) {
                            for (long d : sc::descendants(r)) ::kill(static_cast<pid_t>(d), SIGTERM);
                            ::kill(static_cast<pid_t>(r), SIGTERM);
                        }
                    }
                    if (row.localout)
                        emptied = vxtest::wait_until([&] { return vxtest::names_in(outfolder).empty(); });
                    // With the source's server stopped, the output's share answers all along: the
                    // server goes on once the remover has done what it does meanwhile (it has
                    // ended, or it waits holding nothing of the share).
                    if (row.stopped == Stopped::source) {
                        vxtest::wait_until([&] {
                            for (long r : removers) {
                                const std::vector<std::string> fds = descriptors_of(r);
                                if (!std::all_of(fds.begin(), fds.end(), removers_own))
                                    return false;
                            }
                            return true;
                        });
                    }
                    // The server goes on: the encoder ends, and what is left of the removal goes.
                    server.reset();
                    removed = wait_all_ended(removers);
                });
            ASSERT_TRUE(shown) << "the conversion had not begun its output";
            EXPECT_GE(seconds, 0.0) << "the program did not end while the share did not answer";
            if (row.kill) {
                EXPECT_TRUE(end.ended_by(SIGKILL) || end.ended_by(row.sig)) << end.describe();
            } else {
                EXPECT_TRUE(end.ended_by(row.sig)) << end.describe();
            }
            EXPECT_TRUE(removed) << "the remover did not end once the server went on";
            // Nothing is left anywhere: in the output folder, on the shares, in the program's own
            // folders.
            if (row.localout) {
                EXPECT_TRUE(emptied) << "the local output folder waited for the source's share";
            }
            for (const std::string &folder : {top.file(out), mount.server_file(out)}) {
                const std::set<std::string> left = vxtest::names_in(folder);
                EXPECT_TRUE(left.empty()) << "left in " << folder << ": " << *left.begin();
            }
            EXPECT_EQ(vxtest::names_in(sources.source()), std::set<std::string>{"a.flac"});
            EXPECT_TRUE(sc::files_below(top.file("tmp")).empty());
            // While the output's server does not answer, the remover waits, after the program's
            // end.
            if (row.stopped == Stopped::output) {
                EXPECT_EQ(removers.size(), 1u) << "no remover waited for the share";
            }
            // It shows as itself: neither its name nor its command line is the program's (a
            // log-out script waiting for the program's end would wait for it).
            for (const std::string &line : removerlines) {
                EXPECT_EQ(line, "vx-remover");
                EXPECT_EQ(line.find(runnername), std::string::npos) << line;
            }
            // The remover holds none of the program's descriptors (its output, its files), so
            // that a reader of the program's output sees its end: only its own socket and the
            // pidfds of the children and of its own processes.
            for (const std::string &f : removerfds)
                EXPECT_TRUE(removers_own(f)) << "the remover holds " << f;
            // Nothing of the program runs on; the remover is gone once the server went on.
            const long encoder =
                vxtest::numbers_in(ready).empty() ? 0 : vxtest::numbers_in(ready)[0];
            for (long p : end.left)
                EXPECT_TRUE(p == encoder || removers.count(p)) << end.leftnames;
        }
}

}  // namespace
