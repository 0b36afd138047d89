// The format conversion page: its defaults from the encoder settings, the start checks, and a
// run with the real ffmpeg over the file list (outputs probed, a file that would be its own
// output logged and left alone).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/multicoreadapter_threaddef_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "filefunctions/engine/crosscoding_unit.h"
#include "filefunctions/windows/DI_funktion_crosscoding_Unit.h"
#include "tests/filefunctions/ffpage_fixture.h"

namespace {

using Page = TDI_funktion_crosscoding;

class ConversionPage : public fftest::PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        if (!vxtest::g_have_display) return;
        fftest::ffmpeg_preset();
    }
    void TearDown() override
    {
        if (vxtest::g_have_display) wait_for([] { return !IsFunctionRunning(); }, 60000);
        ExtEncoderCMD.clear();
        ExtEncoderFormats.clear();
        PageTest::TearDown();
    }
    Page *open()
    {
        Page *p = openpage<Page>();
        EXPECT_NE(p, nullptr);
        return p;
    }
    // The encoder: the shell script `body` (its input "$1", its output "$2"), named `name` in
    // `bin`; `out`: the output's parameter.
    void useencoder(const vxtest::TempDir &bin, const std::string &name, const std::string &body,
                    const std::string &out = "%o")
    {
        const std::string enc = bin.file(name);
        vxtest::write_file(enc, "#!/bin/sh\n" + body);
        ASSERT_EQ(chmod(enc.c_str(), 0755), 0);
        ExtEncoderCMD = enc;
        ExtEncoderParamFrei = "";
        ExtEncoderParamIn = "%i";
        ExtEncoderParamOut = out;
    }
    // The page over the files `names` of the test's folder (each holding "input"), writing into
    // `out`, without the bitrate option (the scripts take no options).
    Page *openover(const std::vector<std::string> &names, const vxtest::TempDir &out)
    {
        std::vector<std::string> paths;
        for (const std::string &name : names) {
            vxtest::write_file(dir.file(name), "input");
            paths.push_back(dir.file(name));
        }
        setfiles(paths);
        Page *page = open();
        if (!page) return nullptr;
        page->cbBitrate->click();
        page->cbDestpath->click();
        page->edDestpath->set_text(out.path());
        return page;
    }
};

TEST_F(ConversionPage, DefaultsFromTheEncoderSettings)
{
    Page *page = open();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isFunctionCW());
    EXPECT_EQ(page->GetCaptionText(), "Dateien umwandeln / Formatkonvertierung");
    EXPECT_EQ(page->edOutputformat->items().size(), 11u);
    EXPECT_EQ(page->edOutputformat->text(), "mp3");
    EXPECT_EQ(page->edBitrate->text(), "128k");
    EXPECT_EQ(page->edSamplingrate->text(), "44100");
    EXPECT_EQ(page->edChannels->text(), "2");
    EXPECT_EQ(page->edFrames->text(), "25");
    EXPECT_EQ(page->edResolution->text(), "scale=800:600");
    EXPECT_EQ(page->edOffset->text(), "00:00:00.00");
    EXPECT_TRUE(page->cbDestpath->checked());
    EXPECT_FALSE(page->edDestpath->enabled());
    EXPECT_FALSE(page->btndestpfadwaehlen->enabled());
    EXPECT_TRUE(page->cbBitrate->checked());
    EXPECT_TRUE(page->edBitrate->enabled());
    EXPECT_FALSE(page->edSamplingrate->enabled());
    pump();
    vxtest::screenshot(host, "DI_funktion_crosscoding_defaults");
    page->cbDestpath->set_checked(false);
    page->cbDestpathClick(page->cbDestpath);
    EXPECT_TRUE(page->edDestpath->enabled());
    EXPECT_TRUE(page->btndestpfadwaehlen->enabled());
    page->cbUserParameter->set_checked(true);
    page->cbUserParameterClick(page->cbUserParameter);
    EXPECT_TRUE(page->edUserParameter->enabled());
    pump();
    vxtest::screenshot(host, "DI_funktion_crosscoding");

    // A click on an option's check box switches its own field, and only that one.
    const std::pair<ui::CheckBox *, ui::Control *> options[] = {
        {page->cbBitrate, page->edBitrate},   {page->cbSamplingrate, page->edSamplingrate},
        {page->cbChannels, page->edChannels}, {page->cbOffset, page->edOffset},
        {page->cbFrames, page->edFrames},     {page->cbResolution, page->edResolution},
        {page->cbLimit, page->edLimit},       {page->cbUserParameter, page->edUserParameter},
    };
    for (const auto &[check, field] : options)
        if (check->checked()) check->click();
    for (const auto &[check, field] : options) {
        check->click();
        for (const auto &[other, otherfield] : options)
            EXPECT_EQ(otherfield->enabled(), other == check)
                << check->caption() << " / " << other->caption();
        check->click();
    }
    for (const auto &[check, field] : options) check->click();
    pump();
    vxtest::screenshot(host, "DI_funktion_crosscoding_alloptions");
}

