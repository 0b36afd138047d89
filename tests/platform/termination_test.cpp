// The ending on a termination signal, in programs of their own (the test runner started again for
// a scenario): what they registered as pending is removed, a whole step under way on another
// thread is waited for, children are ended with their groups and reaped, and the program ends
// with the signal's own status; a file-size limit is a write error; a process forked from the
// program without exec is not the program.
#include <glib.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/termination.h"
#include "tests/support/childscenario.h"
#include "tests/support/folders.h"
#include "tests/support/mounts.h"
#include "tests/support/processes.h"
#include "tests/support/signalchild.h"
#include "tests/support/testutil.h"

extern char **environ;

namespace {

using vxtest::ended_by;
using vxtest::env_var;
using vxtest::file_exists;
using vxtest::names_in;
using vxtest::numbers_in;
using vxtest::read_file;
using vxtest::status_text;
using vxtest::TempDir;
using vxtest::write_file;

std::string dir() { return env_var("VXT_DIR"); }
std::string in(const std::string &name) { return dir() + "/" + name; }

// Iterates the default main context as a program's main loop does, until the process ends.
[[noreturn]] void main_loop()
{
    for (;;) g_main_context_iteration(nullptr, TRUE);
}

void make_file(const std::string &path, size_t size = 16)
{
    write_file(path, std::string(size, 'x'));
}

// Starts a shell script leading a process group of its own, as the program starts its children.
pid_t start_group(const std::string &script)
{
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const char *argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", &fa, &attr, const_cast<char **>(argv), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return pid;
}

}  // namespace

// ---- Scenarios (each runs in a runner of its own) ----

// Pending files and folders, a path registered and forgotten again, a folder holding links to
// what lies outside it and (when VXT_MOUNTED) a mount of another file system; the signal VXT_SIG
// is raised before any loop ran (as during the program's start), then the loop runs.
VXTEST_CHILD_SCENARIO(pending_paths)
{
    vx::install_termination_handling();
    make_file(in("pending.tmp"));
    static vx::PendingPath file(in("pending.tmp"));
    static vx::PendingPath folder(in("work"), true);
    make_file(in("kept.tmp"));
    static vx::PendingPath kept(in("kept.tmp"));
    kept.forget();
    raise(std::atoi(env_var("VXT_SIG").c_str()));
    main_loop();
}

// SIGHUP ignored at the start (nohup): it stays ignored; SIGTERM then ends the program.
VXTEST_CHILD_SCENARIO(ignored_at_start)
{
    signal(SIGHUP, SIG_IGN);
    vx::install_termination_handling();
    make_file(in("pending.tmp"));
    static vx::PendingPath file(in("pending.tmp"));
    raise(SIGHUP);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (vx::termination_signal() != 0) return 3;
    make_file(in("survived-sighup"));
    raise(SIGTERM);
    main_loop();
}

// The main thread inside a whole step when the source fires (a loop iterated within the step):
// the ending waits for the step's end. Then a signal recorded before the main thread begins a
// whole step: the step does not begin, the ending runs.
VXTEST_CHILD_SCENARIO(main_thread_steps)
{
    vx::install_termination_handling();
    const bool second = env_var("VXT_PART") == "begin";
    make_file(in("pending.tmp"));
    static vx::PendingPath file(in("pending.tmp"));
    if (!second) {
        {
            vx::WholeStep step;
            raise(SIGTERM);
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            make_file(in("step-finished"));
        }
        main_loop();
    }
    raise(SIGTERM);
    {
        vx::WholeStep step;
        make_file(in("step-begun"));
    }
    main_loop();
}

