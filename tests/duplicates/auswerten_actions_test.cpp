// The evaluation window's actions on real files: delete, keep only this, move, replace; the
// navigation through the groups and the keys of the grid.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "core/os_api_unit.h"
#include "core/stringutil_unit.h"
#include "platform/termination.h"
#include "platform/ui/ui.h"
#include "tags/tag_advanced_unit.h"
#include "tags/tag_simple_unit.h"
#include "tests/duplicates/auswerten_fixture.h"
#include "tests/support/mounts.h"
#include "tests/support/moveraces.h"
#include "tests/tags/tags_corpus.h"
#include "windowkit/verzeichniswahl_simple_unit.h"

namespace {

using vxtest::file_exists;
using vxtest::read_file;

// The drawing area inside a widget (the grid's cells).
GtkWidget *find_area(GtkWidget *w)
{
    if (GTK_IS_DRAWING_AREA(w)) return w;
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    GList *kids = gtk_container_get_children(GTK_CONTAINER(w));
    GtkWidget *found = nullptr;
    for (GList *k = kids; k && !found; k = k->next) found = find_area(GTK_WIDGET(k->data));
    g_list_free(kids);
    return found;
}

class AuswertenActions : public vxtest::AuswertenTest {
protected:
    void SetUp() override
    {
        AuswertenTest::SetUp();
        ResetLastDirectory();
    }
    // Answers the next remembering box with the button of that result (ticking "do not ask
    // again" when asked) and records its text. `meanwhile` runs first: what happens while the
    // question is open.
    void answer(int result, bool tick = false, std::function<void()> meanwhile = {})
    {
        ui::Responder::instance().answer_modal([this, result, tick, meanwhile](ui::Form &f) {
            if (meanwhile) meanwhile();
            auto &box = static_cast<Tmessagedlgform &>(f);
            asked.push_back(box.tobj->caption());
            offered_remember.push_back(box.cobj->visible());
            if (tick) box.cobj->click();
            for (auto *b : box.buttons())
                if (b->modal_result == result) {
                    b->click();
                    break;
                }
        });
    }
    // Texts of the plain message boxes shown so far.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (auto &r : ui::Responder::instance().log())
            if (r.kind == "message") out.push_back(r.text);
        return out;
    }
    void ok() { ui::Responder::instance().answer_message(ui::mrOk); }
    // Waits until the timer has carried out the pending command.
    void run_command(int command)
    {
        form->pendingcommand = command;
        EXPECT_TRUE(wait_for([this] { return form->pendingcommand == 0; }));
        pump();
    }
    // Turns the mouse wheel over the grid once; true when the event was handled.
    bool wheel(GdkScrollDirection direction)
    {
        GtkWidget *area = find_area(form->wahlgrid->widget());
        if (!area) return false;
        GdkEvent *ev = gdk_event_new(GDK_SCROLL);
        ev->scroll.window = gtk_widget_get_window(area);
        if (ev->scroll.window) g_object_ref(ev->scroll.window);
        ev->scroll.direction = direction;
        gboolean handled = FALSE;
        g_signal_emit_by_name(area, "scroll-event", &ev->scroll, &handled);
        gdk_event_free(ev);
        return handled;
    }
    // Group 1 of a.dat (10 bytes) and b.dat, a folder "ziel" that already holds an a.dat with
    // "alt" in it; a.dat selected, the folder choice answered with "ziel" and the move's
    // question with Yes.
    void start_move_onto_existing_file(std::string &a, std::string &b, std::string &target)
    {
        a = file("a.dat", 10);
        b = file("b.dat");
        target = dir.file("ziel");
        ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
        vxtest::write_file(target + "/a.dat", "alt");
        vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}});
        open_at(1);
        select_file(0);
        ui::Responder::instance().answer_files({target});
        answer(ui::mrYes);
    }
    std::vector<std::string> asked;
    std::vector<bool> offered_remember;  // the box offered "do not ask again"
};

std::string first_line(const std::string &t) { return t.substr(0, t.find_first_of("\r\n")); }

// ---- Delete ----

TEST_F(AuswertenActions, DeleteAsksAndNeverTakesTheLastCopy)
{
    std::string a = file("a.dat"), b = file("b.dat");
    vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}});
    open_at(1);
    select_file(0);
    answer(ui::mrNo);
    form->btnloeschen->click();
    EXPECT_TRUE(file_exists(a)) << "No keeps the file";
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(first_line(asked[0]), "Wollen Sie \"" + a + "\" wirklich unwiederruflich löschen?");

    answer(ui::mrYes);
    form->btnloeschen->click();
    EXPECT_FALSE(file_exists(a));
    EXPECT_EQ(form->wahlgrid->cell(1, 1), "Datei entfernt / verschoben / umbenannt");

    // b is now the last copy: refused without a question.
    select_file(1);
    ok();
    form->btnloeschen->click();
    EXPECT_TRUE(file_exists(b));
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "Es existiert bereits nurnoch diese eine Datei!");
    EXPECT_EQ(asked.size(), 2u);

    // The deleted file itself: not found.
    select_file(0);
    ok();
    form->btnloeschenClick(form);
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(),
              a + " nicht gefunden, möglicherweise wurde sie gelöscht oder verschoben!");
}

TEST_F(AuswertenActions, ASecondPathOfTheSameFileIsNoCopy)
{
    std::string a = file("a.dat"), hard = dir.file("hard.dat"), soft = dir.file("soft.dat");
    ASSERT_EQ(link(a.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink(a.c_str(), soft.c_str()), 0);
    vxtest::fill_doppelt({{a, 1, ""}, {hard, 1, ""}, {soft, 1, ""}});
    open_at(1);
    select_file(2);
    for (ui::Button *action : {form->btnloeschen, form->btnnurdiesesbehalten}) {
        ok();
        action->click();
        ASSERT_FALSE(messages().empty());
        EXPECT_EQ(messages().back(), "Es existiert bereits nurnoch diese eine Datei!");
    }
    EXPECT_TRUE(file_exists(a));
    EXPECT_TRUE(file_exists(hard));
    EXPECT_TRUE(file_exists(soft));
    EXPECT_TRUE(asked.empty());
}

TEST_F(AuswertenActions, OnlyAnotherRegularFileOfItsOwnStandsInForTheOtherCopy)
{
    // The group's only data is a.dat; every other row reaches it through a link, or is no file
    // or a link to a file outside the group. Deleting or keeping anything would leave nothing
    // but dangling links, one name, or a file that is no copy.
    const std::string a = file("a.dat");
    const std::string folder = dir.file("ordner"), unrelated = dir.file("unrelated.dat"),
                      tounrelated = dir.file("tounrelated.dat");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    vxtest::write_file(unrelated, "another file of the user");
    ASSERT_EQ(symlink(unrelated.c_str(), tounrelated.c_str()), 0);
    const std::string soft = dir.file("soft.dat"), relative = dir.file("relative.dat"),
                      chain = dir.file("chain.dat"), folderlink = dir.file("folderlink"),
                      hard = dir.file("hard.dat");
    ASSERT_EQ(symlink(a.c_str(), soft.c_str()), 0);
    ASSERT_EQ(symlink("a.dat", relative.c_str()), 0);
    ASSERT_EQ(symlink(soft.c_str(), chain.c_str()), 0);  // a link to a link to a.dat
    ASSERT_EQ(symlink(dir.path().c_str(), folderlink.c_str()), 0);
    ASSERT_EQ(link(a.c_str(), hard.c_str()), 0);
    const std::string throughfolder = folderlink + "/a.dat";
    struct {
        const char *name;
        std::vector<std::string> group;
        int selected;
        ui::Button *action;
    } cases[] = {
        {"delete the file, a link to it beside", {a, soft}, 0, form->btnloeschen},
        {"delete the file, a relative link beside", {relative, a}, 1, form->btnloeschen},
        {"delete the file, a chain of links beside", {a, chain}, 0, form->btnloeschen},
        {"delete the file, its path through a folder link beside",
         {a, throughfolder},
         0,
         form->btnloeschen},
        {"delete the file, its hard link beside", {a, hard}, 0, form->btnloeschen},
        {"delete the file, a folder beside", {a, folder}, 0, form->btnloeschen},
        {"delete the file, a link to an unrelated file beside",
         {a, tounrelated},
         0,
         form->btnloeschen},
        {"keep the file, only a folder beside", {a, folder}, 0, form->btnnurdiesesbehalten},
        {"keep the link, the file would go", {a, soft}, 1, form->btnnurdiesesbehalten},
        {"keep a link to an unrelated file, the file would go",
         {tounrelated, a},
         0,
         form->btnnurdiesesbehalten},
        {"keep the path through a folder link", {a, throughfolder}, 1, form->btnnurdiesesbehalten},
        {"keep the chain of links", {chain, a, relative}, 0, form->btnnurdiesesbehalten},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        ui::Responder::instance().clear();
        std::vector<vxtest::DupRow> rows;
        for (const std::string &p : c.group) rows.push_back({p, 1, ""});
        vxtest::fill_doppelt(rows);
        open_at(1);
        select_file(c.selected);
        answer(ui::mrYes);  // taken only by a question that must not come
        ok();
        c.action->click();
        EXPECT_EQ(messages(),
                  std::vector<std::string>{"Es existiert bereits nurnoch diese eine Datei!"});
        EXPECT_TRUE(asked.empty()) << "refused before any question";
        EXPECT_EQ(read_file(a), std::string(100, 'x'));
        EXPECT_EQ(read_file(unrelated), "another file of the user");
        for (const std::string &p : c.group) EXPECT_TRUE(file_exists(p)) << p;
    }
    ui::Responder::instance().clear();

    // With a different file in the group, the link does not stand in the way: the file goes
    // and the data stays in the other copy.
    const std::string b = file("b.dat");
    vxtest::fill_doppelt({{a, 1, ""}, {soft, 1, ""}, {b, 1, ""}});
    open_at(1);
    select_file(0);
    answer(ui::mrYes);
    form->btnloeschen->click();
    EXPECT_FALSE(file_exists(a));
    EXPECT_EQ(read_file(b), std::string(100, 'x'));
}

TEST_F(AuswertenActions, RememberedDeleteNeedsNoQuestionUntilTheWindowCloses)
{
    std::string a = file("a.dat"), b = file("b.dat"), c = file("c.dat");
    vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}, {c, 1, ""}});
    open_at(1);
    select_file(0);
    answer(ui::mrYes, true);
    form->wahlgrid->press_key(GDK_KEY_Delete);
    EXPECT_FALSE(file_exists(a));
    select_file(1);
    form->wahlgrid->press_key(GDK_KEY_Delete);
    EXPECT_FALSE(file_exists(b));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(messagedlgantwort(101), ui::mrYes);
    form->btnAbbrechen->click();
    EXPECT_FALSE(form->visible());
    EXPECT_EQ(messagedlgantwort(101), 0) << "forgotten when the window closes";
}

