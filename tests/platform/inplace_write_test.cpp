// The write of a new content into a file's own inode (a hard-linked file, one whose attributes a
// new file cannot be given): room before the first byte, nothing between the last look and the
// first write, a failure after the first byte reported with the copy that holds the whole new
// content, and a termination signal that waits until the file is wholly new.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/atomicwrite.h"
#include "platform/termination.h"
#include "tests/support/folders.h"
#include "tests/support/inplace_faults.h"
#include "tests/support/mounts.h"
#include "tests/support/testutil.h"

using vxtest::folder_entries;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

const char *step_for_point = nullptr;
void (*at_point)() = nullptr;
void on_point(const char *name)
{
    if (step_for_point && std::strcmp(name, step_for_point) == 0 && at_point) at_point();
}

struct Outcome {
    bool ok = false;
    int err = 0;
    bool torn = false;
    // After a refusal: the replacement gave an identity of the file as it left it (restored()),
    // and the identity a caller keeps (that one, else the one it read) still names the file.
    bool restored = false;
    bool identityholds = false;
    std::string error, kept;
};

// Runs `body` in a child process (seams and limits stay there) and gives back what it returned.
std::string in_child(const std::function<std::string()> &body)
{
    int pipefd[2];
    if (pipe(pipefd) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        const std::string out = body();
        (void)!::write(pipefd[1], out.data(), out.size());
        _exit(0);
    }
    ::close(pipefd[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) text.append(buf, n);
    ::close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return text;
}

// Replaces the content of `path` (identity taken first, as a tag save does) in a child process,
// with `prepare` run there first (seams, limits).
Outcome replace_in_child(const std::string &path, const std::string &bytes,
                         const std::function<void(vx::FileReplacement &)> &prepare)
{
    const std::string text = in_child([&] {
        vx::FileIdentity id;
        vx::FileReplacement r;
        std::string err;
        bool ok = vx::capture_identity(path, -1, id, &err) &&
                  r.begin(path, &err, true, 0644, {}, &id) &&
                  r.write(bytes.data(), bytes.size(), &err);
        if (ok) {
            prepare(r);
            ok = r.commit(&err);
        }
        const bool holds = vx::check_identity(path, r.restored().known ? r.restored() : id,
                                              nullptr);
        return std::string(ok ? "1" : "0") + std::to_string(r.lasterrno()) + "\n" +
               (r.torn() ? "1" : "0") + "\n" + r.kept() + "\n" + (r.restored().known ? "1" : "0") +
               (holds ? "1" : "0") + "\n" + err;
    });
    Outcome o;
    const size_t a = text.find('\n'), b = text.find('\n', a + 1), c = text.find('\n', b + 1),
                 d = text.find('\n', c + 1);
    if (d == std::string::npos) return o;
    o.ok = text[0] == '1';
    o.err = std::atoi(text.substr(1, a - 1).c_str());
    o.torn = text.substr(a + 1, b - a - 1) == "1";
    o.kept = text.substr(b + 1, c - b - 1);
    o.restored = text.substr(c + 1, 1) == "1";
    o.identityholds = text.substr(c + 2, 1) == "1";
    o.error = text.substr(d + 1);
    return o;
}

std::string content(size_t n, char seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + (i * 7) % 23);
    return s;
}

}  // namespace