// A whole step under way on a worker when the signal comes: the ending waits for it (a second
// signal meanwhile changes nothing); inside it the worker begins a nested step and registers a
// temporary file; another thread registers a path after the ending began; after the step the
// worker tries another step, which must not begin.
VXTEST_CHILD_SCENARIO(worker_steps)
{
    vx::install_termination_handling();
    const pid_t main_tid = static_cast<pid_t>(syscall(SYS_gettid));
    std::atomic<pid_t> late_tid{0};
    std::atomic<bool> instep{false}, go_late{false};
    std::thread late([&] {
        late_tid = static_cast<pid_t>(syscall(SYS_gettid));
        while (!go_late) std::this_thread::yield();
        make_file(in("late.tmp"));
        vx::PendingPath p(in("late.tmp"));
        make_file(in("late-registered-returned"));
    });
    std::thread worker([&] {
        {
            vx::WholeStep step;
            instep = true;
            // The ending has begun and waits for this step.
            if (!vxtest::wait_in_syscall(main_tid, SYS_futex)) _exit(4);
            kill(getpid(), SIGQUIT);
            {
                vx::WholeStep nested;
                make_file(in("whole"), 1 << 20);
            }
            make_file(in("instep.tmp"));
            static vx::PendingPath p(in("instep.tmp"));
            go_late = true;
            while (late_tid == 0) std::this_thread::yield();
            if (!vxtest::wait_in_syscall(late_tid, SYS_futex)) _exit(5);
        }
        vx::WholeStep after;
        make_file(in("step-after-ending"));
    });
    while (!instep) std::this_thread::yield();
    raise(SIGTERM);
    main_loop();
}

// Two children leading their groups, each with a grandchild: one ends on SIGTERM, the other
// ignores it (so SIGKILL must come). Each writes its number and its child's to VXT_DIR/pids-<n>.
VXTEST_CHILD_SCENARIO(children)
{
    vx::install_termination_handling();
    auto script = [](const std::string &name, const std::string &first) {
        const std::string f = "'" + in(name) + "'";
        return first + "echo $$ > " + f + ".tmp; sleep 1000 & echo $! >> " + f + ".tmp; mv " + f +
               ".tmp " + f + "; wait";
    };
    const pid_t a = start_group(script("pids-a", ""));
    const pid_t b = start_group(script("pids-b", "trap '' TERM; "));
    if (a < 0 || b < 0) return 3;
    static vx::PendingChild ca(a), cb(b);
    if (!vxtest::wait_until([&] {
            return numbers_in(in("pids-a")).size() == 2 && numbers_in(in("pids-b")).size() == 2;
        }))
        return 4;
    raise(SIGTERM);
    main_loop();
}

// A file-size limit: a write past it fails with EFBIG and the program goes on; a program started
// from it gets the limit's default action back (it is ended by SIGXFSZ).
VXTEST_CHILD_SCENARIO(file_size_limit)
{
    vx::install_termination_handling();
    rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = 4096;
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return 3;
    const int fd = open(in("big").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return 4;
    const std::string data(8192, 'x');
    ssize_t w = write(fd, data.data(), data.size());
    if (w != 4096) return 5;
    w = write(fd, data.data(), data.size());
    const int e = errno;
    close(fd);
    if (w != -1 || e != EFBIG) return 6;
    const std::string script = "head -c 8192 /dev/zero > '" + in("big2") + "'";
    const char *argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return 7;
    int status = 0;
    waitpid(pid, &status, 0);
    // The shell reports its child's end by the signal as 128 + the signal's number.
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGXFSZ)) return 8;
    return 0;
}

// A process forked from the program without exec is not the program: a signal ends it by its
// default action, and the program neither hears of it nor loses its pending paths; one that
// installs the handling itself ends with its own pending paths only.
VXTEST_CHILD_SCENARIO(forked)
{
    vx::install_termination_handling();
    make_file(in("program.tmp"));
    static vx::PendingPath mine(in("program.tmp"));
    pid_t pid = fork();
    if (pid == 0) {
        raise(SIGTERM);
        _exit(10);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)) return 3;
    pid = fork();
    if (pid == 0) {
        vx::install_termination_handling();
        make_file(in("forked.tmp"));
        static vx::PendingPath its(in("forked.tmp"));
        raise(SIGTERM);
        main_loop();
    }
    waitpid(pid, &status, 0);
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)) return 4;
    if (file_exists(in("forked.tmp"))) return 5;
    if (!file_exists(in("program.tmp"))) return 6;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (vx::termination_signal() != 0) return 7;
    return 0;
}

