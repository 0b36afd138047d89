// Format conversion core: lists of the encoder settings, output names, one encoder run per
// file with the real ffmpeg and with fake encoders that fail, hang, are killed or race for the
// output name; the encoder's help file.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "filefunctions/engine/crosscoding_unit.h"
#include "tests/support/testutil.h"
#include "tests/tags/tags_fixtures.h"

namespace {

using vxtest::file_exists;
using vxtest::read_file;
using vxtest::write_file;

std::string codecof(const std::string &path)
{
    return vxtest::run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
                        "default=nw=1:nk=1", path})
        .out;
}

// An executable shell script.
std::string script(const vxtest::TempDir &dir, const std::string &name, const std::string &body)
{
    const std::string path = dir.file(name);
    write_file(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
}

// Waits until pred holds, looking again every 20 ms; false only when it never comes within a
// minute.
bool eventually(const std::function<bool()> &pred)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// True when the process has ended (gone, or a zombie that only waits to be reaped).
bool processended(long pid)
{
    const char state = vxtest::process_state(pid).state;
    return state == 0 || state == 'Z';
}

// The preset's template with a bit rate option.
std::string ffmpegtemplate()
{
    return crosscodingtemplate("\"ffmpeg\" ", "-loglevel quiet", "-i \"%i\"", {{"-b:a", "128k"}},
                               "-y \"%o\"");
}

TEST(CrosscodingLists, ItemsAndDefault)
{
    struct Case {
        const char *list;
        std::vector<std::string> items;
        const char *def;
        int selected;
    };
    const Case cases[] = {
        {"wav;mp3;", {"wav", "mp3"}, "mp3", 1},
        {"wav;mp3", {"wav", "mp3"}, "MP3", 1},
        {"  ", {}, "mp3", -1},
        {"", {}, "", -1},
        {" 128k ;256k; ", {"128k ", "256k"}, "256", 0},
        {"a;;b", {"a", "", "b"}, "B", 2},
        {"x;Mp3;mp3", {"x", "Mp3", "mp3"}, "mp3", 2},
    };
    for (const Case &c : cases) {
        const auto items = encoderlistitems(c.list);
        EXPECT_EQ(items, c.items) << c.list;
        EXPECT_EQ(encoderlistdefault(items, c.def), c.selected) << c.list;
    }
}

TEST(CrosscodingOutput, NameAndFolder)
{
    struct Case {
        const char *source, *format, *destdir, *output;
    };
    const Case cases[] = {
        {"/music/a.wav", "mp3", "", "/music/a.mp3"},
        {"/music/a.mp3", " mp3 ", "", "/music/a.mp3"},
        {"/music/a.b.flac", "ogg", "/out", "/out/a.b.ogg"},
        {"/music/a.wav", "mp3", "/out/", "/out/a.mp3"},
        {"/mu.sic/noext", "mp3", "", "/mu.sic/noext.mp3"},
        {"/music/.hidden", "mp3", "/o", "/o/.mp3"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(crosscodingoutput(c.source, c.format, c.destdir), c.output) << c.source;
}

TEST(CrosscodingTemplate, OptionsInOrderAndOutputLast)
{
    EXPECT_EQ(crosscodingtemplate("enc", "-q", "-i %i", {{"-b", "1"}, {"", "-x y"}}, "-y %o"),
              "enc -q -i %i -b 1 -x y -y %o");
}

class CrosscodingFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vxtest::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    }
    // Nothing but the expected names in the folder (no private folder left over).
    void expectonly(const std::string &dir, const std::vector<std::string> &names)
    {
        EXPECT_EQ(tagtest::folder_entries(dir), names) << dir;
    }
    vxtest::TempDir src, out;
    TCrosscodingNames names;
};

TEST_F(CrosscodingFile, RealEncoderConvertsEveryInputKind)
{
    struct Case {
        const char *name, *format, *codec;
    };
    const Case cases[] = {
        {"a b \"q\" %o.wav", "mp3", "mp3"},
        {"song.flac", "mp3", "mp3"},
        {"track.mp3", "flac", "flac"},
    };
    for (const Case &c : cases) {
        const std::string s = src.file(c.name);
        const std::string n = c.name;
        if (n.ends_with(".wav")) tagtest::make_wav(s, 0.3);
        if (n.ends_with(".flac")) tagtest::make_flac(s, 0.3);
        if (n.ends_with(".mp3")) tagtest::make_mp3_cbr(s, 0.3);
        const std::string before = read_file(s);
        const RCrosscodingFile r = crosscodefile(s, c.format, out.path(), ffmpegtemplate(), names,
                                                 60000);
        ASSERT_EQ(r.result, TCrosscodingResult::ok) << c.name << " " << r.errtext;
        EXPECT_EQ(r.output, crosscodingoutput(s, c.format, out.path()));
        EXPECT_EQ(codecof(r.output), std::string(c.codec) + "\n") << c.name;
        EXPECT_EQ(read_file(s), before) << c.name;
    }
    expectonly(out.path(), {"a b \"q\" %o.mp3", "song.mp3", "track.flac"});
}

TEST_F(CrosscodingFile, NeverReplacesAnExistingFile)
{
    tagtest::make_wav(src.file("a.wav"), 0.2);
    tagtest::make_flac(src.file("a.flac"), 0.2);
    tagtest::make_wav(src.file("b.wav"), 0.2);
    write_file(out.file("b.mp3"), "mine");
    // Two inputs with one output name: the first is converted, the second left out.
    EXPECT_EQ(
        crosscodefile(src.file("a.wav"), "mp3", out.path(), ffmpegtemplate(), names, 60000).result,
        TCrosscodingResult::ok);
    const std::string first = read_file(out.file("a.mp3"));
    EXPECT_EQ(
        crosscodefile(src.file("a.flac"), "mp3", out.path(), ffmpegtemplate(), names, 60000).result,
        TCrosscodingResult::nametaken);
    EXPECT_EQ(read_file(out.file("a.mp3")), first);
    // An output that was there before the run stays as it was, though the preset says "-y".
    EXPECT_EQ(
        crosscodefile(src.file("b.wav"), "mp3", out.path(), ffmpegtemplate(), names, 60000).result,
        TCrosscodingResult::outputexists);
    EXPECT_EQ(read_file(out.file("b.mp3")), "mine");
    // A dangling link at the output name counts as existing too.
    ASSERT_EQ(symlink("/nonexistent/x", out.file("c.mp3").c_str()), 0);
    tagtest::make_wav(src.file("c.wav"), 0.2);
    EXPECT_EQ(
        crosscodefile(src.file("c.wav"), "mp3", out.path(), ffmpegtemplate(), names, 60000).result,
        TCrosscodingResult::outputexists);
    expectonly(out.path(), {"a.mp3", "b.mp3", "c.mp3"});
}

TEST_F(CrosscodingFile, OutputThatIsTheInputIsRefused)
{
    tagtest::make_mp3_cbr(src.file("a.mp3"), 0.2);
    tagtest::make_wav(src.file("b.wav"), 0.2);
    const std::string a = read_file(src.file("a.mp3"));
    const std::string b = read_file(src.file("b.wav"));
    // Same name, and another name for the same file (a hard link in the output folder).
    ASSERT_EQ(link(src.file("b.wav").c_str(), out.file("b.mp3").c_str()), 0);
    EXPECT_EQ(crosscodefile(src.file("a.mp3"), "mp3", "", ffmpegtemplate(), names, 60000).result,
              TCrosscodingResult::sameasinput);
    EXPECT_EQ(
        crosscodefile(src.file("b.wav"), "mp3", out.path(), ffmpegtemplate(), names, 60000).result,
        TCrosscodingResult::sameasinput);
    EXPECT_EQ(read_file(src.file("a.mp3")), a);
    EXPECT_EQ(read_file(src.file("b.wav")), b);
    expectonly(src.path(), {"a.mp3", "b.wav"});
}

TEST_F(CrosscodingFile, FailedEncoderLeavesNothing)
{
    vxtest::TempDir bin;
    tagtest::make_wav(src.file("a.wav"), 0.2);
    // Every fake writes part of its output first.
    struct Case {
        const char *name, *body;
        int32_t timeout;
        const char *errtext;
    };
    const Case cases[] = {
        {"fails", "echo partial > \"$2\"\nexit 3\n", 60000, "process exit code 3"},
        {"killed", "echo partial > \"$2\"\nkill -9 $$\n", 60000, "process killed by signal 9"},
        {"hangs", "echo partial > \"$2\"\nexec sleep 60\n", 300, "processtimeout after 300 ms"},
        {"writesnothing", "exit 0\n", 60000, ""},
    };
    for (const Case &c : cases) {
        TCrosscodingNames fresh;
        const std::string enc = script(bin, c.name, c.body);
        const RCrosscodingFile r = crosscodefile(src.file("a.wav"), "mp3", out.path(),
                                                 enc + " %i %o", fresh, c.timeout);
        EXPECT_EQ(r.result, TCrosscodingResult::failed) << c.name;
        if (*c.errtext) {
            EXPECT_EQ(r.errtext, c.errtext) << c.name;
        }
        EXPECT_FALSE(r.errtext.empty()) << c.name;
        expectonly(out.path(), {});
    }
    // A program that cannot be started.
    const RCrosscodingFile r = crosscodefile(src.file("a.wav"), "mp3", out.path(),
                                             bin.file("missing") + " %i %o", names, 60000);
    EXPECT_EQ(r.result, TCrosscodingResult::failed);
    EXPECT_FALSE(r.errtext.empty());
    expectonly(out.path(), {});
}

TEST_F(CrosscodingFile, StopEndsTheEncoderWithEverythingItStartedAndLeavesNothing)
{
    vxtest::TempDir bin;
    tagtest::make_wav(src.file("a.wav"), 0.2);
    const std::string pids = bin.file("pids");
    // The encoder writes part of its output, starts a helper of its own, tells both process
    // numbers and then waits for ever.
    const std::string enc = script(bin, "hangs",
                                   "echo partial > \"$2\"\nsleep 600 &\necho $$ $! > \"$3.tmp\"\n"
                                   "mv \"$3.tmp\" \"$3\"\nwait\n");
    std::atomic<bool> stop{false};
    auto run = std::async(std::launch::async, [&] {
        return crosscodefile(src.file("a.wav"), "mp3", out.path(), enc + " %i %o " + pids, names,
                             900000, [&] { return stop.load(); });
    });
    ASSERT_TRUE(eventually([&] { return file_exists(pids); }));
    EXPECT_EQ(tagtest::folder_entries(out.path()).size(), 1u) << "the private folder";
    stop = true;
    ASSERT_EQ(run.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    const RCrosscodingFile r = run.get();
    EXPECT_EQ(r.result, TCrosscodingResult::aborted) << r.errtext;
    expectonly(out.path(), {});
    std::ifstream f(pids);
    long shell = 0, helper = 0;
    ASSERT_TRUE(f >> shell >> helper);
    EXPECT_TRUE(eventually([&] { return processended(shell); }));
    EXPECT_TRUE(eventually([&] { return processended(helper); }));
}

// When the encoder ends by itself, what it started in its process group is ended, then its
// private folder is removed: a helper that would write into the folder once the
// encoder has ended, or a helper a failing encoder leaves running, is gone with it; and the
// folder goes also when the encoder left sub-folders that may not be read or entered.
TEST_F(CrosscodingFile, WhatTheEncoderStartedEndsWithItAndItsFolderGoes)
{
    vxtest::TempDir bin;
    tagtest::make_wav(src.file("a.wav"), 0.2);
    const std::string pids = bin.file("pids");
    // $2 the output in the private folder, $3 the file that gets the encoder's and the
    // helper's process numbers.
    const std::string tell = "echo $$ $! > \"$3\"\n";
    struct Case {
        const char *name;
        std::string body;
        TCrosscodingResult result;
        const char *errtext;
        std::vector<std::string> left;  // in the output folder afterwards
    };
    const Case cases[] = {
        {"writeslate",
         "(while kill -0 $$; do sleep 0.05; done; echo late > \"$2.late\") 2>/dev/null &\n" + tell +
             "echo out > \"$2\"\n",
         TCrosscodingResult::ok,
         "",
         {"a.mp3"}},
        {"fails",
         "sleep 300 &\n" + tell + "exit 3\n",
         TCrosscodingResult::failed,
         "process exit code 3",
         {}},
        {"lockssubfolders",
         "sleep 300 &\n" + tell +
             "d=$(dirname \"$2\")\nmkdir \"$d/noread\" \"$d/noenter\" \"$d/noread/deeper\"\n"
             "echo x > \"$d/noread/deeper/f\"\necho x > \"$d/noenter/f\"\n"
             "chmod 0300 \"$d/noread\"\nchmod 0600 \"$d/noenter\"\necho out > \"$2\"\n",
         TCrosscodingResult::ok,
         "",
         {"a.mp3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(pids.c_str());
        TCrosscodingNames fresh;
        const std::string enc = script(bin, c.name, c.body);
        RCrosscodingFile r;
        {
            // Permissions hold for root too while the folder is removed.
            vxtest::NoPermissionOverride asowner;
            r = crosscodefile(src.file("a.wav"), "mp3", out.path(), enc + " %i %o " + pids, fresh,
                              60000);
        }
        EXPECT_EQ(r.result, c.result) << r.errtext;
        if (*c.errtext) {
            EXPECT_EQ(r.errtext, c.errtext);
        }
        EXPECT_EQ(vxtest::group_running(pids), std::vector<long>{});
        expectonly(out.path(), c.left);
        for (const std::string &name : tagtest::folder_entries(out.path())) {
            if (!name.starts_with(".vxconv-")) continue;
            vxtest::run({"chmod", "-R", "u+rwx", out.file(name)});
            vxtest::run({"rm", "-rf", out.file(name)});
        }
        std::remove(out.file("a.mp3").c_str());
    }
}

// A helper that the encoder started outside its process group (setsid) runs on after the
// conversion and ends by itself with the system, not as a zombie of this process.
TEST_F(CrosscodingFile, AHelperThatLeftTheEncodersGroupIsNotLeftBehindAsAZombie)
{
    vxtest::TempDir bin;
    tagtest::make_wav(src.file("a.wav"), 0.2);
    const std::string pidfile = bin.file("helperpid");
    const std::string enc = script(
        bin, "escapes",
        "setsid /bin/sh -c 'echo $$ > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"; exec sleep 1' \"$3\" "
        "</dev/null >/dev/null 2>&1 &\n"
        "i=0; while [ ! -s \"$3\" ] && [ $i -lt 3000 ]; do sleep 0.02; i=$((i+1)); done\n"
        "echo out > \"$2\"\n");
    const RCrosscodingFile r = crosscodefile(src.file("a.wav"), "mp3", out.path(),
                                             enc + " %i %o " + pidfile, names, 60000);
    EXPECT_EQ(r.result, TCrosscodingResult::ok) << r.errtext;
    EXPECT_EQ(r.leftover, "");
    expectonly(out.path(), {"a.mp3"});
    long helper = 0;
    std::ifstream f(pidfile);
    ASSERT_TRUE(f >> helper);
    ASSERT_TRUE(eventually([&] { return processended(helper); }));
    if (vxtest::process_state(helper).ppid == getpid()) {
        ADD_FAILURE() << "the helper was adopted and left as a zombie";
        waitpid(static_cast<pid_t>(helper), nullptr, 0);
    }
    EXPECT_TRUE(eventually([&] { return vxtest::process_state(helper).state == 0; }));
    EXPECT_EQ(vxtest::own_children(), std::vector<long>{});
}

// The mode of a folder as it is now (0 when it cannot be looked at).
mode_t modeof(const std::string &path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A private folder whose removal meets a link where a locked folder was the moment before (a
// helper still running swaps it while the removal has already looked): the folder the link
// reaches keeps its mode and content, and what stays is told. As root and as a plain owner.
TEST(CrosscodingPrivateFolder, AFolderSwappedForALinkIsNeverFollowed)
{
    struct Case {
        const char *name;
        const char *swapped;  // relative to the private folder; "" the private folder itself
    };
    const Case cases[] = {{"private folder", ""}, {"locked sub-folder", "/locked"}};
    for (const bool asowner : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (asowner ? ", as owner" : ", as root"));
            vxtest::TempDir base;
            const std::string outside = base.file("outside");
            ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
            write_file(outside + "/keep", "mine");
            ASSERT_EQ(chmod(outside.c_str(), 0500), 0);
            const std::string dir = base.file(".vxconv-test");
            ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
            ASSERT_EQ(mkdir((dir + "/locked").c_str(), 0700), 0);
            write_file(dir + "/locked/f", "x");
            ASSERT_EQ(chmod((dir + "/locked").c_str(), 0), 0);
            ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
            const std::string target = dir + c.swapped;
            int swaps = 0;
            std::string left;
            {
                std::unique_ptr<vxtest::NoPermissionOverride> owner;
                if (asowner) owner = std::make_unique<vxtest::NoPermissionOverride>();
                left = removeprivatefolder(dir, [&](const std::string &path) {
                    if (path != target) return;
                    // The parent of the swapped folder may be locked as well.
                    const std::string parent = path.substr(0, path.rfind('/'));
                    const mode_t pm = modeof(parent);
                    chmod(parent.c_str(), 0700);
                    if (rename(path.c_str(), (path + ".moved").c_str()) == 0 &&
                        symlink(outside.c_str(), path.c_str()) == 0)
                        ++swaps;
                    chmod(parent.c_str(), pm);
                });
            }
            ASSERT_EQ(swaps, 1);
            EXPECT_EQ(modeof(outside), 0500u);
            ASSERT_EQ(tagtest::folder_entries(outside), (std::vector<std::string>{"keep"}));
            EXPECT_EQ(read_file(outside + "/keep"), "mine");
            EXPECT_TRUE(left.starts_with(target + ": ")) << left;
            vxtest::run({"chmod", "-R", "u+rwx", base.path()});
        }
    }
}

// Mounts what is given for as long as it lives, detached again at its end.
class Mounted {
public:
    Mounted(const char *source, const std::string &at, const char *type, unsigned long flags)
        : at_(at)
    {
        ok_ = mount(source, at.c_str(), type, flags, nullptr) == 0;
        error_ = errno;
    }
    ~Mounted()
    {
        if (ok_) umount2(at_.c_str(), MNT_DETACH);
    }
    Mounted(const Mounted &) = delete;
    Mounted &operator=(const Mounted &) = delete;
    bool ok() const { return ok_; }
    int error() const { return error_; }

private:
    std::string at_;
    bool ok_ = false;
    int error_ = 0;
};

// A file system mounted inside a private folder (another one, or a folder from elsewhere bound
// into it, which lies on the same device) is neither entered nor changed: its files and mode
// stay, and the mount point is told as what stays.
TEST(CrosscodingPrivateFolder, AMountInsideIsNeverEntered)
{
    for (const bool bind : {false, true}) {
        SCOPED_TRACE(bind ? "folder from elsewhere bound" : "tmpfs");
        vxtest::TempDir base;
        const std::string outside = base.file("outside");
        ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
        const std::string dir = base.file(".vxconv-test");
        const std::string at = dir + "/mnt";
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(at.c_str(), 0700), 0);
        write_file(dir + "/mine", "x");
        std::string left;
        {
            Mounted m(bind ? outside.c_str() : "vxtest", at, bind ? nullptr : "tmpfs",
                      bind ? MS_BIND : 0);
            if (!m.ok()) GTEST_SKIP() << "no mount here: " << std::strerror(m.error());
            write_file(at + "/keep", "theirs");
            ASSERT_EQ(chmod(at.c_str(), 0500), 0);
            left = removeprivatefolder(dir);
            EXPECT_EQ(tagtest::folder_entries(at), (std::vector<std::string>{"keep"}));
            EXPECT_EQ(modeof(at), 0500u);
        }
        EXPECT_TRUE(left.starts_with(at + ": ")) << left;
        EXPECT_FALSE(file_exists(dir + "/mine"));
        if (bind) {
            EXPECT_EQ(tagtest::folder_entries(outside), (std::vector<std::string>{"keep"}));
            EXPECT_EQ(modeof(outside), 0500u);
        }
        vxtest::run({"chmod", "-R", "u+rwx", base.path()});
    }
}

// A chain of `levels` folders below dir ("d/d/..."), a file in the last one; the path of the
// last folder.
std::string deepchain(const std::string &dir, int levels)
{
    std::string path = dir;
    for (int i = 0; i < levels; ++i) {
        path += "/d";
        if (mkdir(path.c_str(), 0700) != 0) return "";
    }
    write_file(path + "/f", "x");
    return path;
}

// Folders nested deeper than the removal enters at once go as well; what stays (a mount in them)
// is told where it is and counted once.
TEST(CrosscodingPrivateFolder, DeepFoldersGoAndWhatStaysIsCountedOnce)
{
    struct Case {
        const char *name;
        int levels;
        std::vector<int> mounts;  // levels of the chain at which a file system is mounted
    };
    const Case cases[] = {
        {"70 levels", 70, {}},
        {"300 levels", 300, {}},
        {"a mount 70 levels down", 70, {70}},
        {"mounts 3 and 130 levels down", 130, {3, 130}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vxtest::TempDir base;
        const std::string dir = base.file(".vxconv-test");
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        const std::string last = deepchain(dir, c.levels);
        ASSERT_FALSE(last.empty());
        write_file(dir + "/d/beside", "x");
        std::string left;
        {
            std::vector<std::string> points;
            for (const int level : c.mounts) {
                std::string at = dir;
                for (int i = 0; i < level; ++i) at += "/d";
                at += "/m";
                ASSERT_EQ(mkdir(at.c_str(), 0700), 0);
                points.push_back(at);
            }
            for (const std::string &at : points) {
                if (mount("vxtest", at.c_str(), "tmpfs", 0, nullptr) != 0)
                    GTEST_SKIP() << "no mount here: " << std::strerror(errno);
                write_file(at + "/keep", "theirs");
            }
            left = removeprivatefolder(dir);
            // The mounts stay whole wherever they are now, and are undone.
            std::vector<std::string> found;
            for (const std::string &line :
                 vxtest::split_lines(vxtest::run({"findmnt", "-rn", "-o", "TARGET"}).out))
                if (line.starts_with(dir + "/")) found.push_back(line);
            EXPECT_EQ(found.size(), c.mounts.size());
            for (const std::string &at : found) {
                EXPECT_EQ(tagtest::folder_entries(at), (std::vector<std::string>{"keep"}));
                EXPECT_EQ(umount2(at.c_str(), MNT_DETACH), 0) << at;
            }
        }
        if (c.mounts.empty()) {
            EXPECT_EQ(left, "");
            EXPECT_FALSE(file_exists(dir));
        } else {
            const std::string exdev = std::strerror(EXDEV);
            EXPECT_TRUE(left.starts_with(dir + "/")) << left;
            EXPECT_NE(left.find("/m: " + exdev), std::string::npos) << left;
            const std::string more = c.mounts.size() > 1
                                         ? " (+" + std::to_string(c.mounts.size() - 1) + ")"
                                         : "";
            EXPECT_TRUE(left.ends_with(exdev + more)) << left;
            EXPECT_EQ(left.find(std::strerror(ELOOP)), std::string::npos) << left;
        }
        vxtest::run({"chmod", "-R", "u+rwx", base.path()});
    }
}

// Where /proc is not mounted (a container, a chroot), a folder without permissions is still given
// them without following a link, or what stays tells the true reason; never "No such file or
// directory" for a folder that is there. As root and as a plain owner, in a mount namespace of a
// child process without /proc.
TEST(CrosscodingPrivateFolder, FoldersWithoutPermissionsWithoutProc)
{
    for (const bool asowner : {false, true}) {
        SCOPED_TRACE(asowner ? "as owner" : "as root");
        vxtest::TempDir base;
        const std::string dir = base.file(".vxconv-test");
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        for (const char *d : {"/locked", "/locked/deeper", "/noenter"}) {
            ASSERT_EQ(mkdir((dir + d).c_str(), 0700), 0);
            write_file(dir + d + "/f", "x");
        }
        ASSERT_EQ(chmod((dir + "/locked/deeper").c_str(), 0), 0);
        ASSERT_EQ(chmod((dir + "/locked").c_str(), 0), 0);
        ASSERT_EQ(chmod((dir + "/noenter").c_str(), 0600), 0);
        int rep[2];
        ASSERT_EQ(pipe(rep), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(rep[0]);
            std::string said;
            if (unshare(CLONE_NEWNS) != 0 ||
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                umount2("/proc", MNT_DETACH) != 0) {
                said = std::string("skip:") + std::strerror(errno);
            } else if (access("/proc/self", F_OK) == 0) {
                said = "skip:/proc is still there";
            } else {
                std::unique_ptr<vxtest::NoPermissionOverride> owner;
                if (asowner) owner = std::make_unique<vxtest::NoPermissionOverride>();
                said = "left:" + removeprivatefolder(dir);
            }
            (void)!write(rep[1], said.data(), said.size());
            _exit(0);
        }
        close(rep[1]);
        std::string said;
        char buf[4096];
        for (ssize_t n; (n = read(rep[0], buf, sizeof buf)) > 0;)
            said.append(buf, static_cast<size_t>(n));
        close(rep[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (said.starts_with("skip:"))
            GTEST_SKIP() << "no mount namespace without /proc here: " << said.substr(5);
        ASSERT_TRUE(said.starts_with("left:")) << said;
        const std::string left = said.substr(5);
        EXPECT_EQ(left.find(std::strerror(ENOENT)), std::string::npos) << left;
        if (left.empty()) {
            EXPECT_FALSE(file_exists(dir));
        } else {
            // A kernel that cannot change a mode by name without following a link.
            EXPECT_TRUE(left.starts_with(dir + "/")) << left;
            EXPECT_NE(left.find(": " + std::string(std::strerror(EACCES))), std::string::npos)
                << left;
        }
        vxtest::run({"chmod", "-R", "u+rwx", base.path()});
    }
}

TEST_F(CrosscodingFile, FileMadeAtTheOutputNameDuringTheRunIsKept)
{
    vxtest::TempDir bin;
    tagtest::make_wav(src.file("a.wav"), 0.2);
    const std::string enc = script(bin, "racer", "echo new > \"$2\"\necho other > \"$3\"\n");
    const RCrosscodingFile r = crosscodefile(src.file("a.wav"), "mp3", out.path(),
                                             enc + " %i %o " + out.file("a.mp3"), names, 60000);
    EXPECT_EQ(r.result, TCrosscodingResult::outputexists);
    EXPECT_EQ(read_file(out.file("a.mp3")), "other\n");
    expectonly(out.path(), {"a.mp3"});
}

TEST(CrosscodingHelp, OnePrivateFolderPerRunRemovedAtItsEnd)
{
    vxtest::TempDir elsewhere;
    write_file(elsewhere.file("victim"), "mine");
    std::string dir;
    {
        TEncoderHelpFolder folder;
        const std::string p1 = encoderhelpfile("/bin/echo", "first", 60000, folder);
        ASSERT_FALSE(p1.empty());
        EXPECT_TRUE(p1.ends_with("/helpfile.txt")) << p1;
        EXPECT_EQ(read_file(p1), "first\n");
        dir = p1.substr(0, p1.rfind('/'));
        // The next help reuses the folder; the file is made anew, also over a link someone put
        // at its name.
        ASSERT_EQ(unlink(p1.c_str()), 0);
        ASSERT_EQ(symlink(elsewhere.file("victim").c_str(), p1.c_str()), 0);
        EXPECT_EQ(encoderhelpfile("/bin/echo", "second", 60000, folder), p1);
        EXPECT_EQ(read_file(p1), "second\n");
        EXPECT_EQ(read_file(elsewhere.file("victim")), "mine");
        struct stat f {
        }, d{};
        ASSERT_EQ(lstat(p1.c_str(), &f), 0);
        ASSERT_EQ(lstat(dir.c_str(), &d), 0);
        EXPECT_TRUE(S_ISREG(f.st_mode));
        EXPECT_EQ(f.st_mode & 0077, 0u);
        EXPECT_EQ(d.st_mode & 0077, 0u);
        EXPECT_EQ(tagtest::folder_entries(dir), (std::vector<std::string>{"helpfile.txt"}));
        // A failing help command writes nothing.
        EXPECT_EQ(encoderhelpfile("/bin/false", "", 60000, folder), "");
        EXPECT_EQ(read_file(p1), "second\n");
    }
    EXPECT_FALSE(file_exists(dir));
}

}  // namespace