// ---- Keep only this ----

TEST_F(AuswertenActions, KeepOnlyThisDeletesTheOtherFilesOfTheGroup)
{
    std::string a = file("a.dat"), b = file("b.dat"), c = file("c.dat"), x = file("x.dat");
    vxtest::fill_doppelt(
        {{a, 1, ""}, {x, 2, ""}, {b, 1, ""}, {dir.file("gone"), 1, ""}, {c, 1, ""}});
    open_at(1);
    select_file(1);
    answer(ui::mrNo);
    form->wahlgrid->press_key(GDK_KEY_Insert);
    EXPECT_TRUE(file_exists(a) && file_exists(c));
    answer(ui::mrYes);
    form->btnnurdiesesbehalten->click();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(first_line(asked.back()),
              "Wollen Sie wirklich nur dieses Datei behalten und die anderen unwiederruflich "
              "löschen?");
    EXPECT_FALSE(file_exists(a));
    EXPECT_FALSE(file_exists(c));
    EXPECT_TRUE(file_exists(b));
    EXPECT_TRUE(file_exists(x)) << "another group is not touched";
    select_file(1);
    ok();
    form->btnnurdiesesbehalten->click();
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "Es existiert bereits nurnoch diese eine Datei!");
}

TEST_F(AuswertenActions, KeepOnlyThisDeletesOnlyTheFilesShownThatAreStillInTheGroup)
{
    // The window shows group 1 of a, b, c; a is selected. Then the table changes, before the
    // click or while the question is open (a new search fills it): only files both shown and
    // still in the group go, never one the window did not show.
    const std::string a = file("a.dat"), b = file("b.dat"), c = file("c.dat"), n = file("neu.dat"),
                      m = file("mehr.dat");
    struct {
        const char *name;
        std::vector<vxtest::DupRow> table;
        bool whileasking;
        std::vector<std::string> deleted;
    } cases[] = {
        {"unchanged", {{a, 1, ""}, {b, 1, ""}, {c, 1, ""}}, false, {b, c}},
        {"refilled with new files in the group",
         {{a, 1, ""}, {n, 1, ""}, {b, 1, ""}, {m, 1, ""}},
         false,
         {b}},
        {"refilled while asking", {{a, 1, ""}, {n, 1, ""}, {c, 1, ""}}, true, {c}},
        {"the kept file left the group while asking", {{b, 1, ""}, {c, 1, ""}}, true, {}},
    };
    for (auto &k : cases) {
        SCOPED_TRACE(k.name);
        for (const std::string &f : {a, b, c, n, m}) vxtest::write_file(f, "data of " + f);
        vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}, {c, 1, ""}});
        open_at(1);
        select_file(0);
        if (!k.whileasking) vxtest::fill_doppelt(k.table);
        answer(ui::mrYes, false, [&] {
            if (k.whileasking) vxtest::fill_doppelt(k.table);
        });
        form->btnnurdiesesbehalten->click();
        for (const std::string &f : {a, b, c, n, m}) {
            bool gone = std::find(k.deleted.begin(), k.deleted.end(), f) != k.deleted.end();
            EXPECT_EQ(file_exists(f), !gone) << f;
        }
        ui::Responder::instance().clear();
    }
}

// ---- Move ----

TEST_F(AuswertenActions, MoveIntoAChosenFolderThenStraightIntoTheRememberedOne)
{
    std::string a = file("a.dat"), b = file("b.dat"), c = file("c.dat");
    std::string target = dir.file("ziel");
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}, {c, 1, ""}});
    open_at(1);
    select_file(0);
    ui::Responder::instance().answer_files({target});
    answer(ui::mrYes, true);
    form->btnverschieben->click();
    EXPECT_EQ(form->lastmovefolder, target + "/");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(first_line(asked.back()),
              "Wollen Sie die Datei wirklich nach " + target + "/ verschieben?");
    EXPECT_FALSE(file_exists(a));
    EXPECT_TRUE(file_exists(target + "/a.dat"));

    // Backspace with the answer remembered: no folder choice, no question.
    select_file(1);
    form->wahlgrid->press_key(GDK_KEY_BackSpace);
    EXPECT_FALSE(file_exists(b));
    EXPECT_TRUE(file_exists(target + "/b.dat"));
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(AuswertenActions, MoveTakesAlsoTheLastFileOfAGroup)
{
    // A move loses nothing: the group's only remaining file moves like any other.
    const std::string target = dir.file("ziel");
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    const std::string a = dir.file("a.dat"), soft = dir.file("soft.dat");
    struct {
        const char *name;
        std::vector<std::string> group;
    } cases[] = {
        {"a group of one file", {a}},
        {"the other file is gone", {a, dir.file("gone.dat")}},
        {"the other row is a link to it", {a, soft}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        ui::Responder::instance().clear();
        asked.clear();
        unlink((target + "/a.dat").c_str());
        vxtest::write_file(a, "the only copy");
        unlink(soft.c_str());
        ASSERT_EQ(symlink(a.c_str(), soft.c_str()), 0);
        std::vector<vxtest::DupRow> rows;
        for (const std::string &p : c.group) rows.push_back({p, 1, ""});
        vxtest::fill_doppelt(rows);
        open_at(1);
        select_file(0);
        ui::Responder::instance().answer_files({target});
        answer(ui::mrYes);
        form->btnverschieben->click();
        EXPECT_EQ(messages(), std::vector<std::string>{});
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(first_line(asked[0]),
                  "Wollen Sie die Datei wirklich nach " + target + "/ verschieben?");
        EXPECT_FALSE(file_exists(a));
        EXPECT_EQ(read_file(target + "/a.dat"), "the only copy");
    }
}

TEST_F(AuswertenActions, MoveOntoAnExistingFileAsksBeforeReplacingIt)
{
    std::string a, b, target;
    ASSERT_NO_FATAL_FAILURE(start_move_onto_existing_file(a, b, target));
    answer(ui::mrNo);
    form->btnverschieben->click();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(first_line(asked.back()), "Zieldatei: \"" + target +
                                            "/a.dat\" existiert bereits, wollen Sie die Datei "
                                            "ersetzen?");
    EXPECT_TRUE(file_exists(a));
    EXPECT_EQ(read_file(target + "/a.dat"), "alt");

    ui::Responder::instance().answer_files({target});
    answer(ui::mrYes);
    answer(ui::mrYes);
    form->btnverschieben->click();
    EXPECT_FALSE(file_exists(a));
    EXPECT_EQ(read_file(target + "/a.dat"), std::string(10, 'x'));
}

// Another program renames its own file onto the old name while the file is moved (on a FUSE
// mount without a no-replace rename, after the file went to its private name and the new name was
// made); in the second way a third program first takes the old name while the file is at its
// private name. The old name was the move's before either came: the file is whole in the chosen
// folder, the other files keep their names, and no box is shown.
const std::string kRacersFile = "another program's file", kThirdsFile = "a third program's file";
void racer(const char *source, const char *) { vxtest::rename_onto(source, kRacersFile); }
void thirdracer(const char *oldname, const char *) { vxtest::rename_onto(oldname, kThirdsFile); }

TEST_F(AuswertenActions, AMoveAfterWhichAnotherFileTakesTheOldNameIsDone)
{
    vxtest::TestMount m(vxtest::FsKind::bindfs);
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    const std::string target = m.file("ziel");
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    for (const bool third : {false, true}) {
        SCOPED_TRACE(third ? "a third program while the file is aside"
                           : "another program at the old name");
        ui::Responder::instance().clear();
        asked.clear();
        const std::string name = third ? "a3.dat" : "a.dat";
        const std::string a = m.file(name), b = m.file("b.dat"), moved = target + "/" + name;
        vxtest::write_file(a, "the moved file");
        vxtest::write_file(b, "the group's other file");
        vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}});
        open_at(1);
        select_file(0);
        ui::Responder::instance().answer_files({target});
        answer(ui::mrYes);
        bool thirdcame = false;
        static bool *came = nullptr;
        came = &thirdcame;
        os_api_internal::betweenlinkandunlink = racer;
        if (third)
            os_api_internal::whileaside = [](const char *oldname, const char *aside) {
                thirdracer(oldname, aside);
                *came = true;
            };
        form->btnverschieben->click();
        os_api_internal::betweenlinkandunlink = nullptr;
        os_api_internal::whileaside = nullptr;
        EXPECT_EQ(thirdcame, third);
        EXPECT_EQ(read_file(moved), "the moved file");
        EXPECT_EQ(read_file(a), kRacersFile);
        EXPECT_EQ(read_file(b), "the group's other file");
        EXPECT_TRUE(messages().empty()) << messages()[0];
        for (const std::string &e : vxtest::split_lines(vxtest::run({"ls", "-A", m.path()}).out))
            EXPECT_NE(e.rfind(".vxtmp-", 0), 0u) << "a private name stayed: " << e;
    }
}

// Another program changes one byte of the file while it is copied to another file system and puts
// its modification time back (as a tagger that keeps the file's time does): the file stays where
// it is with that change, no outdated copy takes the target name, the row keeps the file, and the
// box says why.
TEST_F(AuswertenActions, AFileChangedWhileItIsCopiedElsewhereStaysAndTheBoxSaysWhy)
{
    vxtest::TestMount m(vxtest::FsKind::tmpfs);
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    const std::string a = file("a.dat"), b = file("b.dat"), moved = m.file("a.dat");
    const std::string mine = "the moved file" + std::string(100000, 'm');
    vxtest::write_file(a, mine);
    vxtest::write_file(b, "the group's other file");
    vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}});
    open_at(1);
    select_file(0);
    ui::Responder::instance().answer_files({m.path()});
    answer(ui::mrYes);
    ok();
    static std::string changedfile;
    static int passes;
    changedfile = a;
    passes = 0;
    // The move passes this point once before it tries a rename and once after the copy.
    vx::termination_internal::atpoint = [](const char *name) {
        if (std::strcmp(name, "move-before-place") != 0 || ++passes != 2) return;
        struct stat st {};
        ASSERT_EQ(::stat(changedfile.c_str(), &st), 0);
        const int fd = ::open(changedfile.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "T", 1, 4), 1);
        ::close(fd);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, changedfile.c_str(), times, 0), 0);
    };
    form->btnverschieben->click();
    vx::termination_internal::atpoint = nullptr;
    ASSERT_EQ(passes, 2) << "the move did not copy across file systems";
    std::string theirs = mine;
    theirs[4] = 'T';
    EXPECT_TRUE(read_file(a) == theirs) << "the other program's change is gone";
    EXPECT_FALSE(file_exists(moved)) << "an outdated copy took the target name";
    EXPECT_EQ(ar_doppelt->getcell(0, 0), a);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "Die Datei " + a +
                                 " wurde während des Kopierens von einem anderen Programm "
                                 "geändert; sie bleibt, wo sie ist, und wurde nicht verschoben.");
}