// The program leaves by exit() after a signal was recorded, without its loop running again, while
// a write it began is pending (its owner is not destroyed on the way out).
VXTEST_CHILD_SCENARIO(exit_after_signal)
{
    vx::install_termination_handling();
    make_file(in("pending.tmp"));
    new vx::PendingPath(in("pending.tmp"));
    raise(SIGINT);
    std::exit(0);
}

// A child leading its group that takes SIGTERM as a sign only: it writes VXT_DIR/got-term and
// goes on; its number is in VXT_DIR/pid once it runs. -1 when it could not be started.
pid_t start_term_sign_child()
{
    const std::string f = "'" + in("pid") + "'";
    return start_group("trap \"touch '" + in("got-term") + "'\" TERM; echo $$ > " + f +
                       ".tmp; mv " + f + ".tmp " + f + "; while :; do sleep 0.05; done");
}

// A pending folder with a file in it, and a child leading its group that takes SIGTERM as a
// sign only (it writes VXT_DIR/got-term and goes on; its number is in VXT_DIR/pid): the ending
// gives it its full time. The test kills the program meanwhile.
VXTEST_CHILD_SCENARIO(killed_while_ending)
{
    vx::install_termination_handling();
    if (mkdir(in("work").c_str(), 0755) != 0) return 3;
    make_file(in("work/part"));
    static vx::PendingPath folder(in("work"), true);
    const pid_t c = start_term_sign_child();
    if (c < 0) return 4;
    static vx::PendingChild child(c);
    if (!vxtest::wait_until([&] { return numbers_in(in("pid")).size() == 1; })) return 5;
    raise(SIGTERM);
    main_loop();
}

// A worker registers a path it made on VXT_SHARE (a network file system) only after the ending
// has taken its list (it waits for the ending's SIGTERM to a child that takes it as a sign only,
// so that the ending then waits for that child); before, the scenario writes VXT_DIR/ready, and
// the test stops the share's server and sends SIGTERM.
VXTEST_CHILD_SCENARIO(late_path_on_share)
{
    vx::install_termination_handling();
    const std::string late = env_var("VXT_SHARE") + "/late.tmp";
    make_file(late);
    const pid_t c = start_term_sign_child();
    if (c < 0) return 4;
    static vx::PendingChild child(c);
    if (!vxtest::wait_until([&] { return numbers_in(in("pid")).size() == 1; })) return 5;
    std::thread worker([late] {
        vxtest::wait_until([] { return file_exists(in("got-term")); });
        vx::PendingPath p(late);
        make_file(in("late-registered-returned"));
    });
    worker.detach();
    make_file(in("ready"));
    main_loop();
}

// Two pending folders, each holding a file: the first one registered on VXT_SHARE (a network file
// system), the second one here; then VXT_DIR/ready, and the test stops the share's server and
// sends SIGTERM.
VXTEST_CHILD_SCENARIO(paths_here_and_on_share)
{
    vx::install_termination_handling();
    const std::string share = env_var("VXT_SHARE") + "/work";
    if (mkdir(share.c_str(), 0755) != 0 || mkdir(in("work").c_str(), 0755) != 0) return 3;
    make_file(share + "/part");
    make_file(in("work/part"));
    static vx::PendingPath onshare(share, true);
    static vx::PendingPath here(in("work"), true);
    make_file(in("ready"));
    main_loop();
}

// ---- Tests ----

