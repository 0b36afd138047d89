// A move that must not replace, on FUSE mounts without RENAME_NOREPLACE (bindfs, with its default
// options and multithreaded; sshfs, which numbers the entries by name, with its default options
// and others): the file goes to a private name, the new name is made as a hard link of it and
// the private name removed; names change and nothing else. Another program that renames its own
// file onto the old name meanwhile keeps it, whether it works through the mount or in the folder
// the mount shows (where the mount's cache of names does not see it). After a move to another
// file system, whose copy is placed before the source name goes, both names stay and the move
// says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/movereport.h"
#include "core/os_api_unit.h"
#include "platform/termination.h"
#include "tests/support/childscenario.h"
#include "tests/support/mounts.h"
#include "tests/support/testutil.h"

using vxtest::FsCase;
using vxtest::FsKind;
using vxtest::read_file;
using vxtest::TempDir;
using vxtest::TestMount;
using vxtest::write_file;

namespace {

std::string basename_of(const std::string &path) { return path.substr(path.rfind('/') + 1); }

// Where another program works: not at all, through the mount, or in the folder the mount shows
// (bindfs's source folder, the sshfs server's folder).
enum class Via { none, mount, server };

const char *via_name(Via v)
{
    switch (v) {
    case Via::none: return "no other program";
    case Via::mount: return "another program through the mount";
    case Via::server: return "another program in the folder the mount shows";
    }
    return "";
}

// Another program that saves its own version of a file as a tagger does: a new file with the
// same size, mode and modification time and one byte changed, renamed onto the name. `name` is
// the name through the mount; the program works in `dir` (the mount or the folder it shows).
// The content it put there.
std::string rename_own_version_onto(const std::string &name, const std::string &dir,
                                    const std::string &tag)
{
    const std::string there = dir + "/" + basename_of(name);
    struct stat st {};
    // Where the name is free by then, a file of its own.
    std::string bytes = tag + std::string(3000, 'r');
    st.st_mode = 0644;
    if (::stat(there.c_str(), &st) == 0) bytes = read_file(there);
    if (bytes.empty()) bytes = tag;
    bytes.back() = static_cast<char>(bytes.back() ^ 0x5a);
    const std::string mine = dir + "/" + tag;
    write_file(mine, bytes);
    ::chmod(mine.c_str(), st.st_mode & 07777);
    if (st.st_mtim.tv_sec != 0) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, mine.c_str(), times, 0);
    }
    EXPECT_EQ(::rename(mine.c_str(), there.c_str()), 0) << strerror(errno);
    return bytes;
}

// The private names (".vxtmp-") left in a folder.
std::set<std::string> private_names(const std::string &dir)
{
    std::set<std::string> names;
    for (const std::string &n : vxtest::split_lines(vxtest::run({"ls", "-A", dir}).out))
        if (n.rfind(".vxtmp-", 0) == 0) names.insert(n);
    return names;
}

struct Seams {
    Via via = Via::none;
    std::string dir;          // where the other program works
    std::string seen;         // the old name the link was made from
    std::string put, second;  // what the other program put at the old name (before, while aside)
    bool secondracer = false;
};
Seams g;

void between(const char *source, const char *)
{
    g.seen = source;
    if (g.via != Via::none) g.put = rename_own_version_onto(source, g.dir, "racer");
}

void whileaside(const char *oldname, const char *)
{
    if (!g.secondracer) return;
    // Yet another file takes the old name while the first is at its private name.
    write_file(g.dir + "/second", "a third program's file");
    g.second = "a third program's file";
    EXPECT_EQ(::rename((g.dir + "/second").c_str(), (g.dir + "/" + basename_of(oldname)).c_str()),
              0)
        << strerror(errno);
}

class RenameFallback : public testing::TestWithParam<FsCase> {
protected:
    void TearDown() override
    {
        os_api_internal::betweenlinkandunlink = nullptr;
        os_api_internal::whileaside = nullptr;
        vx::termination_internal::atpoint = nullptr;
    }
};

struct Way {
    bool copy;  // copyfilenoreplace (the copy's temporary name is renamed), else movefile
    Via via;
    bool secondracer = false;  // a third program takes the old name while the first is aside
};