// A move to another file system while another program renames its own version over the file or
// changes it: the box says where the file and its content are and what holds the old name, and
// the row follows the user's file: to its new place where it was moved, at its old name where it
// stays there.
TEST_F(AuswertenActions, AMoveElsewhereSaysWhereTheFileIsAndTheRowFollowsIt)
{
    const std::string mine = "the moved file" + std::string(100000, 'm');
    vxtest::MoveRaces races([&](const std::string &path) { vxtest::write_file(path, mine); });
    if (!races.ok()) GTEST_SKIP() << races.skipped();
    const std::string b = file("b.dat");
    for (const vxtest::MoveRace &r : vxtest::move_races()) {
        SCOPED_TRACE(r.what);
        ui::Responder::instance().clear();
        asked.clear();
        const std::string a = races.file(r), target = races.to(r) + "/" + races.name(r);
        vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}});
        open_at(1);
        select_file(0);
        ui::Responder::instance().answer_files({races.to(r)});
        answer(ui::mrYes);
        ok();
        races.arm(r);
        form->btnverschieben->click();
        ASSERT_TRUE(races.acted()) << "the move did not copy across file systems";
        races.expect_files(r, a, target, mine);
        const std::string row = vxtest::race_moved(r) ? target : a;
        EXPECT_EQ(ar_doppelt->getcell(0, 0), row);
        EXPECT_EQ(form->getselectedfile(), row);
        EXPECT_EQ(messages(), std::vector<std::string>{vxtest::race_report(r, a, target)});
    }
}

TEST_F(AuswertenActions, MoveIntoItsOwnFolderIsRefused)
{
    std::string a = file("a.dat"), b = file("b.dat");
    vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}});
    open_at(1);
    select_file(0);
    ui::Responder::instance().answer_files({dir.path()});
    ok();
    form->btnverschieben->click();
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(),
              "Datei kann nicht auf sich selbst geschoben werden, bitte "
              "wählen Sie einen anderen Ordner");
    EXPECT_TRUE(file_exists(a));
    // No folder chosen: nothing happens.
    ui::Responder::instance().answer_files({});
    form->btnverschieben->click();
    EXPECT_TRUE(file_exists(a));
    EXPECT_TRUE(asked.empty());
}

// ---- Replace ----

// An MP3-named file: 2000 audio bytes and an ID3v1 block with the title.
void make_tagged(const std::string &path, const std::string &audio, const std::string &title)
{
    vxtest::write_file(path, std::string(2000, audio[0]));
    TSimpleTag t;
    t.tags.title = title;
    ASSERT_TRUE(t.writetofile(path)) << t.lasterror;
}

std::string title_of(const std::string &path)
{
    TSimpleTag t;
    EXPECT_TRUE(t.readfromfile(path)) << t.lasterror;
    return t.tags.title;
}

// The extension of a path (from its last "."), and the path with another one.
std::string extensionof(const std::string &path) { return path.substr(path.rfind('.')); }
std::string withextension(const std::string &path, const std::string &ext)
{
    return path.substr(0, path.rfind('.')) + ext;
}

TEST_F(AuswertenActions, ReplaceFileAndTagWithAnotherExtension)
{
    std::string a = file("a.mp3", 5), b = dir.file("b.flac");
    vxtest::write_file(b, "FLACDATA");
    vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}});
    open_at(1);
    select_file(0);
    answer(ui::mrYes);
    ok();  // different types
    ok();  // "OK !"
    form->btnersetzen->click();
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(first_line(asked.back()),
              "Wollen Sie mit den unten angegebenen Optionen folgende Dateien ersetzen?");
    EXPECT_EQ(offered_remember, std::vector<bool>{true}) << "a group of two may remember it";
    EXPECT_FALSE(file_exists(a));
    EXPECT_EQ(read_file(dir.file("a.flac")), "FLACDATA");
    EXPECT_EQ(read_file(b), "FLACDATA");
    auto m = messages();
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[m.size() - 2].rfind("Die Dateien haben verschiedene Dateitypen", 0), 0u);
    EXPECT_EQ(m.back(), "OK !");
    EXPECT_EQ(form->wahlgrid->cell(1, 1), "Datei entfernt / verschoben / umbenannt");
}

TEST_F(AuswertenActions, ReplaceOffersEachOtherFileUntilTheFirstYes)
{
    std::string a = file("a.dat", 1), b = file("b.dat", 2), c = file("c.dat", 3);
    vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}, {c, 1, ""}});
    open_at(1);
    select_file(0);
    answer(ui::mrNo);
    answer(ui::mrYes);
    ok();
    form->btnersetzen->click();
    ASSERT_EQ(asked.size(), 2u);
    // In a group of more than two files the answer cannot be remembered.
    EXPECT_EQ(offered_remember, (std::vector<bool>{false, false}));
    EXPECT_NE(asked[0].find("\"" + b + "\""), std::string::npos);
    EXPECT_NE(asked[1].find("\"" + c + "\""), std::string::npos);
    EXPECT_EQ(read_file(a), "xxx");
    EXPECT_TRUE(file_exists(b) && file_exists(c));
}

TEST_F(AuswertenActions, ReplaceOffersOnlyRegularFilesOfTheirOwn)
{
    // A folder, a link to a file outside the group and the selected file under other names
    // cannot stand in for it: only b is offered.
    std::string a = file("a.dat", 1), b = file("b.dat", 2), unrelated = file("unrelated.dat", 3);
    std::string folder = dir.file("ordner"), tounrelated = dir.file("tounrelated.dat"),
                soft = dir.file("soft.dat"), hard = dir.file("hard.dat");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(symlink(unrelated.c_str(), tounrelated.c_str()), 0);
    ASSERT_EQ(symlink(a.c_str(), soft.c_str()), 0);
    ASSERT_EQ(link(a.c_str(), hard.c_str()), 0);
    vxtest::fill_doppelt({{a, 1, ""},
                          {folder, 1, ""},
                          {tounrelated, 1, ""},
                          {soft, 1, ""},
                          {hard, 1, ""},
                          {b, 1, ""}});
    open_at(1);
    select_file(0);
    answer(ui::mrNo);
    form->btnersetzen->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("\"" + b + "\""), std::string::npos) << asked[0];
    EXPECT_EQ(read_file(a), "x");
}

TEST_F(AuswertenActions, ReplaceKeepsOrTakesTheTagsByOption)
{
    std::string a = dir.file("a.mp3"), b = dir.file("b.mp3");
    struct {
        ui::RadioButton *option;
        std::string audio, title;
    } cases[] = {{form->eopt1, "BBBB", "Titel B"},
                 {form->eopt2, "BBBB", "Titel A"},
                 {form->eopt3, "AAAA", "Titel B"}};
    for (auto &c : cases) {
        make_tagged(a, "AAAA", "Titel A");
        make_tagged(b, "BBBB", "Titel B");
        vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}});
        open_at(1);
        select_file(0);
        c.option->set_checked(true);
        answer(ui::mrYes);
        ok();
        form->btnersetzen->click();
        EXPECT_EQ(read_file(a).find("AAAA") != std::string::npos, c.audio == "AAAA")
            << c.option->name();
        EXPECT_EQ(read_file(a).find("BBBB") != std::string::npos, c.audio == "BBBB")
            << c.option->name();
        EXPECT_EQ(title_of(a), c.title) << c.option->name();
        EXPECT_EQ(title_of(b), "Titel B") << c.option->name();
        ASSERT_FALSE(messages().empty());
        EXPECT_EQ(messages().back(), "OK !") << c.option->name();
    }
}

TEST_F(AuswertenActions, ATagThatCannotBeReadIsNeverWritten)
{
    // A file too short for the extended tag reader: its tags cannot be read.
    std::string a = dir.file("a.mp3"), b = dir.file("b.mp3");
    struct {
        ui::RadioButton *option;
        const char *shortfile;
    } cases[] = {{form->eopt2, "a"}, {form->eopt3, "b"}};
    for (auto &c : cases) {
        vxtest::write_file(a, std::string(c.shortfile[0] == 'a' ? 300 : 3000, 'A'));
        vxtest::write_file(b, std::string(c.shortfile[0] == 'b' ? 300 : 3000, 'B'));
        std::string olda = read_file(a), oldb = read_file(b);
        vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}});
        open_at(1);
        select_file(0);
        c.option->set_checked(true);
        answer(ui::mrYes);
        ok();  // the read error
        form->btnersetzen->click();
        EXPECT_EQ(read_file(a), olda) << c.option->name();
        EXPECT_EQ(read_file(b), oldb) << c.option->name();
        ASSERT_FALSE(messages().empty());
        EXPECT_NE(messages().back().find("(loadfromfileid3v2)"), std::string::npos)
            << messages().back();
    }
}

TEST_F(AuswertenActions, OnlyTheTagKindsAFileCanCarryAreWritten)
{
    // Files of a type without tags: replacing "only the tag" writes nothing and fails nothing.
    std::string a = file("a.dat", 3), b = file("b.dat", 4);
    vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}});
    open_at(1);
    select_file(0);
    form->eopt3->set_checked(true);
    answer(ui::mrYes);
    ok();
    form->btnersetzen->click();
    EXPECT_EQ(messages(), std::vector<std::string>{"OK !"});
    EXPECT_EQ(read_file(a), "xxx");
}

TEST_F(AuswertenActions, ReplaceRestoresAFileThatIsGone)
{
    std::string a = dir.file("a.dat"), b = file("b.dat", 4);
    vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}});
    open_at(1);
    select_file(0);
    answer(ui::mrYes);
    ok();
    form->btnersetzen->click();
    EXPECT_EQ(read_file(a), "xxxx");
}

TEST_F(AuswertenActions, AFailedCopyLeavesTheSelectedFileAlone)
{
    // The target name with the other extension is taken: the copy fails, nothing is deleted.
    std::string a = file("a.mp3", 3), b = dir.file("b.flac"), taken = dir.file("a.flac");
    vxtest::write_file(b, "B");
    vxtest::write_file(taken, "alt");
    vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}});
    open_at(1);
    select_file(0);
    answer(ui::mrYes);
    ok();  // different types
    ok();  // the copy failed
    form->btnersetzen->click();
    EXPECT_EQ(read_file(a), "xxx");
    EXPECT_EQ(read_file(taken), "alt");
    // The failure is not followed by "OK !".
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back().rfind("Datei konnte nicht kopiert werden!", 0), 0u);
}

