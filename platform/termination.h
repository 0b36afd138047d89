// Ending the program by a signal without leaving half a file or a copy behind.
//
// SIGTERM (a log-out, a shutdown), SIGINT (Ctrl+C), SIGHUP (a closed terminal) and SIGQUIT are
// only recorded by their handler (a byte into a pipe); the ending runs on the main thread, from
// the default main context, the next time a loop iterates it:
//   1. no new whole step begins (see WholeStep), and the ending waits until every whole step
//      under way on another thread is over;
//   2. the child processes registered as pending (an encoder of a conversion) are ended and
//      reaped;
//   3. every pending path (a temporary file or folder of a write that is not finished) is
//      removed: a folder with what it holds, never following a link, never leaving its file
//      system;
//   4. the program ends with that signal's status (default action, raised again): nothing else
//      runs, no settings are saved.
// A signal that was ignored when the program started (nohup) stays ignored. SIGXFSZ is ignored,
// so that a write past the file-size limit fails with EFBIG like any other write error.
//
// Threads: everything here may be used from any thread. The ending itself runs on the main thread
// only. A whole step on the main thread delays the ending until it is over (the ending never runs
// inside one, also not from a loop iterated within it).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vx {

// Installs the recording handlers and the main-loop source; ignores SIGXFSZ. Each program calls it
// once at start, before its first window. Calling it again does nothing.
void install_termination_handling();

// The signal recorded (0: none yet).
int termination_signal();

// A step that must finish once begun, so that every file is wholly old or wholly new: a write into
// a file's own inode, or the placing of a finished copy (the rename, the link and unlink, the
// removal of the old name after the new file is in place). Held for one file's step only. Once the
// ending has begun, a whole step on another thread does not begin: its constructor waits until
// the process ends.
class WholeStep {
public:
    WholeStep();
    ~WholeStep();
    WholeStep(const WholeStep &) = delete;
    WholeStep &operator=(const WholeStep &) = delete;
};

// A temporary file or folder that belongs to a write that is not finished: the ending removes it.
// Registered while the object holds it; forget() (or the destructor) takes it off the list without
// removing anything, once the path was put in place or removed by its owner. A path registered
// after the ending has begun is removed at once (and the registering thread then waits until the
// process ends, as a whole step would).
class PendingPath {
public:
    PendingPath() = default;
    explicit PendingPath(const std::string &path, bool folder = false) { set(path, folder); }
    ~PendingPath() { forget(); }
    PendingPath(const PendingPath &) = delete;
    PendingPath &operator=(const PendingPath &) = delete;
    PendingPath(PendingPath &&other) noexcept : id_(other.id_) { other.id_ = 0; }
    PendingPath &operator=(PendingPath &&other) noexcept;

    // Registers `path` (forgetting what was held before).
    void set(const std::string &path, bool folder = false);
    // Takes the path off the list; nothing is removed.
    void forget();
    bool held() const { return id_ != 0; }

private:
    uint64_t id_ = 0;
};

// A child process of the program that the ending ends (SIGTERM, after a short wait SIGKILL) and
// reaps. Register it right after it was started; forget it once it was reaped by its owner. A pid
// is taken as a pidfd where the kernel has them, so that a reused number is never signalled.
class PendingChild {
public:
    PendingChild() = default;
    explicit PendingChild(pid_t pid) { set(pid); }
    ~PendingChild() { forget(); }
    PendingChild(const PendingChild &) = delete;
    PendingChild &operator=(const PendingChild &) = delete;

    void set(pid_t pid);
    void forget();

private:
    uint64_t id_ = 0;
};

namespace termination_internal {
// Called with the name of a step at the points of a write where a signal matters (the code that
// has such a point calls termination_point). Tests set it, to raise a signal exactly there.
extern void (*atpoint)(const char *name);
inline void point(const char *name)
{
    if (atpoint) atpoint(name);
}
// The number of paths registered now (tests).
size_t pending_paths();
}  // namespace termination_internal

}  // namespace vx
