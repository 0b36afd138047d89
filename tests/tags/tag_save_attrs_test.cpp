// Every tag save keeps what the file carries beside its bytes: the tag editor's Ok, its two
// "Löschen" buttons, on MP3 and FLAC, for a file with a file manager's extended attributes, an
// ACL that denies a named user, another user's file saved by a member of its group, another
// user's file open to everyone, and a file system without chmod. getfattr, getfacl and stat are
// the oracles for the attributes, mutagen for the tags.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/atomicwrite.h"
#include "platform/fileattrs.h"
#include "tags/tag_save_unit.h"
#include "tests/support/carried.h"
#include "tests/tags/fs_other_programs.h"

using tagtest::TaggedKind;
using vxtest::carried;
using vxtest::run;
using vxtest::TempDir;

namespace {

constexpr uid_t kOther = 4000;
constexpr gid_t kMusic = 5100;
constexpr uid_t kMember = 5001;  // in kMusic
constexpr uid_t kStranger = 5002;
constexpr gid_t kStrangerGroup = 5200;

enum class Writer { Root, Member, Stranger };

void sh(const std::vector<std::string> &argv)
{
    const vxtest::RunResult r = run(argv);
    ASSERT_EQ(r.exit_code, 0) << argv[0] << ": " << r.err;
}

// One way the program saves a file's tags, as the tag editor does it (the identity taken, the
// tags read, then the save); false with the reason.
struct SavePath {
    const char *what;
    bool needsv1;  // only for a file with an ID3v1 block
    std::function<bool(const std::string &p, std::string &why)> save;
    // Where mutagen looks for the title afterwards, and what it must find there.
    std::function<std::string(const TaggedKind &)> where;
    std::string title;
};

std::vector<SavePath> save_paths()
{
    return {
        {"Ok of the tag editor", false,
         [](const std::string &p, std::string &why) {
             tagtest::ReadTags read(p);
             const vx::tags::RTagSaveResult r = read.save(p, "Neuer Titel");
             why = read.errors();
             return r.ok();
         },
         [](const TaggedKind &k) { return k.flac ? "flac" : "id3v2"; }, "Neuer Titel"},
        {"\"Löschen\" of the ID3v1 tag", true,
         [](const std::string &p, std::string &why) {
             tagtest::ReadTags read(p);
             read.simple.clear();
             const vx::tags::RTagSaveResult r = vx::tags::savetags(p, &read.simple, nullptr, {},
                                                                   true, &read.identity);
             why = read.simple.lasterror;
             return r.simple == vx::tags::TagSaveState::written;
         },
         [](const TaggedKind &) { return "id3v1"; }, ""},
        {"\"Löschen\" of the extended tag", false,
         [](const std::string &p, std::string &why) {
             tagtest::ReadTags read(p);
             const bool ok = read.advanced.removetags(p, nullptr);
             why = read.advanced.getlasterror();
             return ok;
         },
         [](const TaggedKind &k) { return k.flac ? "flac" : "id3v2"; }, ""},
    };
}

int enosys_fchmod(int, mode_t)
{
    errno = ENOSYS;
    return -1;
}

// What the file carries, made by root; the writer; a seam set in the writer first.
struct Carries {
    const char *what;
    std::function<void(const std::string &f)> setup;
    Writer writer;
    std::function<void()> seam = {};
};

std::vector<Carries> carries()
{
    auto owned = [](const std::string &f, uid_t u, gid_t g, const char *mode) {
        sh({"chown", std::to_string(u) + ":" + std::to_string(g), f});
        sh({"chmod", mode, f});
    };
    return {
        {"a file manager's rating, tags and comment",
         [](const std::string &f) {
             sh({"setfattr", "-n", "user.baloo.rating", "-v", "8", f});
             sh({"setfattr", "-n", "user.xdg.tags", "-v", "Sommer,Auto", f});
             sh({"setfattr", "-n", "user.xdg.comment", "-v", "Lieblingslied", f});
         },
         Writer::Root},
        {"an ACL 0640 that denies a named user and the group",
         [](const std::string &f) {
             sh({"chmod", "0640", f});
             sh({"setfacl", "-m", "u:65534:---,g::---,m::r--", f});
         },
         Writer::Root},
        {"another user's group-writable file saved by a member of the group",
         [=](const std::string &f) { owned(f, kOther, kMusic, "0660"); }, Writer::Member},
        {"another user's file that everyone may write",
         [=](const std::string &f) { owned(f, kOther, kOther, "0666"); }, Writer::Stranger},
        {"a file system without chmod",
         [](const std::string &f) {
             sh({"chmod", "0644", f});
         },
         Writer::Root, [] { vx::fileattrs_internal::fchmodcall = enosys_fchmod; }},
    };
}

// Runs `save` in a child that becomes `writer`; its result and reason.
bool save_as(Writer writer, const std::function<void()> &seam,
             const std::function<bool(std::string &)> &save, std::string &why)
{
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        auto become = [](uid_t uid, gid_t gid) {
            return setgroups(1, &gid) == 0 && setresgid(gid, gid, gid) == 0 &&
                   setresuid(uid, uid, uid) == 0;
        };
        bool ok = writer == Writer::Root || (writer == Writer::Member && become(kMember, kMusic)) ||
                  (writer == Writer::Stranger && become(kStranger, kStrangerGroup));
        std::string err = ok ? "" : "cannot become the writer";
        if (ok && seam) seam();
        ok = ok && save(err);
        (void)!::write(fds[1], err.data(), err.size());
        _exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    why.clear();
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) why.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(TagSaveAttributes, EverySaveKeepsWhatTheFileCarries)
{
    for (const char *tool : {"getfattr", "getfacl", "setfattr", "setfacl"})
        ASSERT_TRUE(vxtest::have_program(tool)) << tool;
    if (geteuid() != 0) GTEST_SKIP() << "the cases need other users' files";
    TempDir made;
    const std::vector<TaggedKind> kinds = tagtest::tagged_kinds();
    std::vector<std::string> bytes;
    for (const TaggedKind &k : kinds) bytes.push_back(tagtest::tagged_bytes(made, k));
    for (const SavePath &path : save_paths())
        for (const Carries &c : carries())
            for (size_t i = 0; i < kinds.size(); ++i) {
                const TaggedKind &k = kinds[i];
                if (path.needsv1 && !k.v1) continue;
                SCOPED_TRACE(std::string(path.what) + ", " + c.what + ", " + k.what);
                TempDir top;
                ::chmod(top.path().c_str(), 0755);
                const std::string dir = top.file("Musik");
                ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
                ::chmod(dir.c_str(), 0777);
                const std::string p = dir + "/lied." + k.ext;
                vxtest::write_file(p, bytes[i]);
                c.setup(p);
                const vxtest::Carried before = carried(p);
                std::string why;
                const bool ok = save_as(
                    c.writer, c.seam, [&](std::string &w) { return path.save(p, w); }, why);
                EXPECT_TRUE(ok) << why;
                EXPECT_EQ(tagtest::title_by_mutagen(p, path.where(k)),
                          ok ? path.title : "Alter Titel");
                EXPECT_EQ(carried(p), before);
                EXPECT_EQ(tagtest::folder_entries(dir),
                          std::vector<std::string>{"lied." + std::string(k.ext)});
                if (k.flac) tagtest::expect_flac_valid(p);
            }
}
