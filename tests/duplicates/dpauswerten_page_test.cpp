// Step 5 of the wizard with real files: its three states, the automatic choice, deleting and
// moving the listed files, the manual continuation and "Abschließen".
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/os_api_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "duplicates/windows/DI_dpAuswerten_Unit.h"
#include "duplicates/windows/auswerten_auto_window.h"
#include "duplicates/windows/auswerten_unit.h"
#include "duplicates/windows/zusatzoptionen_autowahl_unit.h"
#include "table/ar_doppelt_unit.h"
#include "table/dyngrid_unit.h"
#include "tests/app/cw_unit_testhost.h"
#include "tests/support/mounts.h"
#include "tests/support/moveraces.h"
#include "windowkit/statusdlg_unit.h"
#include "windowkit/verarbeitungsstatus_unit.h"
#include "windowkit/verzeichniswahl_simple_unit.h"

namespace {

using vxtest::file_exists;
using vxtest::read_file;

bool present(const std::string &p)
{
    // lstat also reports a dangling symlink as present, so a link left behind still fails a "gone"
    // check.
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// One row of the saved duplicate table: the file path, its group number and its size as the text
// the table stores.
struct Row {
    std::string path;
    int group;
    std::string size;
};

class DpAuswerten : public vxtest::CWTest {
protected:
    void SetUp() override
    {
        CWTest::SetUp();
        // Without a display the fixture does nothing more, and the state below is never set up.
        if (!vxtest::g_have_display) return;
        saved_write = startpfad_write;
        // Work files such as dp_work.tmp and dp_autowahl_log.txt are written under
        // startpfad_write, so they land in the temporary folder, and its Backup folder takes
        // finished files.
        startpfad_write = dir.path();
        ASSERT_EQ(mkdir(dir.file("Backup").c_str(), 0755), 0);
        TModuleMemoryRelease r;
        // Releasing working data clears the duplicate table and refreshes the open pages.
        // ThreeStatesFollowTheTwoFiles relies on the refresh and
        // AutomaticChoiceThenDeleteKeepsOneFilePerGroup checks the cleared table.
        r.clear_work_tables = ardoppeltclear;
        r.refresh_pages = RefreshAllCW;
        SetModuleMemoryRelease(r);
        ResetLastDirectory();
        RegisterDuplicateEvaluation();
        ui::app().create_form<Tauswerten>();
        ui::app().create_form<Tzusatzoptionen_autowahl>();
        ui::app().create_form<TStatusdlg>();
        // The list is recorded instead of being opened, so tests can count how often it was shown.
        openautoselectlist = [this](const std::string &p) { opened.push_back(p); };
        dpabfragepos = 1;
    }
    void TearDown() override
    {
        if (vxtest::g_have_display) {
            // Every global changed in SetUp is put back, and the table's rows are dropped so the
            // next test starts empty.
            startpfad_write = saved_write;
            openautoselectlist = nullptr;
            SetModuleMemoryRelease({});
            if (ar_doppelt) ar_doppelt->clearrows();
        }
        CWTest::TearDown();
    }
    std::string file(const std::string &name)
    {
        // Files go under m/ with parent folders made as needed. Each file holds its own relative
        // name, so a moved file can later be identified by reading it, for example "sub/a.mp3".
        std::string p = dir.file("m/" + name);
        vxtest::run({"mkdir", "-p", p.substr(0, p.rfind('/'))});
        vxtest::write_file(p, name);
        return p;
    }
    // Saves the duplicate table as the search leaves it.
    void saveresult(const std::vector<Row> &rows)
    {
        // The grid is written as column 0 path, column 2 size, column 3 group and column 4 a
        // constant, under the header "#DOPPELT". MissingOrUnreadableResultAndAnOldListThatCannotGo
        // writes a different header to make loading fail.
        TdynGrid t("ar_doppelt");
        t.setcolcount(6);
        t.clearrows();
        t.setrowcount(static_cast<int>(rows.size()));
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            t.setcell(0, r, rows[r].path);
            t.setcell(2, r, rows[r].size);
            t.setcell(3, r, std::to_string(rows[r].group));
            t.setcell(4, r, "9999");
        }
        ASSERT_TRUE(t.savetofile(dir.file("dp_work.tmp"), "#DOPPELT"));
    }
    TDI_dpAuswerten *openpage()
    {
        // The page is created through its registered class name, and events are pumped so its
        // construction finishes. Returns nullptr, with a failed expectation, if the class is not
        // registered.
        TCWClass cls = FindCWClass("TDI_dpAuswerten");
        EXPECT_NE(cls, nullptr);
        if (!cls) return nullptr;
        CreateMainCW(cls);
        pump();
        return dynamic_cast<TDI_dpAuswerten *>(getcontainerform(host->content));
    }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        // Only entries of kind "message" are kept, in the order the message boxes appeared.
        for (auto &r : ui::Responder::instance().log())
            if (r.kind == "message") out.push_back(r.text);
        return out;
    }
    std::vector<std::string> dialoglines() const
    {
        return vxtest::split_lines(Statusdlg->MemoObj->text());
    }
    // These queue answers for the next message boxes in order, so they must be called before the
    // click that raises them.
    void yes() { ui::Responder::instance().answer_message(ui::mrYes); }
    void ok() { ui::Responder::instance().answer_message(ui::mrOk); }
    std::string list() const { return dir.file("dp_autowahl_log.txt"); }