TEST_F(AuswertenActions, ATagTransferThatFailsLeavesBothFilesAsTheyWere)
{
    // An AIFF file's ID3v1 tag has no place in a FLAC file: keeping the selected file's tags on
    // the other's content fails. So does a transfer into a file named FLAC that holds no FLAC
    // stream (MP3 data), whether the tags are kept on its content or written into it.
    vxtest::TempDir media;
    const std::vector<tagtest::CorpusFile> corpus = tagtest::make_tag_corpus(media);
    const tagtest::CorpusFile &mp3 = corpus[0], &flac = corpus[2];
    const tagtest::CorpusFile aiff{"aiff", media.file("t.aiff"), false};
    tagtest::make_tone(aiff.path, 0.2, {});
    {
        TSimpleTag t;
        t.tags.title = "AIFF-Titel";
        ASSERT_TRUE(t.writetofile(aiff.path)) << t.lasterror;
    }
    const tagtest::CorpusFile fake{"fake", media.file("fake.flac"), false};
    tagtest::make_mp3_cbr(media.file("fake.mp3"), 0.5);
    ASSERT_EQ(rename(media.file("fake.mp3").c_str(), fake.path.c_str()), 0);
    // What other readers see (for the AIFF file: the title in its ID3v1 block; the file named
    // FLAC has no tag: its bytes are compared).
    auto view = [&](const tagtest::CorpusFile &f) {
        if (&f == &aiff) return std::vector<std::string>{title_of(f.path)};
        if (&f == &fake) return std::vector<std::string>{};
        return tagtest::outside_view(f);
    };
    auto shas = [&] {
        std::vector<std::string> out;
        for (const std::string &name : tagtest::folder_entries(media.path()))
            out.push_back(name + " " + tagtest::sha256(media.file(name)));
        return out;
    };
    // Each refusal is known before the question what the new format cannot carry would be
    // put: none is asked.
    struct Case {
        ui::RadioButton *option;
        const tagtest::CorpusFile &selected, &other;
        std::string unchanged;  // the end of the box
    };
    const Case cases[] = {{form->eopt2, aiff, flac, auswerten_unit::rsnotreplaced.str()},
                          {form->eopt2, mp3, fake, auswerten_unit::rsnotreplaced.str()},
                          {form->eopt3, fake, mp3, auswerten_unit::rsfileunchanged.str()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option->name() + " " + c.selected.name);
        const std::vector<std::string> before = shas();
        const std::vector<std::string> selectedview = view(c.selected), otherview = view(c.other);
        vxtest::fill_doppelt({{c.selected.path, 1, ""}, {c.other.path, 1, ""}});
        open_at(1);
        select_file(0);
        c.option->set_checked(true);
        answer(ui::mrYes);
        ok();  // the types differ
        ok();  // the tags were not saved
        form->btnersetzen->click();
        EXPECT_EQ(shas(), before) << "every file as it was, no other file made";
        EXPECT_EQ(ui::Responder::instance().pending(), 0u) << "no further box";
        EXPECT_EQ(view(c.selected), selectedview);
        EXPECT_EQ(view(c.other), otherview);
        const std::vector<std::string> m = messages();
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m.back().rfind("Fehler beim Speichern des Tag", 0), 0u) << m.back();
        EXPECT_EQ(m.back().substr(m.back().size() - std::min(m.back().size(), c.unchanged.size())),
                  c.unchanged)
            << m.back();
        for (const std::string &text : m) EXPECT_NE(text, "OK !");
        ui::Responder::instance().clear();
        asked.clear();
    }
}

TEST_F(AuswertenActions, TagsMoveBetweenMp3AndFlacAsTheirFields)
{
    // "Datei - Tag" and "nur Tag" between an MP3 and a FLAC file: title, artist, album, year,
    // track, genre, comment and the cover arrive in the other format, as metaflac and mutagen
    // read it. What the new format cannot carry (an MP3's TXXX and USLT frames, a FLAC's
    // DESCRIPTION comment) is never written into it; either option names it first, and No
    // leaves both files as they were. Between the corpus files (richly tagged by other
    // programs) a kept tag moves the same way.
    const std::string png = tagtest::make_png(dir, "front.png", 20, 10);
    std::vector<std::string> carried = tagtest::kCarriedFields;
    carried.push_back("picture=3 image/png " + tagtest::sha1_of(png));
    std::sort(carried.begin(), carried.end());
    vxtest::TempDir media;
    struct Case {
        const char *what;
        ui::RadioButton *option;
        bool selectedflac;
        bool selectedfields;  // the selected file holds the fields (else the other file does)
        std::string lost;     // the names the box lists (none: no box)
        bool yes;
        bool changed = false;   // the selected file changes while the box is open
        bool timeback = false;  // the change keeps the size and puts the times back
    };
    const Case cases[] = {
        {"MP3 kept on FLAC content", form->eopt2, false, true, "TXXX, USLT", true},
        {"MP3 kept on FLAC content, No", form->eopt2, false, true, "TXXX, USLT", false},
        {"MP3 changed while asked", form->eopt2, false, true, "TXXX, USLT", true, true},
        {"MP3 rewritten in place while asked, times put back", form->eopt2, false, true,
         "TXXX, USLT", true, true, true},
        {"FLAC kept on MP3 content", form->eopt2, true, true, "DESCRIPTION", true},
        {"FLAC tags into an MP3", form->eopt3, false, false, "DESCRIPTION", true},
        {"FLAC tags into an MP3, No", form->eopt3, false, false, "DESCRIPTION", false},
        {"MP3 tags into a FLAC", form->eopt3, true, false, "TXXX, USLT", true},
        {"MP3 tags into a FLAC, No", form->eopt3, true, false, "TXXX, USLT", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const char *selext = c.selectedflac ? ".flac" : ".mp3";
        const char *otherext = c.selectedflac ? ".mp3" : ".flac";
        const std::string selected = media.file(std::string("sel") + selext);
        const std::string other = media.file(std::string("other") + otherext);
        for (const std::string &f : tagtest::folder_entries(media.path()))
            unlink(media.file(f).c_str());
        // The file without the fields has tags of its own, in both of its tags.
        const std::string &withfields = c.selectedfields ? selected : other;
        const std::string &plain = c.selectedfields ? other : selected;
        tagtest::make_fields_file(withfields, extensionof(withfields) == ".flac", png, true);
        if (extensionof(plain) == ".flac") {
            tagtest::make_flac(plain, 1);
            tagtest::run_ok({"metaflac", "--set-tag=TITLE=Alt", "--set-tag=LYRICIST=Alt", plain});
        } else {
            tagtest::make_mp3_cbr(plain, 1);
            tagtest::python(
                "import sys\nfrom mutagen.id3 import ID3, TIT2, TXXX\nt = ID3()\n"
                "t.add(TIT2(encoding=0, text=['Alt']))\n"
                "t.add(TXXX(encoding=0, desc='X', text=['Alt']))\n"
                "t.save(sys.argv[1], v2_version=3, v1=2)\n",
                {plain});
        }
        const std::string othersha = tagtest::sha256(other);
        std::vector<std::string> before;  // every file and its hash
        for (const std::string &f : tagtest::folder_entries(media.path()))
            before.push_back(f + " " + tagtest::sha256(media.file(f)));

        vxtest::fill_doppelt({{selected, 1, ""}, {other, 1, ""}});
        open_at(1);
        select_file(0);
        c.option->set_checked(true);
        answer(ui::mrYes);
        ok();  // the types differ
        if (c.changed) {
            ui::Responder::instance().answer_live([&](GtkWidget *box) {
                struct stat st {};
                EXPECT_EQ(stat(selected.c_str(), &st), 0);
                TSimpleTag t;
                EXPECT_TRUE(t.readfromfile(selected)) << t.lasterror;
                t.tags.title = "Neu";
                EXPECT_TRUE(t.writetofile(selected)) << t.lasterror;
                if (c.timeback) {
                    const struct timespec times[2] = {st.st_atim, st.st_mtim};
                    EXPECT_EQ(utimensat(AT_FDCWD, selected.c_str(), times, 0), 0);
                    struct stat now {};
                    EXPECT_EQ(stat(selected.c_str(), &now), 0);
                    EXPECT_EQ(now.st_size, st.st_size);
                }
                // The two files as they are now (the copy that is to take the selected
                // file's place is made before the question, and goes with the refusal).
                before.clear();
                for (const std::string &f : tagtest::folder_entries(media.path()))
                    if (f.rfind(".vxreplace-", 0) != 0)
                        before.push_back(f + " " + tagtest::sha256(media.file(f)));
                gtk_dialog_response(GTK_DIALOG(box), ui::mrYes);
            });
        } else if (!c.lost.empty()) {
            ui::Responder::instance().answer_message(c.yes ? ui::mrYes : ui::mrNo);
        }
        ok();  // "OK !", or that nothing was replaced
        form->btnersetzen->click();
        const std::vector<std::string> m = messages();
        const auto box = std::find_if(m.begin(), m.end(), [](const std::string &t) {
            return t.find(auswerten_unit::rstagnotcarried1.str()) != std::string::npos;
        });
        if (c.lost.empty()) {
            EXPECT_EQ(box, m.end()) << "nothing is lost, nothing asked";
        } else {
            ASSERT_NE(box, m.end());
            EXPECT_EQ(*box, auswerten_unit::rstagnotcarried1.str() + "\n" + c.lost + "\n" +
                                auswerten_unit::rstagnotcarried2.str());
        }
        if (!c.yes || c.changed) {
            std::vector<std::string> after;
            for (const std::string &f : tagtest::folder_entries(media.path()))
                after.push_back(f + " " + tagtest::sha256(media.file(f)));
            EXPECT_EQ(after, before) << "both files as they were, no other file made";
            for (const std::string &text : m) EXPECT_NE(text, "OK !");
            if (c.changed) {
                ASSERT_FALSE(m.empty());
                EXPECT_EQ(m.back(), "Fehler beim Speichern des Tag\n" +
                                        fmt(auswerten_unit::rsfilechanged, {selected}) + "\n" +
                                        auswerten_unit::rsnotreplaced.str());
            }
            ui::Responder::instance().clear();
            continue;
        }
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m.back(), "OK !");
        // The file that now carries the tags: the selected file's tags on the other's content
        // at the selected name with the other's extension, or the selected file itself.
        const std::string result = c.option == form->eopt2
                                       ? media.file(std::string("sel") + otherext)
                                       : selected;
        EXPECT_EQ(tagtest::carried_view(result, extensionof(result) == ".flac"), carried);
        if (extensionof(result) == ".flac") tagtest::expect_flac_valid(result);
        else tagtest::expect_decodes(result);
        if (c.option == form->eopt2) {
            EXPECT_FALSE(file_exists(selected));
            EXPECT_EQ(tagtest::sha256(other), othersha);
        } else {
            EXPECT_EQ(tagtest::sha256(other), othersha) << "the file the tags came from";
        }
        if (extensionof(result) == ".mp3") {
            // No value of the MP3's former tags is left in its ID3v1 block.
            const std::string data = read_file(result);
            ASSERT_GE(data.size(), 128u);
            EXPECT_EQ(data.substr(data.size() - 128).find("Alt"), std::string::npos);
        }
        ui::Responder::instance().clear();
    }

    // The corpus: the richly tagged MP3 kept on the FLAC content, and the FLAC kept on the MP3
    // content, once Yes is answered.
    const std::vector<tagtest::CorpusFile> corpus = tagtest::make_tag_corpus(media);
    for (const auto &[sel, oth] : {std::pair{0, 2}, std::pair{2, 0}}) {
        const tagtest::CorpusFile &selected = corpus[static_cast<size_t>(sel)];
        const tagtest::CorpusFile &other = corpus[static_cast<size_t>(oth)];
        SCOPED_TRACE(selected.name);
        TAdvancedTag read;
        ASSERT_TRUE(read.readfromfile(selected.path, 1)) << read.getlasterror();
        const std::string othersha = tagtest::sha256(other.path);
        vxtest::fill_doppelt({{selected.path, 1, ""}, {other.path, 1, ""}});
        open_at(1);
        select_file(0);
        form->eopt2->set_checked(true);
        answer(ui::mrYes);
        ok();
        ui::Responder::instance().answer_message(ui::mrYes);
        ok();
        form->btnersetzen->click();
        ASSERT_FALSE(messages().empty());
        EXPECT_EQ(messages().back(), "OK !");
        const std::string result = withextension(selected.path, extensionof(other.path));
        TAdvancedTag now;
        ASSERT_TRUE(now.readfromfile(result, 1)) << now.getlasterror();
        EXPECT_EQ(now.gettitle(), read.gettitle());
        EXPECT_EQ(now.getartist(), read.getartist());
        EXPECT_EQ(now.getgenre(), read.getgenre());
        EXPECT_EQ(now.getcovers().size(), read.getcovers().size());
        EXPECT_FALSE(file_exists(selected.path));
        EXPECT_EQ(tagtest::sha256(other.path), othersha);
        ui::Responder::instance().clear();
        asked.clear();
        tagtest::make_tag_corpus(media);
    }
}