// The old name goes to a private name before the new one is made: a file another program puts at
// the old name afterwards (or, for a copy, at its temporary name) stays where it put it, and the
// move is done, as a plain rename would be. No private name is left.
TEST_P(RenameFallback, AFileAnotherProgramPutsAtTheOldNameStays)
{
    std::vector<Way> ways;
    for (const bool copy : {false, true})
        for (const Via via : {Via::none, Via::mount, Via::server}) ways.push_back({copy, via});
    ways.push_back({false, Via::mount, true});
    ways.push_back({false, Via::server, true});
    TestMount m(
        GetParam().kind,
        [&](const std::string &dir) {
            for (size_t i = 0; i < ways.size(); ++i)
                write_file(dir + "/old" + std::to_string(i) + ".mp3",
                           "the user's file " + std::to_string(i) + std::string(3000, 'x'));
        },
        GetParam().options);
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    for (size_t i = 0; i < ways.size(); ++i) {
        const Way &w = ways[i];
        SCOPED_TRACE(std::string(w.copy ? "a copy, " : "a move, ") + via_name(w.via) +
                     (w.secondracer ? ", a third one while the first file is aside" : ""));
        const std::string old = m.file("old" + std::to_string(i) + ".mp3");
        const std::string target = m.file("new" + std::to_string(i) + ".mp3");
        // Everything read through the mount before, as a user's program has it in its caches.
        const std::string mine = read_file(old);
        g = Seams{};
        g.via = w.via;
        g.dir = w.via == Via::server ? m.source() : m.path();
        g.secondracer = w.secondracer;
        os_api_internal::betweenlinkandunlink = between;
        os_api_internal::whileaside = whileaside;
        RenameReport report;
        errno = 0;
        const bool done = w.copy ? copyfilenoreplace(old, target, {})
                                 : movefile(old, target, true, &report);
        const int e = errno;
        os_api_internal::betweenlinkandunlink = nullptr;
        os_api_internal::whileaside = nullptr;
        const std::string named = g.seen;
        ASSERT_FALSE(named.empty()) << "the move did not take the link and removal";
        EXPECT_TRUE(done) << strerror(e);
        EXPECT_FALSE(report.bothnames);
        EXPECT_TRUE(report.aside.empty());
        vxtest::settle_attributes(target);
        EXPECT_EQ(read_file(target), mine);
        std::set<std::string> expected;
        if (w.via == Via::none) {
            EXPECT_EQ(vxtest::file_exists(old), w.copy);
        } else {
            vxtest::settle_attributes(named);
            EXPECT_TRUE(vxtest::file_exists(named) && read_file(named) == g.put)
                << "the other program's file is gone";
            // A copy's temporary name holds the other program's file and stays.
            if (w.copy) expected.insert(basename_of(named));
        }
        EXPECT_EQ(private_names(m.source()), expected);
        if (w.copy) {
            EXPECT_EQ(read_file(old), mine);
            ::unlink(named.c_str());
        }
    }
}

// A move to another file system copies the file, puts the copy in place, and only then takes the
// source name away: where another program saved its own version of the file meanwhile, that
// version stays at the source name, and the copy at the target holds the file as it was. The
// copy is a pending temporary file (which the program's ending removes) until it is in place.
class CrossFsMove : public testing::TestWithParam<FsCase> {
protected:
    void TearDown() override { vx::termination_internal::atpoint = nullptr; }
};

std::string g_source;
size_t g_pendingatplace = 0;
bool g_placepoint = false, g_unlinkpoint = false;

void atpoint(const char *name)
{
    if (std::strcmp(name, "move-before-place") == 0) {
        g_placepoint = true;
        g_pendingatplace = vx::termination_internal::pending_paths();
    }
    if (std::strcmp(name, "move-before-unlink-source") == 0) {
        g_unlinkpoint = true;
        if (g.via != Via::none) g.put = rename_own_version_onto(g_source, g.dir, "racer");
    }
}

TEST_P(CrossFsMove, TheSourceGoesOnlyWhileItNamesTheFileCopied)
{
    std::vector<Via> vias = {Via::none, Via::mount};
    if (GetParam().kind == FsKind::bindfs || GetParam().kind == FsKind::sshfs)
        vias.push_back(Via::server);
    TestMount m(
        GetParam().kind,
        [&](const std::string &dir) {
            for (size_t i = 0; i < vias.size(); ++i)
                write_file(dir + "/song" + std::to_string(i) + ".flac",
                           "the user's song " + std::to_string(i) + std::string(5000, 'y'));
        },
        GetParam().options);
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    TempDir elsewhere;
    for (size_t i = 0; i < vias.size(); ++i) {
        SCOPED_TRACE(via_name(vias[i]));
        const std::string source = m.file("song" + std::to_string(i) + ".flac");
        const std::string target = elsewhere.file("song" + std::to_string(i) + ".flac");
        const std::string mine = read_file(source);
        g = Seams{};
        g.via = vias[i];
        g.dir = vias[i] == Via::server ? m.source() : m.path();
        g_source = source;
        g_pendingatplace = 0;
        g_placepoint = g_unlinkpoint = false;
        vx::termination_internal::atpoint = atpoint;
        RenameReport report;
        errno = 0;
        const bool done = movefile(source, target, true, &report);
        const int e = errno;
        vx::termination_internal::atpoint = nullptr;
        ASSERT_TRUE(g_placepoint && g_unlinkpoint) << "the move did not copy across file systems";
        EXPECT_EQ(g_pendingatplace, 1u) << "the copy was not pending before it was put in place";
        EXPECT_EQ(vx::termination_internal::pending_paths(), 0u);
        EXPECT_EQ(read_file(target), mine);
        EXPECT_TRUE(private_names(elsewhere.path()).empty());
        EXPECT_TRUE(private_names(m.source()).empty());
        if (vias[i] == Via::none) {
            EXPECT_TRUE(done) << strerror(e);
            EXPECT_FALSE(vxtest::file_exists(source));
            continue;
        }
        EXPECT_FALSE(done);
        EXPECT_EQ(e, EEXIST) << strerror(e);
        EXPECT_TRUE(report.bothnames);
        EXPECT_TRUE(report.aside.empty());
        vxtest::settle_attributes(source);
        EXPECT_TRUE(vxtest::file_exists(source) && read_file(source) == g.put)
            << "the other program's version is gone";
    }
}