TEST_F(ConversionPage, MissingEncoderIsReported)
{
    ExtEncoderCMD.clear();
    ui::Responder::instance().answer_message(ui::mrOk);
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(lastmessage(), "Es ist kein Encoder Konfiguriert, bitte Konfiguration prüfen!");
}

TEST_F(ConversionPage, StartChecks)
{
    Page *page = open();
    ASSERT_NE(page, nullptr);
    ui::Responder::instance().answer_message(ui::mrOk);
    page->b_crosscoding_start->click();
    EXPECT_EQ(lastmessage(), "Es muß mindestens ein zu bearbeitendes Laufwerk angegeben werden!");

    setfiles({dir.file("a.wav")});
    struct Case {
        void (*setup)(Page *);
        const char *message;
    };
    const Case cases[] = {
        {[](Page *p) { p->edOutputformat->set_text(""); },
         "Es muss ein Ausgabeformat gewählt werden!"},
        {[](Page *p) { p->cbDestpath->set_checked(false); },
         "Es muss ein Ausgabeverzeichnis gewählt werden oder die Option deaktiviert werden!"},
        {[](Page *p) { p->edBitrate->set_text(""); }, "Bitte gewählte Paramter ausfüllen!"},
        {[](Page *p) { p->cbUserParameter->set_checked(true); },
         "Bitte gewählte Paramter ausfüllen!"},
    };
    for (const Case &c : cases) {
        page->setdefaults();
        c.setup(page);
        ui::Responder::instance().answer_message(ui::mrOk);
        page->b_crosscoding_start->click();
        EXPECT_EQ(lastmessage(), c.message);
        EXPECT_FALSE(IsFunctionRunning()) << c.message;
    }
    EXPECT_FALSE(vxtest::file_exists(dir.file("a.mp3")));
}

TEST_F(ConversionPage, RunConvertsTheFileList)
{
    if (!vxtest::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    tagtest::make_wav(dir.file("a b.wav"), 0.3);
    tagtest::make_flac(dir.file("b.flac"), 0.3);
    tagtest::make_mp3_cbr(dir.file("c.mp3"), 0.3);
    const std::string c = vxtest::read_file(dir.file("c.mp3"));
    setfiles({dir.file("a b.wav"), dir.file("b.flac"), dir.file("c.mp3")});
    Page *page = open();
    ASSERT_NE(page, nullptr);
    ui::Responder::instance().answer_message(ui::mrYes);
    ui::Responder::instance().answer_message(ui::mrOk);
    page->b_crosscoding_start->click();
    ASSERT_TRUE(wait_for([] { return !IsFunctionRunning(); }, 60000));
    pump();
    EXPECT_EQ(lastmessage(), "Fertig!");
    for (const char *out : {"a b.mp3", "b.mp3"}) {
        EXPECT_EQ(vxtest::run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name",
                               "-of", "default=nw=1:nk=1", dir.file(out)})
                      .out,
                  "mp3\n")
            << out;
    }
    EXPECT_EQ(vxtest::read_file(dir.file("c.mp3")), c);
    EXPECT_NE(statuslog().find("Ausgabedatei ist gleich der Eingabedatei, Datei wird "
                               "übersprungen."),
              std::string::npos)
        << statuslog();
}

