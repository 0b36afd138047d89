// Child processes of the system layer: splitting and substitution, exit codes, time-outs,
// signals, large outputs; the desktop handler; version texts.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/os_api_unit.h"
#include "tests/support/testutil.h"

using vxtest::TempDir;
using Args = std::vector<std::string>;

namespace {

// A script that prints each argument in brackets, one per line.
std::string argvprinter(const TempDir &t)
{
    std::string p = t.file("printargs");
    vxtest::write_file(p, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
    chmod(p.c_str(), 0755);
    return p;
}

// True when this process has no child left (running or unreaped).
bool nochildren()
{
    int status;
    return waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

}  // namespace

TEST(CommandLine, SplitAndSubstitute)
{
    struct Case {
        const char *cmdline;
        const char *input;
        const char *output;
        Args expected;
    } cases[] = {
        {"prog  -a   b ", "", "", {"prog", "-a", "b"}},
        {"prog \"two words\" x\"y z\"w \"\"", "", "", {"prog", "two words", "xy zw", ""}},
        {"\"/opt/my prog/dec\" -i %i -f wav %o",
         "/m/a b.mp3",
         "pipe:1",
         {"/opt/my prog/dec", "-i", "/m/a b.mp3", "-f", "wav", "pipe:1"}},
        {"dec -i %I %O", "in", "out", {"dec", "-i", "in", "out"}},
        {"dec --in=%i,%o", "x", "y", {"dec", "--in=x,y"}},
        // Inserted text is never scanned again.
        {"dec %i %o", "/m/100%o %i.wav", "/t/%i.wav", {"dec", "/m/100%o %i.wav", "/t/%i.wav"}},
        // A path that starts with "-" stays one argument as it is; other "%" stay.
        {"dec %i 50% %x %", "-rf file", "", {"dec", "-rf file", "50%", "%x", "%"}},
        {"dec\t%i\n", "a\"b", "", {"dec", "a\"b"}},
        {"", "", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmdline);
        EXPECT_EQ(buildcommand(c.cmdline, c.input, c.output), c.expected);
    }
}

TEST(Process, ArgumentsArriveAsGiven)
{
    TempDir t;
    std::string out, err;
    Args argv = buildcommand("\"" + argvprinter(t) + "\" -x \"a  b\" %i;%o", "$(touch hacked) *",
                             "`id`");
    ASSERT_TRUE(runprocesstostreams(argv, out, err, 120000)) << err;
    EXPECT_EQ(out, "[-x]\n[a  b]\n[$(touch hacked) *;`id`]\n");
    EXPECT_EQ(err, "");
    EXPECT_FALSE(vxtest::file_exists("hacked"));
}

TEST(Process, StandardInputIsEmpty)
{
    std::string out, err;
    ASSERT_TRUE(runprocesstostreams(Args{"wc", "-c"}, out, err, 120000));
    EXPECT_EQ(out, "0\n");
}

TEST(Process, ExitCodeWithErrorOutput)
{
    std::string out, err = "before\n";
    EXPECT_FALSE(runprocesstostreams(Args{"/bin/sh", "-c", "echo out; echo oops >&2; exit 3"}, out,
                                     err, 120000));
    EXPECT_EQ(out, "out\n");
    EXPECT_EQ(err, "before\noops\nprocess exit code 3\n");

    std::string errtext;
    EXPECT_FALSE(runprocesswait(Args{"/bin/sh", "-c", "exit 3"}, errtext, 120000));
    EXPECT_EQ(errtext, "process exit code 3");
    EXPECT_TRUE(runprocesswait("true", errtext, 120000));
    EXPECT_EQ(errtext, "");
    EXPECT_TRUE(nochildren());
}

TEST(Process, SignalDeathIsAFailure)
{
    std::string out, err;
    EXPECT_FALSE(runprocesstostreams(Args{"/bin/sh", "-c", "kill -KILL $$"}, out, err, 120000));
    EXPECT_EQ(err, "process killed by signal 9\n");
    std::string errtext;
    EXPECT_FALSE(runprocesswait(Args{"/bin/sh", "-c", "kill -TERM $$"}, errtext, 120000));
    EXPECT_EQ(errtext, "process killed by signal 15");
}

TEST(Process, MissingProgramGivesTheSystemText)
{
    std::string out, err;
    EXPECT_FALSE(runprocesstostreams("/nonexistent/prog -x", out, err, 120000));
    EXPECT_EQ(err, oserrortext(ENOENT) + "\n");
    EXPECT_EQ(getlastoserror(), ENOENT);
    std::string errtext;
    EXPECT_FALSE(runprocesswait("no-such-program-vx", errtext, 120000));
    EXPECT_EQ(errtext, oserrortext(ENOENT));
    EXPECT_TRUE(nochildren());
}

TEST(Process, TimeOutKillsAndReapsEverything)
{
    using namespace std::chrono;
    // The child starts a grandchild that keeps the pipes open: both are ended.
    auto t0 = steady_clock::now();
    std::string out, err;
    EXPECT_FALSE(runprocesstostreams(Args{"/bin/sh", "-c", "sleep 30 & echo started; sleep 30"},
                                     out, err, 305));
    EXPECT_EQ(out, "started\n");
    EXPECT_EQ(err, "processtimeout after 305 ms\n");
    std::string errtext;
    EXPECT_FALSE(runprocesswait(Args{"sleep", "30"}, errtext, 25));
    EXPECT_EQ(errtext, "processtimeout after 25 ms");
    EXPECT_LT(duration_cast<seconds>(steady_clock::now() - t0).count(), 10);
    EXPECT_TRUE(nochildren());
}

// When the child ends by itself, successfully or not, what it started in its process group and
// left running is ended before the call returns (its reaping is its new parent's business).
TEST(Process, WhatTheChildLeftRunningInItsGroupEndsWithIt)
{
    TempDir t;
    const std::string pids = t.file("pids");
    // The helper lets go of the pipes, so that nothing but its group tells it is still there.
    const std::string body = "sleep 300 >/dev/null 2>&1 &\necho $$ $! > \"$1\"\nexit $2\n";
    for (const bool captured : {false, true}) {
        for (const int code : {0, 3}) {
            SCOPED_TRACE((captured ? "output read, exit " : "waited for, exit ") +
                         std::to_string(code));
            std::remove(pids.c_str());
            const Args args{"/bin/sh", "-c", body, "sh", pids, std::to_string(code)};
            std::string out, err, errtext;
            EXPECT_EQ(captured ? runprocesstostreams(args, out, err, 120000)
                               : runprocesswait(args, errtext, 120000),
                      code == 0);
            EXPECT_EQ(vxtest::group_running(pids), std::vector<long>{});
        }
    }
    EXPECT_TRUE(nochildren());
}

// Under a parent that reaps late or never (a subreaper that does not reap, or the program started
// as process 1 in a container), what the child left in its process group stays a zombie once it
// was killed: the run does not wait for that reaping, which is the parent's business, and nothing
// of the group runs on.
TEST(Process, TheEndOfTheGroupDoesNotWaitForZombiesNoOneReaps)
{
    for (const bool captured : {false, true}) {
        SCOPED_TRACE(captured ? "output read" : "waited for");
        TempDir t;
        const std::string pids = t.file("pids");
        struct Report {
            int ok = 0;
            long ms = 0;
        } report;
        int rep[2], go[2];
        ASSERT_EQ(pipe(rep), 0);
        ASSERT_EQ(pipe(go), 0);
        const pid_t subreaper = fork();
        ASSERT_GE(subreaper, 0);
        if (subreaper == 0) {
            // The subreaper: runs the child through the process layer and reaps nothing until
            // the test has looked at the group.
            close(rep[0]);
            close(go[1]);
            Report r;
            if (prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) {
                const Args args{"/bin/sh", "-c",
                                "sleep 30 >/dev/null 2>&1 &\necho $$ $! > \"$1\"\n", "sh", pids};
                std::string out, err, errtext;
                const auto t0 = std::chrono::steady_clock::now();
                r.ok = captured ? runprocesstostreams(args, out, err, 120000)
                                : runprocesswait(args, errtext, 120000);
                r.ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now() - t0)
                                             .count());
            } else {
                r.ok = -1;
            }
            (void)!write(rep[1], &r, sizeof r);
            char c;
            (void)!read(go[0], &c, 1);
            while (waitpid(-1, nullptr, 0) > 0) {
            }
            _exit(0);
        }
        close(rep[1]);
        close(go[0]);
        const bool reported = read(rep[0], &report, sizeof report) == sizeof report;
        close(rep[0]);
        std::vector<long> running;
        std::ifstream f(pids);
        long leader = 0;
        if (f >> leader)
            for (const long member : vxtest::group_members(leader))
                if (vxtest::process_state(member).state != 'Z') running.push_back(member);
        // The subreaper reaps and ends.
        close(go[1]);
        int status = 0;
        ASSERT_EQ(waitpid(subreaper, &status, 0), subreaper);
        ASSERT_TRUE(reported);
        if (report.ok == -1) GTEST_SKIP() << "no subreaper here";
        EXPECT_EQ(report.ok, 1);
        EXPECT_GT(leader, 0);
        EXPECT_EQ(running, std::vector<long>{});
        // Far below the ten seconds that a wait for the reaping took.
        EXPECT_LT(report.ms, 5000);
        EXPECT_EQ(vxtest::group_left(pids), std::vector<long>{});
    }
}

