// A bulk tag function saves like the tag editor: the files keep their extended attributes, ACL,
// owner, group and mode, also when a plain user runs it over another user's files (getfattr,
// getfacl and stat as oracles, mutagen for the tags).
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "filefunctions/engine/tagskopierenentfernen_core.h"
#include "tests/filefunctions/ff_fixtures.h"
#include "tests/support/carried.h"
#include "tests/tags/fs_other_programs.h"

using namespace DI_funktion_tagskopierenentfernen_Unit;
using vxtest::carried;
using vxtest::run;

namespace {

// Runs a command and fails the test when it exits non-zero, showing the program and its stderr. An
// ASSERT in a void helper only returns from sh, so the caller goes on.
void sh(const std::vector<std::string> &argv)
{
    const vxtest::RunResult r = run(argv);
    ASSERT_EQ(r.exit_code, 0) << argv[0] << ": " << r.err;
}

}  // namespace

TEST(TagFunctionAttributes, RemovingAFieldKeepsWhatTheFilesCarry)
{
    // A missing tool fails the test rather than skipping it.
    for (const char *tool : {"getfattr", "getfacl", "setfattr", "setfacl"})
        ASSERT_TRUE(vxtest::have_program(tool)) << tool;
    // Root is needed to chown files to other users and to switch to the writer in the child.
    if (geteuid() != 0) GTEST_SKIP() << "the cases need other users' files";
    struct Case {
        const char *what;
        std::function<void(const std::string &f)> setup;
        uid_t uid;  // the writer (0: root), with its one group
        gid_t gid;
    };
    const std::vector<Case> cases = {
        {"user attributes and an ACL that denies a named user",
         [](const std::string &f) {
             sh({"setfattr", "-n", "user.baloo.rating", "-v", "6", f});
             sh({"setfattr", "-n", "user.xdg.tags", "-v", "Sommer", f});
             sh({"setfattr", "-n", "user.xdg.comment", "-v", "gut", f});
             sh({"chmod", "0640", f});
             // The named-user entry and the mask make this an extended ACL, which carried()
             // records and which must match after the run.
             sh({"setfacl", "-m", "u:65534:---,g::---,m::r--", f});
         },
         0, 0},
        {"another user's group-writable file, run by a member of the group",
         [](const std::string &f) {
             // The writer 5001 does not own the file and may write it only through group 5100.
             sh({"chown", "4000:5100", f});
             sh({"chmod", "0660", f});
             sh({"setfattr", "-n", "user.xdg.tags", "-v", "Sommer", f});
         },
         5001, 5100},
        {"another user's file that everyone may write, run by a stranger",
         [](const std::string &f) {
             sh({"chown", "4000:4000", f});
             sh({"chmod", "0666", f});
         },
         5002, 5200},
    };
    vxtest::TempDir made;
    const std::vector<tagtest::TaggedKind> kinds = tagtest::tagged_kinds();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // chmod runs after mkdir because the umask may clear bits of the mode asked for. A 0777
        // Musik lets the plain writers create files there.
        vxtest::TempDir top;
        ::chmod(top.path().c_str(), 0755);
        const std::string dir = top.file("Musik");
        ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
        ::chmod(dir.c_str(), 0777);
        std::vector<std::string> files;
        std::vector<vxtest::Carried> before;
        for (size_t i = 0; i < kinds.size(); ++i) {
            files.push_back(dir + "/" + std::to_string(i) + "." + kinds[i].ext);
            vxtest::write_file(files.back(), tagtest::tagged_bytes(made, kinds[i]));
            c.setup(files.back());
            // The state is recorded after setup, so the comparison is against what each case set
            // up.
            before.push_back(carried(files.back()));
        }
        // Forking keeps the identity change out of the test process. The child reports only
        // through its exit code, because assertions there would not reach gtest.
        const pid_t pid = fork();
        if (pid == 0) {
            // Groups, then gid, then uid: once the uid is dropped, the process may no longer
            // change its groups. If any step fails, the child exits with 3.
            if (c.uid != 0 && (setgroups(1, &c.gid) != 0 || setresgid(c.gid, c.gid, c.gid) != 0 ||
                               setresuid(c.uid, c.uid, c.uid) != 0))
                _exit(3);
            RTagCopyOptions o;
            o.singlefield = true;
            o.source = 1;  // Titel
            o.operation = ffop_delete;
            fftest::RecordingHooks rec;
            processtags(*fftest::filelist(files), o, rec.hooks());
            // The run tells that a FLAC file has no ID3v1 tag to remove the field from; that is
            // no failure of the save.
            bool failed = false;
            for (const auto &[message, detail] : rec.log)
                if (detail.find("carries no ID3v1 tag") == std::string::npos) {
                    fprintf(stderr, "%s %s\n", message.c_str(), detail.c_str());
                    failed = true;
                }
            // Exit 1 if any message other than the missing-ID3v1 notice was logged.
            _exit(failed ? 1 : 0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run logged a failure";
        for (size_t i = 0; i < kinds.size(); ++i) {
            SCOPED_TRACE(kinds[i].what);
            // The title is gone from each file's own tag kind, FLAC comments or ID3v2.
            EXPECT_EQ(tagtest::title_by_mutagen(files[i], kinds[i].flac ? "flac" : "id3v2"), "");
            EXPECT_EQ(carried(files[i]), before[i]);
        }
        // The folder holds exactly the files made, so nothing else is left beside them.
        EXPECT_EQ(tagtest::folder_entries(dir).size(), kinds.size()) << "no temporary file is left";
    }
}