// A larger content goes into a hard-linked file on a file system without room for it: with and
// without a reservation (fallocate answering EOPNOTSUPP, as on bindfs and many FUSE file
// systems), and under a file-size limit reached only by the growth. Nothing of the file is
// overwritten: it stays byte for byte, both names, no temporary file, and the error says why.
// Its modification time stays as it was, and the identity a caller keeps for a second try
// (the one the replacement gives back after its own cut, else the one read) still names it:
// the program's own room, given back, is no other program's change.
TEST(FileReplacementInPlace, NoByteIsWrittenBeforeTheWholeContentFits)
{
    vxtest::SmallTmpfs fs("2m");
    if (!fs.ok()) GTEST_SKIP() << "needs the superuser to mount a small tmpfs";
    struct Case {
        const char *what;
        bool reservation;  // fallocate works
        bool full;         // the file system is full once the temporary file is complete
        bool limit;        // a file-size limit just above the old size from then on
        int err;
    };
    const std::vector<Case> cases = {
        {"full, reservation refused", true, true, false, ENOSPC},
        {"full, no reservation (EOPNOTSUPP)", false, true, false, ENOSPC},
        {"file-size limit, reservation", true, false, true, EFBIG},
        {"file-size limit, no reservation", false, false, true, EFBIG},
    };
    const std::string old = content(300000, 'a'), fresh = content(420000, 'A');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(fs.file("f"), old);
        ASSERT_EQ(::link(fs.file("f").c_str(), fs.file("g").c_str()), 0);
        vxtest::inplace::filler = fs.file("filler");
        struct stat before {
        }, after{};
        ASSERT_EQ(::stat(fs.file("f").c_str(), &before), 0);
        const Outcome o = replace_in_child(fs.file("f"), fresh, [&](vx::FileReplacement &) {
            if (!c.reservation)
                vx::atomicwrite_internal::fallocatecall = vxtest::inplace::no_fallocate;
            vx::termination_internal::atpoint = on_point;
            step_for_point = "replace-temp-written";
            if (c.full) at_point = vxtest::inplace::fill_up;
            if (c.limit) {
                std::signal(SIGXFSZ, SIG_IGN);
                at_point = [] {
                    struct rlimit lim {
                        310000, 310000
                    };
                    setrlimit(RLIMIT_FSIZE, &lim);
                };
            }
        });
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.err, c.err) << o.error;
        EXPECT_NE(o.error.find(std::strerror(c.err)), std::string::npos) << o.error;
        EXPECT_FALSE(o.torn);
        EXPECT_TRUE(read_file(fs.file("f")) == old) << "the file was written";
        EXPECT_TRUE(read_file(fs.file("g")) == old) << "the other name was written";
        ASSERT_EQ(::stat(fs.file("f").c_str(), &after), 0);
        EXPECT_TRUE(after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                    after.st_mtim.tv_nsec == before.st_mtim.tv_nsec)
            << "the refusal moved the modification time";
        EXPECT_TRUE(o.identityholds) << "the file looks changed by another program";
        ::unlink(fs.file("filler").c_str());
        EXPECT_EQ(folder_entries(fs.path()), (std::vector<std::string>{"f", "g"}));
        ::unlink(fs.file("f").c_str());
        ::unlink(fs.file("g").c_str());
    }
}

// An I/O error after the first byte of the file was written: the failure says the file is
// incomplete and names the temporary file, which stays with the whole new content; nothing
// else is left.
TEST(FileReplacementInPlace, AFailureAfterTheFirstByteKeepsTheWholeNewContent)
{
    for (const bool grows : {false, true}) {
        SCOPED_TRACE(grows ? "a larger content" : "a smaller content");
        TempDir d;
        const std::string old = content(200000, 'a'), fresh = content(grows ? 260000 : 150000, 'A');
        write_file(d.file("f"), old);
        ASSERT_EQ(::link(d.file("f").c_str(), d.file("g").c_str()), 0);
        vxtest::inplace::old_size = static_cast<off_t>(old.size());
        const Outcome o = replace_in_child(d.file("f"), fresh, [](vx::FileReplacement &) {
            vx::atomicwrite_internal::pwritecall = vxtest::inplace::io_error_after_first_byte;
        });
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.err, EIO) << o.error;
        EXPECT_TRUE(o.torn) << o.error;
        ASSERT_FALSE(o.kept.empty());
        EXPECT_NE(o.error.find(o.kept), std::string::npos) << o.error;
        EXPECT_NE(o.error.find("incomplete"), std::string::npos) << o.error;
        EXPECT_TRUE(read_file(o.kept) == fresh) << "the kept file holds the whole new content";
        const std::string keptname = o.kept.substr(o.kept.rfind('/') + 1);
        EXPECT_EQ(folder_entries(d.path()), (std::vector<std::string>{keptname, "f", "g"}));
    }
}

namespace {

// What another program does right when everything for the write is prepared.
void (*change_at_last_look)(const std::string &) = nullptr;
void at_last_look(const std::string &target)
{
    if (change_at_last_look) change_at_last_look(target);
}

}  // namespace