namespace {

int run_scenario(const std::string &name, const TempDir &d, std::vector<std::string> vars = {})
{
    vars.push_back("VXT_DIR=" + d.path());
    const pid_t pid = vxtest::start_child_scenario(name, vars, false);
    EXPECT_GT(pid, 0);
    return pid > 0 ? vxtest::wait_child(pid) : -1;
}

}  // namespace

// Each termination signal: the pending file and folder are gone (the folder with what it held),
// nothing outside was followed into or entered, a forgotten path stays, and the status is the
// signal's.
TEST(Termination, PendingPathsAreRemovedAndTheStatusIsTheSignals)
{
    const bool root = geteuid() == 0;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir d, outside;
        make_file(outside.file("target"));
        ASSERT_EQ(mkdir(outside.file("folder").c_str(), 0755), 0);
        make_file(outside.file("folder/inner"));
        ASSERT_EQ(mkdir(d.file("work").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(d.file("work/sub").c_str(), 0700), 0);
        make_file(d.file("work/sub/part"));
        make_file(d.file("work/out.wav"));
        ASSERT_EQ(symlink(outside.file("target").c_str(), d.file("work/link").c_str()), 0);
        ASSERT_EQ(symlink(outside.file("folder").c_str(), d.file("work/sub/dirlink").c_str()), 0);
        // Another file system inside the folder (the superuser may mount one): never entered.
        bool mounted = false;
        if (root) {
            ASSERT_EQ(mkdir(d.file("work/mnt").c_str(), 0755), 0);
            mounted = vxtest::run(
                          {"mount", "-t", "tmpfs", "-o", "size=1m", "none", d.file("work/mnt")})
                          .exit_code == 0;
            if (mounted) make_file(d.file("work/mnt/other-fs"));
        }
        const int status = run_scenario("pending_paths", d, {"VXT_SIG=" + std::to_string(sig)});
        EXPECT_TRUE(ended_by(status, sig)) << status_text(status);
        EXPECT_FALSE(file_exists(d.file("pending.tmp")));
        EXPECT_TRUE(file_exists(d.file("kept.tmp"))) << "a forgotten path was removed";
        EXPECT_TRUE(file_exists(outside.file("target")));
        EXPECT_TRUE(file_exists(outside.file("folder/inner")));
        if (mounted) {
            EXPECT_TRUE(file_exists(d.file("work/mnt/other-fs"))) << "entered another file system";
            EXPECT_EQ(names_in(d.file("work")), std::set<std::string>{"mnt"});
            vxtest::run({"umount", "-l", d.file("work/mnt")});
        } else {
            EXPECT_FALSE(file_exists(d.file("work")));
        }
        std::set<std::string> want{"kept.tmp"};
        if (mounted) want.insert("work");
        EXPECT_EQ(names_in(d.path()), want) << "left behind";
    }
}

// A signal ignored when the program started stays ignored.
TEST(Termination, ASignalIgnoredAtTheStartStaysIgnored)
{
    TempDir d;
    const int status = run_scenario("ignored_at_start", d);
    EXPECT_TRUE(ended_by(status, SIGTERM)) << status_text(status);
    EXPECT_TRUE(file_exists(d.file("survived-sighup")));
    EXPECT_FALSE(file_exists(d.file("pending.tmp")));
}

// The main thread's own whole step: a loop iterated inside it does not end the program before
// the step is over; and once a signal is recorded, no step begins on the main thread.
TEST(Termination, TheMainThreadFinishesItsStepAndBeginsNoNewOne)
{
    for (const char *part : {"inside", "begin"}) {
        SCOPED_TRACE(part);
        TempDir d;
        const int status = run_scenario("main_thread_steps", d, {std::string("VXT_PART=") + part});
        EXPECT_TRUE(ended_by(status, SIGTERM)) << status_text(status);
        EXPECT_FALSE(file_exists(d.file("pending.tmp")));
        if (std::string(part) == "inside")
            EXPECT_TRUE(file_exists(d.file("step-finished"))) << "the step was cut short";
        else EXPECT_FALSE(file_exists(d.file("step-begun"))) << "a step began after the signal";
    }
}

