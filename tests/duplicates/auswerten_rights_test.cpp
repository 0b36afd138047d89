// "Ersetzen" where the folder's rights and the selected file's owner matter, run by a plain
// user (a forked child with numeric ids): every refusal that can be known comes before the
// question what the other format cannot carry, and a replacement keeps what the selected file
// carries beside its bytes (owner, group, mode, ACL, extended attributes).
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "duplicates/windows/auswerten_unit.h"
#include "tests/support/carried.h"
#include "tests/support/testutil.h"
#include "tests/tags/tags_fixtures.h"

namespace {

constexpr uid_t kUser = 4242;   // the plain user who replaces
constexpr uid_t kOther = 4343;  // another user

// An MP3 with a title and a TXXX frame, or a FLAC with a title and a DESCRIPTION: each has a
// part the other format has no place for, so that a transfer between them asks first.
void make_tagged(const std::string &path, const std::string &title)
{
    if (path.size() > 5 && path.substr(path.size() - 5) == ".flac") {
        tagtest::make_flac(path, 0.5);
        tagtest::run_ok(
            {"metaflac", "--set-tag=TITLE=" + title, "--set-tag=DESCRIPTION=nur hier", path});
    } else {
        tagtest::make_mp3_cbr(path, 0.5);
        tagtest::python(
            "import sys\nfrom mutagen.id3 import ID3, TIT2, TXXX\nt = ID3()\n"
            "t.add(TIT2(encoding=0, text=[sys.argv[2]]))\n"
            "t.add(TXXX(encoding=0, desc='MOOD', text=['ruhig']))\n"
            "t.save(sys.argv[1], v2_version=3, v1=0)\n",
            {path, title});
    }
}

std::string owner_and_mode(const std::string &path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "gone";
    char buf[64];
    snprintf(buf, sizeof buf, "%u:%u %04o", unsigned(st.st_uid), unsigned(st.st_gid),
             unsigned(st.st_mode & 07777));
    return buf;
}

// Every entry of a folder with owner, mode and content hash.
std::vector<std::string> folder_state(const std::string &folder)
{
    std::vector<std::string> out;
    for (const std::string &f : tagtest::folder_entries(folder))
        out.push_back(f + " " + owner_and_mode(folder + "/" + f) + " " +
                      tagtest::sha256(folder + "/" + f));
    return out;
}

// What a replacement said and asked, and its result.
struct Outcome {
    bool done = false;
    std::vector<std::string> said;   // the messages, in order
    std::vector<std::string> asked;  // the questions, each answered Yes
};

// Runs replacefile in a child that becomes `uid` (its own group), or stays root.
Outcome replace_as(uid_t uid, const std::string &selected, const std::string &other, int option)
{
    int fds[2];
    Outcome o;
    if (pipe(fds) != 0) return o;
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        const gid_t gid = uid;
        if (uid != 0 && (setgroups(1, &gid) != 0 || setresgid(gid, gid, gid) != 0 ||
                         setresuid(uid, uid, uid) != 0))
            _exit(3);
        auto put = [&](char kind, const std::string &text) {
            const std::string rec = std::string(1, kind) + text + '\x1e';
            (void)!::write(fds[1], rec.data(), rec.size());
        };
        const bool done = auswertung::replacefile(
            selected, other, option, true, [&](bool, const std::string &t) { put('s', t); },
            [&](const std::string &t) {
                put('a', t);
                return true;
            });
        _exit(done ? 0 : 1);
    }
    ::close(fds[1]);
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) all.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    o.done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 3) << "cannot become the user";
    for (size_t at = 0, end; (end = all.find('\x1e', at)) != std::string::npos; at = end + 1) {
        const std::string rec = all.substr(at, end - at);
        if (rec.empty()) continue;
        (rec[0] == 'a' ? o.asked : o.said).push_back(rec.substr(1));
    }
    return o;
}

void chown_or_fail(const std::string &path, uid_t uid)
{
    ASSERT_EQ(chown(path.c_str(), uid, uid), 0) << path;
}

}  // namespace