    vxtest::TempDir dir;
    std::string saved_write;
    std::vector<std::string> opened;
};

TEST_F(DpAuswerten, ThreeStatesFollowTheTwoFiles)
{
    TDI_dpAuswerten *page = openpage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetCaptionText(), "Ergebnis der Duplikatsuche auswerten");
    EXPECT_FALSE(page->isFunctionCW());
    EXPECT_TRUE(page->cbVerschiebenMitVerzeichnissen->checked());
    struct State {
        const char *name;
        bool result, list;
        const char *note;
    };
    for (State s :
         {State{"dpauswerten_noresult", false, false, "Es wurden keine Duplikate gefunden!"},
          State{"dpauswerten_result", true, false,
                "Duplikate gefunden, wählen Sie eine der folgenden Möglichkeiten:"},
          State{"dpauswerten_list", true, true,
                "Duplikate gefunden, wählen Sie eine der folgenden Möglichkeiten:"}}) {
        SCOPED_TRACE(s.name);
        if (s.result) saveresult({{file("a"), 1, "1"}, {file("b"), 1, "1"}});
        // The states build on each other: the result file makes the choice buttons usable, and the
        // list file additionally enables viewing, deleting and moving. "Abschließen" stays enabled
        // in every state.
        if (s.list) vxtest::write_file(list(), "# \n");
        // Every release of working data refreshes the page.
        ReleaseModuleMemory(false, "test");
        pump();
        EXPECT_EQ(page->auto_optionen->enabled(), s.result);
        EXPECT_EQ(page->auto_auswahlfortsetzen->enabled(), s.result);
        EXPECT_EQ(page->man_auswahlfortsetzen->enabled(), s.result);
        EXPECT_EQ(page->auto_betrachten->enabled(), s.list);
        EXPECT_EQ(page->auto_loeschen->enabled(), s.list);
        EXPECT_EQ(page->auto_verschieben->enabled(), s.list);
        EXPECT_TRUE(page->b_fertig->enabled());
        EXPECT_EQ(page->P_Status->caption(), s.note);
        EXPECT_EQ(page->imgStatusAchtung->visible(), s.result);
        EXPECT_EQ(page->imgStatusOk->visible(), !s.result);
        vxtest::screenshot(host, s.name);
    }
}