// A worker's whole step is waited for (its nested step and the file it registered inside it
// included), a second signal changes nothing, a path registered after the ending began is
// removed, and no step begins once the ending has begun.
TEST(Termination, AWorkersStepIsWaitedForAndLateRegistrationsAreRemoved)
{
    TempDir d;
    const int status = run_scenario("worker_steps", d);
    EXPECT_TRUE(ended_by(status, SIGTERM)) << status_text(status);
    ASSERT_TRUE(file_exists(d.file("whole"))) << "the step was not waited for";
    EXPECT_EQ(read_file(d.file("whole")).size(), size_t(1) << 20);
    EXPECT_FALSE(file_exists(d.file("instep.tmp")));
    EXPECT_FALSE(file_exists(d.file("late.tmp")));
    EXPECT_FALSE(file_exists(d.file("late-registered-returned")));
    EXPECT_FALSE(file_exists(d.file("step-after-ending")));
}

// Registered children are ended with their process groups (SIGKILL for one that ignores
// SIGTERM) and reaped by the program: nothing keeps running, and no child of the program is left
// for this process (a subreaper here, which adopts what the program leaves) to reap.
TEST(Termination, ChildrenAreEndedWithTheirGroupsAndReaped)
{
    const vxtest::Subreaper adopt;
    TempDir d;
    const int status = run_scenario("children", d);
    EXPECT_TRUE(ended_by(status, SIGTERM)) << status_text(status);
    for (const char *name : {"pids-a", "pids-b"}) {
        SCOPED_TRACE(name);
        const std::vector<long> pids = numbers_in(d.file(name));
        ASSERT_EQ(pids.size(), 2u);
        const vxtest::ProcessState leader = vxtest::process_state(pids[0]);
        EXPECT_EQ(leader.state, 0) << "the program's child " << pids[0]
                                   << " was not reaped by it (state " << leader.state << ")";
        // The grandchild is its parent's to reap; it must not run on.
        const vxtest::ProcessState grandchild = vxtest::process_state(pids[1]);
        EXPECT_TRUE(grandchild.state == 0 || grandchild.state == 'Z')
            << "process " << pids[1] << " still runs (state " << grandchild.state << ")";
    }
}

// SIGXFSZ: a write past the limit fails with EFBIG, and the program goes on.
TEST(Termination, AWritePastTheFileSizeLimitFailsWithEFBIG)
{
    TempDir d;
    const int status = run_scenario("file_size_limit", d);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status_text(status);
}

TEST(Termination, AForkedProcessIsNotTheProgram)
{
    TempDir d;
    const int status = run_scenario("forked", d);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status_text(status);
    EXPECT_TRUE(file_exists(d.file("program.tmp")));
}

// A signal recorded in the loop's last turn, and the program leaves by exit(): it still ends
// with the signal's status and removes its pending paths.
TEST(Termination, AnExitAfterTheSignalEndsWithTheSignal)
{
    TempDir d;
    const int status = run_scenario("exit_after_signal", d);
    EXPECT_TRUE(ended_by(status, SIGINT)) << status_text(status);
    EXPECT_FALSE(file_exists(d.file("pending.tmp")));
}

// The program killed (SIGKILL, a log-out's second try) while its ending waits for a child: the
// pending folder still goes, and the child does not run on.
TEST(Termination, AKillDuringTheEndingStillRemovesThePendingPaths)
{
    const vxtest::Subreaper adopt;
    TempDir d;
    const pid_t pid = vxtest::start_child_scenario("killed_while_ending", {"VXT_DIR=" + d.path()},
                                                   false);
    ASSERT_GT(pid, 0);
    // The ending has sent SIGTERM to the child: it now waits for it.
    EXPECT_TRUE(vxtest::wait_until([&] { return file_exists(d.file("got-term")); }));
    kill(pid, SIGKILL);
    const int status = vxtest::wait_child(pid);
    EXPECT_TRUE(ended_by(status, SIGKILL)) << status_text(status);
    const std::vector<long> child = numbers_in(d.file("pid"));
    ASSERT_EQ(child.size(), 1u);
    EXPECT_TRUE(vxtest::wait_until([&] {
        const char st = vxtest::process_state(child[0]).state;
        return st == 0 || st == 'Z';
    })) << "the program's child runs on";
    EXPECT_TRUE(vxtest::wait_until([&] { return !file_exists(d.file("work")); }))
        << "the pending folder stayed";
}

