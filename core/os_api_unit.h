// What the programs ask of the operating system: child processes, opening URLs and documents,
// file size, copy and move, the last error, processor count, system name, program version.
//
// Child processes never run through a shell. A configured command line is split into the
// program and its arguments (blanks separate, a double-quoted part is one argument with the
// quotes removed); placeholders are replaced inside single arguments. Standard input of every
// child is /dev/null.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// ---- Command lines ----

// Splits a command line at blanks (space, tab, CR, LF); a double-quoted part belongs to the
// argument it stands in and loses its quotes ("" alone gives an empty argument).
std::vector<std::string> splitcommandline(std::string_view cmdline);

// Replaces "%i" by input and "%o" by output (either case) in one pass over arg: text that was
// inserted is never scanned again, so a path holding "%o" stays as it is.
std::string replaceplaceholders(std::string_view arg, std::string_view input,
                                std::string_view output);

// splitcommandline, then replaceplaceholders in every argument. The argument vector for the
// external decoder, the image decoder and the encoder.
std::vector<std::string> buildcommand(std::string_view cmdline, std::string_view input,
                                      std::string_view output);

// ---- Child processes ----

// Runs the program argv[0] (looked up in PATH when it holds no "/") with the arguments
// argv[1..]. Standard output is appended to out and standard error to err as they come; both
// pipes are read to their end. True when the child ended by itself with exit code 0.
// On failure one line (text + "\n") is appended to err after the child's own error output:
// the system's error text when the program could not be started, "process exit code %d",
// "process killed by signal %d", or "processtimeout after %d ms" (the child, and whatever it
// started in its process group, is killed; the child is reaped). The time-out counts in 10 ms
// steps (timeout div 10, at least one). When the child ends by itself, whatever it started in
// its process group and left running is ended before this returns (after both pipes were read
// to their end, or at the time-out when a helper keeps them open); the call does not wait for
// its reaping, which is its new parent's business (one that reaps late or never, such as a
// subreaper or this program as process 1, would hold it up), only for a member stuck in the
// kernel, for at most 10 s. This process never adopts what its children leave: a helper that left the child's process group (setsid) runs on
// and is reaped by the system, never left here as a zombie.
// The wait looks every 50 ms at the latest for a recorded termination signal: on the main thread
// (outside a whole step) the program's ending then runs from within the call (it ends the child
// with its group, see vx::end_if_terminated), which does not return; on another thread the wait
// goes on until the ending has ended the child.
bool runprocesstostreams(const std::vector<std::string> &argv, std::string &out, std::string &err,
                         int32_t timeout_ms);
bool runprocesstostreams(std::string_view cmdline, std::string &out, std::string &err,
                         int32_t timeout_ms);
// As above, but standard output is handed to onoutput piece by piece as it arrives (the
// external decoder's WAV is read while it is made instead of being held whole).
bool runprocesstostreams(const std::vector<std::string> &argv,
                         const std::function<void(const char *, size_t)> &onoutput,
                         std::string &err, int32_t timeout_ms);

// As above, but the child writes to the program's own standard output and error. errtext is
// empty on success, otherwise the text of the failure (without line feed). When `stop` is
// given it is asked every 50 ms while the child runs; once it answers true the child and its
// process group are killed, and the failure is "process stopped". Whatever the child started in
// its process group is ended when the child ends, also by itself.
bool runprocesswait(const std::vector<std::string> &argv, std::string &errtext, int32_t timeout_ms,
                    const std::function<bool()> &stop = {});
bool runprocesswait(std::string_view cmdline, std::string &errtext, int32_t timeout_ms);

// ---- Desktop ----

// True when target begins with "http://", "https://", "ftp://", "ftps://" or "mailto:" (any
// case).
bool isurl(std::string_view target);

// Hands target to the desktop's handler (xdg-open): a URL as it is, anything else as the file
// URI of that path. Never executes the target. verb, parameters, directory and show mode are
// not used. False when the handler could not be started (the reason in *error when given).
bool shellopen(const std::string &verb, const std::string &target, const std::string &parameters,
               const std::string &directory, int showmode, std::string *error = nullptr);
// Opens the file with the desktop's default application for its type.
void opendocument(const std::string &path);
// Starts a program with the arguments split from parameters, without waiting. False when it
// could not be started.
bool startprogram(const std::string &program, const std::string &parameters);

// ---- Files ----

