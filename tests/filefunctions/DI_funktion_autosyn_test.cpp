// The synchronisation page under the X server, driven through its handlers: inventories of two
// real collections made through the directory choice, missing lists in both directions, the
// missing list opened and browsed, the source prefix rewritten, and the copy into a third
// folder with the log window. Outside input is hostile: missing lists with relative paths,
// ".." components, control characters, a FIFO, a link at the target, a read-only target.
// Screenshots go to VX_SCREENSHOTS when it is set.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gdk/gdkkeysyms.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/DI_Verzeichniswahl_Unit.h"
#include "app/DI_aktionsauswahl_Unit.h"
#include "core/vendrolix_glob_unit.h"
#include "filefunctions/engine/autosyn_bestand_unit.h"
#include "filefunctions/engine/autosyn_kopieren_unit.h"
#include "filefunctions/windows/DI_funktion_autosyn_Unit.h"
#include "filefunctions/windows/filefunctions_pages.h"
#include "platform/ui/grids.h"
#include "table/ar_dateien2_unit.h"
#include "table/dyngrid_unit.h"
#include "tests/filefunctions/ff_fixtures.h"
#include "tests/filefunctions/ffpage_fixture.h"
#include "windowkit/statusdlg_unit.h"

namespace {

using Page = TDI_funktion_autosyn;
const std::string E = dyngridcellend;

class SyncPage : public fftest::AutoSynTest {
protected:
    void SetUp() override
    {
        AutoSynTest::SetUp();
        if (!vxtest::g_have_display) return;
        RegisterFileFunctionPages();
        RegisterCWClass(CWClassOf<TDI_Verzeichniswahl>());
        ReplaceFileChar = ' ';
        if (!Statusdlg) ui::app().create_form<TStatusdlg>();
    }
    void TearDown() override
    {
        if (vxtest::g_have_display && Statusdlg) Statusdlg->hide();
        AutoSynTest::TearDown();
    }
    Page *page() { return dynamic_cast<Page *>(getcontainerform(host->content)); }
    static void ok() { ui::Responder::instance().answer_message(ui::mrOk); }
    static void yes() { ui::Responder::instance().answer_message(ui::mrYes); }
    static void no() { ui::Responder::instance().answer_message(ui::mrNo); }
    static void answer(const std::string &v) { ui::Responder::instance().answer_query(v); }
    static void choose(const std::string &path) { ui::Responder::instance().answer_files({path}); }