TEST_F(DpAuswerten, TheOptionDialogListsItsFolders)
{
    TDI_dpAuswerten *page = openpage();
    ASSERT_NE(page, nullptr);
    saveresult({{file("a"), 1, "1"}, {file("b"), 1, "1"}});
    page->statusrefresh();
    std::string pref = dir.file("bevorzugt");
    ASSERT_EQ(mkdir(pref.c_str(), 0755), 0);
    bool shown = false;
    // The modal handler answers the folder dialog before h1 is clicked, so that click adds the
    // chosen folder to the preferred list.
    ui::Responder::instance().answer_modal([&](ui::Form &f) {
        auto &d = static_cast<Tzusatzoptionen_autowahl &>(f);
        ui::Responder::instance().answer_files({pref});
        d.h1->click();
        d.verz_nicht->add_item("/srv/archiv/Musik/");
        d.verz_moeglichstnicht->add_item("/home/user/Musik/Lieblingsstücke/");
        pump();
        vxtest::screenshot(&f, "zusatzoptionen_autowahl_entries");
        shown = true;
        d.b_ok->click();
    });
    page->auto_optionen->click();
    EXPECT_TRUE(shown);
    ASSERT_NE(zusatzoptionen_autowahl, nullptr);
    // The preferred folder is stored with a trailing slash.
    EXPECT_EQ(zusatzoptionen_autowahl->bevorzugt(), std::vector<std::string>{pref + "/"});
}

// The whole way: automatic choice, the list, deletion; every group keeps its kept file.
TEST_F(DpAuswerten, AutomaticChoiceThenDeleteKeepsOneFilePerGroup)
{
    std::string a = file("g1/a"), b = file("g1/b"), c = file("g1/c"), d = file("g2/d"),
                e = file("g2/e");
    vxtest::write_file(d + "(D)", "notes");
    saveresult(
        {{a, 1, "4194304"}, {d, 2, "100"}, {b, 1, "5242880"}, {c, 1, "5242880"}, {e, 2, "200"}});
    TDI_dpAuswerten *page = openpage();
    ASSERT_NE(page, nullptr);
    // Queued before the click: the completion message appears during the choice.
    ok();  // "Automatische Auswahl abgeschlossen!"
    page->auto_auswahlfortsetzen->click();
    EXPECT_EQ(messages(), std::vector<std::string>{"Automatische Auswahl abgeschlossen!"});
    EXPECT_EQ(opened, std::vector<std::string>{list()});
    EXPECT_FALSE(IsFunctionRunning());
    // After the choice the working data are released, so the table's first cell is empty.
    EXPECT_TRUE(ar_doppelt->getcell(0, 0).empty()) << "working data released";
    const std::string text = read_file(list());
    SCOPED_TRACE(text);
    for (const std::string &listed : {a, c, d})
        EXPECT_NE(text.find("\n" + listed + "\n"), std::string::npos) << listed;
    EXPECT_NE(text.find("# Behaltene Datei: " + b + "\n"), std::string::npos);
    EXPECT_NE(text.find("# Behaltene Datei: " + e + "\n"), std::string::npos);
    EXPECT_NE(text.find("# Anzahl löschbare Duplikate: 3\n"), std::string::npos);
    EXPECT_TRUE(page->auto_loeschen->enabled());
    page->auto_betrachten->click();
    EXPECT_EQ(opened, (std::vector<std::string>{list(), list()})) << "viewed again";

    yes();
    page->auto_loeschen->click();
    // Deleting d also removes its companion file d(D). The list file is removed while the
    // duplicate table file stays.
    for (const std::string &gone : {a, c, d, d + "(D)"}) EXPECT_FALSE(present(gone)) << gone;
    EXPECT_TRUE(present(b));
    EXPECT_TRUE(present(e));
    EXPECT_FALSE(present(list()));
    EXPECT_TRUE(present(dir.file("dp_work.tmp")));
    std::vector<std::string> lines = dialoglines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "*** Vorgang abgeschlossen");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Vorgang läuft ..."), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), a), lines.end());
    EXPECT_FALSE(IsFunctionRunning());
    // With the list gone, deleting is no longer offered.
    EXPECT_FALSE(page->auto_loeschen->enabled());
}