// Raised by getfilesize when the file cannot be opened.
class EFOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Size of the file; raises EFOpenError when it cannot be opened for reading or is a folder.
int64_t getfilesize(const std::string &path);

// Moves source to target. With failifexists an existing target is never replaced (atomic
// no-replace rename). Without it the target is replaced only by the complete source. Across
// file systems the data is copied to a temporary name in the target folder, synced and renamed
// into place before the source is removed. Source and target naming the same file leave it
// intact. A symbolic link keeps reaching the file it reached: moved into another folder its
// relative text is written for the new place, and a move after which it would reach another
// file or none (onto a link on its own way there) is refused with nothing changed. A link
// replaces a name in one exchange of the two names; where the file system cannot exchange names
// (FUSE, NFS, SMB), the entry is renamed aside under a private name first and removed once the
// link is in place and checked, or put back. A file another program makes at the name in that
// moment is never replaced (EEXIST), and the entry aside then keeps its private name. False on
// failure; getlastoserror() tells why.
//
// Where the file system has no atomic no-replace rename (FUSE mounts such as bindfs and sshfs,
// NFS, SMB), a move within one file system changes names and nothing else: no mode, time or
// content of any file changes, not for a moment, and nothing is read. A name at the target,
// looked at first, leaves the source untouched; otherwise the source is renamed to a fresh
// private name in its folder (what has the source name at that moment, as a plain rename takes
// it; a file another program puts at the old name afterwards stays there), the target name is
// made as a hard link of it (a link never replaces) and the private name removed while it still
// names the file the link made (report->aside where it stays, the move done all the same). A
// link refused for any reason but a name that took the target (EACCES on a shared sshfs folder
// whose server protects hard links, EPERM on FAT, ENOSYS, EMLINK, ...) is taken as a file system
// without hard links: the private name is renamed to the target by a plain rename while the
// target name is free. A name that took the target meanwhile, or a rename refused as well (a
// folder the login may not write), sends the file back to its old name without replacing
// anything (a no-replace rename, a hard link, or a plain rename while the old name is free,
// whichever the file system makes), or where that is taken too, leaves it under its private name
// (false, EEXIST, report->aside; report->ownentry with report->made, the entry there). Where the
// file system makes no hard links, and for a folder, the rename is a plain one made only while
// the target name is free.
//
// The old name of a file goes only while it names the moved file where a move made the new name
// first: after a move across file systems, for a second name of the file, and for the old name
// of a link moved into another folder. It is renamed to a fresh private name in its folder (the
// file system renames what has the name now, whatever it cached), checked there with attributes
// the file system gives anew (the same device and inode; where it numbers its entries by name, as
// sshfs does, the same type, size, mode, owner and time, and the same bytes or link text) and
// removed only then (a name whose file was read is removed while it is still open, so that a
// FUSE file system leaves no hidden copy of it behind).
// A file another program put at the source name meanwhile goes back to that name without
// replacing anything, or keeps the private name when yet another file took the old one; so does
// an entry that could not be checked. The move then fails with EEXIST and report->bothnames: the
// moved file is at its new name, and nothing was removed (after a move across file systems, the
// copy holds the file as it was copied). After a move across file systems the source name also
// stays when the file changed while it was copied (report->changed; looked at before the copy is
// placed, which it then never is, and again right before the source name goes): it is held open
// from before the copy, and at each look its size, mode, owner, modification time and, where the
// file system keeps one, status-change time must be as the copy found them (a writer that puts
// the modification time back cannot put that back); where the file system keeps none (sshfs), its
// bytes must be the copy's.
struct RenameReport {
    // The entry that the program's own step put at the name where the file is now (the target
    // name, made as a hard link of the private name or renamed to it by name; or with aside and
    // without bothnames, the private name), looked at right after that step: the move's own
    // entry, which a file system that numbers its entries by name shows with a number of its own.
    bool ownentry = false;
    struct stat made {};
    bool bothnames = false;  // the source name named another file by then: both names stay
    bool unchecked = false;  // with bothnames: whether it still named the moved file was not known
    bool changed = false;    // after a copy to another file system: another program changed
                             // the source while it was copied. Alone (errno ESTALE): nothing was
                             // moved, the copy never took the target name. With bothnames (the
                             // change came after the copy was placed): the copy at the target
                             // holds the file as it was before, the source name keeps the file
    std::string aside;       // with bothnames: the private name in the source's folder where the
                             // entry that had the source name stays (empty: at the source name);
                             // without: a rename within one file system left a private name
                             // there (see above), which holds the entry it took from the source
    // With bothnames, after a copy to another file system whose source's file system cannot tell
    // a change from another file (sshfs): the source name names the file copied, changed, or
    // another file; it stays, and the copy at the target holds the file as it was copied.
    bool changedorreplaced = false;
};
// For a move across file systems, a status-change time that moved only because the file lost the
// source name (another program renamed its own file over it, or took this one away: the file
// has no name left, or the source name names another file or none) is no change: the copy is
// placed, and what has the source name now is never touched (report->bothnames, or success
// where the name is free).
bool movefile(const std::string &source, const std::string &target, bool failifexists,
              RenameReport *report = nullptr);

