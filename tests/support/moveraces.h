// Another program at work on the user's file while the program moves it to another file system
// (sorting, the evaluation window's "Verschieben", the duplicate list's "Duplikate verschieben"),
// and what the user must be told then: where the file and its content are, and what holds the
// old name. One table of cases for the tests of every caller.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/termination.h"
#include "tests/support/mounts.h"
#include "tests/support/testutil.h"

namespace vxtest {

// What the other program does to the file.
enum class OtherStep {
    // Saves its own version as a tagger does: one byte changed, the same size, mode and
    // modification time, written to a file of its own and renamed onto the name.
    renamedover,
    // Renames a file of its own, of another size and time, onto the name.
    replaced,
    // Changes one byte in the file itself and puts the modification time back.
    changed,
};

struct MoveRace {
    std::string what;
    // Where the file is: the temporary folder's own file system, bindfs, or an overlay where it
    // has a second name in the lower layer (so that a write makes it a new inode), each moved to
    // a tmpfs; or sshfs (moved to the temporary folder's own file system).
    FsKind from;
    OtherStep step;
    // The other program acts once the copy has the target name, else while the copy is made.
    bool placed;
};

inline const std::vector<MoveRace> &move_races()
{
    static const std::vector<MoveRace> rows = [] {
        std::vector<MoveRace> out;
        const std::pair<OtherStep, const char *> steps[] = {
            {OtherStep::renamedover, "its own version renamed over it"},
            {OtherStep::replaced, "another file renamed over it"},
            {OtherStep::changed, "changed"}};
        for (const auto &[from, fs] :
             {std::pair{FsKind::tmp, "local"}, std::pair{FsKind::bindfs, "bindfs"},
              std::pair{FsKind::sshfs, "sshfs"}, std::pair{FsKind::overlay, "overlay"}})
            for (const auto &[step, does] : steps)
                for (const bool placed : {false, true})
                    if (from != FsKind::overlay || step == OtherStep::changed)
                        out.push_back(
                            {std::string(fs) + ": " + does +
                                 (placed ? " once the copy is placed" : " while it is copied"),
                             from, step, placed});
        return out;
    }();
    return rows;
}

// The file was moved whole, and the other program's file has the old name.
inline bool race_moved(const MoveRace &r)
{
    return r.from != FsKind::sshfs && r.step != OtherStep::changed;
}
// The file as the move found it is at the target name (moved, or a copy of the state before).
inline bool race_copyattarget(const MoveRace &r)
{
    return r.from == FsKind::sshfs || r.step != OtherStep::changed || r.placed;
}

// What the user reads about the move of `source` to `target`. On sshfs the program cannot tell a
// change of the file from another file put at its name.
inline std::string race_report(const MoveRace &r, const std::string &source,
                               const std::string &target)
{
    if (r.from == FsKind::sshfs)
        return "Die Datei unter " + source +
               " wurde während des Kopierens von einem anderen Programm geändert oder ersetzt und "
               "bleibt dort; die Kopie unter " +
               target + " enthält den Stand davor.";
    if (r.step != OtherStep::changed)
        return "Die Datei " + source + " wurde nach " + target +
               " verschoben. Unter dem alten Namen liegt inzwischen eine andere Datei; sie bleibt "
               "dort.";
    std::string text = "Die Datei " + source +
                       " wurde während des Kopierens von einem anderen Programm geändert; sie "
                       "bleibt, wo sie ist, und wurde nicht verschoben.";
    if (r.placed)
        text += " Die Kopie unter " + target + " enthält ihren Stand vor dieser Änderung.";
    return text;
}

// The file systems of the table and the other program. Each row's file is moved by one move of
// the caller; the other program acts once in it, at the row's moment: the second pass of
// "move-before-place" (a move passes it once before it finds that it must copy, and once with the
// copy made) or "move-before-unlink-source".
class MoveRaces {
public:
    // `make` writes the user's file at the path it is given (on the overlay, into its lower layer
    // before it is mounted).
    explicit MoveRaces(const std::function<void(const std::string &path)> &make)
        : make_(make),
          tmpfs_(FsKind::tmpfs),
          bindfs_(FsKind::bindfs),
          sshfs_(FsKind::sshfs),
          overlay_(FsKind::overlay, [&](const std::string &dir) {
              for (const MoveRace &r : move_races())
                  if (r.from == FsKind::overlay) {
                      make(dir + "/" + name(r));
                      ::link((dir + "/" + name(r)).c_str(),
                             (dir + "/" + name(r) + ".link").c_str());
                  }
          })
    {
    }
    ~MoveRaces() { vx::termination_internal::atpoint = nullptr; }
    MoveRaces(const MoveRaces &) = delete;
    MoveRaces &operator=(const MoveRaces &) = delete;