// Another program changes the file when everything for the write into its own inode is prepared:
// a change of the tag bytes the caller compares (same size, the time put back), or a change of
// the file's size. The write is refused as another program's change, and the file keeps it.
TEST(FileReplacementInPlace, AChangeAtTheLastLookIsRefused)
{
    struct Case {
        const char *what;
        bool verifier;  // the caller compares the first 16 bytes with those read
        void (*change)(const std::string &);
        size_t newsize;
    };
    const std::vector<Case> cases = {
        {"the compared bytes, size and time kept", true,
         [](const std::string &p) {
             struct stat st {};
             ::stat(p.c_str(), &st);
             const int fd = ::open(p.c_str(), O_WRONLY);
             (void)!::pwrite(fd, "OTHERPROGRAM....", 16, 0);
             const struct timespec times[2] = {st.st_atim, st.st_mtim};
             ::futimens(fd, times);
             ::close(fd);
         },
         90000},
        {"the compared bytes, a larger content", true,
         [](const std::string &p) {
             const int fd = ::open(p.c_str(), O_WRONLY);
             (void)!::pwrite(fd, "OTHERPROGRAM....", 16, 0);
             ::close(fd);
         },
         140000},
        {"appended to, without a comparison", false,
         [](const std::string &p) {
             const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND);
             (void)!::write(fd, "more", 4);
             ::close(fd);
         },
         90000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        const std::string old = content(100000, 'a'), fresh = content(c.newsize, 'A');
        write_file(d.file("f"), old);
        ASSERT_EQ(::link(d.file("f").c_str(), d.file("g").c_str()), 0);
        std::string other;
        change_at_last_look = c.change;
        const Outcome o = replace_in_child(d.file("f"), fresh, [&](vx::FileReplacement &r) {
            vx::atomicwrite_internal::beforelastlook = at_last_look;
            if (c.verifier)
                r.verify_before_replace([head = old.substr(0, 16)](int fd, off_t, std::string *e) {
                    char b[16];
                    if (::pread(fd, b, 16, 0) == 16 && std::string(b, 16) == head) return true;
                    if (e) *e = "another program changed the first bytes";
                    errno = ESTALE;
                    return false;
                });
        });
        // What the other program left.
        std::string want = old;
        if (c.verifier) want.replace(0, 16, "OTHERPROGRAM....");
        else want += "more";
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.err, ESTALE) << o.error;
        EXPECT_FALSE(o.torn);
        EXPECT_TRUE(read_file(d.file("f")) == want) << "the other program's change was overwritten";
        EXPECT_FALSE(o.restored) << "another program's change was taken for the program's own";
        EXPECT_FALSE(o.identityholds);
        EXPECT_EQ(folder_entries(d.path()), (std::vector<std::string>{"f", "g"}));
    }
}