// A process that was orphaned while a child of the process layer ran is not adopted here: a
// helper that left the child's process group (setsid), or a program started meanwhile from
// another thread the way the desktop's handler is started, ends up with the system, never as a
// zombie of this process.
TEST(Process, NothingOrphanedDuringARunIsLeftHereAsAZombie)
{
    TempDir t;
    const std::string helperpid = t.file("helperpid");
    // The helper tells its number, then outlives the child by a second.
    const std::string helper =
        "setsid /bin/sh -c 'echo $$ > \"$0.tmp\"; mv \"$0.tmp\" \"$0\"; "
        "exec sleep 1' \"$1\" </dev/null >/dev/null 2>&1 &\n";
    // Waits (at most a minute) for the helper to tell its number before the child ends.
    const std::string waithelper =
        "i=0; while [ ! -s \"$1\" ] && [ $i -lt 3000 ]; do "
        "sleep 0.02; i=$((i+1)); done\n";
    enum class How { waited, captured, startedmeanwhile };
    for (const How how : {How::waited, How::captured, How::startedmeanwhile}) {
        SCOPED_TRACE(how == How::waited     ? "waited for"
                     : how == How::captured ? "output read"
                                            : "started from another thread during a run");
        std::remove(helperpid.c_str());
        std::string out, err, errtext;
        if (how == How::startedmeanwhile) {
            // The run waits for a file that is made once the program started meanwhile has
            // told its number.
            const std::string go = t.file("go");
            std::remove(go.c_str());
            const std::string running = t.file("running");
            std::remove(running.c_str());
            const std::string started = t.file("started");
            vxtest::write_file(started, "#!/bin/sh\necho $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"\n");
            chmod(started.c_str(), 0755);
            std::thread run([&] {
                runprocesswait(Args{"/bin/sh", "-c",
                                    "touch \"$1\"; i=0; while [ ! -e \"$2\" ] && [ $i -lt 3000 ]; "
                                    "do sleep 0.02; i=$((i+1)); done",
                                    "sh", running, go},
                               errtext, 120000);
            });
            EXPECT_TRUE(vxtest::wait_until([&] { return vxtest::file_exists(running); }));
            EXPECT_TRUE(startprogram(started, "\"" + helperpid + "\""));
            EXPECT_TRUE(vxtest::wait_until([&] { return vxtest::file_exists(helperpid); }));
            vxtest::write_file(go, "");
            run.join();
        } else {
            const Args args{"/bin/sh", "-c", helper + waithelper, "sh", helperpid};
            EXPECT_TRUE(how == How::captured ? runprocesstostreams(args, out, err, 120000)
                                             : runprocesswait(args, errtext, 120000))
                << err << errtext;
        }
        long pid = 0;
        std::ifstream f(helperpid);
        ASSERT_TRUE(f >> pid);
        // The helper ends by itself; its parent is not this process.
        ASSERT_TRUE(vxtest::wait_until([&] {
            const char s = vxtest::process_state(pid).state;
            return s == 0 || s == 'Z';
        }));
        if (vxtest::process_state(pid).ppid == getpid()) {
            ADD_FAILURE() << "process " << pid << " was adopted and left as a zombie";
            int status;
            waitpid(static_cast<pid_t>(pid), &status, 0);
        }
        EXPECT_TRUE(vxtest::wait_until([&] { return vxtest::process_state(pid).state == 0; }));
        EXPECT_EQ(vxtest::own_children(), std::vector<long>{});
    }
}

TEST(Process, ChildReapedElsewhereIsWaitedForWithoutSpinning)
{
    // With SIGCHLD ignored the kernel reaps an ended child itself: the wait cannot learn how
    // it ended and runs into its time-out, but must not keep the processor busy meanwhile.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &old), 0);
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    std::string errtext;
    const bool ok = runprocesswait(Args{"true"}, errtext, 1000);
    getrusage(RUSAGE_THREAD, &after);
    sigaction(SIGCHLD, &old, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_EQ(errtext, "processtimeout after 1000 ms");
    auto ms = [](const rusage &r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 +
               (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
    };
    EXPECT_LT(ms(after) - ms(before), 100);
}

TEST(Process, LargeOutputThenImmediateExitArrivesWhole)
{
    TempDir t;
    std::string data(20 * 1024 * 1024, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) >> 3);
    vxtest::write_file(t.file("data"), data);
    std::string out, err;
    // Output and error at the same time: neither pipe may block the other.
    ASSERT_TRUE(runprocesstostreams(
        Args{"/bin/sh", "-c", "cat \"$1\" & cat \"$1\" >&2; wait", "sh", t.file("data")}, out, err,
        60000));
    EXPECT_TRUE(out == data);
    EXPECT_TRUE(err == data);
}

TEST(Process, FfmpegWavThroughThePipe)
{
    if (!vxtest::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    std::string out, err;
    Args argv = buildcommand(
        "ffmpeg -hide_banner -loglevel error -nostdin -f lavfi -i "
        "sine=frequency=440:duration=%i -ac 2 -ar 44100 -f wav %o",
        "3", "pipe:1");
    ASSERT_TRUE(runprocesstostreams(argv, out, err, 60000)) << err;
    ASSERT_GT(out.size(), 44u);
    EXPECT_EQ(out.substr(0, 4), "RIFF");
    EXPECT_EQ(out.substr(8, 4), "WAVE");
    // 3 s of 16-bit stereo at 44100 Hz, plus the header.
    EXPECT_GE(out.size(), 3u * 44100 * 4);
    EXPECT_LT(out.size(), 3u * 44100 * 4 + 200);
}

TEST(Process, IsUrl)
{
    for (const char *yes : {"http://a", "HTTPS://a", "Ftp://x", "ftps://x", "MAILTO:a@b"})
        EXPECT_TRUE(isurl(yes)) << yes;
    for (const char *no : {"file:///etc/passwd", "/home/x.html", "http:/a", "www.x.org", ""})
        EXPECT_FALSE(isurl(no)) << no;
}

TEST(Desktop, TargetsGoToTheHandlerAsUris)
{
    TempDir t;
    // A stand-in for the desktop's handler that records what it was given.
    std::string bin = t.file("bin");
    mkdir(bin.c_str(), 0755);
    std::string log = t.file("log");
    vxtest::write_file(bin + "/xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + log +
                                              "'\nprintf '\\n' >> '" + log + "'\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
    // A program without an extension: opened, never started.
    std::string prog = t.file("prog name");
    vxtest::write_file(prog, "#!/bin/sh\ntouch '" + t.file("ran") + "'\n");
    chmod(prog.c_str(), 0755);

    std::string oldpath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + oldpath).c_str(), 1);
    shellopen("Open", "HTTPS://example.org/a b", "", "", 5);
    shellopen("Open", prog, "--param", "", 5);
    opendocument(t.file("doc 100%.pdf"));
    setenv("PATH", oldpath.c_str(), 1);

    std::string expected = "HTTPS://example.org/a b|\nfile://" + t.path() +
                           "/prog%20name|\nfile://" + t.path() + "/doc%20100%25.pdf|\n";
    std::string got;
    vxtest::wait_until([&] {
        got = vxtest::file_exists(log) ? vxtest::read_file(log) : "";
        return got.size() >= expected.size();
    });
    // The three handlers run concurrently: compare as sets of lines.
    auto lines = [](const std::string &s) {
        std::vector<std::string> v;
        size_t p = 0, q;
        while ((q = s.find('\n', p)) != std::string::npos)
            v.push_back(s.substr(p, q - p)), p = q + 1;
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(lines(got), lines(expected));
    EXPECT_FALSE(vxtest::file_exists(t.file("ran")));
}

TEST(Desktop, StartProgramIsSeparate)
{
    TempDir t;
    std::string prog = argvprinter(t);
    vxtest::write_file(prog, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + t.file("ran") + ".tmp'\nmv '" +
                                 t.file("ran") + ".tmp' '" + t.file("ran") + "'\n");
    EXPECT_TRUE(startprogram(prog, "-a \"b c\""));
    vxtest::wait_until([&] { return vxtest::file_exists(t.file("ran")); });
    EXPECT_EQ(vxtest::read_file(t.file("ran")), "-a|b c|");
    EXPECT_FALSE(startprogram(t.file("missing"), ""));
}

TEST(SystemQueries, VersionTexts)
{
    EXPECT_EQ(formatprogramversion(7, 23, 0, 0, false), "7.23");
    EXPECT_EQ(formatprogramversion(7, 23, 2, 0, false), "7.23b");
    EXPECT_EQ(formatprogramversion(7, 3, 1, 5, true), "7.03.01.05");
    EXPECT_EQ(getprogramversion(true), "7.23.00.00");
    EXPECT_EQ(getprogramversion(false), "7.23");
    EXPECT_GE(getcpucount(), 1);
    int major = -1, minor = -1;
    std::string name;
    EXPECT_TRUE(getosversion(major, minor, name));
    EXPECT_EQ(name, "LINUX");
}
