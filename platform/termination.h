// Ending the program by a signal without leaving half a file or a copy behind.
//
// SIGTERM (a log-out, a shutdown), SIGINT (Ctrl+C), SIGHUP (a closed terminal) and SIGQUIT are
// only recorded by their handler (a byte into a pipe); the ending runs on the main thread (the
// one that installed the handling), from a source of the default main context, the next time a
// loop iterates it (also a nested loop or a modal dialog's), or at once where the main thread is
// about to begin a whole step or waits for a child process (the process layer looks for it there):
//   1. no new whole step begins (see WholeStep), and the ending waits until every whole step
//      under way on another thread is over;
//   2. the child processes registered as pending (an encoder of a conversion) are ended with
//      their process groups, and reaped; one stuck in the kernel (reading from a network file
//      system that stopped answering) is not waited for beyond a few seconds after SIGKILL: the
//      kernel ends it once its file system answers, and its new parent reaps it;
//   3. every pending path (a temporary file or folder of a write that is not finished) is
//      removed: a folder with what it holds, never following a link, never leaving its file
//      system. A process of its own removes them (started before step 2, so that a SIGKILL
//      during that step does not keep them; when the program was killed first, it ends the
//      children itself). It hands the paths to processes of its own, a further one whenever each
//      is at work on a path for a moment, so that a file system that stopped answering holds up
//      only the removal of its own paths. It removes at once what it can; what is left (a folder
//      not yet empty, a busy entry such as a file a child still holds open on a network file
//      system, a path whose file system did not answer) waits until every child has ended,
//      however long one stuck in a file system that stopped answering takes, and is then looked
//      at again, with short pauses for an entry the file system drops a moment after its last
//      close. It shows as "vx-remover" (its name and its command line), not as the program. The
//      ending waits a few seconds at most for its first pass, and leaves the rest to it: the
//      program itself makes no call after step 2 that could wait for a file system;
//   4. the program ends with that signal's status (default action, raised again): nothing else
//      runs, no settings are saved.
// A second signal while the ending waits changes nothing (SIGKILL still ends the program at once).
// A signal that was ignored when the program started (nohup) stays ignored. SIGXFSZ is caught by
// a handler that does nothing, so that a write past the file-size limit fails with EFBIG like any
// other write error (and programs started later get its default action back at their exec).
// A process forked from the program (without exec) has the dispositions of before the
// installation and none of the program's pending paths or children.
//
// Threads: everything here may be used from any thread. The ending itself runs on the main thread
// only. A whole step on the main thread delays the ending until it is over (the ending never runs
// inside one, also not from a loop iterated within it). Inside a whole step, never wait for the
// main thread (a blocking call into it, a box): the ending may be waiting for that step.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vx {

// Installs the recording handlers and the main-loop source; SIGXFSZ no longer ends the program.
// Each program calls it once at start, before anything it could leave behind (GTK's start and the
// first window come after it). Calling it again in the same process does nothing.
void install_termination_handling();

// The signal recorded (0: none yet).
int termination_signal();

// Runs the ending now when a signal has been recorded (on the main thread, outside every whole
// step; does nothing otherwise). A program calls it when its main loop has returned, so that a
// signal recorded in the loop's last turn still ends it with that signal's status, before
// anything is freed or saved on the way out.
void end_if_terminated();

// A thread that goes on with its work on files after a wait the ending may have cut short (it
// waited for a child that the ending ended) calls it first, outside every whole step: on the main
// thread the ending runs when a signal was recorded; on another thread, once the ending has begun,
// the thread waits until the process ends, so that it starts no call on a file system that may
// have stopped answering (a thread that waits in such a call holds up the end of the process
// until the file system answers).
void halt_if_ending();

// A step that must finish once begun, so that every file is wholly old or wholly new: a write into
// a file's own inode, or the placing of a finished copy (the rename, the link and unlink, the
// removal of the old name after the new file is in place). Held for one file's step only. Also
// the making of a temporary file together with its registration as a PendingPath (or the start of
// a child together with its PendingChild), so that the ending cannot come in between.
// Once a signal was recorded, the main thread begins no whole step: the ending runs instead. Once
// the ending has begun, a whole step on another thread does not begin: its constructor waits
// until the process ends. A whole step inside another one on the same thread always begins.
class WholeStep {
public:
    WholeStep();
    ~WholeStep();
    WholeStep(const WholeStep &) = delete;
    WholeStep &operator=(const WholeStep &) = delete;
};

// A temporary file or folder that belongs to a write that is not finished: the ending removes it.
// Registered while the object holds it; forget() (or the destructor) takes it off the list without
// removing anything, once the path was put in place (inside the whole step of the placing) or
// removed by its owner. Register a path only once it was made (by an exclusive create): a name
// registered before would be removed even if another program made it. A path registered after
// the ending has begun is removed at once, not by the registering thread (which then waits until
// the process ends, as a whole step would); one registered inside a whole step goes on the
// ending's list.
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

// A child process of the program that the ending ends (SIGTERM, after two seconds SIGKILL) and
// reaps (waiting three seconds at most after SIGKILL); a child that leads a process group of its
// own is ended with its group. Register it right after it was started (in the whole step of its
// start); forget it once it was reaped by its owner. The pid is taken as a pidfd, so that a reused
// number is never signalled. A child registered after the ending has begun is ended at once, and
// the registering thread waits until the process ends.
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
// has such a point calls point()). Tests set it, to raise a signal exactly there.
extern void (*atpoint)(const char *name);
inline void point(const char *name)
{
    if (atpoint) atpoint(name);
}
// The number of paths registered now (tests).
size_t pending_paths();
}  // namespace termination_internal

}  // namespace vx