TEST_F(ConversionPage, AbortEndsTheRunningEncoderAndLeavesNoOutput)
{
    // An encoder that writes part of its output, tells its process number, and then hangs far
    // longer than any test waits (the time-out stays at its 15 minutes).
    vxtest::TempDir bin, out;
    const std::string started = bin.file("started");
    useencoder(bin, "hangs",
               "echo partial > \"$2\"\necho $$ > \"$3.tmp\"\nmv \"$3.tmp\" \"$3\"\n"
               "exec sleep 3600\n",
               "%o " + started);
    Page *page = openover({"a.wav"}, out);
    ASSERT_NE(page, nullptr);
    ui::Responder::instance().answer_message(ui::mrYes);
    page->b_crosscoding_start->click();
    // Should anything below fail, the encoder does not outlive the test.
    struct EndEncoder {
        std::string pidfile;
        ~EndEncoder()
        {
            const std::string pid = vxtest::read_file(pidfile);
            if (!pid.empty() && ::testing::Test::HasFailure())
                ::kill(static_cast<pid_t>(std::stol(pid)), SIGKILL);
        }
    } guard{started};
    ASSERT_TRUE(
        wait_for([&] { return vxtest::file_exists(started) && statusframe().showing(); }, 60000));
    statusframe().btnAbbruchSchliessen->click();
    ASSERT_TRUE(Tstatusframe::checkabbruch());
    ASSERT_TRUE(wait_for([] { return !IsFunctionRunning(); }, 60000));
    pump();
    EXPECT_TRUE(tagtest::folder_entries(out.path()).empty());
    EXPECT_EQ(vxtest::read_file(dir.file("a.wav")), "input");
    EXPECT_EQ(statuslog().find("fehlgeschlagen"), std::string::npos) << statuslog();
}

// A run of one file that fails or is skipped ends like a longer one: the status window stays open
// on the file's line with "Schließen" (the run's last report, one file done, keeps it), beside the
// "Fertig!" box. Each row is a new run while the last one's window is still open: its start
// clears the log.
TEST_F(ConversionPage, AOneFileRunThatLoggedSomethingEndsOnItsLog)
{
    if (!vxtest::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    vxtest::write_file(dir.file("f1.wav"), "not a wave file\n");
    tagtest::make_wav(dir.file("g.wav"), 0.3);
    vxtest::write_file(dir.file("g.mp3"), "theirs");
    tagtest::make_mp3_cbr(dir.file("h.mp3"), 0.3);
    const std::string h = vxtest::read_file(dir.file("h.mp3"));
    struct Row {
        const char *file;
        const char *line;
    };
    const Row rows[] = {
        {"f1.wav", "Dateikonvertierung fehlgeschlagen: process exit code 1"},
        {"g.wav", "Ausgabedatei existiert bereits"},
        {"h.mp3", "Ausgabedatei ist gleich der Eingabedatei"},
    };
    std::string before;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        setfiles({dir.file(row.file)});
        Page *page = open();
        ASSERT_NE(page, nullptr);
        runpage(page->b_crosscoding_start);
        ASSERT_TRUE(wait_for([] { return !IsFunctionRunning(); }, 60000));
        pump();
        EXPECT_EQ(lastmessage(), "Fertig!");
        EXPECT_TRUE(statusframe().showing());
        EXPECT_EQ(statusframe().btnAbbruchSchliessen->caption(), "Schließen");
        const std::string log = statuslog();
        EXPECT_EQ(log.rfind(dir.file(row.file) + "\n>", 0), 0u) << log;
        EXPECT_NE(log.find(row.line), std::string::npos) << log;
        if (!before.empty()) {
            EXPECT_EQ(log.find(before), std::string::npos) << log;
        }
        before = dir.file(row.file);
    }
    EXPECT_EQ(vxtest::read_file(dir.file("g.mp3")), "theirs");
    EXPECT_EQ(vxtest::read_file(dir.file("h.mp3")), h);
    vxtest::screenshot(&statusframe(), "statusframe_onefile_log");
    statusframe().btnAbbruchSchliessen->click();
    EXPECT_FALSE(statusframe().showing());
}