    // "Erstellen" of inventory n: the directory choice scans the folder, "Weiter" comes back to
    // the page, whose timer asks the name and runs the inventory.
    void makeinventory(int n, const std::string &folder, const std::string &name)
    {
        Page *p = page();
        ASSERT_NE(p, nullptr);
        (n == 1 ? p->bestand1_erstellen : p->bestand2_erstellen)->click();
        pump();
        auto *choice = dynamic_cast<TDI_Verzeichniswahl *>(getcontainerform(host->content));
        ASSERT_NE(choice, nullptr) << "the directory choice opens in the page's place";
        choice->addpath(folder);
        choice->finishaddpath();
        if (choice->LB_verzgewaehlt->count() == 0) yes();
        answer(name);
        ok();
        choice->btnfertig->click();
        ASSERT_TRUE(wait_for([this] { return page() != nullptr; }, 10000));
        ASSERT_TRUE(wait_for(
            [] { return ui::Responder::instance().pending() == 0 && !IsFunctionRunning(); },
            60000));
        EXPECT_EQ(lastmessage(), "Bestandsdatei erstellt und gespeichert als " + name + " in " +
                                     data.file(name + ".Bestand"));
    }
    void makemissinglist(int direction, bool complex, const std::string &name)
    {
        Page *p = page();
        p->c_autosyn_komplex->set_checked(complex);
        answer(name);
        ok();
        (direction == 1 ? p->fehlbestand1_erstellen : p->fehlbestand2_erstellen)->click();
        ASSERT_TRUE(wait_for([] { return !IsFunctionRunning(); }, 60000));
        pump();
    }
    std::vector<std::string> missing(const std::string &name)
    {
        std::vector<RBestandRow> rows;
        std::vector<std::string> skipped;
        EXPECT_TRUE(
            readbestand(data.file(name + ".Fehlbestand"), "#FEHLBESTAND", false, rows, skipped));
        std::vector<std::string> paths;
        for (const auto &r : rows) paths.push_back(r.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    // Opens the missing list; `boxes` message boxes that follow are answered with OK.
    void openlist(const std::string &file, int boxes = 0)
    {
        choose(file);
        for (int i = 0; i < boxes; ++i) ok();
        page()->fehlbestand_ladenzumkopieren->click();
        pump();
    }
    // A picture of the host window once the page is usable again and drawn.
    void shot(const std::string &name)
    {
        wait_for([this] { return page() && page()->enabled(); }, 10000);
        for (int i = 0; i < 20; ++i) pump();
        vxtest::screenshot(host, name);
    }
    std::vector<std::string> gridrows()
    {
        std::vector<std::string> rows;
        for (int r = 0; r < page()->ar_copywahl->row_count(); ++r)
            rows.push_back(page()->ar_copywahl->cell(0, r));
        return rows;
    }
    // Double click on the grid row whose first cell is text.
    void enter(const std::string &text)
    {
        ui::StringGrid *g = page()->ar_copywahl;
        for (int r = 0; r < g->row_count(); ++r)
            if (g->cell(0, r) == text) {
                g->click_cell(0, r);
                page()->ar_copywahlDblClick(g);
                pump();
                return;
            }
        ADD_FAILURE() << "no row " << text;
    }
    // Browses from the top level down to the folder (a path below "/").
    void browseto(const std::string &folder)
    {
        size_t start = 1;
        while (start < folder.size()) {
            size_t end = folder.find('/', start);
            if (end == std::string::npos) end = folder.size();
            enter("[" + folder.substr(start, end - start) + "]");
            start = end + 1;
        }
        EXPECT_EQ(page()->prefix(), folder);
    }
    void selectrows(const std::vector<std::string> &texts)
    {
        ui::StringGrid *g = page()->ar_copywahl;
        g->clear_selection();
        bool first = true;
        for (int r = 0; r < g->row_count(); ++r)
            if (std::find(texts.begin(), texts.end(), g->cell(0, r)) != texts.end()) {
                g->click_cell(0, r, first ? ui::ShiftState(0) : ui::ShiftState(ui::ssCtrl));
                first = false;
            }
        pump();
    }
    // Yes to the question, then the copy with its log window.
    std::vector<std::string> copyto(const std::string &target, bool structure)
    {
        page()->edtZielpfad->set_text(target + "/");
        page()->erzeugeverz->set_checked(structure);
        yes();
        page()->fehlbestand_kopieren->click();
        pump();
        return loglines();
    }
    static std::vector<std::string> loglines()
    {
        return vxtest::split_lines(Statusdlg->MemoObj->text());
    }
    static bool haslinewith(const std::vector<std::string> &lines, const std::string &part)
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string &l) { return l.find(part) != std::string::npos; });
    }
    std::string missinglistfile(const std::string &name, const std::vector<std::string> &paths)
    {
        std::string text = "#FEHLBESTAND\n";
        for (const auto &p : paths) text += p + E + "KEY" + E + "2000000" + E + E + "\n";
        vxtest::write_file(data.file(name), text);
        return data.file(name);
    }
};

// Every file below dir (relative), also hidden ones, with its bytes (a link: its target).
std::vector<std::pair<std::string, std::string>> contents(const std::string &dir)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string &f : fftest::tree(dir)) {
        char link[4096];
        const ssize_t n = readlink((dir + "/" + f).c_str(), link, sizeof link);
        out.emplace_back(
            f, n >= 0 ? "-> " + std::string(link, size_t(n)) : vxtest::read_file(dir + "/" + f));
    }
    return out;
}