    bool ok() const { return tmpfs_.ok() && bindfs_.ok() && sshfs_.ok() && overlay_.ok(); }
    std::string skipped() const
    {
        return tmpfs_.skipped() + bindfs_.skipped() + sshfs_.skipped() + overlay_.skipped();
    }
    // The name of the file of row r, and the folder it is moved to.
    static std::string name(const MoveRace &r)
    {
        const std::vector<MoveRace> &rows = move_races();
        for (size_t i = 0; i < rows.size(); ++i)
            if (&rows[i] == &r) return "f" + std::to_string(i) + ".mp3";
        return "";
    }
    const std::string &to(const MoveRace &r) const
    {
        return r.from == FsKind::sshfs ? local_.path() : tmpfs_.path();
    }
    // The file of row r, made now (on the overlay, when it was mounted): its path.
    std::string file(const MoveRace &r) const
    {
        const std::string path = mount(r).file(name(r));
        if (r.from != FsKind::overlay) make_(path);
        return path;
    }
    // The other program is ready for the file of row r and its next move. It works where the
    // file is made: in the folder bindfs shows, on the sshfs server, through the overlay.
    void arm(const MoveRace &r)
    {
        state() = State{r.step, r.placed ? "move-before-unlink-source" : "move-before-place",
                        r.placed ? 1 : 2, worksin(r) + "/" + name(r), ""};
        vx::termination_internal::atpoint = &atpoint;
    }
    // Whether it acted, and what the old name holds since.
    bool acted() const { return !state().theirs.empty(); }
    const std::string &theirs() const { return state().theirs; }
    // After the move of row r from `source` to `target`: the other program's file is at the old
    // name, the file as the move found it (`mine`) at the target name where race_copyattarget
    // says so and nothing there otherwise, and no private name (".vxtmp-") is left in either
    // folder.
    void expect_files(const MoveRace &r, const std::string &source, const std::string &target,
                      const std::string &mine) const
    {
        settle_attributes(source);
        EXPECT_TRUE(file_exists(source) && read_file(source) == theirs())
            << "the other program's file is gone";
        if (race_copyattarget(r)) {
            EXPECT_TRUE(file_exists(target) && read_file(target) == mine)
                << "the file as it was moved is not at " << target;
        } else {
            EXPECT_FALSE(file_exists(target)) << "an outdated copy took the target name";
        }
        std::vector<std::string> left;
        for (const std::string &dir : {worksin(r), to(r)})
            for (const std::string &n : split_lines(run({"ls", "-A", dir}).out))
                if (n.rfind(".vxtmp-", 0) == 0) left.push_back(dir + "/" + n);
        EXPECT_EQ(left, std::vector<std::string>{});
    }

private:
    struct State {
        OtherStep step = OtherStep::changed;
        std::string point;
        int pass = 0;
        std::string there, theirs;
    };
    static State &state()
    {
        static State s;
        return s;
    }
    static void atpoint(const char *name)
    {
        State &s = state();
        if (!s.theirs.empty() || s.point != name || --s.pass > 0) return;
        struct stat st {};
        if (::stat(s.there.c_str(), &st) != 0 || st.st_size == 0) {
            ADD_FAILURE() << "the other program finds no file at " << s.there;
            return;
        }
        std::string bytes = read_file(s.there);
        bytes.back() = static_cast<char>(bytes.back() ^ 0x5a);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (s.step != OtherStep::changed) {
            const std::string mine = s.there.substr(0, s.there.rfind('/')) + "/other.part";
            if (s.step == OtherStep::replaced) {
                bytes = "another program's file";
                write_file(mine, bytes);
            } else {
                write_file(mine, bytes);
                ::chmod(mine.c_str(), st.st_mode & 07777);
                ::utimensat(AT_FDCWD, mine.c_str(), times, 0);
            }
            if (::rename(mine.c_str(), s.there.c_str()) != 0) {
                ADD_FAILURE() << "cannot rename onto " << s.there << ": " << std::strerror(errno);
                return;
            }
        } else {
            const int fd = ::open(s.there.c_str(), O_WRONLY | O_CLOEXEC);
            const bool written = fd >= 0 && ::pwrite(fd, &bytes.back(), 1,
                                                     static_cast<off_t>(bytes.size() - 1)) == 1;
            if (fd >= 0) ::close(fd);
            if (!written) {
                ADD_FAILURE() << "cannot change " << s.there << ": " << std::strerror(errno);
                return;
            }
            ::utimensat(AT_FDCWD, s.there.c_str(), times, 0);
        }
        s.theirs = bytes;
    }

    const TestMount &mount(const MoveRace &r) const
    {
        return r.from == FsKind::sshfs     ? sshfs_
               : r.from == FsKind::bindfs  ? bindfs_
               : r.from == FsKind::overlay ? overlay_
                                           : local_;
    }
    const std::string &worksin(const MoveRace &r) const
    {
        return r.from == FsKind::overlay ? overlay_.path() : mount(r).source();
    }

    std::function<void(const std::string &path)> make_;
    TestMount local_{FsKind::tmp}, tmpfs_, bindfs_, sshfs_, overlay_;
};

}  // namespace vxtest