// Copies source to target through a temporary file in the target folder, so that no partial
// target is ever left. Refuses to copy a file onto itself; with failifexists an existing target
// gives False.
bool copyfile(const std::string &source, const std::string &target, bool failifexists);

// Called after each piece of a copy with the bytes copied so far; false stops the copy.
using CopyProgress = std::function<bool(int64_t done)>;

// Copies the regular file source to target, whose name must be free, without ever replacing
// anything: the data goes in pieces to a new temporary file in the target's folder (created
// exclusively, never through a link), is synced and renamed to the target name only when that
// name is still free, and the folder is synced. errno tells a failure: EEXIST the name is taken,
// EISDIR or EINVAL the source is not a regular file, ECANCELED progress stopped the copy.
// Nothing is left behind on failure.
bool copyfilenoreplace(const std::string &source, const std::string &target,
                       const CopyProgress &progress);

// Removes `path` only while it names the entry `own` (looked at earlier, such as a temporary file
// of the program's own looked at once complete): the same device and inode, or where the file
// system numbers its entries by name (sshfs), the same device, type, owner, size and modification
// time. A file another program put at the name meanwhile stays. False when nothing was removed.
bool removeifsameentry(const std::string &path, const struct stat &own);

// Permissions of a new copy of a file with the mode source, as a copy by hand gets them: the
// permission bits less the process's file-creation mask, without set-user-ID, set-group-ID and
// sticky bits (a copy from another disk never becomes a program running with someone's rights).
// A move keeps a file's mode as it is.
mode_t copiedmode(mode_t source);

// errno of the calling thread.
int getlastoserror();
// The system's text for an error number.
std::string oserrortext(int code);

// ---- System queries ----

// Number of configured processors.
int getcpucount();
bool getosversion(int &major, int &minor, std::string &name);
// "7.23.00.00" (long) or "7.23" plus the letter of the release ("a" for 1, ...) (short).
std::string getprogramversion(bool longform);
std::string formatprogramversion(int major, int minor, int release, int build, bool longform);
// The platform has no audio codec manager: compressed audio needs the external decoder.
bool acmunavailable();
bool windowsemulationdetected();
// Does nothing: the desktop has no file clipboard here.
void copyfiletoclipboard(const std::string &path);

// ---- Seams for this layer's own tests ----
namespace os_api_internal {
// Stands in, when set, for the one-step exchange of two names (renameat2 with RENAME_EXCHANGE)
// by which a moved link replaces a name: a test makes it fail the way file systems without the
// call do (FUSE, NFS, SMB), to walk the way a move takes there. Set only while no move runs.
extern int (*exchangenames)(const char *from, const char *to);
// Called, when set, while such a move has put the replaced entry aside and the target name is
// free (another program could make something there meanwhile).
extern void (*whiletargetfree)(const char *target);
// Called, when set, once a move has made its new name (a hard link where the file system has no
// no-replace rename, a moved link's new link, a copy put in place across file systems) and
// before it removes the name it made that link from (the private name of a rename within one
// file system, where the old name went before) or takes the old name away (another program could
// put a file at either meanwhile).
extern void (*betweenlinkandunlink)(const char *source, const char *target);
// Called, when set, while an entry that had an old name is at its private name aside: for a
// rename without a no-replace rename, before the new name is made from there; for an old name
// taken away after its file was placed, before the entry is looked at there (another program
// could put a file at the old name, the new name or the private name meanwhile).
extern void (*whileaside)(const char *oldname, const char *aside);
// Called, when set, while the check of an entry aside holds it open to compare its bytes.
extern void (*readingbytes)(const char *aside);
}  // namespace os_api_internal
