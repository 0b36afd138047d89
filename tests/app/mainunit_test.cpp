// Texts of the main window: the exception report, the user information, the help target.
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/informationen_unit.h"
#include "app/mainunit.h"
#include "core/language_unit.h"
#include "core/settingsfile_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "platform/ui/menus.h"
#include "platform/ui/stdctrls.h"
#include "tests/platform/uitest.h"
#include "tests/support/testutil.h"
#include "windowkit/cw_unit.h"

// The report is assembled in a fixed order: "Exception: " and the message, the last-action text,
// the visible forms joined with " / " (a separator also follows the last one), then the content
// line and the control line with its class in brackets. The first two parts end with two "\n\r"
// each and the last three with one.
TEST(MainTexts, ExceptionReportIsComposedInOrder)
{
    TExceptionContext ctx;
    ctx.visible_forms = {"Mainform", "statusframe"};
    ctx.has_main_form = true;
    ctx.active_content = "DI_Verzeichniswahl";
    ctx.active_control_name = "btnfertig";
    ctx.active_control_class = "TBitBtn";
    EXPECT_EQ(ComposeExceptionReport("Access violation", "letzte aktion: x", ctx),
              "Exception: Access violation\n\r\n\rletzte aktion: x\n\r\n\r"
              "Mainform / statusframe / \n\r"
              "Aktiver Content: DI_Verzeichniswahl\n\r"
              "Aktive Control: btnfertig [TBitBtn]\n\r");

    // No page and no active control: the line breaks stay, the lines are left out.
    TExceptionContext none;
    none.has_main_form = true;
    // With no last action, no forms, no content and no control, only the breaks remain: 2 after
    // the message, 2 after the action, and 1 each for the forms, content and control lines, which
    // makes seven "\n\r" pairs.
    EXPECT_EQ(ComposeExceptionReport("m", "", none), "Exception: m\n\r\n\r\n\r\n\r\n\r\n\r\n\r");
}

TEST(MainTexts, QuestionAndInformationBoxes)
{
    // The message sits between the fixed lead line and the question. One "\n\r" comes before it
    // and three come after it.
    EXPECT_EQ(AppExceptionQuestion("boom"),
              "Es ist folgendes Problem aufgetreten:\n\rboom\n\r\n\r\n\rWollen Sie das Problem "
              "zur allgemeinen Programmverbesserung an die Entwicklung schicken?");
    // The user ID is built as id + "_U" + second argument + "_D" + third argument. So "ABC", 7, 3
    // gives "ABC_U7_D3".
    EXPECT_EQ(UserInfoText("ABC", 7, 3),
              "Ihre UserID lautet:\n\rABC_U7_D3\n\r(diese sollten Sie ggf. bei Anfragen an den "
              "technischen Support angeben)\n\r");
    EXPECT_EQ(MainCaption("7.23"), "Vendrolix - v7.23");
    // Both paths are listed as "startpfad_read:" and "startpfad_write:" lines. An empty write path
    // still gets its line, with nothing after the colon.
    EXPECT_EQ(DirectoryErrorText("/opt/v", ""),
              "Interner Fehler: Es konnte kein Datenpfad gefunden/erzeugt werden!\n\rSollte dieses "
              "Problem permanent auftreten, wenden Sie sich bitte an den technischen Support!\n\r"
              "startpfad_read:/opt/v\n\rstartpfad_write:\n\r");
}

TEST(MainTexts, HelpTargetIsAWebAddressOrAnExistingManual)
{
    vxtest::TempDir dir;
    EXPECT_EQ(HelpTarget("Vendrolix_Handbuch.pdf", dir.path()), "");
    // The file is written only so that it exists for the second call.
    vxtest::write_file(dir.file("Vendrolix_Handbuch.pdf"), "%PDF");
    EXPECT_EQ(HelpTarget("Vendrolix_Handbuch.pdf", dir.path()),
              dir.path() + "/Vendrolix_Handbuch.pdf");
    EXPECT_EQ(HelpTarget("HTTPS://x.example/h.pdf", dir.path()), "HTTPS://x.example/h.pdf");
}

// ---- The main window ----