// Every file of the folder with its hash.
std::vector<std::string> folder_state(const std::string &folder)
{
    std::vector<std::string> out;
    for (const std::string &f : tagtest::folder_entries(folder))
        out.push_back(f + " " + tagtest::sha256(folder + "/" + f));
    return out;
}

// The comments of a FLAC file as metaflac exports them, sorted.
std::vector<std::string> flac_comments(const std::string &path)
{
    std::vector<std::string> lines = tagtest::split_lines(
        tagtest::run_ok({"metaflac", "--export-tags-to=-", path}));
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A plain FLAC file with the given comments (metaflac).
void make_flac_with(const std::string &path, const std::vector<std::string> &comments)
{
    tagtest::make_flac(path, 0.5);
    std::vector<std::string> argv = {"metaflac", "--remove-all-tags"};
    for (const std::string &c : comments) argv.push_back("--set-tag=" + c);
    argv.push_back(path);
    tagtest::run_ok(argv);
}

TEST_F(AuswertenActions, ADateArrivesInAnMp3AsTheId3v23DateFrames)
{
    // A FLAC's DATE 2001-02-03, by "nur Tag" into an MP3 and by "Datei - Tag" kept on MP3
    // content: mutagen and ffprobe read the date (TYER holds the year, TDAT the day).
    vxtest::TempDir media;
    const std::string flac = media.file("f.flac"), mp3 = media.file("m.mp3");
    for (ui::RadioButton *option : {form->eopt3, form->eopt2}) {
        SCOPED_TRACE(option->name());
        for (const std::string &f : tagtest::folder_entries(media.path()))
            unlink(media.file(f).c_str());
        make_flac_with(flac, {"TITLE=Datum", "DATE=2001-02-03"});
        tagtest::make_mp3_cbr(mp3, 0.5);
        // "nur Tag": the MP3 selected takes the FLAC's tags; "Datei - Tag": the FLAC selected
        // keeps its tags on the MP3's content.
        const bool onlytag = option == form->eopt3;
        vxtest::fill_doppelt({{onlytag ? mp3 : flac, 1, ""}, {onlytag ? flac : mp3, 1, ""}});
        open_at(1);
        select_file(0);
        option->set_checked(true);
        answer(ui::mrYes);
        ok();  // the types differ
        ok();  // "OK !"
        form->btnersetzen->click();
        ASSERT_FALSE(messages().empty());
        EXPECT_EQ(messages().back(), "OK !");
        const std::string result = onlytag ? mp3 : media.file("f.mp3");
        EXPECT_EQ(tagtest::python("import sys\nfrom mutagen.id3 import ID3\n"
                                  "t = ID3(sys.argv[1])\nprint(t['TDRC'], t['TIT2'])\n",
                                  {result}),
                  "2001-02-03 Datum\n");
        EXPECT_EQ(tagtest::run_ok({"ffprobe", "-v", "error", "-show_entries", "format_tags=date",
                                   "-of", "default=nw=1:nk=1", result}),
                  "2001-02-03\n");
        tagtest::expect_decodes(result);
        ui::Responder::instance().clear();
    }
}

TEST_F(AuswertenActions, AnMp3WithOnlyAnId3v1BlockGivesItsValues)
{
    // An MP3 whose only tag is its ID3v1 block: its title, artist, album, year, comment, track
    // and genre arrive in the FLAC file, by "nur Tag" and by "Datei - Tag", without a question
    // (nothing is lost).
    vxtest::TempDir media;
    const std::string flac = media.file("f.flac"), mp3 = media.file("m.mp3");
    const std::vector<std::string> values = {
        "ALBUM=Album", "ARTIST=K\xC3\xBCnstler", "COMMENT=Kommentar", "DATE=1998",
        "GENRE=Rock",  "TITLE=Titel eins",       "TRACKNUMBER=7"};
    for (ui::RadioButton *option : {form->eopt3, form->eopt2}) {
        SCOPED_TRACE(option->name());
        for (const std::string &f : tagtest::folder_entries(media.path()))
            unlink(media.file(f).c_str());
        make_flac_with(flac, {"TITLE=Alt", "ARTIST=Alt"});
        tagtest::make_mp3_cbr(mp3, 0.5);
        tagtest::python(R"PY(
import sys
b = bytearray(128)
def put(at, text):
    b[at:at + len(text)] = text
put(0, b'TAG')
put(3, b'Titel eins')
put(33, b'K\xfcnstler')
put(63, b'Album')
put(93, b'1998')
put(97, b'Kommentar')
b[126] = 7
b[127] = 17
open(sys.argv[1], 'ab').write(bytes(b))
)PY",
                        {mp3});
        const bool onlytag = option == form->eopt3;
        vxtest::fill_doppelt({{onlytag ? flac : mp3, 1, ""}, {onlytag ? mp3 : flac, 1, ""}});
        open_at(1);
        select_file(0);
        option->set_checked(true);
        answer(ui::mrYes);
        ok();  // the types differ
        ok();  // "OK !"
        form->btnersetzen->click();
        const std::vector<std::string> m = messages();
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m.back(), "OK !");
        for (const std::string &text : m)
            EXPECT_EQ(text.find(auswerten_unit::rstagnotcarried1.str()), std::string::npos);
        const std::string result = onlytag ? flac : media.file("m.flac");
        EXPECT_EQ(flac_comments(result), values);
        tagtest::expect_flac_valid(result);
        ui::Responder::instance().clear();
    }
}

TEST_F(AuswertenActions, ATransferOfWhichNothingArrivesIsRefused)
{
    // An MP3 whose tag holds only a frame a FLAC file has no place for: "nur Tag" would remove
    // the FLAC file's own tags and write nothing in their place. It is refused, without asking
    // whether to lose the frame.
    vxtest::TempDir media;
    const std::string flac = media.file("f.flac"), mp3 = media.file("m.mp3");
    make_flac_with(flac, {"TITLE=Alt", "ARTIST=Alt"});
    tagtest::make_mp3_cbr(mp3, 0.5);
    tagtest::python(
        "import sys\nfrom mutagen.id3 import ID3, TXXX\nt = ID3()\n"
        "t.add(TXXX(encoding=0, desc='MOOD', text=['calm']))\n"
        "t.save(sys.argv[1], v2_version=3, v1=0)\n",
        {mp3});
    const std::vector<std::string> before = folder_state(media.path());
    vxtest::fill_doppelt({{flac, 1, ""}, {mp3, 1, ""}});
    open_at(1);
    select_file(0);
    form->eopt3->set_checked(true);
    answer(ui::mrYes);
    ok();  // the types differ
    ok();  // nothing written
    form->btnersetzen->click();
    const std::vector<std::string> m = messages();
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.back(), "Fehler beim Speichern des Tag\n" + auswerten_unit::rsnothingcarried.str() +
                            "\n" + auswerten_unit::rsfileunchanged.str());
    EXPECT_EQ(folder_state(media.path()), before);
}