TEST_F(DpAuswerten, DeleteReportsTheLinesItKeepsAndAsksFirst)
{
    std::string a = file("a"), b = file("b"), x = file("x");
    saveresult({{a, 1, "1"}, {b, 1, "1"}});
    // The list names b, which becomes the last copy in its group once a is deleted, and x, which
    // the table does not hold. The dialog must explain why both remain.
    vxtest::write_file(list(), a + "\n" + b + "\n" + x + "\n");
    TDI_dpAuswerten *page = openpage();
    ASSERT_NE(page, nullptr);
    // The first click is refused: nothing is deleted and the confirmation text is checked. The
    // second click is accepted.
    ui::Responder::instance().answer_message(ui::mrNo);
    page->auto_loeschen->click();
    EXPECT_TRUE(present(a));
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(),
              "Diese Funktion löscht alle Dateien die als doppelt erkannt worden sind. (Inhalt "
              "dp_autowahl_log.txt)\n\n\nACHTUNG: Die Dateien werden NICHT in den Papierkorb "
              "geschoben!\nWollen Sie jetzt diese Funktion jetzt starten?");
    yes();
    page->auto_loeschen->click();
    EXPECT_FALSE(present(a));
    EXPECT_TRUE(present(b));
    EXPECT_TRUE(present(x));
    std::vector<std::string> lines = dialoglines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Keine weitere Kopie in der Gruppe, Datei bleibt: " + b),
              lines.end());
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Nicht in der Duplikatliste, Datei bleibt: " + x),
        lines.end());
}

TEST_F(DpAuswerten, ClosingTheProgressDialogStopsAndKeepsTheList)
{
    std::string a = file("a"), b = file("b"), c = file("c");
    saveresult({{a, 1, "1"}, {b, 1, "1"}, {c, 1, "1"}});
    vxtest::write_file(list(), a + "\n" + b + "\n");
    TDI_dpAuswerten *page = openpage();
    ASSERT_NE(page, nullptr);
    // yes answers the confirmation and ok answers the exception message raised by the stop.
    yes();
    ok();
    // The user closes the dialog while the first line is worked on.
    ui::app().queue_call([] { Statusdlg->close(); });
    page->auto_loeschen->click();
    EXPECT_FALSE(present(a));
    EXPECT_TRUE(present(b)) << "nothing after the stop";
    EXPECT_TRUE(present(list()));
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "Exception: Vorgang von Benutzr abgebrochen");
    EXPECT_FALSE(IsFunctionRunning());
}

TEST_F(DpAuswerten, MoveKeepsTheDirectoryStructureUnderTheChosenFolder)
{
    std::string a = file("sub/a.mp3"), b = file("b.mp3");
    // a lies in sub/ and b in the root of m. With the structure kept, a's absolute path is
    // appended to the target folder.
    saveresult({{a, 1, "1"}, {b, 1, "2"}});
    vxtest::write_file(list(), "# x\n" + a + "\n");
    std::string target = dir.file("ziel");
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    TDI_dpAuswerten *page = openpage();
    ASSERT_NE(page, nullptr);
    yes();
    ui::Responder::instance().answer_files({target});
    // A picture of the progress dialog while the move runs (after its first line).
    ui::app().queue_call([] {
        for (int i = 0; i < 5; ++i) ui::app().process_messages();
        vxtest::screenshot(Statusdlg, "dpauswerten_move_dialog");
    });
    page->auto_verschieben->click();
    // target + a works because a is absolute, and the content "sub/a.mp3" shows the right file
    // arrived.
    EXPECT_EQ(read_file(target + a), "sub/a.mp3");
    EXPECT_FALSE(present(a));
    EXPECT_TRUE(present(b));
    EXPECT_FALSE(present(list()));

    // Without the structure into the same folder: the numbered name.
    std::string c = file("c/b.mp3");
    saveresult({{b, 1, "1"}, {c, 1, "2"}});
    // Without the structure, b.mp3 is already taken in the target, so the moved file gets the
    // numbered name b(2).mp3 and the existing file is untouched.
    vxtest::write_file(target + "/b.mp3", "taken");
    vxtest::write_file(list(), b + "\n");
    page->cbVerschiebenMitVerzeichnissen->set_checked(false);
    yes();
    ui::Responder::instance().answer_files({target});
    page->auto_verschieben->click();
    EXPECT_EQ(read_file(target + "/b(2).mp3"), "b.mp3");
    EXPECT_EQ(read_file(target + "/b.mp3"), "taken");
}