namespace {

// The fixture points the global start paths and the language store into a temporary folder and
// empties mainformservices. TearDown puts all of them back, because these globals outlive each
// test.
class MainWindow : public vxtest::UiTest {
protected:
    vxtest::TempDir dir;
    std::string saved_read, saved_write;
    void SetUp() override
    {
        vxtest::UiTest::SetUp();
        // A skipped test returns here before any global is changed.
        if (IsSkipped()) return;
        saved_read = startpfad_read;
        saved_write = startpfad_write;
        startpfad_read = dir.path();
        startpfad_write = dir.file("config");
        // The configuration folder must exist up front; creation places Konfigs, Backup and
        // Vendrolix.ini below it.
        g_mkdir_with_parents(startpfad_write.c_str(), 0755);
        SetLanguageStoreFile(dir.file("reg.xml"));
        // Emptied so that no hook installed by an earlier test runs during this one.
        mainformservices = {};
    }
    void TearDown() override
    {
        vxtest::UiTest::TearDown();
        startpfad_read = saved_read;
        startpfad_write = saved_write;
        SetLanguageStoreFile("");
        mainformservices = {};
    }
    // Creates the main form under the application root and registers it as the application's main
    // form before the test drives it.
    TMainform *make()
    {
        auto *m = new TMainform(ui::app().root());
        ui::app().set_main_form(m);
        return m;
    }
    // Returns the log of message boxes the responder has answered, for checking their texts and
    // counts.
    static std::vector<ui::Responder::Record> boxes() { return ui::Responder::instance().log(); }
};

}  // namespace

TEST_F(MainWindow, CreationBuildsCaptionSizeDirectoriesAndBookkeeping)
{
    // The two hooks record their call order. The expected "flags 10" means apply_form_flags got
    // true, then false, after the global tables were created.
    std::vector<std::string> calls;
    mainformservices.create_global_tables = [&] { calls.push_back("tables"); };
    mainformservices.apply_form_flags = [&](bool s, bool l) {
        calls.push_back(std::string("flags ") + (s ? "1" : "0") + (l ? "1" : "0"));
    };
    TMainform *m = make();
    ASSERT_TRUE(m->created_ok());
    // rfind(prefix, 0) == 0 tests only the prefix, since the version number is not fixed.
    EXPECT_EQ(m->caption().rfind("Vendrolix - v", 0), 0u) << m->caption();
    EXPECT_EQ(m->width(), 1000);
    EXPECT_EQ(m->height(), 620);
    EXPECT_EQ(m->GetMenuContainer(), static_cast<ui::Container *>(m->pnlMenuContent));
    EXPECT_EQ(m->GetMainContainer(), static_cast<ui::Container *>(m->pnlMainContent));
    EXPECT_EQ(calls, (std::vector<std::string>{"tables", "flags 10"}));
    EXPECT_TRUE(g_file_test(dir.file("config/Konfigs").c_str(), G_FILE_TEST_IS_DIR));
    EXPECT_TRUE(g_file_test(dir.file("config/Backup").c_str(), G_FILE_TEST_IS_DIR));
    const std::string ini = vxtest::read_file(dir.file("config/Vendrolix.ini"));
    // The first creation counts a start and writes UCOUNT=1 into the ini below the config folder.
    EXPECT_NE(ini.find("UCOUNT=1"), std::string::npos) << ini;
    EXPECT_TRUE(m->mnuUnicodeTags->checked());
    EXPECT_TRUE(m->mnudpiscaling->checked());
    EXPECT_FALSE(m->mnuReplaceFileChar->checked());
    EXPECT_FALSE(m->Decodereinstellungen1->enabled()) << "no settings dialog yet";
    // A normal creation shows no message box at all.
    EXPECT_TRUE(boxes().empty());
}

TEST_F(MainWindow, MissingConfigurationDirectoryEndsCreation)
{
    // With an empty write path the directory check fails. Creation shows the error box, reports
    // created_ok() false and writes no ini.
    startpfad_write.clear();
    // The answer is queued before make(), because the box comes up during construction.
    ui::Responder::instance().answer_message(ui::mrOk);
    TMainform *m = make();
    EXPECT_FALSE(m->created_ok());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, ui::normalize_line_breaks(DirectoryErrorText(dir.path(), "")));
    EXPECT_FALSE(vxtest::file_exists(dir.file("config/Vendrolix.ini")));
}

