// "Ersetzen" ended by a termination signal at each step after "Ja": the evaluation window runs
// as a real window in a child process that handles termination as the program does, and the
// signal is raised at a named step. Afterwards the selected file is wholly old or wholly new, the folder
// holds exactly what it held (or the finished result, where the step had begun), nothing of the
// program runs on, and the child ended with the signal's status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/stringutil_unit.h"
#include "tests/duplicates/auswerten_fixture.h"
#include "tests/support/signalchild.h"
#include "tests/tags/tags_fixtures.h"

namespace {

namespace sc = vxtest::signalchild;

// What a row leaves: the selected file as it was, the finished replacement, or either of the
// two (a step of the file replacement that the copy of the other file passes as well).
enum class Left { oldfile, newfile, either };

struct Row {
    int option;            // 1 "Datei + Tag", 2 "Datei - Tag", 3 "nur Tag"
    const char *otherext;  // the other file's extension (".mp3": the same format)
    const char *point;
    Left left;
    // The selected file has a second name (a hard link in another folder): the file
    // replacement then writes the new content into its own inode.
    bool link = false;
    // The signal: a log-out's SIGTERM, a terminal's SIGINT (Ctrl+C) or SIGHUP (closed).
    int sig = SIGTERM;
};

// The rows at this window's own steps, then the rows at the steps of the file replacement and
// of the move that the window's replacement goes through.
const Row kRows[] = {
    {1, ".flac", "ersetzen-before-place", Left::oldfile},
    {1, ".flac", "ersetzen-before-remove-old", Left::newfile},
    {2, ".flac", "ersetzen-before-place", Left::oldfile, false, SIGHUP},
    {2, ".flac", "ersetzen-before-remove-old", Left::newfile, false, SIGINT},
    {1, ".mp3", "ersetzen-before-place", Left::oldfile},
    {2, ".mp3", "ersetzen-before-place", Left::oldfile},
    {1, ".mp3", "replace-temp-written", Left::oldfile},
    {1, ".mp3", "replace-before-rename", Left::newfile},
    {2, ".flac", "replace-temp-written", Left::oldfile},
    {3, ".flac", "replace-temp-written", Left::oldfile},
    {3, ".flac", "replace-before-rename", Left::newfile},
    {1, ".flac", "move-before-place", Left::either},
    {2, ".mp3", "inplace-first-block", Left::newfile, true},
    {3, ".flac", "inplace-first-block", Left::newfile, true},
};

std::string rowname(const Row &r) { return std::to_string(r.option) + r.otherext + " " + r.point; }

// The title as mutagen reads it.
std::string title(const std::string &path)
{
    return tagtest::python(R"PY(
import sys, mutagen
f = mutagen.File(sys.argv[1])
if sys.argv[1].endswith('.mp3'):
    print(f.tags['TIT2'].text[0] if f.tags and 'TIT2' in f.tags else '')
else:
    print(f.get('TITLE', [''])[0])
)PY",
                           {path});
}

void settitle(const std::string &path, const std::string &value)
{
    tagtest::python(R"PY(
import sys, mutagen
from mutagen.id3 import ID3, TIT2
p, v = sys.argv[1], sys.argv[2]
if p.endswith('.mp3'):
    t = ID3()
    t.add(TIT2(encoding=3, text=[v]))
    t.save(p, v2_version=3, v1=0)
else:
    f = mutagen.File(p)
    for k in list(f.keys()):
        del f[k]
    f['TITLE'] = v
    f.save()
)PY",
                    {path, value});
}

// The window, run in the child: "lied.mp3" selected, "quelle<ext>" the other file of its group.
class AuswertenTerminationChild : public vxtest::AuswertenTest {};

TEST_F(AuswertenTerminationChild, Run)
{
    const std::string name = sc::row();
    if (name.empty()) GTEST_SKIP() << "run as a child by AuswertenTermination";
    const Row *row = sc::find_row(kRows, rowname);
    ASSERT_NE(row, nullptr) << name;
    const std::string media = sc::dir() + "/musik";
    const std::string selected = media + "/lied.mp3";
    const std::string other = media + "/quelle" + row->otherext;
    vxtest::fill_doppelt({{selected, 1, ""}, {other, 1, ""}});
    open_at(1);
    select_file(0);
    (row->option == 1   ? form->eopt1
     : row->option == 2 ? form->eopt2
                        : form->eopt3)
        ->set_checked(true);
    ui::Responder::instance().answer_modal([](ui::Form &f) {
        for (auto *b : static_cast<Tmessagedlgform &>(f).buttons())
            if (b->modal_result == ui::mrYes) {
                b->click();
                break;
            }
    });
    // The hint that the format differs, and "OK !".
    ui::Responder::instance().answer_message(ui::mrOk);
    ui::Responder::instance().answer_message(ui::mrOk);
    sc::raise_at(row->point, row->sig);
    form->btnersetzen->click();
    sc::no_ending();
}