namespace {

const char *raise_at = nullptr;
// The signal arrives at the named step, and the step's own caller iterates the main loop there
// (as a window's progress does): the ending must still wait for the step.
void raise_there(const char *name)
{
    if (!raise_at || std::strcmp(name, raise_at) != 0) return;
    ::raise(SIGTERM);
    for (int i = 0; i < 3; ++i) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

// SIGTERM at the named steps of a replacement, in a program that handles termination: the step
// is finished first (also when the main loop is iterated inside it), then the program ends on
// the main loop's next turn with that signal, the file wholly new and no temporary file left.
TEST(FileReplacementInPlace, ATerminationSignalWaitsUntilTheFileIsWhole)
{
    struct Case {
        const char *point;
        bool hardlinked;  // the content goes into the file's own inode
    };
    for (const Case &c :
         {Case{"inplace-first-block", true}, Case{"replace-before-rename", false}}) {
        SCOPED_TRACE(c.point);
        TempDir d;
        const std::string old = content(3 << 20, 'a'), fresh = content((3 << 20) + 5000, 'A');
        write_file(d.file("f"), old);
        std::vector<std::string> names = {"f"};
        if (c.hardlinked) {
            ASSERT_EQ(::link(d.file("f").c_str(), d.file("g").c_str()), 0);
            names.push_back("g");
        }
        const pid_t pid = fork();
        if (pid == 0) {
            vx::install_termination_handling();
            raise_at = c.point;
            vx::termination_internal::atpoint = raise_there;
            std::string err;
            vx::FileReplacement r;
            if (!r.begin(d.file("f"), &err, true) || !r.write(fresh.data(), fresh.size(), &err) ||
                !r.commit(&err))
                _exit(3);
            for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
        for (const std::string &n : names)
            EXPECT_TRUE(read_file(d.file(n)) == fresh) << n << " is not wholly new";
        EXPECT_EQ(folder_entries(d.path()), names);
    }
}

namespace {

// A caller's comparison of the first 16 bytes (its tag) with those read.
vx::FileReplacement::Verifier compares_head(const std::string &old)
{
    return [head = old.substr(0, 16)](int fd, off_t, std::string *e) {
        char b[16];
        if (::pread(fd, b, 16, 0) == 16 && std::string(b, 16) == head) return true;
        if (e) *e = "another program changed the first bytes";
        errno = ESTALE;
        return false;
    };
}

// A caller's comparison of the whole content with the bytes its new content was built from.
vx::FileReplacement::Verifier compares_content(const std::string &old)
{
    return [old](int fd, off_t size, std::string *e) {
        std::string now(static_cast<size_t>(size), '\0');
        if (size == static_cast<off_t>(old.size()) &&
            ::pread(fd, now.data(), now.size(), 0) == static_cast<ssize_t>(now.size()) &&
            now == old)
            return true;
        if (e) *e = "another program changed the content";
        errno = ESTALE;
        return false;
    };
}

}  // namespace

// Another program writes 16 bytes into the middle of a hard-linked file (what a tag save would
// copy as audio), with or without its modification time put back: once the file is open for the
// write and found as read, while room is reserved, or while the tail that makes room is written;
// for a larger and (without a room step) a smaller content; with the caller's comparison of the
// content it built from and without (the replacement's own); on the disk and on tmpfs. The
// program's own room step moves the file's times, so they cannot show the change: the write is
// refused as another program's change all the same, the other program's bytes stay, the file
// has its old size, and no identity is given back as the program's own.
TEST(FileReplacementInPlace, AChangeWhileRoomIsMadeIsRefused)
{
    vxtest::SmallTmpfs tmpfs("8m");
    TempDir disk;
    enum Step { opened, reserving, tail };
    struct Case {
        const char *what;
        Step step;
        size_t newsize;
    };
    const std::vector<Case> cases = {
        {"once opened, a larger content", opened, 140000},
        {"once opened, a smaller content", opened, 90000},
        {"while room is reserved", reserving, 140000},
        {"while the tail is written", tail, 140000},
    };
    std::vector<std::pair<std::string, std::string>> places = {{"disk", disk.path()}};
    if (tmpfs.ok()) places.emplace_back("tmpfs", tmpfs.path());
    for (const auto &[where, dir] : places)
        for (const Case &c : cases)
            for (const bool keepstime : {false, true})
                for (const bool proof : {false, true}) {
                    SCOPED_TRACE(where + ", " + c.what + (keepstime ? ", time put back" : "") +
                                 (proof ? ", the caller compares the content" : ""));
                    const std::string f = dir + "/f", g = dir + "/g";
                    const std::string old = content(100000, 'a'), fresh = content(c.newsize, 'A');
                    write_file(f, old);
                    ASSERT_EQ(::link(f.c_str(), g.c_str()), 0);
                    namespace faults = vxtest::inplace;
                    faults::old_size = static_cast<off_t>(old.size());
                    faults::other_path = f;
                    faults::other_at = 50000;
                    faults::other_keeps_time = keepstime;
                    faults::other_done = false;
                    const Outcome o = replace_in_child(f, fresh, [&](vx::FileReplacement &r) {
                        if (c.step == opened)
                            vx::atomicwrite_internal::beforeroom =
                                faults::other_program_before_room;
                        if (c.step == reserving)
                            vx::atomicwrite_internal::fallocatecall =
                                faults::other_program_while_reserving;
                        if (c.step == tail)
                            vx::atomicwrite_internal::pwritecall =
                                faults::other_program_while_tail_written;
                        r.verify_before_replace(compares_head(old));
                        if (proof) r.verify_content(compares_content(old));
                    });
                    std::string want = old;
                    want.replace(50000, 16, faults::other_bytes, 16);
                    EXPECT_FALSE(o.ok) << "saved over the other program's change";
                    EXPECT_EQ(o.err, ESTALE) << o.error;
                    EXPECT_NE(o.error.find("another program"), std::string::npos) << o.error;
                    EXPECT_FALSE(o.torn);
                    EXPECT_TRUE(read_file(f) == want) << "the other program's change was lost";
                    EXPECT_TRUE(read_file(g) == want);
                    EXPECT_FALSE(o.restored)
                        << "another program's change was taken for the program's own";
                    EXPECT_FALSE(o.identityholds);
                    EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"f", "g"}));
                    ::unlink(f.c_str());
                    ::unlink(g.c_str());
                }
}

namespace {

// The folders a test runs on: on the disk, on a tmpfs of its own (the superuser only) and on
// bindfs (FUSE), by name.
struct DiskTmpfsBindfs {
    TempDir disk;
    vxtest::SmallTmpfs tmpfs{"8m"};
    const vxtest::TestMount bindfs{vxtest::FsKind::bindfs};
    std::vector<std::pair<std::string, std::string>> places() const
    {
        std::vector<std::pair<std::string, std::string>> p = {{"disk", disk.path()}};
        if (tmpfs.ok()) p.emplace_back("tmpfs", tmpfs.path());
        if (bindfs.ok()) p.emplace_back("bindfs", bindfs.path());
        else ADD_FAILURE() << bindfs.skipped();
        return p;
    }
};

}  // namespace