TEST_F(AuswertenActions, WithoutUnicodeAValueOutsideLatin1Arrives)
{
    // "Unicode tags" off: a FLAC title with characters outside ISO-8859-1 is written into the
    // MP3 in UTF-16 all the same. Nothing is lost, so nothing is asked, and by both options
    // mutagen reads the title and artist as the FLAC file held them.
    struct Restore {
        bool was = UnicodeTagsErzeugen;
        ~Restore() { UnicodeTagsErzeugen = was; }
    } restore;
    UnicodeTagsErzeugen = false;
    vxtest::TempDir media;
    const std::string flac = media.file("f.flac"), mp3 = media.file("m.mp3");
    const std::string title = "Pr\xC3\xA9lude \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
    for (ui::RadioButton *option : {form->eopt3, form->eopt2}) {
        SCOPED_TRACE(option->name());
        for (const std::string &f : tagtest::folder_entries(media.path()))
            unlink(media.file(f).c_str());
        make_flac_with(flac, {"TITLE=" + title, "ARTIST=K\xC3\xBCnstler"});
        tagtest::make_mp3_cbr(mp3, 0.5);
        const bool onlytag = option == form->eopt3;
        vxtest::fill_doppelt({{onlytag ? mp3 : flac, 1, ""}, {onlytag ? flac : mp3, 1, ""}});
        open_at(1);
        select_file(0);
        option->set_checked(true);
        answer(ui::mrYes);
        ok();  // the types differ
        ok();  // "OK !"
        form->btnersetzen->click();
        const std::vector<std::string> m = messages();
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m.back(), "OK !");
        for (const std::string &text : m)
            EXPECT_EQ(text.find(auswerten_unit::rstagnotcarried1.str()), std::string::npos);
        const std::string result = onlytag ? mp3 : media.file("f.mp3");
        EXPECT_EQ(tagtest::python("import sys\nfrom mutagen.id3 import ID3\nt = ID3(sys.argv[1])\n"
                                  "print(int(t['TIT2'].encoding), t['TIT2'].text[0])\n"
                                  "print(int(t['TPE1'].encoding), t['TPE1'].text[0])\n",
                                  {result}),
                  "1 " + title + "\n0 K\xC3\xBCnstler\n");
        ui::Responder::instance().clear();
    }
}

TEST_F(AuswertenActions, AReadOnlySelectedFileIsNotReplacedByAnotherFormat)
{
    // A read-only MP3 is refused as its replacement by another MP3 is: a FLAC file never takes
    // its place, and both files stay.
    vxtest::TempDir media;
    const std::string mp3 = media.file("m.mp3"), flac = media.file("f.flac");
    tagtest::make_mp3_cbr(mp3, 0.5);
    make_flac_with(flac, {"TITLE=F"});
    ASSERT_EQ(chmod(mp3.c_str(), 0444), 0);
    const std::vector<std::string> before = folder_state(media.path());
    for (ui::RadioButton *option : {form->eopt1, form->eopt2}) {
        SCOPED_TRACE(option->name());
        vxtest::fill_doppelt({{mp3, 1, ""}, {flac, 1, ""}});
        open_at(1);
        select_file(0);
        option->set_checked(true);
        answer(ui::mrYes);
        ok();  // the types differ
        ok();  // refused
        form->btnersetzen->click();
        const std::vector<std::string> m = messages();
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m.back(), "Datei konnte nicht kopiert werden!13\ncannot write " + mp3 +
                                ": Permission denied");
        EXPECT_EQ(folder_state(media.path()), before);
        ui::Responder::instance().clear();
    }
}

// An MP3 whose ID3v2.3 tag holds the title and, when given, a TXXX frame (which a FLAC file has
// no place for); no ID3v1 block.
void make_mp3_titled(const std::string &path, const std::string &title,
                     const std::string &txxx = "")
{
    tagtest::make_mp3_cbr(path, 0.5);
    tagtest::python(
        "import sys\nfrom mutagen.id3 import ID3, TIT2, TXXX\nt = ID3()\n"
        "t.add(TIT2(encoding=0, text=[sys.argv[2]]))\n"
        "if sys.argv[3]: t.add(TXXX(encoding=0, desc='MOOD', text=[sys.argv[3]]))\n"
        "t.save(sys.argv[1], v2_version=3, v1=0)\n",
        {path, title, txxx});
}

// The title as mutagen reads it (empty when there is none).
std::string mutagen_title(const std::string &path)
{
    return tagtest::python(
        "import sys, mutagen\nf = mutagen.File(sys.argv[1])\n"
        "t = f.tags if f is not None else None\n"
        "v = (t.get('TIT2') or t.get('title')) if t is not None else None\n"
        "print(str(v[0]) if isinstance(v, list) else (str(v) if v else ''))\n",
        {path});
}

mode_t mode_of(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// A FLAC file as the flac encoder writes it for an untagged WAV file: a comment block with
// only its vendor string.
void make_vendor_only_flac(const vxtest::TempDir &dir, const std::string &path)
{
    const std::string wav = dir.file("quelle.wav");
    tagtest::make_wav(wav, 0.5);
    tagtest::run_ok({"flac", "-s", "-f", "-o", path, wav});
    unlink(wav.c_str());
}

TEST_F(AuswertenActions, TheNewFileHasTheSelectedFilesPermissionsAndTheOtherIsOnlyRead)
{
    // Every option and pair of formats, a private selected file (0600, 0640) and another file
    // that is readable by all or read-only: the file in the selected file's place gets exactly
    // the selected file's permission bits, and the other file stays as it was, mode and bytes.
    vxtest::TempDir media, sources;
    const std::string srcmp3a = sources.file("a.mp3"), srcmp3b = sources.file("b.mp3"),
                      srcflac = sources.file("f.flac");
    make_mp3_titled(srcmp3a, "Gewaehlt");
    make_mp3_titled(srcmp3b, "Andere");
    make_flac_with(srcflac, {"TITLE=Andere"});
    struct Pair {
        const char *what;
        std::string selected, other;  // the sources to copy
        std::string selext, otherext;
    };
    const Pair pairs[] = {{"MP3 by MP3", srcmp3a, srcmp3b, ".mp3", ".mp3"},
                          {"MP3 by FLAC", srcmp3a, srcflac, ".mp3", ".flac"},
                          {"FLAC by MP3", srcflac, srcmp3a, ".flac", ".mp3"}};
    for (const Pair &p : pairs)
        for (ui::RadioButton *option : {form->eopt1, form->eopt2, form->eopt3})
            for (mode_t selmode : {0600, 0640})
                for (mode_t othermode : {0644, 0444}) {
                    SCOPED_TRACE(std::string(p.what) + " " + option->name() + " " +
                                 std::to_string(selmode) + "/" + std::to_string(othermode));
                    for (const std::string &f : tagtest::folder_entries(media.path()))
                        unlink(media.file(f).c_str());
                    const std::string selected = media.file("lied" + p.selext);
                    const std::string other = media.file("x/andere" + p.otherext);
                    mkdir(media.file("x").c_str(), 0755);
                    vxtest::write_file(selected, read_file(p.selected));
                    vxtest::write_file(other, read_file(p.other));
                    ASSERT_EQ(chmod(selected.c_str(), selmode), 0);
                    ASSERT_EQ(chmod(other.c_str(), othermode), 0);
                    const std::string otherbytes = read_file(other);
                    const std::string selectedtitle = mutagen_title(selected);
                    const std::string othertitle = mutagen_title(other);
                    vxtest::fill_doppelt({{selected, 1, ""}, {other, 1, ""}});
                    open_at(1);
                    select_file(0);
                    option->set_checked(true);
                    answer(ui::mrYes);
                    if (p.selext != p.otherext) ok();  // the types differ
                    ok();                              // "OK !"
                    form->btnersetzen->click();
                    const std::vector<std::string> m = messages();
                    ASSERT_FALSE(m.empty());
                    EXPECT_EQ(m.back(), "OK !");
                    const std::string result = option == form->eopt3
                                                   ? selected
                                                   : withextension(selected, p.otherext);
                    EXPECT_EQ(mode_of(result), selmode);
                    EXPECT_EQ(mutagen_title(result),
                              option == form->eopt2 ? selectedtitle : othertitle);
                    if (result != selected) {
                        EXPECT_FALSE(file_exists(selected));
                    }
                    EXPECT_EQ(read_file(other), otherbytes);
                    EXPECT_EQ(mode_of(other), othermode);
                    EXPECT_EQ(tagtest::folder_entries(media.path()),
                              (std::vector<std::string>{
                                  "lied" + (option == form->eopt3 ? p.selext : p.otherext), "x"}));
                    chmod(other.c_str(), 0644);
                    unlink(other.c_str());
                    ui::Responder::instance().clear();
                    asked.clear();
                }
}

TEST_F(AuswertenActions, ASourceWithoutTagContentEmptiesTheTagsOnlyOnYes)
{
    // "nur Tag" from a file without tag content (an MP3 without any tag, a FLAC file without
    // comment block, one with only the encoder's vendor string) into a tagged file of the other
    // format or the same one: the question names what goes; No leaves both files as they
    // were, Yes empties the tags.
    vxtest::TempDir media;
    const std::string png = tagtest::make_png(dir, "front.png", 8, 8);
    enum Shape { notag, nocommentblock, vendoronly };
    struct Case {
        const char *what;
        Shape source;
        bool selectedflac;
        std::string names;  // what the question names
    };
    const Case cases[] = {
        {"untagged MP3 into a FLAC", notag, true, "TITLE, ARTIST, PICTURE"},
        {"FLAC without comment block into an MP3", nocommentblock, false, "TIT2, TPE1, ID3v1"},
        {"vendor-only FLAC into an MP3", vendoronly, false, "TIT2, TPE1, ID3v1"},
        {"vendor-only FLAC into a FLAC", vendoronly, true, "TITLE, ARTIST, PICTURE"},
        {"untagged MP3 into an MP3", notag, false, "TIT2, TPE1, ID3v1"},
    };
    for (const Case &c : cases)
        for (bool yes : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (yes ? " Yes" : " No"));
            for (const std::string &f : tagtest::folder_entries(media.path()))
                unlink(media.file(f).c_str());
            const std::string selected = media.file(c.selectedflac ? "s.flac" : "s.mp3");
            const std::string source = media.file(c.source == notag ? "q.mp3" : "q.flac");
            if (c.selectedflac) {
                make_flac_with(selected, {"TITLE=Alt", "ARTIST=Alt"});
                tagtest::run_ok({"metaflac", "--import-picture-from=" + png, selected});
            } else {
                tagtest::make_mp3_cbr(selected, 0.5);
                tagtest::python(
                    "import sys\nfrom mutagen.id3 import ID3, TIT2, TPE1\nt = ID3()\n"
                    "t.add(TIT2(encoding=0, text=['Alt']))\nt.add(TPE1(encoding=0, text=['Alt']))\n"
                    "t.save(sys.argv[1], v2_version=3, v1=2)\n",
                    {selected});
            }
            if (c.source == notag) {
                tagtest::make_mp3_cbr(source, 0.5);
            } else {
                make_vendor_only_flac(media, source);
                if (c.source == nocommentblock)
                    tagtest::run_ok(
                        {"metaflac", "--remove", "--block-type=VORBIS_COMMENT", source});
            }
            const std::vector<std::string> before = folder_state(media.path());
            vxtest::fill_doppelt({{selected, 1, ""}, {source, 1, ""}});
            open_at(1);
            select_file(0);
            form->eopt3->set_checked(true);
            answer(ui::mrYes);
            if (extensionof(selected) != extensionof(source)) ok();  // the types differ
            ui::Responder::instance().answer_message(yes ? ui::mrYes : ui::mrNo);
            if (yes) ok();  // "OK !"
            form->btnersetzen->click();
            const std::vector<std::string> m = messages();
            const std::string question = auswerten_unit::rsnotagtocarry.str() + "\n" + c.names +
                                         "\n" + auswerten_unit::rstagnotcarried2.str();
            EXPECT_NE(std::find(m.begin(), m.end(), question), m.end())
                << testing::PrintToString(m);
            if (!yes) {
                EXPECT_EQ(folder_state(media.path()), before);
                for (const std::string &text : m) EXPECT_NE(text, "OK !");
            } else {
                ASSERT_FALSE(m.empty());
                EXPECT_EQ(m.back(), "OK !");
                EXPECT_EQ(mutagen_title(selected), "\n");
                if (c.selectedflac) {
                    EXPECT_EQ(flac_comments(selected), std::vector<std::string>{});
                    EXPECT_EQ(
                        tagtest::run_ok({"metaflac", "--list", "--block-type=PICTURE", selected}),
                        "");
                    tagtest::expect_flac_valid(selected);
                } else {
                    tagtest::expect_decodes(selected);
                }
            }
            ui::Responder::instance().clear();
            asked.clear();
        }
}