TEST(AuswertenRights, ARefusalKnownBeforeTheQuestionComesBeforeIt)
{
    // A plain user, the other file in a folder of its own, each case one that "nur Tag" or
    // "Datei - Tag" between MP3 and FLAC would ask about:
    // - the selected file writable, its folder 0555: the save cannot make its temporary file;
    // - "Datei - Tag" to a new name for another user's file: the new file cannot be given its
    //   owner (it would become the user's own);
    // - "nur Tag" into another user's writable file in a sticky folder: the new file could not
    //   be renamed over it, and the tags are written into its own inode: it goes through, and
    //   keeps its owner and mode.
    if (geteuid() != 0) GTEST_SKIP() << "the cases need other users' files";
    vxtest::TempDir top;
    ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
    const std::string sel = top.file("sel"), oth = top.file("oth");
    struct Case {
        const char *what;
        int option;
        mode_t foldermode;
        uid_t selectedowner;
        bool goes;           // the replacement is carried out after the question
        std::string reason;  // a part of the refusal's text
    };
    const Case cases[] = {
        {"nur Tag, folder 0555", 3, 0555, kUser, false, "cannot create the temporary file"},
        {"Datei - Tag, folder 0555", 2, 0555, kUser, false, "cannot create a file in"},
        {"Datei - Tag, another user's file", 2, 01777, kOther, false,
         "cannot give it the owner 4343"},
        {"nur Tag, another user's file in a sticky folder", 3, 01777, kOther, true, ""},
    };
    for (const Case &c : cases)
        for (bool selectedflac : {false, true}) {
            SCOPED_TRACE(std::string(c.what) +
                         (selectedflac ? ", FLAC selected" : ", MP3 selected"));
            tagtest::run_ok({"rm", "-rf", sel, oth});
            ASSERT_EQ(mkdir(sel.c_str(), 0755), 0);
            ASSERT_EQ(mkdir(oth.c_str(), 0755), 0);
            const std::string selected = sel + (selectedflac ? "/lied.flac" : "/lied.mp3");
            const std::string other = oth + (selectedflac ? "/andere.mp3" : "/andere.flac");
            make_tagged(selected, "Gewaehlt");
            make_tagged(other, "Andere");
            chown_or_fail(selected, c.selectedowner);
            ASSERT_EQ(chmod(selected.c_str(), 0666), 0);
            ASSERT_EQ(chmod(sel.c_str(), c.foldermode), 0);
            const std::vector<std::string> selbefore = folder_state(sel),
                                           othbefore = folder_state(oth);
            struct stat before {};
            ASSERT_EQ(stat(selected.c_str(), &before), 0);
            const Outcome o = replace_as(kUser, selected, other, c.option);
            EXPECT_EQ(folder_state(oth), othbefore) << "the other file is only read";
            if (c.goes) {
                EXPECT_TRUE(o.done) << testing::PrintToString(o.said);
                EXPECT_EQ(o.asked.size(), 1u);
                struct stat after {};
                ASSERT_EQ(stat(selected.c_str(), &after), 0);
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(owner_and_mode(selected), "4343:4343 0666");
                EXPECT_EQ(tagtest::folder_entries(sel).size(), 1u);
            } else {
                EXPECT_FALSE(o.done);
                EXPECT_EQ(o.asked, std::vector<std::string>{}) << "refused before the question";
                ASSERT_FALSE(o.said.empty());
                EXPECT_NE(o.said.back().find(c.reason), std::string::npos) << o.said.back();
                EXPECT_EQ(folder_state(sel), selbefore);
            }
            chmod(sel.c_str(), 0755);
        }
}

TEST(AuswertenRights, EachOptionKeepsWhatTheSelectedFileCarries)
{
    // The selected file carries a file manager's tags and rating (user.xdg.tags,
    // user.baloo.rating), an ACL that denies a named user, mode 0640: after each option, between
    // MP3 files and from MP3 to FLAC, the file in its place carries exactly that, as getfattr,
    // getfacl and stat see it.
    for (const char *tool : {"getfattr", "getfacl", "setfattr", "setfacl"})
        if (!vxtest::have_program(tool)) GTEST_SKIP() << tool << " missing";
    vxtest::TempDir media;
    struct Pair {
        const char *selected, *other;
    };
    for (const Pair &p : {Pair{"lied.mp3", "x/andere.mp3"}, Pair{"lied.mp3", "x/andere.flac"}})
        for (int option : {1, 2, 3}) {
            SCOPED_TRACE(std::string(p.other) + " option " + std::to_string(option));
            tagtest::run_ok(
                {"rm", "-rf", media.file("lied.mp3"), media.file("lied.flac"), media.file("x")});
            ASSERT_EQ(mkdir(media.file("x").c_str(), 0755), 0);
            const std::string selected = media.file(p.selected), other = media.file(p.other);
            make_tagged(selected, "Gewaehlt");
            make_tagged(other, "Andere");
            ASSERT_EQ(chmod(selected.c_str(), 0640), 0);
            tagtest::run_ok({"setfattr", "-n", "user.xdg.tags", "-v", "rot,alt", selected});
            tagtest::run_ok({"setfattr", "-n", "user.baloo.rating", "-v", "8", selected});
            tagtest::run_ok({"setfacl", "-m", "u:65534:---,g::---,m::r--", selected});
            const vxtest::Carried before = vxtest::carried(selected);
            ASSERT_NE(before.xattrs.find("user.xdg.tags"), std::string::npos) << before;
            const Outcome o = replace_as(0, selected, other, option);
            ASSERT_TRUE(o.done) << testing::PrintToString(o.said);
            const std::string result = option == 3 ? selected
                                                   : media.file(std::string("lied") +
                                                                (other.substr(other.rfind('.'))));
            EXPECT_EQ(vxtest::carried(result), before);
        }
}