// A step of this window's own, or one of the file replacement or the move it goes through.
bool ownstep(const Row &r) { return std::string(r.point).rfind("ersetzen-", 0) == 0; }

// The rows of the window's own steps (`own`), or the others.
void ersetzenrows(bool own)
{
    if (!vxtest::g_have_display) GTEST_SKIP() << "no display";
    if (!vxtest::have_program("ffmpeg") || !vxtest::have_program("flac"))
        GTEST_SKIP() << "no ffmpeg or flac";
    vxtest::TempDir made;
    const std::string song = made.file("lied.mp3"), flac = made.file("quelle.flac"),
                      mp3 = made.file("quelle.mp3");
    tagtest::make_mp3_cbr(song, 1.0);
    tagtest::make_flac(flac, 1.5);
    tagtest::make_mp3_cbr(mp3, 1.5, 192);
    settitle(song, "Alt");
    settitle(flac, "Neu");
    settitle(mp3, "Neu");

    for (const Row &r : kRows) {
        if (ownstep(r) != own) continue;
        SCOPED_TRACE(rowname(r));
        vxtest::TempDir top;
        const std::string media = top.file("musik");
        ASSERT_EQ(mkdir(media.c_str(), 0755), 0);
        const std::string selected = media + "/lied.mp3";
        const std::string other = media + "/quelle" + r.otherext;
        vxtest::write_file(selected, vxtest::read_file(song));
        vxtest::write_file(other,
                           vxtest::read_file(r.otherext == std::string(".mp3") ? mp3 : flac));
        const std::string secondname = top.file("links/lied.mp3");
        if (r.link) {
            ASSERT_EQ(mkdir(top.file("links").c_str(), 0755), 0);
            ASSERT_EQ(link(selected.c_str(), secondname.c_str()), 0);
        }
        const std::string oldsha = tagtest::sha256(selected), othersha = tagtest::sha256(other);
        const std::vector<std::string> before = tagtest::folder_entries(media);

        const sc::ChildEnd end = sc::run_child("AuswertenTerminationChild.Run", rowname(r),
                                               top.path(), true);
        EXPECT_TRUE(end.ended_by(r.sig)) << end.describe();
        EXPECT_TRUE(end.left.empty()) << end.left.size() << " process(es) of the program left:\n"
                                      << end.leftnames;
        EXPECT_TRUE(sc::files_below(top.file("tmp")).empty())
            << "the program's own folders hold a file: " << sc::files_below(top.file("tmp"))[0];
        EXPECT_EQ(tagtest::sha256(other), othersha) << "the other file is only read";

        const std::string target = r.option == 3 ? selected : media + "/lied" + r.otherext;
        const std::vector<std::string> entries = tagtest::folder_entries(media);
        std::vector<std::string> after = before;
        if (target != selected) {
            after.erase(std::find(after.begin(), after.end(), "lied.mp3"));
            after.push_back("lied" + std::string(r.otherext));
            std::sort(after.begin(), after.end());
        }
        const bool isold = entries == before && tagtest::sha256(selected) == oldsha;
        const bool isnew = entries == after && (target != selected || !isold);
        if (r.link) {
            EXPECT_EQ(tagtest::sha256(secondname), tagtest::sha256(selected))
                << "both names show one content";
        }
        if (r.left == Left::oldfile) {
            EXPECT_EQ(entries, before) << "exactly what the folder held";
            EXPECT_EQ(tagtest::sha256(selected), oldsha) << "the selected file as it was";
            continue;
        }
        if (r.left == Left::either && isold) continue;
        EXPECT_TRUE(isnew) << "the folder holds exactly the finished result: "
                           << ::testing::PrintToString(entries);
        if (!isnew) continue;
        if (r.otherext == std::string(".flac") && r.option != 3) {
            tagtest::expect_flac_valid(target);
        } else {
            tagtest::expect_decodes(target);
        }
        if (r.option == 1) {
            EXPECT_EQ(tagtest::sha256(target), othersha) << "the other file whole";
        } else if (r.option == 2) {
            EXPECT_EQ(title(target), "Alt\n") << "the selected file's tags kept";
        } else {
            EXPECT_EQ(title(target), "Neu\n") << "the other file's tags";
        }
    }
}

TEST(AuswertenTermination, ErsetzenEndedAtItsOwnSteps) { ersetzenrows(true); }

TEST(AuswertenTermination, ErsetzenEndedInsideTheReplacementOrTheMove) { ersetzenrows(false); }

}  // namespace