TEST_F(DpAuswerten, FinishingFilesBothAwayAndNeverReplacesABackup)
{
    saveresult({{file("a"), 1, "1"}, {file("b"), 1, "1"}});
    vxtest::write_file(list(), "# \n");
    TDI_dpAuswerten *page = openpage();
    ASSERT_NE(page, nullptr);
    // Backups of the coming seconds exist already: nothing is replaced, the files stay.
    time_t now = time(nullptr);
    // Backups named for each of the next four seconds already exist, so whichever second
    // "Abschließen" runs in, its backup names are taken.
    for (time_t t = now; t < now + 4; ++t) {
        vxtest::write_file(dpbackupname(dir.path(), "dp_work.tmp", t), "old");
        vxtest::write_file(dpbackupname(dir.path(), "dp_autowahl_log.txt", t), "old");
    }
    // One answer for the question and two for the messages that follow. The last message names the
    // list file.
    yes();
    ok();
    ok();
    page->b_fertig->click();
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "Fehler beim Verschieben/Umbenennen\ndp_autowahl_log.txt !");
    EXPECT_TRUE(present(dir.file("dp_work.tmp")));
    EXPECT_TRUE(present(list()));
    EXPECT_EQ(read_file(dpbackupname(dir.path(), "dp_work.tmp", now)), "old");
    pump();
    // The page closes even though neither file could be moved.
    EXPECT_EQ(getcontainerform(host->content), nullptr) << "the page closes";

    // With the Backup folder gone, No leaves the files in place, while Yes moves both work files
    // into a backup made again for them.
    vxtest::run({"rm", "-rf", dir.file("Backup")});
    page = openpage();
    ASSERT_NE(page, nullptr);
    ui::Responder::instance().answer_message(ui::mrNo);
    page->b_fertig->click();
    EXPECT_TRUE(present(dir.file("dp_work.tmp")));
    yes();
    now = time(nullptr);
    page->b_fertig->click();
    EXPECT_FALSE(present(dir.file("dp_work.tmp")));
    EXPECT_FALSE(present(list()));
    bool found = false;
    // The clock may tick during the move, so three seconds from the start are searched for a
    // backup pair. The list's backup must hold its original content.
    for (time_t t = now; t < now + 3 && !found; ++t)
        found = present(dpbackupname(dir.path(), "dp_work.tmp", t)) &&
                read_file(dpbackupname(dir.path(), "dp_autowahl_log.txt", t)) == "# \n";
    EXPECT_TRUE(found);
    // A backup name begins with the Backup folder under the given path followed by the file name.
    EXPECT_EQ(dpbackupname("/c", "dp_work.tmp", 0).substr(0, 20), "/c/Backup/dp_work.tm");
}