// The status poll may read a worker's index after the worker's sync wrote the first file's line
// and before the worker stepped on to its next index: it then reports one file done. Here the
// worker is held in that moment until two polls have reported; the line stays.
namespace heldafter {
std::atomic<int> polls{0};
void counted() { ++polls; }
void holdfirst(int32_t index)
{
    if (index != 1) return;
    const int seen = polls.load();
    for (int i = 0; i < 60000 && polls.load() < seen + 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
}  // namespace heldafter

TEST_F(ConversionPage, AReportOfOneFileDoneAfterTheFirstLineKeepsIt)
{
    vxtest::TempDir bin, out;
    useencoder(bin, "fails-on-a", "case \"$1\" in */a.wav) exit 1;; esac\necho out > \"$2\"\n");
    Page *page = openover({"a.wav", "b.wav"}, out);
    ASSERT_NE(page, nullptr);
    heldafter::polls = 0;
    multicore_internal::afterpoll = heldafter::counted;
    multicore_internal::aftersync = heldafter::holdfirst;
    struct Unhook {
        ~Unhook()
        {
            multicore_internal::aftersync = nullptr;
            multicore_internal::afterpoll = nullptr;
        }
    } unhook;
    runpage(page->b_crosscoding_start);
    ASSERT_TRUE(wait_for([] { return !IsFunctionRunning(); }, 60000));
    pump();
    EXPECT_EQ(vxtest::read_file(out.file("b.mp3")), "out\n");
    EXPECT_NE(statuslog().find(dir.file("a.wav") + "\n>Dateikonvertierung fehlgeschlagen: "
                                                   "process exit code 1"),
              std::string::npos)
        << statuslog();
    EXPECT_TRUE(statusframe().showing());
    statusframe().btnAbbruchSchliessen->click();
}

// What of the encoder's private folder cannot be removed (here a file system the encoder
// mounted in it, which is never entered) stays, and the run's log tells it with the file.
TEST_F(ConversionPage, WhatOfThePrivateFolderStaysIsLogged)
{
    vxtest::TempDir bin, out;
    useencoder(bin, "mounts",
               "d=$(dirname \"$2\")\n"
               "mkdir \"$d/m\" && mount -t tmpfs vxtest \"$d/m\" || exit 7\n"
               "echo x > \"$d/m/f\"\necho out > \"$2\"\n");
    // Two files, each with its private folder.
    Page *page = openover({"a.wav", "b.wav"}, out);
    ASSERT_NE(page, nullptr);
    // The mounts the encoder made are undone at the end, whatever happens below.
    struct Unmount {
        std::string folder;
        ~Unmount()
        {
            for (const std::string &name : tagtest::folder_entries(folder))
                if (name.starts_with(".vxconv-"))
                    umount2((folder + "/" + name + "/m").c_str(), MNT_DETACH);
        }
    } guard{out.path()};
    runpage(page->b_crosscoding_start);
    ASSERT_TRUE(wait_for([] { return !IsFunctionRunning(); }, 60000));
    pump();
    if (statuslog().find("process exit code 7") != std::string::npos)
        GTEST_SKIP() << "no mount here";
    EXPECT_EQ(vxtest::read_file(out.file("a.mp3")), "out\n");
    EXPECT_EQ(vxtest::read_file(out.file("b.mp3")), "out\n");
    int privatefolders = 0;
    for (const std::string &name : tagtest::folder_entries(out.path())) {
        if (!name.starts_with(".vxconv-")) continue;
        ++privatefolders;
        const std::string m = out.file(name) + "/m";
        EXPECT_EQ(tagtest::folder_entries(m), std::vector<std::string>{"f"});
        EXPECT_NE(statuslog().find(">Arbeitsordner der Umwandlung konnte nicht vollständig "
                                   "entfernt werden: " +
                                   m + ": "),
                  std::string::npos)
            << statuslog();
    }
    EXPECT_EQ(privatefolders, 2);
}

// The encoder's help goes with the page; what of its folder stays (here a file system mounted in
// it, which is never entered) is told in the status window's log when the page closes.
TEST_F(ConversionPage, WhatOfTheHelpFolderStaysIsLoggedWhenThePageCloses)
{
    ExtEncoderCMD = "/bin/echo";
    ExtEncoderHelp = "help text";
    Page *page = open();
    ASSERT_NE(page, nullptr);
    page->btnEncoderHelp->click();
    const std::string folder = encoderhelpfolder().path();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(vxtest::read_file(folder + "/helpfile.txt"), "help text\n");
    const std::string m = folder + "/m";
    ASSERT_EQ(mkdir(m.c_str(), 0700), 0);
    if (mount("vxtest", m.c_str(), "tmpfs", 0, nullptr) != 0) {
        const int e = errno;
        rmdir(m.c_str());
        GTEST_SKIP() << "no mount here: " << std::strerror(e);
    }
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } guard{m};
    vxtest::write_file(m + "/keep", "theirs");
    CloseMainCW();
    pump();
    EXPECT_NE(statuslog().find("Ordner der Encoder-Hilfe konnte nicht vollständig entfernt "
                               "werden:\n>" +
                               m + ": " + std::strerror(EXDEV)),
              std::string::npos)
        << statuslog();
    EXPECT_EQ(vxtest::read_file(m + "/keep"), "theirs");
    EXPECT_FALSE(vxtest::file_exists(folder + "/helpfile.txt"));
    ASSERT_EQ(umount2(m.c_str(), MNT_DETACH), 0);
    guard.at.clear();
    // What stayed is tried again by the next removal.
    EXPECT_EQ(encoderhelpfolder().remove(), "");
    EXPECT_FALSE(vxtest::file_exists(folder));
}

}  // namespace
