// The tag editor's OK ended by a termination signal at a named step of the save, in a program of
// its own (the test runner started again, with the handling installed as the programs install
// it, and the real window): the file is wholly old where the signal came before the new file was
// put in place, wholly new (and decodes) where it came during the placing or the write into the
// file's own inode (a file with a second name, another user's file saved by a member of its
// group); the folder holds what it held, nothing of the program runs on, and it ended with the
// signal's status. Under a file-size limit the save fails with its reason instead.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/termination.h"
#include "platform/ui/ui.h"
#include "tageditor/tageditor_unit.h"
#include "tests/support/childscenario.h"
#include "tests/support/folders.h"
#include "tests/support/testutil.h"
#include "tests/tags/tags_fixtures.h"

namespace {

using vxtest::env_var;

// The title typed (the field takes 250 characters): the files are made without padding, so the
// new content is larger than the old and the audio after the tag moves (a file cut after its
// first block no longer decodes).
std::string long_title() { return "Neuer Titel " + std::string(200, 'N'); }

const char *g_point = nullptr;
int g_signal = 0;

void raise_at_point(const char *name)
{
    if (g_point && std::strcmp(name, g_point) == 0) raise(g_signal);
}

}  // namespace

// The program: the handling installed first, then the editor on VXT_FILE; OK after the title
// was typed, with the signal VXT_SIG raised at the step VXT_POINT, or under the file-size limit
// VXT_FSIZE. The boxes shown go to VXT_REPORT.
VXTEST_CHILD_SCENARIO(tageditor_ok)
{
    vx::install_termination_handling();
    static std::string point = env_var("VXT_POINT");
    g_point = point.empty() ? nullptr : point.c_str();
    g_signal = std::atoi(env_var("VXT_SIG").c_str());
    vx::termination_internal::atpoint = raise_at_point;
    if (!vxtest::g_have_display) return 90;
    // A member of the file's group ("uid:gid"), once the display is open.
    if (const std::string who = env_var("VXT_BECOME"); !who.empty()) {
        const uid_t uid = static_cast<uid_t>(std::stoul(who));
        const gid_t gid = static_cast<gid_t>(std::stoul(who.substr(who.find(':') + 1)));
        if (setgroups(1, &gid) != 0 || setresgid(gid, gid, gid) != 0 ||
            setresuid(uid, uid, uid) != 0)
            return 92;
    }
    ui::app().initialize();
    ui::Responder &r = ui::Responder::instance();
    r.enable(true);
    auto *ed = ui::app().create_form<TTageditor>();
    const long fsize = std::atol(env_var("VXT_FSIZE").c_str());
    bool shown = false;
    r.answer_modal([&](ui::Form &f) {
        auto &e = static_cast<TTageditor &>(f);
        shown = true;
        gtk_entry_set_text(e.id3v2titel->entry(), long_title().c_str());
        if (fsize > 0) {
            rlimit lim{};
            getrlimit(RLIMIT_FSIZE, &lim);
            lim.rlim_cur = static_cast<rlim_t>(fsize);
            setrlimit(RLIMIT_FSIZE, &lim);
            r.answer_message(ui::mrOk);
        }
        e.Ok->click();
        if (e.showing()) e.Abbruch->click();
    });
    RTagEditExt rec;
    ed->execute(env_var("VXT_FILE"), &rec);
    // The program's loop goes on after the window.
    ui::app().process_messages();
    std::string boxes;
    for (const auto &b : r.log())
        if (b.kind == "message") boxes += b.text + "\n--\n";
    vxtest::write_file(env_var("VXT_REPORT"), boxes);
    return shown ? 0 : 91;
}

namespace {

using vxtest::file_exists;
using vxtest::names_in;
using vxtest::read_file;
using vxtest::status_text;
using vxtest::TempDir;

enum class Expect { old_file, new_file, refused };

struct Row {
    const char *what;
    bool flac;
    bool linked;  // a second name: the content goes into the file's own inode
    const char *point;
    int sig;
    Expect expect;
    bool fsizelimit = false;
    // The file is another user's (0660), the writer a member of its group: the content goes into
    // the file's own inode.
    bool member = false;
};

void PrintTo(const Row &row, std::ostream *os) { *os << row.what; }

std::vector<Row> rows()
{
    using E = Expect;
    return {
        {"Mp3SignalBeforeThePlacing", false, false, "replace-temp-written", SIGTERM, E::old_file},
        {"FlacSignalBeforeThePlacing", true, false, "replace-temp-written", SIGTERM, E::old_file},
        {"Mp3SignalInThePlacing", false, false, "replace-before-rename", SIGTERM, E::new_file},
        {"FlacSignalInThePlacing", true, false, "replace-before-rename", SIGTERM, E::new_file},
        {"Mp3SignalInTheOwnInodeWrite", false, true, "inplace-first-block", SIGTERM, E::new_file},
        {"FlacSignalInTheOwnInodeWrite", true, true, "inplace-first-block", SIGTERM, E::new_file},
        {"Mp3SigintBeforeThePlacing", false, false, "replace-temp-written", SIGINT, E::old_file},
        {"FlacSighupInTheOwnInodeWrite", true, true, "inplace-first-block", SIGHUP, E::new_file},
        {"Mp3GroupMembersOwnInodeWrite", false, false, "inplace-first-block", SIGTERM, E::new_file,
         false, true},
        {"Mp3SigquitInThePlacing", false, false, "replace-before-rename", SIGQUIT, E::new_file},
        {"Mp3FileSizeLimit", false, false, "", 0, E::refused, true},
        {"FlacFileSizeLimit", true, false, "", 0, E::refused, true},
    };
}

// A song titled "Alter Titel", its tag without padding: a short one, or (for the write into the
// file's own inode) one of well over the 1 MiB the write copies at a time.
void make_song(const std::string &path, bool flac, bool big)
{
    if (flac) {
        // Noise: FLAC cannot make it small.
        tagtest::ffmpeg({"-f", "lavfi", "-i",
                         std::string("anoisesrc=c=white:a=0.5:r=44100:d=") + (big ? "8" : "0.5"),
                         "-ac", "2", "-c:a", "flac", path});
        tagtest::run_ok({"metaflac", "--set-tag=TITLE=Alter Titel", path});
        tagtest::run_ok(
            {"metaflac", "--remove", "--block-type=PADDING", "--dont-use-padding", path});
        return;
    }
    tagtest::make_mp3_cbr(path, big ? 90 : 0.5);
    tagtest::python(R"(
import sys
from mutagen.id3 import ID3, TIT2
t = ID3()
t.add(TIT2(encoding=0, text='Alter Titel'))
t.save(sys.argv[1], v2_version=3, padding=lambda info: 0)
)",
                    {path});
}