// The names a FUSE file system gives a file whose name was removed while it was open
// (".fuse_hidden..."), in the folder a mount shows, once every one that goes away by itself
// (when the file's last close arrives) has gone. A bound that only fails when one stays.
std::set<std::string> hidden_names(const std::string &dir)
{
    std::set<std::string> names;
    auto look = [&] {
        names.clear();
        for (const std::string &n : vxtest::split_lines(vxtest::run({"ls", "-A", dir}).out))
            if (n.rfind(".fuse_hidden", 0) == 0) names.insert(n);
        return names.empty();
    };
    vxtest::wait_until(look);
    return names;
}

// How often the check of an entry aside read its bytes.
int g_reads = 0;

void readingbytes(const char *) { ++g_reads; }

class SshfsRename : public testing::TestWithParam<FsCase> {
protected:
    void TearDown() override
    {
        os_api_internal::readingbytes = nullptr;
        os_api_internal::betweenlinkandunlink = nullptr;
    }
};

// On sshfs, which numbers its names anew, a rename changes names and nothing else, whatever the
// file's mode (one no change of mode could narrow, set-id bits, a file only its owner may read):
// no byte is read, the file ends with its own mode, and nothing is left on the server, under any
// cache option: no private name, no hidden copy.
TEST_P(SshfsRename, ARenameReadsNothingAndKeepsTheMode)
{
    const std::vector<mode_t> modes = {0644, 0600, 0640, 0604, 0400, 0000, 04755};
    TestMount m(
        FsKind::sshfs,
        [&](const std::string &dir) {
            for (size_t i = 0; i < modes.size(); ++i) {
                const std::string f = dir + "/old" + std::to_string(i) + ".flac";
                write_file(f, "the user's song " + std::to_string(i) + std::string(200000, 'z'));
                ::chmod(f.c_str(), modes[i]);
            }
        },
        GetParam().options);
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    for (size_t i = 0; i < modes.size(); ++i) {
        SCOPED_TRACE("mode " + std::to_string(modes[i]));
        const std::string old = m.file("old" + std::to_string(i) + ".flac");
        const std::string target = m.file("new" + std::to_string(i) + ".flac");
        const std::string mine = vxtest::read_file(
            m.server_file("old" + std::to_string(i) + ".flac"));
        g_reads = 0;
        os_api_internal::readingbytes = readingbytes;
        g = Seams{};
        os_api_internal::betweenlinkandunlink = between;
        RenameReport report;
        errno = 0;
        const bool done = movefile(old, target, true, &report);
        const int e = errno;
        os_api_internal::readingbytes = nullptr;
        os_api_internal::betweenlinkandunlink = nullptr;
        ASSERT_FALSE(g.seen.empty()) << "the move did not take the link and removal";
        EXPECT_TRUE(done) << strerror(e);
        EXPECT_FALSE(report.bothnames);
        EXPECT_FALSE(vxtest::file_exists(m.server_file("old" + std::to_string(i) + ".flac")));
        const std::string moved = m.server_file("new" + std::to_string(i) + ".flac");
        EXPECT_TRUE(vxtest::read_file(moved) == mine);
        struct stat st {};
        ASSERT_EQ(::stat(moved.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, modes[i]);
        EXPECT_EQ(g_reads, 0);
        EXPECT_TRUE(private_names(m.source()).empty());
        const std::set<std::string> hidden = hidden_names(m.source());
        EXPECT_TRUE(hidden.empty()) << "a hidden copy stayed: " << *hidden.begin();
    }
}

// The check's read of the source of a move to another file system (read while it is copied and
// compared with the copy), then its removal, over and over: a FUSE file system that still counts
// the file open when the removal comes hides it instead, and sshfs with cache=no then keeps a
// full copy of the old content on the server. Renames within the mount between them read nothing.
TEST_P(SshfsRename, AFileReadForTheCheckLeavesNoHiddenCopy)
{
    constexpr int kfiles = 40;
    TestMount m(
        FsKind::sshfs,
        [&](const std::string &dir) {
            for (int i = 0; i < kfiles; ++i)
                write_file(dir + "/old" + std::to_string(i) + ".mp3",
                           std::to_string(i) + std::string(300000, 'q'));
        },
        GetParam().options);
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    TempDir elsewhere;
    g_reads = 0;
    os_api_internal::readingbytes = readingbytes;
    for (int i = 0; i < kfiles; ++i) {
        const std::string old = m.file("old" + std::to_string(i) + ".mp3");
        const std::string target = i % 2 ? elsewhere.file("new" + std::to_string(i) + ".mp3")
                                         : m.file("new" + std::to_string(i) + ".mp3");
        EXPECT_TRUE(movefile(old, target, true)) << target << ": " << strerror(errno);
    }
    os_api_internal::readingbytes = nullptr;
    EXPECT_EQ(g_reads, kfiles / 2);
    EXPECT_TRUE(private_names(m.source()).empty());
    const std::set<std::string> hidden = hidden_names(m.source());
    EXPECT_TRUE(hidden.empty()) << hidden.size() << " hidden copies stayed, as " << *hidden.begin();
}

}  // namespace

// Renames VXT_DIR/old.flac to new.flac on sshfs; a termination signal comes while the file is at
// its private name (VXT_AT "aside") or at both its new and its private name ("linked").
VXTEST_CHILD_SCENARIO(rename_aside_child)
{
    vx::install_termination_handling();
    const std::string dir = vxtest::env_var("VXT_DIR");
    if (vxtest::env_var("VXT_AT") == "aside")
        os_api_internal::whileaside = [](const char *, const char *) { ::raise(SIGTERM); };
    else
        os_api_internal::betweenlinkandunlink = [](const char *, const char *) {
            ::raise(SIGTERM);
        };
    const bool moved = movefile(dir + "/old.flac", dir + "/new.flac", true);
    vx::end_if_terminated();
    return moved ? 3 : 4;
}