TEST_F(SyncPage, TwoCollectionsSynchronised)
{
    if (!vxtest::have_program("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c");
    for (const char *d : {"a", "a/Rock", "a/Pop", "a/Pop/Sub", "b", "b/Musik", "b/Jazz", "c"})
        ASSERT_EQ(mkdir(dir.file(d).c_str(), 0755), 0);
    // The same song in both collections under another name and other tags.
    fftest::make_tagged_mp3(a + "/Rock/Band - Lied.mp3", {"TPE1=Band", "TIT2=Lied"});
    fftest::make_tagged_mp3(b + "/Musik/Band_Lied.mp3", {"TPE1=Band", "TIT2=Lied!"});
    fftest::make_tagged_mp3(a + "/Rock/Nur A.mp3", {"TPE1=A", "TIT2=Nur"});
    fftest::make_tagged_mp3(a + "/Pop/Sub/Only In A.mp3", {"TPE1=A", "TIT2=Only"});
    fftest::make_tagged_mp3(b + "/Musik/Nur B.mp3", {"TPE1=B", "TIT2=Nur"});
    fftest::make_tagged_mp3(b + "/Jazz/Solo B.mp3", {"TPE1=B", "TIT2=Solo"});
    // A file of the same name is in the target already: it keeps its bytes.
    ASSERT_EQ(mkdir((c + "/Jazz").c_str(), 0755), 0);
    vxtest::write_file(c + "/Jazz/Solo B.mp3", "older file");

    // The action choice's button opens the page directly.
    CreateMenuCW(CWClassOf<TDI_aktionsauswahl>());
    pump();
    auto *menu = dynamic_cast<TDI_aktionsauswahl *>(getcontainerform(host->menu));
    ASSERT_NE(menu, nullptr);
    auto *bk5 = dynamic_cast<ui::Control *>(menu->find_component("bk5"));
    ASSERT_NE(bk5, nullptr);
    EXPECT_TRUE(bk5->enabled());
    dynamic_cast<ui::Button *>(bk5)->click();
    pump();
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(GetFunctionCW(), CWClassOf<Page>());
    EXPECT_EQ(page()->GetCaptionText(),
              "automatisches Synchronisieren zweier Bestände ohne doppelte Dateien zu kopieren");
    for (ui::Label *l : {page()->glabel1, page()->glabel2, page()->mlabel1, page()->mlabel2})
        EXPECT_EQ(l->caption(), "--");

    makeinventory(1, a, "SammlungA");
    makeinventory(2, b, "SammlungB");
    // The paths came back through the parameter store after the detour.
    EXPECT_EQ(page()->bestand_server1->text(), data.file("SammlungA.Bestand"));
    EXPECT_EQ(page()->bestand_server2->text(), data.file("SammlungB.Bestand"));
    shot("sync_1_inventories");

    makemissinglist(1, true, "eins");
    makemissinglist(2, true, "zwei");
    makemissinglist(1, false, "eins_einfach");
    EXPECT_EQ(missing("eins"),
              (std::vector<std::string>{b + "/Jazz/Solo B.mp3", b + "/Musik/Nur B.mp3"}))
        << "the song both hold under other names is not missing";
    EXPECT_EQ(missing("zwei"),
              (std::vector<std::string>{a + "/Pop/Sub/Only In A.mp3", a + "/Rock/Nur A.mp3"}));
    EXPECT_EQ(missing("eins_einfach"),
              (std::vector<std::string>{b + "/Jazz/Solo B.mp3", b + "/Musik/Band_Lied.mp3",
                                        b + "/Musik/Nur B.mp3"}));
    shot("sync_2_missing_lists");

    // Open, browse down and back up.
    openlist(data.file("eins.Fehlbestand"));
    EXPECT_EQ(page()->fehlbestand_work->text(), data.file("eins.Fehlbestand"));
    EXPECT_EQ(page()->glabel2->caption(), "2 Dateien");
    browseto(b);
    auto rows = gridrows();
    std::sort(rows.begin() + 1, rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"<--", "[Jazz]", "[Musik]"}));
    enter("<--");
    EXPECT_EQ(page()->prefix(), b.substr(0, b.rfind('/')));
    enter("[b]");
    selectrows({"[Jazz]", "[Musik]"});
    EXPECT_EQ(page()->mlabel2->caption(), "2 Dateien");
    shot("sync_3_missing_list_browsed");

    // Into the third folder with the folder structure below the browsed level.
    ui::app().queue_call([] {
        for (int i = 0; i < 5; ++i) ui::app().process_messages();
        vxtest::screenshot(Statusdlg, "sync_4_copy_log");
    });
    auto lines = copyto(c, true);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "abgeschlossen");
    EXPECT_TRUE(haslinewith(lines, "Kopiere Fehlbestand nach " + c + "/"));
    EXPECT_TRUE(haslinewith(lines, "Zieldatei existiert schon: " + c + "/Jazz/Solo B.mp3"));
    EXPECT_TRUE(haslinewith(lines, b + "/Musik/Nur B.mp3 ("));
    EXPECT_EQ(vxtest::read_file(c + "/Musik/Nur B.mp3"), vxtest::read_file(b + "/Musik/Nur B.mp3"));
    EXPECT_EQ(vxtest::read_file(c + "/Jazz/Solo B.mp3"), "older file");
    EXPECT_FALSE(IsFunctionRunning());

    // Without the structure: the files straight into the folder, nothing overwritten.
    const std::string flat = dir.file("flat");
    ASSERT_EQ(mkdir(flat.c_str(), 0755), 0);
    lines = copyto(flat, false);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "abgeschlossen");
    EXPECT_EQ(fftest::tree(flat), (std::vector<std::string>{"Nur B.mp3", "Solo B.mp3"}));
    for (const char *f : {"/Musik/Nur B.mp3", "/Jazz/Solo B.mp3"})
        EXPECT_EQ(vxtest::read_file(flat + std::string(f).substr(std::string(f).rfind('/'))),
                  vxtest::read_file(b + f));
    lines = copyto(flat, false);
    EXPECT_TRUE(haslinewith(lines, "Zieldatei existiert schon: " + flat + "/Nur B.mp3"));
    EXPECT_FALSE(haslinewith(lines, "MB/s)"));
}