std::string decoded_md5(const std::string &path)
{
    return vxtest::run(
               {"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-f", "md5", "-"})
        .out;
}

std::string title_of(const std::string &path)
{
    std::string out = tagtest::python(R"(
import sys, mutagen
f = mutagen.File(sys.argv[1])
t = f.tags
print(t['TIT2'].text[0] if 'TIT2' in t else t['title'][0])
)",
                                      {path});
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class TageditorTermination : public testing::TestWithParam<Row> {};

TEST_P(TageditorTermination, OkEndsWithTheFileWhollyOldOrWhollyNew)
{
    if (!vxtest::g_have_display) GTEST_SKIP() << "no display";
    if (!vxtest::have_program("ffmpeg") || !vxtest::have_program("flac"))
        GTEST_SKIP() << "no ffmpeg or flac";
    const Row &row = GetParam();
    if (row.member && geteuid() != 0) GTEST_SKIP() << "only the superuser makes another's file";
    TempDir d, report;
    const std::string ext = row.flac ? "flac" : "mp3";
    const std::string song = d.file("lied." + ext);
    make_song(song, row.flac, row.linked || row.member);
    // The owner of the file, and the member of its group who saves it.
    const uid_t owner = 65534, member = 4242;
    const gid_t group = 4242;
    if (row.member) {
        ASSERT_EQ(chown(d.path().c_str(), 0, group), 0);
        ASSERT_EQ(chmod(d.path().c_str(), 0770), 0);
        ASSERT_EQ(chown(song.c_str(), owner, group), 0);
        ASSERT_EQ(chmod(song.c_str(), 0660), 0);
        ASSERT_EQ(chmod(report.path().c_str(), 0777), 0);
    }
    if (row.linked) {
        ASSERT_EQ(link(song.c_str(), d.file("zweiter Name." + ext).c_str()), 0);
    }
    const std::string before = read_file(song);
    const std::string audio = decoded_md5(song);
    ASSERT_FALSE(audio.empty());
    const std::set<std::string> names = names_in(d.path());

    std::vector<std::string> vars{"VXT_FILE=" + song, "VXT_REPORT=" + report.file("boxes"),
                                  std::string("VXT_POINT=") + row.point,
                                  "VXT_SIG=" + std::to_string(row.sig)};
    if (row.member)
        vars.push_back("VXT_BECOME=" + std::to_string(member) + ":" + std::to_string(group));
    // Any growth of the file is past the limit.
    if (row.fsizelimit) vars.push_back("VXT_FSIZE=" + std::to_string(before.size()));
    const pid_t pid = vxtest::start_child_scenario("tageditor_ok", vars, true);
    ASSERT_GT(pid, 0);
    const int status = vxtest::wait_child(pid);

    if (row.expect == Expect::refused) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the program did not go on: " << status_text(status);
        const std::string boxes = read_file(report.file("boxes"));
        EXPECT_NE(boxes.find(std::strerror(EFBIG)), std::string::npos) << boxes;
    } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.sig)
            << "ended with " << status_text(status);
    }
    EXPECT_EQ(names_in(d.path()), names) << "the folder does not hold what it held";
    EXPECT_TRUE(vxtest::group_members(pid).empty()) << "a process of the program runs on";
    if (row.expect == Expect::new_file) {
        EXPECT_TRUE(title_of(song) == long_title()) << "not the new content";
        EXPECT_EQ(decoded_md5(song), audio) << "the audio is not whole";
        if (row.flac) tagtest::expect_flac_valid(song);
        else tagtest::expect_decodes(song);
    } else {
        EXPECT_TRUE(read_file(song) == before) << "the file changed";
    }
    if (row.linked) {
        EXPECT_TRUE(read_file(d.file("zweiter Name." + ext)) == read_file(song));
    }
    if (row.member) {
        struct stat st {};
        ASSERT_EQ(stat(song.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, owner);
        EXPECT_EQ(st.st_gid, group);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, TageditorTermination, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row> &info) {
                             return std::string(info.param.what);
                         });

}  // namespace