namespace {

// The steps of a rename are one whole step: a termination signal while the file is at its private
// name waits until it has its new name and the private one is gone.
TEST(SshfsRenameEnding, ASignalWhileTheFileIsAsideWaitsForTheRename)
{
    for (const char *at : {"aside", "linked"}) {
        SCOPED_TRACE(at);
        TestMount m(FsKind::sshfs, [](const std::string &dir) {
            write_file(dir + "/old.flac", "the user's song" + std::string(100000, 'e'));
            ::chmod((dir + "/old.flac").c_str(), 0640);
        });
        if (!m.ok()) GTEST_SKIP() << m.skipped();
        const std::string mine = read_file(m.server_file("old.flac"));
        const pid_t pid = vxtest::start_child_scenario(
            "rename_aside_child", {"VXT_DIR=" + m.path(), std::string("VXT_AT=") + at}, false);
        ASSERT_GT(pid, 0);
        const int status = vxtest::wait_child(pid);
        EXPECT_TRUE(vxtest::ended_by(status, SIGTERM)) << vxtest::status_text(status);
        EXPECT_FALSE(vxtest::file_exists(m.server_file("old.flac")));
        EXPECT_TRUE(read_file(m.server_file("new.flac")) == mine);
        struct stat st {};
        ASSERT_EQ(::stat(m.server_file("new.flac").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_TRUE(private_names(m.source()).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SshfsRename,
                         testing::Values(FsCase{FsKind::sshfs},
                                         FsCase{FsKind::sshfs, false, "cache=no"},
                                         FsCase{FsKind::sshfs, false, "workaround=rename"},
                                         FsCase{FsKind::sshfs, false, "dir_cache=no"}),
                         [](const testing::TestParamInfo<FsCase> &info) {
                             return vxtest::fs_case_name(info.param);
                         });

// A move to another file system: another program changes one byte of the source in place while
// the move runs and puts the modification time back, as a tagger that keeps a file's time does.
// The source is kept with that change, the target holds the file as it was copied, and the move
// says so: its status-change time shows the change, or where the file system keeps none (sshfs),
// its bytes.
TEST(CrossFsMoveChanged, TheSourceChangedWhileCopiedStays)
{
    struct Row {
        FsKind from, to;
        Via via;
        const char *point;
    };
    std::vector<Row> rows;
    const std::pair<FsKind, FsKind> ways[] = {{FsKind::tmp, FsKind::tmpfs},
                                              {FsKind::tmpfs, FsKind::tmp},
                                              {FsKind::bindfs, FsKind::tmpfs},
                                              {FsKind::sshfs, FsKind::tmp}};
    for (const auto &[from, to] : ways)
        for (const Via via : {Via::mount, Via::server})
            for (const char *point : {"move-before-place", "move-before-unlink-source"})
                if (via == Via::mount || from == FsKind::bindfs || from == FsKind::sshfs)
                    rows.push_back({from, to, via, point});
    for (const Row &r : rows) {
        SCOPED_TRACE(vxtest::fs_name(r.from) + " to " + vxtest::fs_name(r.to) + ", " +
                     via_name(r.via) + " at " + r.point);
        TestMount from(r.from, [&](const std::string &dir) {
            write_file(dir + "/song.flac", "fLaC the user's song" + std::string(400000, 's'));
        });
        if (!from.ok()) GTEST_SKIP() << from.skipped();
        TestMount to(r.to);
        if (!to.ok()) GTEST_SKIP() << to.skipped();
        const std::string source = from.file("song.flac");
        const std::string target = to.file("song.flac");
        const std::string mine = read_file(source);
        const std::string there = (r.via == Via::server ? from.source() : from.path()) +
                                  "/song.flac";
        std::string theirs;
        static std::function<void(const char *)> change;
        // The move passes "move-before-place" first before it tries a rename; the copy comes after.
        int passed = 0;
        change = [&](const char *name) {
            if (std::strcmp(name, r.point) != 0 || !theirs.empty()) return;
            if (std::strcmp(name, "move-before-place") == 0 && ++passed < 2) return;
            struct stat st {};
            ASSERT_EQ(::stat(there.c_str(), &st), 0);
            const int fd = ::open(there.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0) << strerror(errno);
            ASSERT_EQ(::pwrite(fd, "T", 1, 10), 1);
            ::close(fd);
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, there.c_str(), times, 0), 0);
            theirs = mine;
            theirs[10] = 'T';
        };
        vx::termination_internal::atpoint = [](const char *name) { change(name); };
        RenameReport report;
        errno = 0;
        const bool done = movefile(source, target, true, &report);
        const int e = errno;
        vx::termination_internal::atpoint = nullptr;
        ASSERT_FALSE(theirs.empty()) << "the move did not copy across file systems";
        EXPECT_FALSE(done);
        // A change the status shows before the copy is placed keeps the copy from the target
        // name; on sshfs only the bytes show it, once the copy is placed.
        const bool unplaced = r.from != FsKind::sshfs &&
                              std::strcmp(r.point, "move-before-place") == 0;
        EXPECT_EQ(e, unplaced ? ESTALE : EEXIST) << strerror(e);
        EXPECT_EQ(report.bothnames, !unplaced);
        EXPECT_FALSE(report.unchecked);
        if (r.from != FsKind::sshfs) {
            EXPECT_TRUE(report.changed);
        }
        EXPECT_TRUE(report.aside.empty());
        vxtest::settle_attributes(source);
        EXPECT_TRUE(vxtest::file_exists(source) && read_file(source) == theirs)
            << "the other program's change is gone";
        if (unplaced) {
            EXPECT_FALSE(vxtest::file_exists(target)) << "the outdated copy took the target name";
        } else {
            EXPECT_TRUE(read_file(target) == mine) << "the target does not hold the file as copied";
        }
        EXPECT_TRUE(private_names(from.source()).empty());
        EXPECT_TRUE(private_names(to.path()).empty());
        if (r.from == FsKind::sshfs || r.from == FsKind::bindfs) {
            EXPECT_TRUE(hidden_names(from.source()).empty());
        }
    }
}

// What another program does while a rename runs without a no-replace rename, once the file has
// its new name (on the server, where no cache of the mount sees it).
enum class Other { replacesnew, changesmode, putsatprivate, reads };

struct OtherRow {
    Other what;
    const char *name;
};

// Whether a user other than the owner can read the whole file `name` in the folder open at `dir`
// (a child process with that user's rights; only the folder itself needs to let it in).
bool readable_by_another_user(int dir, const std::string &name, size_t size)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) ::_exit(1);
        char buf[65536];
        size_t got = 0;
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got += static_cast<size_t>(n);
        ::_exit(got == size ? 0 : 3);
    }
    return pid > 0 && vxtest::wait_child(pid) == 0;
}