// Another program acts in the room a growing write made in a hard-linked file, right when the
// tail past the old end is written: it appends 16 bytes, writes the old content back (O_TRUNC,
// the modification time put back), or writes 16 bytes over the tail just written; on the disk,
// tmpfs and bindfs (FUSE), with and without the caller's comparison of the content it built
// from. The write is refused as another program's change; the file keeps what the other program
// left there: an append is not cut off, the old content gets no zeroed end, the tail with the
// other program's bytes stays (the room is taken back only while it holds the program's own
// bytes alone), and no identity is given back as the program's own.
TEST(FileReplacementInPlace, AnotherProgramInTheRoomMadeIsRefused)
{
    namespace faults = vxtest::inplace;
    using faults::InRoom;
    const DiskTmpfsBindfs folders;
    const auto places = folders.places();
    struct Case {
        const char *what;
        InRoom action;
    };
    const std::vector<Case> cases = {{"an append", InRoom::append},
                                     {"the old content written back", InRoom::rewrite},
                                     {"a write into the tail", InRoom::overwrite}};
    const std::string old = content(20000, 'a'), fresh = content(20300, 'A');
    const size_t oldsize = old.size();
    for (const auto &[where, dir] : places)
        for (const Case &c : cases)
            for (const bool proof : {false, true}) {
                SCOPED_TRACE(where + ", " + c.what +
                             (proof ? ", the caller compares the content" : ""));
                const std::string f = dir + "/f", g = dir + "/g";
                write_file(f, old);
                ASSERT_EQ(::link(f.c_str(), g.c_str()), 0);
                struct stat read {};
                ASSERT_EQ(::stat(f.c_str(), &read), 0);
                faults::old_size = static_cast<off_t>(oldsize);
                faults::other_path = f;
                faults::other_done = false;
                faults::in_room = c.action;
                faults::other_old = old;
                faults::other_mtime = read.st_mtim;
                const Outcome o = replace_in_child(f, fresh, [&](vx::FileReplacement &r) {
                    vx::atomicwrite_internal::pwritecall = faults::other_program_when_tail_written;
                    r.verify_before_replace(compares_head(old));
                    if (proof) r.verify_content(compares_content(old));
                });
                // What the other program left there.
                std::string want = old;
                if (c.action == InRoom::append)
                    want += fresh.substr(oldsize) + std::string(faults::other_bytes, 16);
                if (c.action == InRoom::overwrite)
                    want += std::string(faults::other_bytes, 16) + fresh.substr(oldsize + 16);
                // The other name as it is now, not as a FUSE mount keeps it from its link.
                vxtest::settle_attributes(g);
                const std::string now = read_file(f);
                EXPECT_FALSE(o.ok) << "saved over the other program's change";
                EXPECT_EQ(o.err, ESTALE) << o.error;
                EXPECT_NE(o.error.find("another program"), std::string::npos) << o.error;
                EXPECT_FALSE(o.torn);
                EXPECT_TRUE(now == want) << "the file is not as the other program left it ("
                                         << now.size() << " bytes, " << want.size() << " left)";
                EXPECT_TRUE(read_file(g) == now);
                EXPECT_FALSE(o.restored)
                    << "another program's change was taken for the program's own";
                EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"f", "g"}));
                ::unlink(f.c_str());
                ::unlink(g.c_str());
            }
}