TEST_F(DpAuswerten, ManualContinuationLoadsTheSavedResultEachTime)
{
    saveresult(
        {{file("a"), 1, "1"}, {file("b"), 1, "1"}, {file("c"), 2, "1"}, {file("d"), 2, "1"}});
    // With this value the manual window opens on group 2, the highest group of this result.
    dpabfragepos = 2;
    TDI_dpAuswerten *page = openpage();
    ASSERT_NE(page, nullptr);
    page->man_auswahlfortsetzen->click();
    ASSERT_NE(auswerten, nullptr);
    EXPECT_TRUE(auswerten->visible());
    EXPECT_EQ(auswerten->currentgroup, 2);
    EXPECT_EQ(auswerten->highestgroup, 2);
    EXPECT_FALSE(IsFunctionRunning()) << "the window is not modal and sets no running mark";
    auswerten->close();
    pump();
    // A new result is read again at the next start.
    saveresult({{file("a"), 1, "1"},
                {file("b"), 1, "1"},
                {file("c"), 2, "1"},
                {file("d"), 3, "1"},
                {file("e"), 3, "1"}});
    // The second result has three groups, so highestgroup shows the table is read again at each
    // start.
    page->man_auswahlfortsetzen->click();
    EXPECT_EQ(auswerten->highestgroup, 3);
    auswerten->close();
}

TEST_F(DpAuswerten, MissingOrUnreadableResultAndAnOldListThatCannotGo)
{
    TDI_dpAuswerten *page = openpage();
    ASSERT_NE(page, nullptr);
    const std::string nodata =
        "Keine Daten für die gewählte Verarbeitung gefunden, möglicherweise wurde die vorherige "
        "Funktion nicht ausgeführt oder lieferte kein Ergebnis.";
    // Without dp_work.tmp every handler refuses with the same message. The member pointer is
    // called with the page as its own sender.
    for (auto handler :
         {&TDI_dpAuswerten::auto_auswahlfortsetzenClick,
          &TDI_dpAuswerten::man_auswahlfortsetzenClick, &TDI_dpAuswerten::auto_betrachtenClick,
          &TDI_dpAuswerten::auto_loeschenClick, &TDI_dpAuswerten::auto_verschiebenClick}) {
        ok();
        (page->*handler)(page);
        ASSERT_FALSE(messages().empty());
        EXPECT_EQ(messages().back(), nodata);
    }
    // A file with a different header triggers a warning from the table and then the load error. No
    // running mark is left behind.
    vxtest::write_file(dir.file("dp_work.tmp"), "#ANDERES\n");
    ok();  // the table's own warning
    ok();
    page->auto_auswahlfortsetzenClick(page);
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), "Fehler beim Laden des Prozesses!");
    EXPECT_FALSE(IsFunctionRunning());

    // A folder where the list belongs cannot be deleted: the choice does not start.
    saveresult({{file("a"), 1, "1"}, {file("b"), 1, "1"}});
    // A non-empty folder at the list's path cannot be deleted, so the choice stops before it
    // starts and nothing is opened.
    ASSERT_EQ(mkdir(list().c_str(), 0755), 0);
    vxtest::write_file(list() + "/x", "x");
    ok();
    page->auto_auswahlfortsetzen->click();
    ASSERT_FALSE(messages().empty());
    // 35 bytes compares the fixed text, 31 bytes because "ö" takes two in UTF-8, plus the first 4
    // bytes of the list path.
    EXPECT_EQ(messages().back().substr(0, 35),
              "Fehler beim Löschen der Datei " + list().substr(0, 4));
    EXPECT_NE(messages().back().find("Automatische Auswahl konnte nicht gestartet werden!"),
              std::string::npos);
    EXPECT_TRUE(opened.empty());
}

}  // namespace

namespace {

// Another program renames its own file onto the old name once the new name is made.
void racer(const char *source, const char *)
{
    // Called between making the new name and removing the old one. It renames a foreign file onto
    // the source's old name.
    vxtest::rename_onto(source, "another program's file");
}

}  // namespace