struct OtherSeen {
    Other what = Other::reads;
    std::string server, oldname, newname;  // the server's folder, the two names there
    int dir = -1;                          // the server's folder, open
    size_t size = 0;
    std::string theirs;  // what the other program put where
    bool acted = false;
    std::vector<std::string> refused;  // names a reader could not read
};
OtherSeen g_other;

// The other program acts once the new name holds the file (and for a private name, once there is
// one); a reader reads every name of the file at every step.
void otheracts(const char *)
{
    OtherSeen &o = g_other;
    const std::string target = o.server + "/" + o.newname;
    const std::set<std::string> privates = private_names(o.server);
    if (o.what == Other::reads) {
        std::vector<std::string> names(privates.begin(), privates.end());
        names.push_back(o.oldname);
        names.push_back(o.newname);
        for (const std::string &n : names) {
            struct stat st {};
            if (::fstatat(o.dir, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            o.acted = true;
            if (!readable_by_another_user(o.dir, n, o.size)) o.refused.push_back(n);
        }
        return;
    }
    if (o.acted || !vxtest::file_exists(target)) return;
    if (o.what == Other::putsatprivate && privates.empty()) return;
    o.acted = true;
    switch (o.what) {
    case Other::replacesnew:
    case Other::putsatprivate: {
        const std::string own = o.server + "/theirs";
        write_file(own, o.theirs);
        ::chmod(own.c_str(), 0600);
        const std::string onto = o.what == Other::replacesnew ? target
                                                              : o.server + "/" + *privates.begin();
        EXPECT_EQ(::rename(own.c_str(), onto.c_str()), 0) << strerror(errno);
        break;
    }
    case Other::changesmode: EXPECT_EQ(::chmod(target.c_str(), 0600), 0); break;
    case Other::reads: break;
    }
}

class RenameWithAnotherProgram : public testing::TestWithParam<FsCase> {
protected:
    void TearDown() override
    {
        os_api_internal::betweenlinkandunlink = nullptr;
        os_api_internal::whileaside = nullptr;
    }
};

// Another program replaces the new name, changes the file's mode, puts a file of its own at the
// private name, or reads the file as another user while it is renamed: every file keeps its mode,
// no reader is refused, and no other file is removed, moved or changed. A file renamed over the
// new name replaces the moved one, as on any file system.
TEST_P(RenameWithAnotherProgram, ItsFilesAndModesStayAndItsReadsPass)
{
    const std::vector<OtherRow> rows = {{Other::replacesnew, "replaces the new name"},
                                        {Other::changesmode, "changes the mode"},
                                        {Other::putsatprivate, "puts a file at the private name"},
                                        {Other::reads, "reads as another user"}};
    const std::string bystander = "their other file " + std::string(2000, 'b');
    TestMount m(
        GetParam().kind,
        [&](const std::string &dir) {
            ::chmod(dir.c_str(), 0755);
            for (size_t i = 0; i < rows.size(); ++i) {
                const std::string f = dir + "/old" + std::to_string(i) + ".flac";
                write_file(f, "the user's song " + std::to_string(i) + std::string(50000, 'u'));
                ::chmod(f.c_str(), 0644);
            }
            write_file(dir + "/bystander.flac", bystander);
            ::chmod((dir + "/bystander.flac").c_str(), 0600);
        },
        GetParam().options);
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    const int dir = ::open(m.source().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        const OtherRow &r = rows[i];
        SCOPED_TRACE(std::string("another program ") + r.name);
        const std::string oldname = "old" + std::to_string(i) + ".flac";
        const std::string newname = "new" + std::to_string(i) + ".flac";
        // Through the mount first, as the user's program has it in its caches.
        const std::string mine = read_file(m.file(oldname));
        g_other = OtherSeen{};
        g_other.what = r.what;
        g_other.server = m.source();
        g_other.oldname = oldname;
        g_other.newname = newname;
        g_other.dir = dir;
        g_other.size = mine.size();
        g_other.theirs = "their own file, only theirs to read";
        os_api_internal::betweenlinkandunlink = [](const char *s, const char *) { otheracts(s); };
        os_api_internal::whileaside = [](const char *s, const char *) { otheracts(s); };
        RenameReport report;
        errno = 0;
        const bool done = movefile(m.file(oldname), m.file(newname), true, &report);
        const int e = errno;
        os_api_internal::betweenlinkandunlink = nullptr;
        os_api_internal::whileaside = nullptr;
        ASSERT_TRUE(g_other.acted) << "the rename gave the other program no moment";
        EXPECT_TRUE(done) << strerror(e);
        EXPECT_FALSE(report.bothnames);
        EXPECT_FALSE(vxtest::file_exists(m.server_file(oldname)));
        // The file at the new name, its content and mode: the user's, or what replaced it.
        const std::string there = m.server_file(newname);
        struct stat st {};
        ASSERT_EQ(::stat(there.c_str(), &st), 0);
        EXPECT_TRUE(read_file(there) == (r.what == Other::replacesnew ? g_other.theirs : mine));
        EXPECT_EQ(st.st_mode & 07777,
                  r.what == Other::replacesnew || r.what == Other::changesmode ? 0600u : 0644u);
        std::set<std::string> privates = private_names(m.source());
        if (r.what == Other::putsatprivate) {
            // Their file stays at the private name, as it was, and the move says where.
            ASSERT_EQ(privates.size(), 1u);
            const std::string at = m.server_file(*privates.begin());
            EXPECT_EQ(read_file(at), g_other.theirs);
            ASSERT_EQ(::stat(at.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
            EXPECT_EQ(report.aside, m.file(*privates.begin()));
            ::unlink(at.c_str());
        } else {
            EXPECT_TRUE(privates.empty()) << "a private name stayed: " << *privates.begin();
        }
        EXPECT_TRUE(g_other.refused.empty()) << "a reader was refused at " << g_other.refused[0];
        EXPECT_EQ(read_file(m.server_file("bystander.flac")), bystander);
        ASSERT_EQ(::stat(m.server_file("bystander.flac").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    ::close(dir);
}

// What other programs put at the new name, and perhaps at the old one, while the file is at its
// private name (on the server).
struct Taken {
    std::string server, oldname, newname;
    bool oldtoo = false;
};
Taken g_taken;

// Another program takes the new name while the file is at its private name: nothing is replaced,
// the file goes back to its old name (EEXIST); where a third one took that name as well, it stays
// at its private name in the same folder and the move says where. Every other file stays as it is.
TEST_P(RenameWithAnotherProgram, ANameTakenMeanwhileSendsTheFileBack)
{
    TestMount m(
        GetParam().kind,
        [&](const std::string &dir) {
            for (int i = 0; i < 2; ++i) {
                write_file(dir + "/old" + std::to_string(i) + ".flac",
                           "the user's song " + std::string(30000, 'k'));
                ::chmod((dir + "/old" + std::to_string(i) + ".flac").c_str(), 0640);
            }
        },
        GetParam().options);
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    for (const bool oldtoo : {false, true}) {
        SCOPED_TRACE(oldtoo ? "and a third one the old name" : "the new name only");
        const std::string oldname = std::string("old") + (oldtoo ? "1" : "0") + ".flac";
        const std::string newname = std::string("new") + (oldtoo ? "1" : "0") + ".flac";
        const std::string mine = read_file(m.file(oldname));
        g_taken = Taken{m.source(), oldname, newname, oldtoo};
        os_api_internal::whileaside = [](const char *, const char *) {
            write_file(g_taken.server + "/" + g_taken.newname, "theirs at the new name");
            if (g_taken.oldtoo)
                write_file(g_taken.server + "/" + g_taken.oldname, "theirs at the old name");
        };
        RenameReport report;
        errno = 0;
        const bool done = movefile(m.file(oldname), m.file(newname), true, &report);
        const int e = errno;
        os_api_internal::whileaside = nullptr;
        EXPECT_FALSE(done);
        EXPECT_EQ(e, EEXIST) << strerror(e);
        EXPECT_FALSE(report.bothnames);
        EXPECT_EQ(read_file(m.server_file(newname)), "theirs at the new name");
        const std::set<std::string> privates = private_names(m.source());
        if (!oldtoo) {
            EXPECT_TRUE(read_file(m.server_file(oldname)) == mine);
            EXPECT_TRUE(privates.empty()) << "a private name stayed: " << *privates.begin();
            EXPECT_TRUE(report.aside.empty());
            continue;
        }
        EXPECT_EQ(read_file(m.server_file(oldname)), "theirs at the old name");
        ASSERT_EQ(privates.size(), 1u);
        EXPECT_EQ(report.aside, m.file(*privates.begin()));
        EXPECT_TRUE(read_file(m.server_file(*privates.begin())) == mine);
        struct stat st {};
        ASSERT_EQ(::stat(m.server_file(*privates.begin()).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, RenameWithAnotherProgram,
    testing::Values(FsCase{FsKind::bindfs}, FsCase{FsKind::bindfs, false, "multithreaded"},
                    FsCase{FsKind::sshfs}, FsCase{FsKind::sshfs, false, "cache=no"},
                    FsCase{FsKind::sshfs, false, "workaround=rename"},
                    FsCase{FsKind::sshfs, false, "dir_cache=no"}),
    [](const testing::TestParamInfo<FsCase> &info) { return vxtest::fs_case_name(info.param); });

INSTANTIATE_TEST_SUITE_P(
    FileSystems, RenameFallback,
    testing::Values(FsCase{FsKind::bindfs}, FsCase{FsKind::bindfs, false, "multithreaded"},
                    FsCase{FsKind::sshfs}, FsCase{FsKind::sshfs, false, "workaround=rename"},
                    FsCase{FsKind::sshfs, false, "cache=no"}),
    [](const testing::TestParamInfo<FsCase> &info) { return vxtest::fs_case_name(info.param); });

INSTANTIATE_TEST_SUITE_P(FileSystems, CrossFsMove,
                         testing::Values(FsCase{FsKind::tmpfs}, FsCase{FsKind::bindfs},
                                         FsCase{FsKind::bindfs, false, "multithreaded"},
                                         FsCase{FsKind::sshfs}),
                         [](const testing::TestParamInfo<FsCase> &info) {
                             return vxtest::fs_case_name(info.param);
                         });

// What a rename, a copy or a move into or out of the mount is, where the server refuses a hard
// link.
enum class Refused { rename, intosub, intolocked, copyin, movein, moveout };

// What other programs do while the file is aside.
enum class Racer {
    none,
    both,     // they take the target name and the old one
    newname,  // one takes the target name
    aside,    // one takes the target name and puts a file of the copy's size at its private name
};

struct RefusedRow {
    Refused way;
    const char *what;
    Racer racer;
};

// The file is at the name `name` of the server's folder and nowhere else in it: no private name,
// no hidden copy.
void expect_only_at(const TestMount &m, const std::string &name, const std::string &mine,
                    const std::set<std::string> &theirs = {})
{
    EXPECT_TRUE(vxtest::file_exists(m.server_file(name)) && read_file(m.server_file(name)) == mine)
        << "the file is not at " << name;
    EXPECT_EQ(private_names(m.source()), theirs);
    EXPECT_TRUE(hidden_names(m.source()).empty());
}

class RefusedLink : public testing::TestWithParam<FsCase> {
protected:
    void TearDown() override { os_api_internal::whileaside = nullptr; }
};

Taken g_refusedtaken;

// sshfs logged in as a plain user where the server refuses a hard link: with EACCES (a shared
// folder, another owner's file, the server protecting hard links), EPERM (sshfs's
// disable_hardlink) or a FAT folder on the server. A rename, a move into a sub-folder, a copy and
// a move from another file system into the mount take the new name by a plain rename while it is
// free; a rename the server refuses as well (a folder the login cannot write) leaves the file at
// its name. Nothing is left under a private name, whatever the server answered. Where other
// programs take both names while the file is aside, it keeps a private name that the report and
// its sentence give, and a copy that could not be placed is removed, also from a server that
// stamps a file anew as it is renamed (FAT) while the user's file is older; their files stay.
TEST_P(RefusedLink, TheFileTakesTheNewNameByNameOrStaysAtItsOwn)
{
    std::vector<RefusedRow> rows = {
        {Refused::rename, "a rename in its folder", Racer::none},
        {Refused::intosub, "a move into a sub-folder", Racer::none},
        {Refused::copyin, "a copy into the mount", Racer::none},
        {Refused::movein, "a move from another file system into the mount", Racer::none},
        {Refused::rename, "a rename while other programs take both names", Racer::both},
        {Refused::copyin, "a copy while other programs take both names", Racer::both},
        {Refused::movein, "a move in while other programs take both names", Racer::both},
        {Refused::copyin, "a copy while another program takes the new name", Racer::newname},
        {Refused::movein, "a move in while another program takes the new name", Racer::newname},
        {Refused::copyin, "a copy whose private name another program takes", Racer::aside},
        {Refused::moveout, "a move out of the mount to the local disk", Racer::none}};
    // FAT keeps no modes: every folder there is the login's to write.
    if (GetParam().server != vxtest::SshServer::fat)
        rows.push_back(
            {Refused::intolocked, "a move into a folder the login cannot write", Racer::none});
    TempDir local;
    TestMount m(GetParam(), [&](const std::string &dir) {
        // Shared with the login's group as the folder is (the creation mask aside).
        ASSERT_EQ(::mkdir((dir + "/sub").c_str(), 0755), 0);
        if (GetParam().server != vxtest::SshServer::fat) {
            ::chmod((dir + "/sub").c_str(), 02775);
            ASSERT_EQ(::mkdir((dir + "/locked").c_str(), 0755), 0);
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::string song = dir + "/old" + std::to_string(i) + ".flac";
            write_file(song, "the user's song " + std::to_string(i) + std::string(40000, 's'));
            const struct timespec old[2] = {{1500000001, 0}, {1500000001, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, song.c_str(), old, 0), 0);
        }
    });
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    for (size_t i = 0; i < rows.size(); ++i) {
        const RefusedRow &r = rows[i];
        SCOPED_TRACE(r.what);
        const std::string oldname = "old" + std::to_string(i) + ".flac";
        const std::string newname = (r.way == Refused::intosub      ? "sub/"
                                     : r.way == Refused::intolocked ? "locked/"
                                                                    : "") +
                                    std::string("new") + std::to_string(i) + ".flac";
        const bool fromlocal = r.way == Refused::copyin || r.way == Refused::movein;
        const std::string source = fromlocal ? local.file(oldname) : m.file(oldname);
        if (fromlocal) {
            write_file(source, "a local song " + std::to_string(i) + std::string(9000, 'l'));
            // Songs of the user's collection, not ones written a moment ago.
            const struct timespec old[2] = {{1500000001, 0}, {1500000001, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), old, 0), 0);
        }
        const std::string mine = read_file(source);
        std::string tmpname;  // the name a copy had before it was aside
        g_refusedtaken = Taken{m.source(), oldname, newname, true};
        if (r.racer == Racer::newname || r.racer == Racer::aside) {
            static Racer racer;
            racer = r.racer;
            os_api_internal::whileaside = [](const char *, const char *aside) {
                write_file(g_refusedtaken.server + "/" + g_refusedtaken.newname,
                           "theirs at the new name");
                if (racer != Racer::aside) return;
                const std::string at = g_refusedtaken.server + "/" + basename_of(aside);
                const std::string theirs(read_file(at).size(), 't');
                ::unlink(at.c_str());
                write_file(at, theirs);
            };
        } else if (r.racer == Racer::both) {
            os_api_internal::whileaside = [](const char *from, const char *) {
                const std::string name = basename_of(from);
                write_file(g_refusedtaken.server + "/" + g_refusedtaken.newname,
                           "theirs at the new name");
                write_file(g_refusedtaken.server + "/" + name, "theirs at the old name");
                g_refusedtaken.oldname = name;
            };
        }
        RenameReport report;
        errno = 0;
        bool done = false;
        std::string note, keptat;
        if (r.way == Refused::copyin) {
            done = copyfilenoreplace(source, m.file(newname), {});
        } else if (r.racer == Racer::both) {
            done = vx::move_reported(source, m.file(newname), true, note, &keptat);
        } else {
            done = movefile(source,
                            r.way == Refused::moveout ? local.file(newname) : m.file(newname), true,
                            &report);
        }
        const int e = errno;
        os_api_internal::whileaside = nullptr;
        if (r.racer == Racer::newname || r.racer == Racer::aside) {
            // The copy was the program's own: it is gone, their files and the source stay.
            EXPECT_FALSE(done);
            EXPECT_EQ(read_file(m.server_file(newname)), "theirs at the new name");
            EXPECT_EQ(read_file(source), mine);
            // Theirs at the private name stays there, or at the copy's first name where the
            // copy was put back.
            const std::set<std::string> privates = private_names(m.source());
            EXPECT_EQ(privates.size(), r.racer == Racer::aside ? 1u : 0u);
            for (const std::string &p : privates) {
                EXPECT_EQ(read_file(m.server_file(p)), std::string(mine.size(), 't'));
                ::unlink(m.server_file(p).c_str());
            }
            EXPECT_TRUE(hidden_names(m.source()).empty());
            continue;
        }
        if (r.way == Refused::moveout) {
            // The server's rename aside, which stamps a FAT file anew, does not pass for a change.
            EXPECT_TRUE(done) << strerror(e);
            EXPECT_FALSE(report.bothnames);
            EXPECT_EQ(read_file(local.file(newname)), mine);
            EXPECT_FALSE(vxtest::file_exists(source));
            EXPECT_TRUE(private_names(m.source()).empty());
            EXPECT_TRUE(hidden_names(m.source()).empty());
            continue;
        }
        if (r.racer == Racer::none && r.way != Refused::intolocked) {
            EXPECT_TRUE(done) << strerror(e);
            EXPECT_TRUE(report.aside.empty());
            expect_only_at(m, newname, mine);
            EXPECT_EQ(vxtest::file_exists(source), r.way == Refused::copyin);
            continue;
        }
        EXPECT_FALSE(done);
        if (r.way == Refused::intolocked) {
            EXPECT_EQ(e, EACCES) << strerror(e);
            EXPECT_TRUE(report.aside.empty());
            expect_only_at(m, oldname, mine);
            EXPECT_FALSE(vxtest::file_exists(m.server_file(newname)));
            continue;
        }
        // Both names taken: their files stay as they put them.
        EXPECT_EQ(read_file(m.server_file(newname)), "theirs at the new name");
        const std::string theirold = m.server_file(g_refusedtaken.oldname);
        EXPECT_EQ(read_file(theirold), "theirs at the old name");
        if (fromlocal) {
            // The copy was the program's own: it is gone, and the source stays as it was.
            EXPECT_EQ(read_file(source), mine);
            EXPECT_EQ(private_names(m.source()), (std::set<std::string>{basename_of(theirold)}));
            ::unlink(theirold.c_str());
            continue;
        }
        const std::set<std::string> privates = private_names(m.source());
        ASSERT_EQ(privates.size(), 1u);
        EXPECT_EQ(keptat, m.file(*privates.begin()));
        EXPECT_TRUE(read_file(m.server_file(*privates.begin())) == mine);
        EXPECT_NE(note.find(keptat), std::string::npos) << note;
        ::unlink(m.server_file(*privates.begin()).c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, RefusedLink,
    testing::Values(FsCase{FsKind::sshfs, false, "", vxtest::SshServer::shared},
                    FsCase{FsKind::sshfs, false, "disable_hardlink", vxtest::SshServer::shared},
                    FsCase{FsKind::sshfs, false, "", vxtest::SshServer::fat}),
    [](const testing::TestParamInfo<FsCase> &info) { return vxtest::fs_case_name(info.param); });

}  // namespace
