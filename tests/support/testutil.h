// Helpers shared by the tests: temporary folders, files, running child processes.
#pragma once

#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace vxtest {

extern bool g_have_display;

// X errors about windows that are gone (BadWindow: another test's window on the shared test
// display, or one of this process's own that closed meanwhile) are counted and reported on
// standard error, and the test goes on; every other X error still goes to the toolkit's
// handler, which ends the process. Installed by the test main once the toolkit is initialised
// (its handler is then in place); the toolkit's error traps still catch their own errors.
void tolerate_gone_windows();
// How many X errors about gone windows this process met so far.
unsigned gone_window_errors();

// How long a test waits for something that must happen before it counts as never coming: far
// beyond the normal case, so that only an event that never comes fails a test.
inline constexpr std::chrono::seconds kPatience{120};

// Looks at `done` every step until it holds or the patience runs out; true when it held.
template <class F>
bool wait_until(F done, std::chrono::milliseconds step = std::chrono::milliseconds(20))
{
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

// Waits until thread `tid` of this process sits in system call `nr` (as /proc shows the call a
// blocked thread is in); false when it never does.
bool wait_in_syscall(pid_t tid, long nr);

// State letter ('R', 'S', 'Z', ...), parent, process group and the kernel's flags of a process as
// /proc shows them now; state 0 when the process is gone (reaped).
struct ProcessState {
    char state = 0;
    long ppid = 0;
    long pgrp = 0;
    unsigned long flags = 0;
};
ProcessState process_state(long pid);
// The children of this process, zombies included, as /proc shows them now.
std::vector<long> own_children();

// The processes of process group `pgid`, zombies included (a process that was not reaped yet is
// still there), as /proc shows them now.
std::vector<long> group_members(long pgid);
// The processes left in the process group led by the first process number written in the file
// `numbers` (by a script of the test: "echo $$ ..."); whatever is left is ended, so that a
// failing test leaves nothing running. {-1} when the file holds no number.
std::vector<long> group_left(const std::string &numbers);
// As group_left, but only the processes still running: one that has ended and waits to be reaped
// by its parent (a zombie) does not count.
std::vector<long> group_running(const std::string &numbers);

// A fresh folder below the system temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string &name) const;

private:
    std::string path_;
};

void write_file(const std::string &path, const std::string &bytes);
// Another program's step in a race with the program's own moves: it writes `bytes` to a name of
// its own in the folder of `path` and renames that file onto `path` (replacing what is there).
// Throws when it cannot.
void rename_onto(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);

struct RunResult {
    int exit_code = -1;  // -1 when the program could not be started or was killed
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up in PATH) with no shell; standard input is /dev/null.
RunResult run(const std::vector<std::string> &argv);

// The lines of a text, split at "\n"; a last line without one counts, an empty end does not.
std::vector<std::string> split_lines(const std::string &text);

// True when the program is found in PATH.
bool have_program(const std::string &name);

// Path of a program built by this tree (beside the test runners).
std::string built_program(const std::string &name);

// The desktop's handler of files and addresses ("xdg-open") is replaced, for the whole test
// runner and every program it starts, by a stand-in first on PATH that only appends its
// arguments, one line a call, to the file that VXTEST_OPENED names (to the runner's own record
// when unset). Tests never start desktop applications.
void install_handler_standin();
// The lines the stand-in wrote to the record file `record` (empty when it never ran).
std::vector<std::string> handler_calls(const std::string &record);

// Run as an ordinary user while it lives (the tests may run as root, who reads everything).
struct AsOrdinaryUser {
    AsOrdinaryUser()
    {
        if (geteuid() == 0) active = setegid(65534) == 0 && seteuid(65534) == 0;
    }
    ~AsOrdinaryUser()
    {
        if (active) {
            (void)!seteuid(0);
            (void)!setegid(0);
        }
    }
    bool active = false;
};

// While it lives, the calling thread is held to the permissions of files and folders also when
// it runs as root (who may read, write and enter everything): the capabilities that pass over
// them are taken out of the thread's effective set, and given back at the end. Programs the
// thread starts get their own capabilities as usual.
class NoPermissionOverride {
public:
    NoPermissionOverride();
    ~NoPermissionOverride();
    NoPermissionOverride(const NoPermissionOverride &) = delete;
    NoPermissionOverride &operator=(const NoPermissionOverride &) = delete;

private:
    unsigned effective_ = 0;  // the bits taken out
};

// Numbers of this process formatted with a decimal comma (LC_NUMERIC of a German locale made in
// a temporary folder, as the machine may have none installed) while it lives; ok() is false when
// that cannot be done. The "C" numbers come back afterwards.
class CommaNumbers {
public:
    CommaNumbers()
    {
        if (!have_program("localedef")) return;
        // localedef answers 1 for mere warnings: the locale folder tells whether it was made.
        run({"localedef", "-i", "de_DE", "-f", "UTF-8", dir_.file("de_DE.UTF-8")});
        setenv("LOCPATH", dir_.path().c_str(), 1);
        ok_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr &&
              std::string(std::localeconv()->decimal_point) == ",";
    }
    ~CommaNumbers()
    {
        std::setlocale(LC_NUMERIC, "C");
        unsetenv("LOCPATH");
    }
    CommaNumbers(const CommaNumbers &) = delete;
    CommaNumbers &operator=(const CommaNumbers &) = delete;
    bool ok() const { return ok_; }

private:
    TempDir dir_;
    bool ok_ = false;
};

}  // namespace vxtest