// Where another program puts its file at a work file's name while "Abschließen" moves the work
// file into the backup folder (on a FUSE mount without a no-replace rename, once the work file has
// gone from that name and has its new one), the work file is in the backup, the other file stays,
// and nothing more is said.
TEST_F(DpAuswerten, FinishingLeavesAFileThatTookTheWorkFilesNameAfterTheMove)
{
    // This needs a bindfs mount, and the test is skipped where none can be made.
    vxtest::TestMount m(vxtest::FsKind::bindfs);
    if (!m.ok()) GTEST_SKIP() << m.skipped();
    saveresult({{file("a"), 1, "1"}, {file("b"), 1, "1"}});
    TDI_dpAuswerten *page = openpage();
    ASSERT_NE(page, nullptr);
    // The write path is switched to the mount after the page opened, and the work file is copied
    // there so "Abschließen" moves it on the mount.
    startpfad_write = m.path();
    const std::string work = m.file("dp_work.tmp");
    vxtest::write_file(work, read_file(dir.file("dp_work.tmp")));
    yes();
    const time_t now = time(nullptr);
    // The hook is set only around the click, so no other rename in the test triggers it.
    os_api_internal::betweenlinkandunlink = racer;
    page->b_fertig->click();
    os_api_internal::betweenlinkandunlink = nullptr;
    EXPECT_EQ(read_file(work), "another program's file");
    std::string backup;
    for (time_t t = now; t < now + 3 && backup.empty(); ++t)
        if (present(dpbackupname(m.path(), "dp_work.tmp", t)))
            backup = dpbackupname(m.path(), "dp_work.tmp", t);
    ASSERT_FALSE(backup.empty());
    EXPECT_EQ(read_file(backup), read_file(dir.file("dp_work.tmp")));
    // Only the question is shown, with no error for the file that took the old name.
    EXPECT_EQ(messages().size(), 1u);  // the question
}

// "Duplikate verschieben" into a folder on another file system while another program renames its
// own version over a listed file or changes it: the dialog says where the file and its content
// are and what holds the old name, in the sentence for it, never as an error number.
TEST_F(DpAuswerten, ListMoveElsewhereSaysWhereTheFileIsAndNoErrorNumber)
{
    // The listed file gets content of about 100 KB, written by the race helper for each case.
    const std::string mine = "the listed file" + std::string(100000, 'l');
    vxtest::MoveRaces races([&](const std::string &path) { vxtest::write_file(path, mine); });
    if (!races.ok()) GTEST_SKIP() << races.skipped();
    TDI_dpAuswerten *page = openpage();
    ASSERT_NE(page, nullptr);
    page->cbVerschiebenMitVerzeichnissen->set_checked(false);
    const std::string b = file("b.mp3");
    for (const vxtest::MoveRace &r : vxtest::move_races()) {
        SCOPED_TRACE(r.what);
        const std::string a = races.file(r), target = races.to(r) + "/" + races.name(r);
        saveresult({{a, 1, "1"}, {b, 1, "1"}});
        vxtest::write_file(list(), a + "\n");
        yes();
        ui::Responder::instance().answer_files({races.to(r)});
        races.arm(r);
        page->auto_verschieben->click();
        // acted confirms that the move really copied across file systems, so the race happened at
        // all.
        ASSERT_TRUE(races.acted()) << "the move did not copy across file systems";
        races.expect_files(r, a, target, mine);
        std::vector<std::string> said = {"Vorgang läuft ..."};
        if (vxtest::race_moved(r)) said.push_back(a);
        said.push_back(vxtest::race_report(r, a, target));
        said.push_back("");
        said.push_back("*** Vorgang abgeschlossen");
        std::vector<std::string> lines = dialoglines();
        // Lines before "Vorgang läuft ..." belong to earlier cases and are dropped. The rest must
        // match exactly, with the file's path only when the race left it moved.
        lines.erase(lines.begin(), std::find(lines.begin(), lines.end(), said[0]));
        EXPECT_EQ(lines, said);
    }
}