TEST_F(MainWindow, ClosingSavesTheSettingsAndTheCaptionFollowsThePage)
{
    bool scanner_closed = false, stopped = false;
    mainformservices.close_scanner = [&] { scanner_closed = true; };
    mainformservices.stop_workers = [&] { stopped = true; };
    TMainform *m = make();
    // Without a page_caption service the group box caption is a single space.
    m->UpdatePageCaption();
    EXPECT_EQ(m->grpMain->caption(), " ");
    mainformservices.page_caption = [] { return std::string("Verzeichniswahl"); };
    // PostRefresh takes effect only once the main loop runs, so the caption is polled with
    // wait_for.
    m->PostRefresh();
    EXPECT_TRUE(wait_for([&] { return m->grpMain->caption() == "Verzeichniswahl"; }));

    // The menu toggle sets the global ReplaceFileChar to '_'; closing then saves it as
    // "ReplaceFileChar=_".
    m->mnuReplaceFileChar->click();
    EXPECT_EQ(ReplaceFileChar, '_');
    zusammenstellung = {"!/musik"};
    bool canclose = false;
    // The close query closes the scanner, stops the workers and writes the ini, including verz1
    // from zusammenstellung and the form's section. It then releases the working data and allows
    // closing.
    m->FormCloseQuery(m, canclose);
    EXPECT_TRUE(canclose);
    EXPECT_TRUE(scanner_closed);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(zusammenstellung.empty()) << "working data released";
    const std::string ini = vxtest::read_file(dir.file("config/Vendrolix.ini"));
    EXPECT_NE(ini.find("ReplaceFileChar=_"), std::string::npos) << ini;
    EXPECT_NE(ini.find("verz1=!/musik"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[FORM_Mainform]"), std::string::npos) << ini;
    // Reset because ReplaceFileChar is a global that later tests also read.
    ReplaceFileChar = ' ';
}

TEST_F(MainWindow, AnExceptionAnsweredNoSendsNothing)
{
    TMainform *m = make();
    // Answers are consumed in order: No for the question, then OK for the update notice that
    // follows. So exactly two boxes appear.
    ui::Responder::instance().answer_message(ui::mrNo);
    ui::Responder::instance().answer_message(ui::mrOk);
    m->AppException(std::runtime_error("boom"));
    ASSERT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0].text, ui::normalize_line_breaks(AppExceptionQuestion("boom")));
    EXPECT_EQ(boxes()[1].text, rsappexceptionupdatehinweis.str());
}

TEST_F(MainWindow, LanguageMenuWritesBothProgramsAndRefusesNonCodes)
{
    TMainform *m = make();
    const std::string main_name = LanguageValueName(langname_main);
    const std::string ed_name = LanguageValueName(langname_tageditor);

    ui::Responder::instance().answer_message(ui::mrOk);
    // English writes "EN" under the value names of both the main program and the tag editor, then
    // confirms with a restart notice.
    m->Englisch1Click(m);
    EXPECT_EQ(regreadstring(main_name), "EN");
    EXPECT_EQ(regreadstring(ed_name), "EN");
    EXPECT_EQ(boxes().back().text,
              "Sprache EN wurde eingestellt, bitte starten Sie die Anwendung neu damit die "
              "Änderung wirksam wird");

    // The query answer " fr " is trimmed and upper-cased before being stored as "FR".
    ui::Responder::instance().answer_query(std::string(" fr "));
    ui::Responder::instance().answer_message(ui::mrOk);
    m->Sprachcode1Click(m);
    EXPECT_EQ(regreadstring(main_name), "FR");

    // Input that is not a code is upper-cased for the error text but not stored, so "FR" remains.
    ui::Responder::instance().answer_query(std::string("../../etc"));
    ui::Responder::instance().answer_message(ui::mrOk);
    m->Sprachcode1Click(m);
    EXPECT_EQ(regreadstring(main_name), "FR") << "a non-code is not stored";
    EXPECT_EQ(boxes().back().text, "Ungültiger Sprachcode: ../../ETC");

    ui::Responder::instance().answer_message(ui::mrOk);
    // Resetting empties both values.
    m->Zurcksetzen1Click(m);
    EXPECT_EQ(regreadstring(main_name), "");
    EXPECT_EQ(regreadstring(ed_name), "");
}