TEST_F(SyncPage, SourcePrefixRewrite)
{
    const std::string list = missinglistfile(
        "x.Fehlbestand", {"/media/disk1/Musik/a.mp3", "/media/disk1/Jazz/b.mp3", "/x.mp3"});
    CreateMainCW(CWClassOf<Page>());
    pump();
    ASSERT_NE(page(), nullptr);
    openlist(list);
    struct Case {
        std::string prefix, restriction;
        std::vector<std::string> paths;
        const char *warning = nullptr;  // a warning instead of the rewrite
    };
    const Case cases[] = {
        // A restriction changes only the entries that hold it.
        {"/mnt/", "Jazz", {"/media/disk1/Musik/a.mp3", "/mnt/disk1/Jazz/b.mp3", "/x.mp3"}},
        // Without one every entry at least as long as the prefix; "/x.mp3" has no folder to
        // drop and stays.
        {"/mnt/", "", {"/mnt/disk1/Musik/a.mp3", "/mnt/disk1/Jazz/b.mp3", "/x.mp3"}},
        {"/m", "", {}, "Eingabe fehlerhaft"},
        {"/mnt", "", {}, "Eingabe muss mit einem Delimiter enden!"},
        // A prefix that would lead elsewhere than it says is refused.
        {"/mnt/../etc/", "", {}, "Eingabe fehlerhaft"},
        {"mnt/", "", {}, "Eingabe fehlerhaft"},
        {"/mnt/./", "", {}, "Eingabe fehlerhaft"},
    };
    for (const Case &c : cases) {
        openlist(list);
        answer(c.prefix);
        if (c.warning) ok();
        else answer(c.restriction);
        page()->quelllaufwerk_aendernClick(nullptr);
        std::vector<std::string> paths;
        for (int r = 0; r < ar_Dateien_copy->getrowcount(); ++r)
            paths.push_back(ar_Dateien_copy->getcell(0, r));
        if (c.warning) {
            EXPECT_EQ(lastmessage(), c.warning) << c.prefix;
            EXPECT_EQ(paths[0], "/media/disk1/Musik/a.mp3") << c.prefix;
        } else {
            EXPECT_EQ(paths, c.paths) << c.prefix << " " << c.restriction;
            EXPECT_EQ(page()->prefix(), "");
        }
    }
    // The list file itself stays as it was.
    EXPECT_NE(vxtest::read_file(list).find("/media/disk1/Jazz/b.mp3"), std::string::npos);
}