// Another program appends 16 bytes to a hard-linked file between the reservation of the room for
// a larger content (or a reservation answered EOPNOTSUPP, as on FUSE file systems) and the write
// of its tail past the old end; on the disk and bindfs. The append lands at the old end, where
// the tail would be written over it and the last look would find the tail as written: the save
// is refused as the other program's change, and the file keeps the append.
TEST(FileReplacementInPlace, AnAppendBeforeTheTailIsWrittenIsRefused)
{
    namespace faults = vxtest::inplace;
    TempDir disk;
    const vxtest::TestMount bindfs(vxtest::FsKind::bindfs);
    std::vector<std::pair<std::string, std::string>> places = {{"disk", disk.path()}};
    if (bindfs.ok()) places.emplace_back("bindfs", bindfs.path());
    else ADD_FAILURE() << bindfs.skipped();
    // The append right after the reservation, or right before one the file system lacks.
    int (*const reserved)(int, int, off_t, off_t) = [](int fd, int mode, off_t at, off_t len) {
        const int r = ::fallocate(fd, mode, at, len);
        vxtest::inplace::other_program_in_room(0);
        return r;
    };
    int (*const unreserved)(int, int, off_t, off_t) = [](int, int, off_t, off_t) {
        vxtest::inplace::other_program_in_room(0);
        errno = EOPNOTSUPP;
        return -1;
    };
    const std::string old = content(20000, 'a'), fresh = content(20300, 'A');
    for (const auto &[where, dir] : places)
        for (const bool reservation : {true, false}) {
            SCOPED_TRACE(where + (reservation ? ", room reserved" : ", no reservation"));
            const std::string f = dir + "/f", g = dir + "/g";
            write_file(f, old);
            ASSERT_EQ(::link(f.c_str(), g.c_str()), 0);
            faults::other_path = f;
            faults::other_done = false;
            faults::in_room = faults::InRoom::append;
            const Outcome o = replace_in_child(f, fresh, [&](vx::FileReplacement &) {
                vx::atomicwrite_internal::fallocatecall = reservation ? reserved : unreserved;
            });
            vxtest::settle_attributes(g);
            EXPECT_FALSE(o.ok) << "saved over the other program's append";
            EXPECT_EQ(o.err, ESTALE) << o.error;
            EXPECT_NE(o.error.find("another program"), std::string::npos) << o.error;
            EXPECT_FALSE(o.torn);
            EXPECT_TRUE(read_file(f) == old + std::string(faults::other_bytes, 16))
                << "the append was not kept";
            EXPECT_TRUE(read_file(g) == read_file(f));
            EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"f", "g"}));
            ::unlink(f.c_str());
            ::unlink(g.c_str());
        }
}

namespace {

// The calling thread's own counts of read and write system calls and of the bytes they moved
// (/proc/thread-self/io), taken with one read system call of that file, which the next count
// includes (a read counts once it has returned).
struct IoCounts {
    long long rchar = -1, wchar = -1, syscr = -1, syscw = -1;
    long long taken = 0;  // the bytes the read that took the counts moved
};

IoCounts io_counts()
{
    IoCounts c;
    const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return c;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return c;
    buf[n] = '\0';
    c.taken = n;
    for (const char *line = buf; line && *line; line = std::strchr(line, '\n')) {
        if (*line == '\n') ++line;
        long long v = 0;
        if (std::sscanf(line, "rchar: %lld", &v) == 1) c.rchar = v;
        if (std::sscanf(line, "wchar: %lld", &v) == 1) c.wchar = v;
        if (std::sscanf(line, "syscr: %lld", &v) == 1) c.syscr = v;
        if (std::sscanf(line, "syscw: %lld", &v) == 1) c.syscw = v;
    }
    return c;
}

// The counts right after the look at the size that comes before the tail's write, and right
// after the tail's first write, with how often each point was reached.
IoCounts at_tail_look, at_tail_write;
int tail_looks = 0, tail_writes = 0;

}  // namespace