TEST_F(AuswertenActions, AVendorStringAloneIsNoTagToKeep)
{
    // "Datei - Tag" with a selected FLAC file whose comment block holds only the encoder's
    // vendor string, or that has no comment block: there is nothing to carry and nothing to
    // lose. The MP3's content takes its place, without its tags, and without a question.
    vxtest::TempDir media;
    for (bool commentblock : {true, false}) {
        SCOPED_TRACE(commentblock ? "vendor string only" : "no comment block");
        for (const std::string &f : tagtest::folder_entries(media.path()))
            unlink(media.file(f).c_str());
        const std::string selected = media.file("s.flac"), other = media.file("o.mp3");
        make_vendor_only_flac(media, selected);
        if (!commentblock)
            tagtest::run_ok({"metaflac", "--remove", "--block-type=VORBIS_COMMENT", selected});
        make_mp3_titled(other, "Andere", "ruhig");
        const std::string otherbytes = read_file(other);
        vxtest::fill_doppelt({{selected, 1, ""}, {other, 1, ""}});
        open_at(1);
        select_file(0);
        form->eopt2->set_checked(true);
        answer(ui::mrYes);
        ok();  // the types differ
        ok();  // "OK !"
        form->btnersetzen->click();
        const std::vector<std::string> m = messages();
        ASSERT_EQ(m.size(), 2u) << testing::PrintToString(m);
        EXPECT_EQ(m.back(), "OK !");
        const std::string result = media.file("s.mp3");
        EXPECT_FALSE(file_exists(selected));
        EXPECT_EQ(mutagen_title(result), "\n");
        EXPECT_EQ(tagtest::after_id3v2(read_file(result)).substr(0, 4),
                  tagtest::after_id3v2(otherbytes).substr(0, 4));
        tagtest::expect_decodes(result);
        EXPECT_EQ(read_file(other), otherbytes);
        ui::Responder::instance().clear();
    }
}

TEST_F(AuswertenActions, ARefusalKnownBeforeTheQuestionComesBeforeIt)
{
    // "nur Tag" into a read-only file of the other format, from a file with a part the
    // selected file's format cannot carry: refused at once, naming the read-only file, without
    // the question what would be lost; both files as they were.
    vxtest::TempDir media;
    for (bool selectedflac : {true, false}) {
        SCOPED_TRACE(selectedflac ? "into a FLAC" : "into an MP3");
        for (const std::string &f : tagtest::folder_entries(media.path())) {
            chmod(media.file(f).c_str(), 0644);
            unlink(media.file(f).c_str());
        }
        const std::string flac = media.file("f.flac"), mp3 = media.file("m.mp3");
        make_flac_with(flac, {"TITLE=F", "DESCRIPTION=nur hier"});
        make_mp3_titled(mp3, "M", "ruhig");
        const std::string &selected = selectedflac ? flac : mp3;
        const std::string &other = selectedflac ? mp3 : flac;
        ASSERT_EQ(chmod(selected.c_str(), 0444), 0);
        const std::vector<std::string> before = folder_state(media.path());
        vxtest::fill_doppelt({{selected, 1, ""}, {other, 1, ""}});
        open_at(1);
        select_file(0);
        form->eopt3->set_checked(true);
        answer(ui::mrYes);
        ok();  // the types differ
        ok();  // refused
        form->btnersetzen->click();
        EXPECT_EQ(ui::Responder::instance().pending(), 0u) << "no question";
        const std::vector<std::string> m = messages();
        ASSERT_EQ(m.size(), 2u) << testing::PrintToString(m);
        EXPECT_EQ(m.back().rfind("Fehler beim Speichern des Tag\n", 0), 0u) << m.back();
        EXPECT_NE(m.back().find(selected), std::string::npos) << m.back();
        EXPECT_EQ(m.back().find(other), std::string::npos) << m.back();
        EXPECT_EQ(folder_state(media.path()), before);
        EXPECT_EQ(mode_of(selected), 0444u);
        ui::Responder::instance().clear();
    }
}

TEST_F(AuswertenActions, TheOtherFilesOwnNameIsRefusedBeforeTheQuestion)
{
    // lied.mp3 and lied.flac in one folder, lied.mp3 selected: "Datei + Tag" and "Datei - Tag"
    // would put the new file at lied.flac, the other file's own name. Refused at once with a
    // text that says so, without the question; both files as they were. "nur Tag" asks.
    vxtest::TempDir media;
    const std::string mp3 = media.file("lied.mp3"), flac = media.file("lied.flac");
    make_mp3_titled(mp3, "M");
    make_flac_with(flac, {"TITLE=F"});
    const std::vector<std::string> before = folder_state(media.path());
    for (ui::RadioButton *option : {form->eopt1, form->eopt2, form->eopt3}) {
        SCOPED_TRACE(option->name());
        vxtest::fill_doppelt({{mp3, 1, ""}, {flac, 1, ""}});
        open_at(1);
        select_file(0);
        option->set_checked(true);
        answer(ui::mrNo);  // only "nur Tag" gets the question
        ok();              // the refusal (unused by "nur Tag")
        form->btnersetzen->click();
        if (option == form->eopt3) {
            EXPECT_EQ(asked.size(), 1u);
            ui::Responder::instance().clear();
        } else {
            EXPECT_EQ(asked, std::vector<std::string>{}) << "no question";
            EXPECT_EQ(messages(),
                      std::vector<std::string>{fmt(auswerten_unit::rsnewnameisother, {flac}) +
                                               "\n" + auswerten_unit::rsnotreplaced.str()});
        }
        EXPECT_EQ(folder_state(media.path()), before);
        ui::Responder::instance().clear();
        asked.clear();
    }
}

TEST_F(AuswertenActions, BothOptionsCheckBothFilesAgainAfterTheQuestion)
{
    // While the question what the other format cannot carry is open, another program changes
    // one of the two files: "Datei - Tag" and "nur Tag" both refuse, naming that file, and
    // leave both files as the other program left them.
    vxtest::TempDir media;
    struct Case {
        ui::RadioButton *option;
        bool changeselected;
    };
    const Case cases[] = {
        {form->eopt2, true}, {form->eopt2, false}, {form->eopt3, true}, {form->eopt3, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.option->name() +
                     (c.changeselected ? " selected changed" : " other changed"));
        for (const std::string &f : tagtest::folder_entries(media.path()))
            unlink(media.file(f).c_str());
        const std::string flac = media.file("f.flac"), mp3 = media.file("m.mp3");
        make_flac_with(flac, {"TITLE=F"});
        make_mp3_titled(mp3, "M", "ruhig");
        // The MP3's TXXX frame is what is asked about: it is the selected file's tag kept on
        // FLAC content, or the other file's tag written into the FLAC file.
        const bool keep = c.option == form->eopt2;
        const std::string &selected = keep ? mp3 : flac;
        const std::string &other = keep ? flac : mp3;
        const std::string &changed = c.changeselected ? selected : other;
        std::vector<std::string> before;
        vxtest::fill_doppelt({{selected, 1, ""}, {other, 1, ""}});
        open_at(1);
        select_file(0);
        c.option->set_checked(true);
        answer(ui::mrYes);
        ok();  // the types differ
        ui::Responder::instance().answer_live([&](GtkWidget *box) {
            vxtest::write_file(changed, read_file(changed) + std::string(16, '\0'));
            for (const std::string &f : tagtest::folder_entries(media.path()))
                if (f.rfind(".vxreplace-", 0) != 0)
                    before.push_back(f + " " + tagtest::sha256(media.file(f)));
            gtk_dialog_response(GTK_DIALOG(box), ui::mrYes);
        });
        ok();  // refused
        form->btnersetzen->click();
        const std::vector<std::string> m = messages();
        ASSERT_EQ(m.size(), 3u) << testing::PrintToString(m);
        EXPECT_EQ(m[1], auswerten_unit::rstagnotcarried1.str() + "\nTXXX\n" +
                            auswerten_unit::rstagnotcarried2.str());
        EXPECT_EQ(m[2], "Fehler beim Speichern des Tag\n" +
                            fmt(auswerten_unit::rsfilechanged, {changed}) + "\n" +
                            (keep ? auswerten_unit::rsnotreplaced.str()
                                  : auswerten_unit::rsfileunchanged.str()));
        EXPECT_EQ(folder_state(media.path()), before);
        ui::Responder::instance().clear();
    }
}

// ---- Navigation and keys ----

TEST_F(AuswertenActions, StepsJumpsAndEndsAtTheLastGroup)
{
    vxtest::fill_doppelt({{file("a"), 1, ""}, {file("b"), 2, ""}, {file("c"), 3, ""}});
    int released = 0;
    TModuleMemoryRelease r;
    r.log = [&](const std::string &t) {
        if (t.find("speicherfreigabe nach man.dpAuswahl") != std::string::npos) ++released;
    };
    SetModuleMemoryRelease(r);
    open_at(1);
    run_command(1);
    EXPECT_EQ(form->currentgroup, 1) << "nothing before the first group";
    form->btnWeiter->click();
    EXPECT_TRUE(wait_for([this] { return form->currentgroup == 2; }));
    EXPECT_EQ(dpabfragepos, 2);
    EXPECT_EQ(form->f_label->caption(), "2/3");
    form->wahlgrid->press_key(GDK_KEY_Left);
    EXPECT_TRUE(wait_for([this] { return form->currentgroup == 1; }));

    for (const char *bad : {"0", "4", "zwei", ""}) {
        ui::Responder::instance().answer_query(std::string(bad));
        run_command(2);
        EXPECT_EQ(form->currentgroup, 1) << bad;
    }
    ui::Responder::instance().answer_query(std::string("3"));
    run_command(2);
    EXPECT_EQ(form->currentgroup, 3);

    ok();
    form->wahlgrid->press_key(GDK_KEY_Page_Down);
    EXPECT_TRUE(wait_for([this] { return !form->visible(); }));
    pump();
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "Keine weiteren Dateien!");
    EXPECT_GE(released, 1);
    EXPECT_EQ(dpabfragepos, 3);
    SetModuleMemoryRelease({});
}