namespace {

// How a scenario on a share ended: its wait status, and the seconds from SIGTERM to its end while
// the share's server stood still (-1: it did not end then).
struct ShareEnding {
    int status = -1;
    double seconds = -1;
};

// Runs the scenario `name` with VXT_SHARE a folder on `mount`; once it has written VXT_DIR/ready,
// the share's server stops answering and the scenario gets SIGTERM. `meanwhile` runs once the
// scenario has ended (or when it does not end), while the server still stands still; then the
// server goes on.
ShareEnding end_with_share_stopped(const std::string &name, const vxtest::TestMount &mount,
                                   const TempDir &d, const std::function<void()> &meanwhile = {})
{
    ShareEnding end;
    const pid_t pid = vxtest::start_child_scenario(
        name, {"VXT_DIR=" + d.path(), "VXT_SHARE=" + mount.path()}, false);
    EXPECT_GT(pid, 0);
    if (pid <= 0) return end;
    {
        std::optional<vxtest::signalchild::StoppedServer> server;
        if (vxtest::wait_until([&] { return file_exists(d.file("ready")); })) {
            server.emplace();
            const auto sent = std::chrono::steady_clock::now();
            kill(pid, SIGTERM);
            end.seconds = vxtest::signalchild::seconds_until_ended(pid, sent);
            if (meanwhile) meanwhile();
        }
    }
    end.status = vxtest::wait_child(pid);
    return end;
}

}  // namespace

// A path registered after the ending has taken its list, on a share whose server stopped
// answering: the registering thread does not wait in that file system (the process could not end
// before the share answers), the program ends with the signal's status, and the path goes once
// the share answers.
TEST(Termination, APathRegisteredLateOnAShareThatStoppedAnsweringDoesNotHoldTheEnd)
{
    vxtest::TestMount mount(vxtest::FsKind::sshfs);
    if (!mount.ok()) GTEST_SKIP() << mount.skipped();
    const vxtest::Subreaper adopt;
    TempDir d;
    const ShareEnding end = end_with_share_stopped("late_path_on_share", mount, d);
    EXPECT_GE(end.seconds, 0.0) << "the program did not end while the share did not answer";
    EXPECT_TRUE(ended_by(end.status, SIGTERM)) << status_text(end.status);
    EXPECT_TRUE(vxtest::wait_until([&] { return !file_exists(mount.server_file("late.tmp")); }))
        << "the late path stayed";
    EXPECT_FALSE(file_exists(d.file("late-registered-returned")));
}

// A pending folder on a share whose server stopped answering does not hold up the removal of one
// on a local disk: the local folder goes while the share still does not answer, the program ends
// within its bounds, and a remover waits for the share; once it answers, the folder there goes
// too and the remover ends.
TEST(Termination, AShareThatStoppedAnsweringHoldsUpNoLocalRemoval)
{
    vxtest::TestMount mount(vxtest::FsKind::sshfs);
    if (!mount.ok()) GTEST_SKIP() << mount.skipped();
    const vxtest::Subreaper adopt;
    TempDir d;
    bool localgone = false;
    std::vector<long> removers;
    const ShareEnding end = end_with_share_stopped("paths_here_and_on_share", mount, d, [&] {
        localgone = vxtest::wait_until([&] { return !file_exists(d.file("work")); });
        removers = vxtest::children_named("vx-remover");
    });
    EXPECT_GE(end.seconds, 0.0) << "the program did not end while the share did not answer";
    EXPECT_TRUE(ended_by(end.status, SIGTERM)) << status_text(end.status);
    EXPECT_TRUE(localgone) << "the local folder waited for the share";
    EXPECT_EQ(removers.size(), 1u) << "no remover waited for the share";
    EXPECT_TRUE(vxtest::wait_until([&] { return !file_exists(mount.server_file("work")); }))
        << "the folder on the share stayed";
    EXPECT_TRUE(vxtest::wait_all_ended(removers)) << "the remover did not end";
}