// A growing content goes into a hard-linked file: between the look at the file's size and the
// write of the tail past the old end lies that one write and nothing else (no read of the tail
// from the temporary file, which on a FUSE mount is a round trip to the daemon): the thread's
// own counters show no read system call there but the one that took the first count, and one
// write system call of the tail's first block (all of a tail of up to 1 MiB, the first 1 MiB of
// a larger one). Tails of 300 bytes, a page, 1 MiB and more than 1 MiB; on the disk, tmpfs and
// bindfs (FUSE). The save goes through, both names hold the new content.
TEST(FileReplacementInPlace, OnlyTheTailsWriteFollowsTheLookAtTheSize)
{
    {
        const IoCounts probe = io_counts();
        if (probe.syscr < 0 || probe.syscw < 0 || probe.rchar < 0 || probe.wchar < 0)
            GTEST_SKIP() << "no I/O counters in /proc/thread-self/io";
    }
    const DiskTmpfsBindfs folders;
    const auto places = folders.places();
    constexpr size_t mib = size_t(1) << 20;
    struct Case {
        const char *what;
        size_t oldsize, newsize;
    };
    const std::vector<Case> cases = {
        {"a tail of 300 bytes", 20000, 20300},
        {"a tail of one page", 200000, 200000 + 4096},
        {"a tail of 1 MiB", 65536, 65536 + mib},
        {"a tail larger than 1 MiB", 65536, 65536 + mib + 5000},
    };
    for (const auto &[where, dir] : places)
        for (const Case &c : cases) {
            SCOPED_TRACE(where + ", " + c.what);
            const std::string f = dir + "/f", g = dir + "/g";
            const std::string old = content(c.oldsize, 'a'), fresh = content(c.newsize, 'A');
            write_file(f, old);
            ASSERT_EQ(::link(f.c_str(), g.c_str()), 0);
            const std::string out = in_child([&] {
                vx::atomicwrite_internal::aftertaillook = [](const std::string &) {
                    ++tail_looks;
                    at_tail_look = io_counts();
                };
                vx::atomicwrite_internal::aftertailwrite = [](const std::string &) {
                    ++tail_writes;
                    at_tail_write = io_counts();
                };
                vx::FileIdentity id;
                vx::FileReplacement r;
                std::string err;
                const bool ok = vx::capture_identity(f, -1, id, &err) &&
                                r.begin(f, &err, true, 0644, {}, &id) &&
                                r.write(fresh.data(), fresh.size(), &err) && r.commit(&err);
                const IoCounts &a = at_tail_look, &b = at_tail_write;
                return std::to_string(ok) + " " + std::to_string(tail_looks) + " " +
                       std::to_string(tail_writes) + " " + std::to_string(b.syscr - a.syscr) +
                       " " + std::to_string(b.rchar - a.rchar - a.taken) + " " +
                       std::to_string(b.syscw - a.syscw) + " " + std::to_string(b.wchar - a.wchar) +
                       "\n" + err;
            });
            int ok = -1, looks = -1, writes = -1;
            long long reads = -1, readbytes = -1, writecalls = -1, written = -1;
            ASSERT_EQ(std::sscanf(out.c_str(), "%d %d %d %lld %lld %lld %lld", &ok, &looks,
                                  &writes, &reads, &readbytes, &writecalls, &written),
                      7)
                << out;
            EXPECT_EQ(ok, 1) << out;
            EXPECT_EQ(looks, 1) << "the look before the tail's write was not reached once";
            EXPECT_EQ(writes, 1) << "the tail's write was not reached once";
            // The one read is the one that took the first count.
            EXPECT_EQ(reads, 1) << "a read lies between the look and the tail's write";
            EXPECT_EQ(readbytes, 0) << "bytes were read between the look and the tail's write";
            EXPECT_EQ(writecalls, 1) << "not one write between the look and the tail's write";
            EXPECT_EQ(written, static_cast<long long>(std::min(c.newsize - c.oldsize, mib)))
                << "what was written there is not the tail's first block";
            vxtest::settle_attributes(g);
            EXPECT_TRUE(read_file(f) == fresh) << "the file does not hold the new content";
            EXPECT_TRUE(read_file(g) == fresh);
            EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"f", "g"}));
            ::unlink(f.c_str());
            ::unlink(g.c_str());
        }
}

// Another program appends 16 bytes to a hard-linked file once a growing write into its own inode
// has written its first byte (past the last look, nothing is refused any more): the new content
// is written whole, and the append stays after it; a cut to the new size would take it off.
TEST(FileReplacementInPlace, AnAppendAfterTheFirstByteStays)
{
    namespace faults = vxtest::inplace;
    TempDir d;
    const std::string old = content(20000, 'a'), fresh = content(20300, 'A');
    write_file(d.file("f"), old);
    ASSERT_EQ(::link(d.file("f").c_str(), d.file("g").c_str()), 0);
    faults::other_path = d.file("f");
    faults::other_done = false;
    faults::in_room = faults::InRoom::append;
    const Outcome o = replace_in_child(d.file("f"), fresh, [](vx::FileReplacement &) {
        vx::atomicwrite_internal::pwritecall = faults::other_program_when_first_block_written;
    });
    EXPECT_TRUE(o.ok) << o.error;
    EXPECT_TRUE(read_file(d.file("f")) == fresh + std::string(faults::other_bytes, 16))
        << "the append was cut off";
    EXPECT_TRUE(read_file(d.file("g")) == read_file(d.file("f")));
    EXPECT_EQ(folder_entries(d.path()), (std::vector<std::string>{"f", "g"}));
}