TEST_F(MainWindow, UserInformationAndResetAbort)
{
    TMainform *m = make();
    ui::Responder::instance().answer_message(ui::mrOk);
    m->Benutzerinformationen1Click(m);
    // The expected text uses userid and UCOUNT with 0 as the third part.
    EXPECT_EQ(boxes().back().text, ui::normalize_line_breaks(UserInfoText(userid, UCOUNT, 0)));

    const std::string before = vxtest::read_file(dir.file("config/Vendrolix.ini"));
    // Answering Abort to the reset confirmation leaves the ini byte for byte unchanged and does
    // not terminate the application.
    ui::Responder::instance().answer_message(ui::mrAbort);
    m->Programmkonfigurationzurcksetzen1Click(m);
    EXPECT_EQ(vxtest::read_file(dir.file("config/Vendrolix.ini")), before);
    EXPECT_FALSE(ui::app().terminated());
}

TEST_F(MainWindow, AboutWindowShowsTheVersion)
{
    make();
    auto *info = new Tinfoform(ui::app().root());
    std::string label, date;
    // The about window is modal. The responder callback reads both labels while it is open and
    // then closes it through its own button.
    ui::Responder::instance().answer_modal([&](ui::Form &f) {
        auto &w = dynamic_cast<Tinfoform &>(f);
        label = w.label_info->caption();
        date = w.label_info2->caption();
        w.schliessen->click();
    });
    info->setversioninfo();
    EXPECT_EQ(label, "Vendrolix Version " + programversion);
    EXPECT_EQ(date, "(" + programdatum + ")");
    // Only the part before the space, "7.23", is appended to updatepruefseite.
    EXPECT_EQ(UpdateCheckAddress("7.23 store"), updatepruefseite + "7.23");
}

TEST_F(MainWindow, EveryLayoutOfTheFrameworkLoads)
{
    // The conversion page warns on creation that no encoder is configured.
    ui::Responder::instance().answer_message(ui::mrOk);
    // check_all_layouts returns one message per failing layout, so an empty list means every
    // layout loaded.
    EXPECT_EQ(ui::check_all_layouts(), std::vector<std::string>{});
}

// The base form moves the controls of a group box up under its caption; a layout must leave
// room for that, or controls end up hidden under the caption or cut off at the top.
TEST_F(MainWindow, NoControlOfAGroupBoxEndsUnderItsCaption)
{
    // The conversion page warns on creation that no encoder is configured.
    ui::Responder::instance().answer_message(ui::mrOk);
    // Each form resource under /vx/forms/ is read, its JSON "class" field is taken (empty when
    // absent), and a form of that class is created.
    gchar **names = g_resources_enumerate_children("/vx/forms/", G_RESOURCE_LOOKUP_FLAGS_NONE,
                                                   nullptr);
    ASSERT_NE(names, nullptr);
    int checked = 0;
    for (gchar **n = names; *n; ++n) {
        const std::string res = std::string("/vx/forms/") + *n;
        GBytes *bytes = g_resources_lookup_data(res.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
        ASSERT_NE(bytes, nullptr) << res;
        gsize size = 0;
        const char *data = static_cast<const char *>(g_bytes_get_data(bytes, &size));
        const std::string cls =
            nlohmann::json::parse(std::string(data, size)).value("class", std::string());
        g_bytes_unref(bytes);
        ui::Form *f = ui::create_form_of_class(cls, ui::app().root());
        // Classes the UI layer cannot create are skipped.
        if (!f) continue;
        for (ui::Component *c : f->components()) {
            auto *ctl = dynamic_cast<ui::Control *>(c);
            // Only unaligned controls directly inside a group box are checked, since aligned
            // controls are placed by their alignment.
            if (!ctl || ctl->align() != ui::Align::None) continue;
            if (!dynamic_cast<ui::GroupBox *>(ctl->parent())) continue;
            ++checked;
            // A negative top would mean the upward shift pushed the control under the caption.
            EXPECT_GE(ctl->top(), 0) << res << ": " << ctl->name();
        }
        // Each form is freed before the next one is created.
        ui::free_component(f);
    }
    g_strfreev(names);
    // Guards against passing without checking any control.
    EXPECT_GT(checked, 0);
    // Runs the events left pending by the freed forms.
    pump();
}