namespace {

// Starts this runner again for the scenario `name` the ordinary way, by the name "Vendrolix"
// through PATH (a shell finds it in a folder of `bin`): its command line is that name alone, the
// shortest the program has (10 bytes with its zero byte); the test to run is named in the
// environment. Otherwise as start_child_scenario. Returns its pid, or -1.
pid_t start_as_vendrolix(const TempDir &bin, const std::string &name,
                         const std::vector<std::string> &env)
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return -1;
    exe[n] = '\0';
    if (symlink(exe, bin.file("Vendrolix").c_str()) != 0) return -1;
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> vars = env;
    vars.push_back("VXTEST_CHILD_SCENARIO=" + name);
    vars.push_back(std::string("GTEST_FILTER=") + t->test_suite_name() + "." + t->name());
    vars.push_back("PATH=" + bin.path() + ":" + env_var("PATH"));
    return vxtest::start_runner_as({"/bin/sh", "-c", "exec Vendrolix"}, vars, false);
}

// The numbers a tool printed (pidof, pgrep).
std::set<long> numbers_printed(const std::string &text)
{
    std::set<long> out;
    std::istringstream in(text);
    for (long n; in >> n;) out.insert(n);
    return out;
}

}  // namespace

// Started by its name through PATH, the program's command line is 10 bytes long: the remover's
// still reads "vx-remover" whole (it runs on into the environment's area), and neither pidof nor
// pgrep -f, asked for the program, names it.
TEST(Termination, TheRemoverShowsItsWholeNameHoweverShortTheProgramsIs)
{
    const vxtest::Subreaper adopt;
    TempDir d, bin;
    const pid_t pid = start_as_vendrolix(bin, "killed_while_ending", {"VXT_DIR=" + d.path()});
    ASSERT_GT(pid, 0);
    // The ending waits for the child that takes SIGTERM as a sign only; its remover waits for the
    // go.
    std::vector<long> removers;
    EXPECT_TRUE(vxtest::wait_until([&] {
        removers = vxtest::named(vxtest::signalchild::descendants(pid), "vx-remover");
        return file_exists(d.file("got-term")) && !removers.empty();
    }));
    EXPECT_EQ(vxtest::command_line(pid), "Vendrolix") << "not started by its bare name";
    const std::set<long> pidof = numbers_printed(vxtest::run({"pidof", "Vendrolix"}).out);
    const std::set<long> pgrep = numbers_printed(vxtest::run({"pgrep", "-f", "Vendrolix"}).out);
    EXPECT_TRUE(pidof.count(pid)) << "pidof does not find the program";
    EXPECT_TRUE(pgrep.count(pid)) << "pgrep does not find the program";
    for (long r : removers) {
        EXPECT_EQ(vxtest::command_line(r), "vx-remover");
        EXPECT_FALSE(pidof.count(r)) << "pidof Vendrolix names the remover";
        EXPECT_FALSE(pgrep.count(r)) << "pgrep -f Vendrolix names the remover";
    }
    const int status = vxtest::wait_child(pid);
    EXPECT_TRUE(ended_by(status, SIGTERM)) << status_text(status);
    EXPECT_TRUE(vxtest::wait_until([&] { return !file_exists(d.file("work")); }))
        << "the pending folder stayed";
}