// A save refused for want of room, where the file's modification time cannot be put back after
// the program's own cut (bindfs answers the superuser's time change with success and changes
// nothing; a user who is not the owner gets EPERM), with and without a reservation: the file is
// left as it was read (its content compared), so the identity given back holds and a second save
// of the same content, once there is room, goes through. Another program's change after the
// refusal is still refused at the second save, and one made while the refused save made room is
// never taken for the program's own (its bytes stay), whether the time could be put back or not.
TEST(FileReplacementInPlace, ASecondSaveAfterARefusalForRoom)
{
    vxtest::SmallTmpfs fs("2m");
    if (!fs.ok()) GTEST_SKIP() << "needs the superuser to mount a small tmpfs";
    enum Time { putback, ignored, refused };
    enum Other { none, after, during };
    struct Row {
        const char *what;
        Time time;
        Other other;
    };
    const std::vector<Row> rows = {
        {"time change ignored, then room", ignored, none},
        {"time change refused, then room", refused, none},
        {"time put back, then room", putback, none},
        {"time change ignored, another program's change after the refusal", ignored, after},
        {"time change refused, another program's change after the refusal", refused, after},
        {"time put back, another program's change while room was made", putback, during},
        {"time change ignored, another program's change while room was made", ignored, during},
    };
    const std::string old = content(300000, 'a'), fresh = content(420000, 'A');
    for (const Row &row : rows)
        for (const bool reservation : {true, false}) {
            SCOPED_TRACE(std::string(row.what) + (reservation ? "" : ", no reservation"));
            const std::string f = fs.file("f"), g = fs.file("g");
            write_file(f, old);
            ASSERT_EQ(::link(f.c_str(), g.c_str()), 0);
            namespace faults = vxtest::inplace;
            faults::filler = fs.file("filler");
            faults::old_size = static_cast<off_t>(old.size());
            faults::other_path = f;
            faults::other_at = 100000;
            faults::other_keeps_time = true;
            faults::other_done = false;
            const std::string out = in_child([&] {
                if (row.time == ignored)
                    vx::atomicwrite_internal::futimenscall = faults::futimens_ignored;
                if (row.time == refused)
                    vx::atomicwrite_internal::futimenscall = faults::futimens_refused;
                if (!reservation) vx::atomicwrite_internal::fallocatecall = faults::no_fallocate;
                if (row.other == during && reservation)
                    vx::atomicwrite_internal::fallocatecall = faults::other_program_while_reserving;
                if (row.other == during && !reservation)
                    vx::atomicwrite_internal::pwritecall = faults::other_program_while_tail_written;
                vx::termination_internal::atpoint = faults::fill_up_when_temp_written;
                vx::FileIdentity id;
                std::string err;
                vx::FileReplacement first;
                bool ok = vx::capture_identity(f, -1, id, &err) &&
                          first.begin(f, &err, true, 0644, {}, &id) &&
                          first.write(fresh.data(), fresh.size(), &err);
                first.verify_before_replace(compares_head(old));
                ok = ok && first.commit(&err);
                const int err1 = first.lasterrno();
                const bool restored = first.restored().known;
                // Room again; the second save fills nothing up.
                vx::termination_internal::atpoint = nullptr;
                vx::atomicwrite_internal::fallocatecall = ::fallocate;
                vx::atomicwrite_internal::pwritecall = ::pwrite;
                ::unlink(faults::filler.c_str());
                if (row.other == after) faults::other_program_writes();
                vx::FileReplacement second;
                std::string err2;
                const vx::FileIdentity &keep = restored ? first.restored() : id;
                bool ok2 = second.begin(f, &err2, true, 0644, {}, &keep) &&
                           second.write(fresh.data(), fresh.size(), &err2);
                second.verify_before_replace(compares_head(old));
                ok2 = ok2 && second.commit(&err2);
                return std::string(ok ? "1" : "0") + " " + std::to_string(err1) + " " +
                       (restored ? "1" : "0") + " " + (ok2 ? "1" : "0") + " " +
                       std::to_string(second.lasterrno()) + "\n" + err + "\n" + err2;
            });
            int ok = -1, err1 = -1, restored = -1, ok2 = -1, err2 = -1;
            std::sscanf(out.c_str(), "%d %d %d %d %d", &ok, &err1, &restored, &ok2, &err2);
            EXPECT_EQ(ok, 0) << out;
            EXPECT_EQ(err1, ENOSPC) << out;
            std::string changed = old;
            changed.replace(100000, 16, faults::other_bytes, 16);
            if (row.other == none) {
                EXPECT_EQ(restored, 1) << "no identity was given back: " << out;
                EXPECT_EQ(ok2, 1) << "the second save was refused: " << out;
                EXPECT_TRUE(read_file(f) == fresh);
                EXPECT_TRUE(read_file(g) == fresh);
            } else {
                if (row.other == during) {
                    EXPECT_EQ(restored, 0)
                        << "another program's change was taken for the program's own";
                }
                EXPECT_EQ(ok2, 0) << "saved over the other program's change: " << out;
                EXPECT_EQ(err2, ESTALE) << out;
                EXPECT_TRUE(read_file(f) == changed) << "the other program's change was lost";
                EXPECT_TRUE(read_file(g) == changed);
            }
            ::unlink(faults::filler.c_str());
            EXPECT_EQ(folder_entries(fs.path()), (std::vector<std::string>{"f", "g"}));
            ::unlink(f.c_str());
            ::unlink(g.c_str());
        }
}