TEST_F(SyncPage, HostileMissingListEntries)
{
    const std::string src = dir.file("src"), target = dir.file("ziel"),
                      elsewhere = dir.file("elsewhere");
    for (const std::string &d : {src, target, elsewhere, src + "/.:.", src + "/sub"})
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    vxtest::write_file(src + "/ok.mp3", "good bytes");
    vxtest::write_file(src + "/.:./evil.mp3", "evil bytes");
    vxtest::write_file(src + "/sub/x.mp3", "x bytes");
    vxtest::write_file(src + "/a\rb.mp3", "cr bytes");
    ASSERT_EQ(mkfifo((src + "/pipe.mp3").c_str(), 0644), 0);
    ASSERT_EQ(symlink((src + "/ok.mp3").c_str(), (src + "/link.mp3").c_str()), 0);
    ASSERT_EQ(symlink((src + "/pipe.mp3").c_str(), (src + "/pipelink.mp3").c_str()), 0);
    ASSERT_EQ(symlink(src.c_str(), (src + "/folder.mp3").c_str()), 0);
    ASSERT_EQ(mkdir((target + "/src").c_str(), 0755), 0);
    // A link at the target name that points nowhere yet.
    ASSERT_EQ(symlink((elsewhere + "/victim").c_str(), (target + "/src/dangling.mp3").c_str()), 0);
    vxtest::write_file(src + "/dangling.mp3", "would go through the link");

    const std::string list = missinglistfile(
        "hostile.Fehlbestand",
        {src + "/ok.mp3", "src/ok.mp3", src + "/../src/ok.mp3", src + "/a\rb.mp3",
         src + "/pipe.mp3", src + "/pipelink.mp3", src + "/folder.mp3", src + "/link.mp3",
         src + "/.:./evil.mp3", src + "/dangling.mp3", src + "/gone.mp3"});
    CreateMainCW(CWClassOf<Page>());
    pump();
    ASSERT_NE(page(), nullptr);
    openlist(list);
    // Rows from elsewhere that the reader left out never reach the table; each is told in the
    // status log, control characters shown as "?".
    for (int r = 0; r < ar_Dateien_copy->getrowcount(); ++r)
        EXPECT_TRUE(bestandpathsafe(ar_Dateien_copy->getcell(0, r)))
            << ar_Dateien_copy->getcell(0, r);
    const std::string leftout = "Unzulässiger Pfad im Fehlbestand, Eintrag wird nicht geladen: ";
    EXPECT_TRUE(haslinewith(loglines(), leftout + "src/ok.mp3"));
    EXPECT_TRUE(haslinewith(loglines(), leftout + src + "/../src/ok.mp3"));
    // The copy checks every entry again, whatever put it into the table.
    for (const std::string &p :
         {std::string("src/ok.mp3"), src + "/sub/../ok.mp3", src + "/sub/x\n.mp3"}) {
        const int r = ar_Dateien_copy->getrowcount();
        ar_Dateien_copy->setrowcount(r + 1);
        ar_Dateien_copy->setcell(0, r, p);
        ar_Dateien_copy->setcell(2, r, "10");
    }
    browseto(dir.path());
    selectrows({"[src]"});
    const auto lines = copyto(target, true);
    struct Case {
        std::string line;  // a log line that holds this
    };
    const Case cases[] = {
        {src + "/ok.mp3 ("},
        {src + "/link.mp3 ("},
        {"Unzulässiger Pfad im Fehlbestand, Datei wird übersprungen: " + src + "/sub/../ok.mp3"},
        {"Unzulässiger Pfad im Fehlbestand, Datei wird übersprungen: " + src + "/sub/x?.mp3"},
        {"Keine normale Datei, wird nicht kopiert: " + src + "/pipe.mp3"},
        {"Keine normale Datei, wird nicht kopiert: " + src + "/pipelink.mp3"},
        {"Keine normale Datei, wird nicht kopiert: " + src + "/folder.mp3"},
        {"Zielverzeichnis läge außerhalb des Zielordners, Datei wird übersprungen: " + src +
         "/.:./evil.mp3"},
        {"Zieldatei existiert schon: " + target + "/src/dangling.mp3"},
        {"Quelldatei existiert nicht: " + src + "/gone.mp3"},
        {"abgeschlossen"},
    };
    for (const Case &c : cases) EXPECT_TRUE(haslinewith(lines, c.line)) << c.line;
    // A relative path never selected anything and is not copied.
    EXPECT_EQ(contents(target), (std::vector<std::pair<std::string, std::string>>{
                                    {"src/dangling.mp3", "-> " + elsewhere + "/victim"},
                                    {"src/link.mp3", "good bytes"},
                                    {"src/ok.mp3", "good bytes"},
                                }))
        << "nothing through the link, nothing above the target, no temporary files";
    struct stat st;
    EXPECT_EQ(lstat((target + "/src/dangling.mp3").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(stat((elsewhere + "/victim").c_str(), &st), 0);
    EXPECT_NE(stat((dir.path() + "/evil.mp3").c_str(), &st), 0);
    EXPECT_NE(stat((target + "/evil.mp3").c_str(), &st), 0);

    // A target folder that may not be written: one line per file, nothing left behind.
    const std::string locked = dir.file("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(data.path().c_str(), 0777), 0);
    std::vector<std::string> locklines;
    {
        vxtest::AsOrdinaryUser user;
        locklines = copyto(locked, false);
    }
    EXPECT_TRUE(haslinewith(
        locklines, "Fehler beim kopieren der Datei " + src + "/ok.mp3 => " + locked + "/ok.mp3"));
    ASSERT_FALSE(locklines.empty());
    EXPECT_EQ(locklines.back(), "abgeschlossen");
    EXPECT_TRUE(fftest::tree(locked).empty());
    chmod(locked.c_str(), 0755);
}

TEST_F(SyncPage, ClosingTheLogWindowAbortsTheCopyWithoutAPartialFile)
{
    const std::string src = dir.file("src"), target = dir.file("ziel");
    for (const std::string &d : {src, target}) ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    // Several chunks, so that the window closes in the middle of the file.
    std::string big(8 << 20, 'x');
    vxtest::write_file(src + "/big.mp3", big);
    vxtest::write_file(src + "/next.mp3", "next");
    const std::string list = missinglistfile("big.Fehlbestand",
                                             {src + "/big.mp3", src + "/next.mp3"});
    CreateMainCW(CWClassOf<Page>());
    pump();
    openlist(list);
    browseto(dir.path());
    selectrows({"[src]"});
    ui::app().queue_call([] { Statusdlg->close(); });
    const auto lines = copyto(target, false);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "abgebrochen");
    EXPECT_TRUE(fftest::tree(target).empty()) << "no partial file, no temporary file";
    EXPECT_FALSE(IsFunctionRunning());
}

TEST_F(SyncPage, ChecksAndMessages)
{
    CreateMainCW(CWClassOf<Page>());
    pump();
    Page *p = page();
    ASSERT_NE(p, nullptr);

    // "Erstellen" while a function runs opens nothing.
    BeginFunctionCW();
    ok();
    p->bestand1_erstellenClick(nullptr);
    EXPECT_EQ(lastmessage(),
              "Derzeit ist eine Funktion aktiv, daher kann die gewünschte "
              "Funktion nicht ausgeführt werden!\n");
    EXPECT_EQ(page(), p);
    EndFunctionCW();

    // Missing lists need two different inventories.
    ok();
    p->fehlbestand1_erstellenClick(nullptr);
    EXPECT_EQ(lastmessage(), "Bitte zunächst beide Bestandsdateien erstellen oder laden!");
    p->bestand_server1->set_text("/x/a.Bestand");
    p->bestand_server2->set_text(" /x/a.Bestand ");
    ok();
    p->fehlbestand2_erstellenClick(nullptr);
    EXPECT_EQ(lastmessage(), "Bitte wählen Sie zwei unterschiedliche Bestandsdateien aus!");
    EXPECT_FALSE(IsFunctionRunning());

    // No list to rewrite yet.
    ok();
    p->quelllaufwerk_aendernClick(nullptr);
    EXPECT_EQ(lastmessage(),
              "Keine Daten zum Konvertieren vorhanden, bitte Laden Sie zunächst "
              "eine Fehlbestandsdatei");

    // An empty missing list.
    vxtest::write_file(data.file("leer.Fehlbestand"), "#FEHLBESTAND\n");
    openlist(data.file("leer.Fehlbestand"), 1);
    EXPECT_EQ(lastmessage(),
              "Die Fehlbestandsdatei scheint leer zu sein, möglicherweise wurde "
              "kein Fehlbestand ermittelt!");

    // One folder only: below it there is nothing more to choose.
    openlist(missinglistfile("one.Fehlbestand", {"/m/a.mp3", "/m/b.mp3"}));
    EXPECT_EQ(gridrows(), (std::vector<std::string>{"[m]"}));
    EXPECT_EQ(page()->glabel1->caption(), "4 MB");
    EXPECT_EQ(page()->glabel2->caption(), "2 Dateien");
    ok();
    enter("[m]");
    EXPECT_EQ(lastmessage(),
              "Im gewählten Ordner gibt es keine Unterordner mehr, die Sie wählen "
              "können. Bitte gehen Sie eine Ebene zurück!");
    // Enter acts as a double click.
    unsigned key = GDK_KEY_Return;
    page()->ar_copywahl->set_row(0);
    page()->ar_copywahlKeyPress(page()->ar_copywahl, key, 0);
    EXPECT_EQ(page()->prefix(), "");
    EXPECT_EQ(gridrows(), (std::vector<std::string>{"[m]"}));

    // "Leer": an empty second inventory after the question.
    no();
    p->bestand2_leerClick(nullptr);
    EXPECT_EQ(p->bestand_server2->text(), " /x/a.Bestand ");
    yes();
    p->bestand2_leerClick(nullptr);
    EXPECT_EQ(p->bestand_server2->text(), data.file("neu.Bestand"));
    EXPECT_EQ(vxtest::read_file(data.file("neu.Bestand")).rfind("#BESTAND", 0), 0u);
}

TEST_F(SyncPage, MarkedSizesWithADecimalCommaLocale)
{
    vxtest::CommaNumbers comma;
    ASSERT_TRUE(comma.ok()) << "no German locale can be made here";
    // Folder sizes of 1.5, 1 and 0.5 MB, so that sums fall on halves (rounded to even).
    const struct {
        const char *path;
        int64_t bytes;
    } files[] = {{"/s/A/x.mp3", 1048576},
                 {"/s/B/y.mp3", 1048576},
                 {"/s/A/z.mp3", 524288},
                 {"/s/C/w.mp3", 524288}};
    std::string text = "#FEHLBESTAND\n";
    for (const auto &f : files)
        text += std::string(f.path) + E + "KEY" + E + std::to_string(f.bytes) + E + E + "\n";
    vxtest::write_file(data.file("komma.Fehlbestand"), text);
    CreateMainCW(CWClassOf<Page>());
    pump();
    ASSERT_NE(page(), nullptr);
    openlist(data.file("komma.Fehlbestand"));
    EXPECT_EQ(page()->glabel1->caption(), "3 MB");
    browseto("/s");
    ui::StringGrid *g = page()->ar_copywahl;
    ASSERT_EQ(gridrows(), (std::vector<std::string>{"<--", "[A]", "[B]", "[C]"}));
    // The hidden columns always carry a decimal point, whatever the locale writes.
    EXPECT_EQ(g->cell(2, 1), "1.500000");
    EXPECT_EQ(g->cell(3, 1), "2");
    EXPECT_EQ(g->cell(2, 3), "0.500000");

    struct Case {
        std::vector<std::pair<int, ui::ShiftState>> clicks;  // rows clicked in this order
        std::string mb, files;
    };
    const Case cases[] = {
        {{{2, 0}}, "1 MB", "1 Dateien"},
        {{{1, 0}}, "2 MB", "2 Dateien"},                   // 1.5 to even
        {{{3, 0}}, "0 MB", "1 Dateien"},                   // 0.5 to even
        {{{1, 0}, {2, ui::ssCtrl}}, "2 MB", "3 Dateien"},  // 2.5 to even
        {{{1, 0}, {3, ui::ssShift}}, "3 MB", "4 Dateien"},
        {{{2, 0}, {3, ui::ssCtrl}}, "2 MB", "2 Dateien"},  // 1.5 to even
    };
    for (const Case &c : cases) {
        for (const auto &[row, shift] : c.clicks) g->click_cell(0, row, shift);
        pump();
        EXPECT_EQ(page()->mlabel1->caption(), c.mb) << c.clicks.size() << " " << c.clicks[0].first;
        EXPECT_EQ(page()->mlabel2->caption(), c.files)
            << c.clicks.size() << " " << c.clicks[0].first;
    }
}

}  // namespace
