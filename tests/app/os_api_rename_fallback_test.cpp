// A move that must not replace, on FUSE mounts without RENAME_NOREPLACE (bindfs; sshfs, which
// numbers the entries by name, with its default options and with -o workaround=rename): the new
// name is made as a hard link and the old one removed. Another program that renames its own file
// onto the old name between the two keeps it: both names stay, the move says so, and the moved
// file is at its new name.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/os_api_unit.h"
#include "tests/support/mounts.h"
#include "tests/support/testutil.h"

using vxtest::FsCase;
using vxtest::FsKind;
using vxtest::read_file;
using vxtest::TestMount;
using vxtest::write_file;

namespace {

// Another program between the link and the removal (when g_race): puts its file at the old
// name, by a rename through the mount, as a program that saves through a temporary file does.
// g_seen: the name the link was made from.
std::string g_racerfile, g_seen;
bool g_race = false;
void between(const char *source, const char *)
{
    g_seen = source;
    if (!g_race) return;
    write_file(g_racerfile, "another program's file");
    EXPECT_EQ(::rename(g_racerfile.c_str(), source), 0) << strerror(errno);
}

struct Way {
    const char *what;
    bool racer;
    bool copy;  // copyfilenoreplace (the copy's temporary name is renamed), else movefile
};

class RenameFallback : public testing::TestWithParam<FsCase> {
protected:
    void TearDown() override { os_api_internal::betweenlinkandunlink = nullptr; }
};

TEST_P(RenameFallback, TheOldNameGoesOnlyWhileItNamesTheMovedFile)
{
    const Way ways[] = {
        {"a move", false, false},
        {"a move, another program's file renamed onto the old name meanwhile", true, false},
        {"a copy", false, true},
        {"a copy, another program's file renamed onto the temporary name meanwhile", true, true},
    };
    TestMount m(
        GetParam().kind,
        [&](const std::string &dir) {
            for (size_t i = 0; i < std::size(ways); ++i)
                write_file(dir + "/old" + std::to_string(i) + ".mp3",
                           "the user's file " + std::to_string(i));
        },
        GetParam().options);
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    for (size_t i = 0; i < std::size(ways); ++i) {
        const Way &w = ways[i];
        SCOPED_TRACE(w.what);
        const std::string old = m.file("old" + std::to_string(i) + ".mp3");
        const std::string target = m.file("new" + std::to_string(i) + ".mp3");
        const std::string mine = read_file(old);
        g_racerfile = m.file("racer" + std::to_string(i));
        g_seen.clear();
        g_race = w.racer;
        os_api_internal::betweenlinkandunlink = between;
        RenameReport report;
        errno = 0;
        const bool done = w.copy ? copyfilenoreplace(old, target, {})
                                 : movefile(old, target, true, &report);
        os_api_internal::betweenlinkandunlink = nullptr;
        const std::string named = g_seen;
        ASSERT_FALSE(named.empty()) << "the move did not take the link and removal";
        EXPECT_EQ(read_file(target), mine);
        if (!w.racer) {
            EXPECT_TRUE(done) << strerror(errno);
            EXPECT_FALSE(report.bothnames);
            EXPECT_EQ(vxtest::file_exists(old), w.copy);
            EXPECT_FALSE(vxtest::file_exists(named) && named != old) << "a temporary file stayed";
            continue;
        }
        EXPECT_FALSE(done);
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(report.bothnames, !w.copy);
        // The other program's file stays where it put it.
        ASSERT_TRUE(vxtest::file_exists(named));
        EXPECT_EQ(read_file(named), "another program's file");
        if (w.copy) {
            EXPECT_EQ(read_file(old), mine);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, RenameFallback,
                         testing::Values(FsCase{FsKind::bindfs}, FsCase{FsKind::sshfs},
                                         FsCase{FsKind::sshfs, false, "workaround=rename"}),
                         [](const testing::TestParamInfo<FsCase> &info) {
                             return vxtest::fs_case_name(info.param);
                         });

}  // namespace