TEST_F(AuswertenActions, ResumeStartsAtTheRememberedGroupWhenItIsThere)
{
    vxtest::fill_doppelt({{file("a"), 1, ""}, {file("b"), 2, ""}});
    struct {
        int64_t remembered;
        bool resume;
        int expected;
    } cases[] = {{2, true, 2}, {2, false, 1}, {5, true, 1}, {0, true, 1}};
    for (auto &c : cases) {
        dpabfragepos = c.remembered;
        form->start(false, c.resume);
        EXPECT_EQ(form->currentgroup, c.expected) << c.remembered << " " << c.resume;
    }
}

TEST_F(AuswertenActions, UpAndDownMoveByOneFile)
{
    vxtest::fill_doppelt({{file("a"), 1, ""}, {file("b"), 1, ""}, {file("c"), 1, ""}});
    open_at(1);
    auto *g = form->wahlgrid;
    g->set_row(1);
    struct {
        unsigned key;
        int row;
    } steps[] = {{GDK_KEY_Down, 4}, {GDK_KEY_Down, 7}, {GDK_KEY_Down, 8}, {GDK_KEY_Up, 5},
                 {GDK_KEY_Up, 2},   {GDK_KEY_Up, 0},   {GDK_KEY_Up, 0}};
    for (auto &s : steps) {
        g->press_key(s.key);
        EXPECT_EQ(g->row(), s.row);
    }
    EXPECT_EQ(form->caption(), "Doppelte Dateien gefunden - " + dir.file("a"));
    // A key without an action does nothing else.
    g->press_key(GDK_KEY_Home);
    EXPECT_EQ(g->row(), 0);

    // The wheel moves the selection the same way, and the grid does not scroll by itself.
    for (auto [direction, row] : {std::pair{GDK_SCROLL_DOWN, 3}, std::pair{GDK_SCROLL_DOWN, 6},
                                  std::pair{GDK_SCROLL_UP, 3}}) {
        EXPECT_TRUE(wheel(direction));
        EXPECT_EQ(g->row(), row);
    }
    EXPECT_EQ(form->getselectedfile(), dir.file("b"));
}

TEST_F(AuswertenActions, F5ShowsWhatHappenedOnDisk)
{
    std::string a = file("a.dat"), b = file("b.dat");
    vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}});
    open_at(1);
    ASSERT_EQ(unlink(b.c_str()), 0);
    EXPECT_EQ(form->wahlgrid->cell(1, 5), "0.00 MB");
    EXPECT_TRUE(form->Action_aktualisieren->execute());
    EXPECT_EQ(form->wahlgrid->cell(1, 5), "Datei entfernt / verschoben / umbenannt");
    EXPECT_EQ(form->Action_aktualisieren->shortcut(), "F5");
}

TEST_F(AuswertenActions, ClosingReleasesTheWorkingData)
{
    std::string pic = dir.file("p.png");
    vxtest::make_picture(pic, 40, 20);
    vxtest::fill_doppelt({{pic, 1, ""}, {file("b.png"), 1, ""}});
    int released = 0;
    TModuleMemoryRelease r;
    r.log = [&](const std::string &t) {
        if (t.find("tauswerten close") != std::string::npos) ++released;
    };
    SetModuleMemoryRelease(r);
    form->cbEnablePreview->set_checked(true);
    open_at(1);
    EXPECT_EQ(form->previewlist->Count(), 2);
    form->btnAbbrechen->click();
    EXPECT_FALSE(form->visible());
    EXPECT_EQ(released, 1);
    EXPECT_EQ(form->previewlist->Count(), 0);
    EXPECT_TRUE(form->stoploading);
    SetModuleMemoryRelease({});
}

// ---- Acting on the file shown, with the group re-checked ----

TEST_F(AuswertenActions, ActionsActOnThePathShownNotOnWhateverSitsAtItsRowNow)
{
    std::string a = file("a.dat"), b = file("b.dat"), z = file("z.dat"), y = file("y.dat");
    vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}});
    open_at(1);
    select_file(0);
    answer(ui::mrYes, true);  // delete remembered from now on
    form->btnloeschen->click();
    EXPECT_FALSE(file_exists(a));
    // The table is refilled while the window shows the old group: row 1 is z now.
    vxtest::fill_doppelt({{y, 1, ""}, {z, 1, ""}});
    select_file(1);
    EXPECT_EQ(form->getselectedfile(), b);
    ok();
    form->btnloeschen->click();
    EXPECT_TRUE(file_exists(z)) << "the file at the row index is not touched";
    EXPECT_TRUE(file_exists(b)) << "b is no file of the current group any more";
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(),
              b + " nicht gefunden, möglicherweise wurde sie gelöscht oder verschoben!");
}

TEST_F(AuswertenActions, DeleteChecksForTheOtherCopyAgainAfterItsQuestion)
{
    std::string a = file("a.dat"), b = file("b.dat");
    vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}});
    open_at(1);
    select_file(0);
    answer(ui::mrYes, false, [&] {
        // The other copy goes while the question is open.
        unlink(b.c_str());
    });
    ok();
    form->btnloeschen->click();
    EXPECT_TRUE(file_exists(a));
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "Es existiert bereits nurnoch diese eine Datei!");
}

TEST_F(AuswertenActions, MoveNeverReplacesTheGroupsOtherCopy)
{
    std::string a = file("a.dat", 10);
    std::string other = dir.file("ziel");
    ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
    std::string b = other + "/a.dat";
    vxtest::write_file(b, "the other copy");
    vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}});
    open_at(1);
    select_file(0);
    ui::Responder::instance().answer_files({other});
    answer(ui::mrYes, true);  // the move folder, remembered
    ok();
    form->btnverschieben->click();
    EXPECT_TRUE(file_exists(a));
    EXPECT_EQ(read_file(b), "the other copy");
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(),
              "Zieldatei: \"" + b + "\" gehört zur selben Gruppe und wird nicht ersetzt!");

    // A hard link of the other copy under the name is the same file: refused as well.
    ASSERT_EQ(unlink(b.c_str()), 0);
    std::string c = file("c.dat");
    ASSERT_EQ(link(c.c_str(), b.c_str()), 0);
    vxtest::fill_doppelt({{a, 1, ""}, {c, 1, ""}});
    form->loadtransaction();
    select_file(0);
    ok();
    form->wahlgrid->press_key(GDK_KEY_BackSpace);
    EXPECT_TRUE(file_exists(a));
    EXPECT_EQ(read_file(c), std::string(100, 'x'));
}

TEST_F(AuswertenActions, AReplacingMoveChecksTheGroupAgainAfterTheQuestion)
{
    // While the question to replace the target is open, the table is refilled.
    struct {
        const char *name;
        bool targetjoins;  // else the moved file leaves the group
    } cases[] = {{"the target becomes a file of the group", true},
                 {"the file leaves the group", false}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string a, b, target;
        ASSERT_NO_FATAL_FAILURE(start_move_onto_existing_file(a, b, target));
        const std::string existing = target + "/a.dat";
        answer(ui::mrYes, false, [&] {
            if (c.targetjoins) vxtest::fill_doppelt({{a, 1, ""}, {b, 1, ""}, {existing, 1, ""}});
            else vxtest::fill_doppelt({{b, 1, ""}});
        });
        ok();
        form->btnverschieben->click();
        EXPECT_TRUE(file_exists(a));
        EXPECT_EQ(read_file(existing), "alt");
        ASSERT_FALSE(messages().empty());
        EXPECT_EQ(
            messages().back(),
            c.targetjoins
                ? "Zieldatei: \"" + existing + "\" gehört zur selben Gruppe und wird nicht ersetzt!"
                : a + " nicht gefunden, möglicherweise wurde sie gelöscht oder verschoben!");
        ui::Responder::instance().clear();
        asked.clear();
        unlink(existing.c_str());
        rmdir(target.c_str());
    }
}

TEST_F(AuswertenActions, ReplaceOverASymbolicLinkReplacesTheLinkNotItsTarget)
{
    std::string outside = dir.file("outside.dat");
    vxtest::write_file(outside, "a file of the user outside the group");
    std::string link = dir.file("link.dat"), b = file("b.dat", 7);
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    for (ui::RadioButton *option : {form->eopt1, form->eopt2}) {
        SCOPED_TRACE(option->name());
        unlink(link.c_str());
        ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
        option->set_checked(true);
        vxtest::fill_doppelt({{link, 1, ""}, {b, 1, ""}});
        open_at(1);
        select_file(0);
        answer(ui::mrYes);
        ok();  // "OK !" or a tag warning
        if (option == form->eopt2) ok();
        form->btnersetzen->click();
        struct stat st;
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link itself was replaced";
        EXPECT_EQ(read_file(link), std::string(7, 'x'));
        EXPECT_EQ(read_file(outside), "a file of the user outside the group");
        ui::Responder::instance().clear();
        asked.clear();
    }
}

TEST_F(AuswertenActions, ANavigationCommandStopsAGroupLoad)
{
    std::vector<vxtest::DupRow> rows;
    for (int i = 0; i < 12; ++i) rows.push_back({file("f" + std::to_string(i)), 1, ""});
    rows.push_back({file("g"), 2, ""});
    rows.push_back({file("h"), 2, ""});
    vxtest::fill_doppelt(rows);
    open_at(1);
    ASSERT_TRUE(form->grouploaded);
    // While the group loads, the next-group command arrives and the timer sees it.
    ui::app().queue_call([this] {
        form->pendingcommand = 3;
        form->aktionstimerTimer(form);
    });
    form->loadtransaction();
    EXPECT_LT(form->wahlgrid->row_count(), 12 * 3) << "the load ended early";
    EXPECT_TRUE(wait_for([this] { return form->pendingcommand == 0 && form->grouploaded; }));
    EXPECT_EQ(form->currentgroup, 2);
    EXPECT_EQ(form->wahlgrid->row_count(), 6);
}

}  // namespace
