// The page of the search by content in the wizard host: the start checks, a whole run to the
// saved "dp_work.tmp", the question after an aborted decode stage (both answers), an aborted
// comparison stage, and pictures of the page, the options, the status window and the question.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/vendrolix_glob_unit.h"
#include "duplicates/engine/di_funktion_dpinhaltsvergleich_decode_unit.h"
#include "duplicates/windows/DI_funktion_dpinhaltsvergleich_Unit.h"
#include "duplicates/windows/dpsearch_shared.h"
#include "duplicates/windows/zusatzoptionen_doppeltesuchenafp_unit.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_dateien_unit.h"
#include "table/ar_doppelt_unit.h"
#include "tests/app/cw_unit_testhost.h"
#include "tests/duplicates/afp_fixtures.h"
#include "windowkit/verarbeitungsstatus_unit.h"

namespace {

using Page = TDI_funktion_dpinhaltsvergleich;
using namespace di_funktion_dpinhaltsvergleich_unit;

// Saves a picture of a dialog box (VX_SCREENSHOTS as for forms).
void screenshotwidget(GtkWidget *w, const std::string &name)
{
    const char *dir = std::getenv("VX_SCREENSHOTS");
    if (!dir || !w) return;
    GdkWindow *win = gtk_widget_get_window(w);
    if (!win) return;
    int width = 0, height = 0;
    gdk_drawable_get_size(win, &width, &height);
    GdkPixbuf *pb = gdk_pixbuf_get_from_drawable(nullptr, win, nullptr, 0, 0, 0, 0, width, height);
    if (!pb) return;
    gdk_pixbuf_save(pb, (std::string(dir) + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
    g_object_unref(pb);
}

class ContentPage : public vxtest::CWTest {
protected:
    void SetUp() override
    {
        CWTest::SetUp();
        if (!vxtest::g_have_display) return;
        ardateieninit();
        ardoppeltinit();
        startpfad_write = cfg.path();
        startpfad_read = media.path();  // no image decoder: pictures get no fingerprint
        ExtDecoderVerwenden = true;
        ExtDecoderPipeModus = false;
        ExtDecoderCMD = "ffmpeg -i %i %o";
        options = ui::app().create_form<TZusatzoptionen_doppeltesuchenafp>();
        CreateMainCW(CWClassOf<Page>());
        pump();
        page = dynamic_cast<Page *>(getcontainerform(host->content));
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override
    {
        if (vxtest::g_have_display) {
            wait_for([] { return !IsFunctionRunning(); }, 60000);
            statusframe().log_memo->clear();
            ardateienclear();
            ardoppeltclear();
            ExtDecoderVerwenden = false;
            ExtDecoderCMD.clear();
            afpdecodertimeoutms = 60000;
        }
        CWTest::TearDown();
    }
    void setfiles(const std::vector<std::string> &names)
    {
        ardateienclear();
        ar_Dateien->setrowcount(static_cast<int>(names.size()));
        for (size_t i = 0; i < names.size(); ++i)
            ar_Dateien->setcell(0, static_cast<int>(i), media.file(names[i]));
    }
    std::string lastmessage() const
    {
        const auto &log = ui::Responder::instance().log();
        return log.empty() ? std::string() : log.back().text;
    }
    std::string result() const { return cfg.path() + "/dp_work.tmp"; }
    // Clicks "Beginnen", says Yes, and waits for the run to end.
    void run()
    {
        ui::Responder::instance().answer_message(ui::mrYes);
        page->b_inhaltsvergleich_start->click();
        EXPECT_TRUE(wait_for([] { return !IsFunctionRunning(); }, 120000));
        pump();
    }

    vxtest::TempDir cfg, media;
    Page *page = nullptr;
    TZusatzoptionen_doppeltesuchenafp *options = nullptr;
};

TEST_F(ContentPage, PageAndOptions)
{
    EXPECT_TRUE(page->isFunctionCW());
    EXPECT_EQ(page->GetCaptionText(), "Suche nach doppelten Mediendateien über Inhaltsanalyse");
    EXPECT_EQ(page->b_inhaltsvergleich_start->caption(), "Beginnen");
    EXPECT_EQ(page->inhaltsvergleich_optionen->caption(), "Einstellungen");
    vxtest::screenshot(host, "DI_funktion_dpinhaltsvergleich");
    bool shown = false;
    ui::Responder::instance().answer_modal([&](ui::Form &f) {
        shown = &f == options;
        vxtest::screenshot(&f, "zusatzoptionen_doppeltesuchenafp_from_page");
        f.close();
    });
    page->inhaltsvergleich_optionen->click();
    EXPECT_TRUE(shown);
}

// Each refusal leaves the function not running and nothing written.
TEST_F(ContentPage, StartChecks)
{
    struct Case {
        const char *what;
        bool files, use;
        std::string cmd;
        int answer;  // to the start question (0: not asked)
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no files", false, true, "ffmpeg", 0, rsdpsearch_nodirselected.str()},
        {"start declined", true, true, "ffmpeg", ui::mrNo, rsdpsearch_startconfirmation.str()},
        {"no decoder", true, false, "ffmpeg", ui::mrYes, rsacmwarning.str()},
        {"empty command", true, true, "", ui::mrYes, rsextdecoderconfigerror.str()},
    };
    writewav(media.file("a.wav"), 20, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.files) setfiles({"a.wav"});
        else ardateienclear();
        ExtDecoderVerwenden = c.use;
        ExtDecoderCMD = c.cmd;
        if (c.answer) ui::Responder::instance().answer_message(c.answer);
        if (c.answer == ui::mrYes || !c.answer) ui::Responder::instance().answer_message(ui::mrOk);
        page->b_inhaltsvergleich_start->click();
        pump();
        EXPECT_EQ(lastmessage(), c.message);
        EXPECT_FALSE(IsFunctionRunning());
        EXPECT_FALSE(vxtest::file_exists(result()));
    }
}

// A result of an earlier run that cannot be removed keeps the run from starting.
TEST_F(ContentPage, OldResultThatCannotBeDeleted)
{
    writewav(media.file("a.wav"), 20, 1);
    setfiles({"a.wav"});
    ASSERT_EQ(mkdir(result().c_str(), 0700), 0);
    vxtest::write_file(result() + "/keep", "x");
    ui::Responder::instance().answer_message(ui::mrYes);
    ui::Responder::instance().answer_message(ui::mrOk);
    page->b_inhaltsvergleich_start->click();
    pump();
    EXPECT_EQ(lastmessage(), "Fehler beim löschen der Datei dp_work.tmp");
    EXPECT_FALSE(IsFunctionRunning());
    EXPECT_TRUE(vxtest::file_exists(result() + "/keep"));
}

// A whole run: old results go, the groups are saved, the run-wide objects are freed.
TEST_F(ContentPage, WholeRunSavesTheGroups)
{
    writewav(media.file("a.wav"), 20, 1);
    writewav(media.file("a copy.wav"), 20, 1);
    writewav(media.file("b.wav"), 20, 2);
    vxtest::write_file(cfg.path() + "/dp_autowahl_log.txt", "# old\n");
    setfiles({"a.wav", "b.wav", "a copy.wav"});
    run();
    EXPECT_FALSE(vxtest::file_exists(cfg.path() + "/dp_autowahl_log.txt"));
    const std::string saved = vxtest::read_file(result());
    EXPECT_EQ(saved.rfind("#DOPPELT\n", 0), 0u) << saved;
    EXPECT_NE(saved.find(media.file("a copy.wav")), std::string::npos);
    EXPECT_EQ(saved.find(media.file("b.wav")), std::string::npos);
    EXPECT_EQ(afpcomp(), nullptr);
    EXPECT_EQ(afpmemory(), nullptr);
    EXPECT_TRUE(vxtest::file_exists(TAFPmemory::storepath(cfg.path())));
    // The step-5 page is not part of this test program: the page closes and nothing follows.
    EXPECT_EQ(getcontainerform(host->content), nullptr);
}

// A picture the result list cannot name is left out with a line in the decode stage; the
// comparison stage, which resets the counters, keeps that line, and the run ends with the status
// window open on it, not closed as if nothing had happened.
TEST_F(ContentPage, TheDecodeStagesLineOutlivesTheComparison)
{
    writewav(media.file("a.wav"), 20, 1);
    writewav(media.file("a copy.wav"), 20, 1);
    vxtest::write_file(media.file("Foto ¡ 1.jpg"), "picture");
    setfiles({"a.wav", "Foto ¡ 1.jpg", "a copy.wav"});
    run();
    EXPECT_TRUE(statusframe().showing());
    EXPECT_EQ(statusframe().btnAbbruchSchliessen->caption(), "Schließen");
    const std::string log = statusframe().log_memo->caption();
    EXPECT_EQ(log, media.file("Foto ¡ 1.jpg") + "\n>" + rspathnotlisted.str() + "\n\n");
    const std::string saved = vxtest::read_file(result());
    EXPECT_NE(saved.find(media.file("a copy.wav")), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Foto"), std::string::npos) << saved;
    statusframe().btnAbbruchSchliessen->click();
    EXPECT_FALSE(statusframe().showing());
}

// Aborting the decode stage asks whether to compare what was read: No ends without a result,
// Yes compares exactly the fingerprints made before the abort.
TEST_F(ContentPage, AbortedDecodeStage)
{
    // One thread; the third file's decoder marks its start and hangs until the time-out.
    options->trThreads->set_position(1);
    afpdecodertimeoutms = 3000;
    const std::string fake = media.file("slow-decoder");
    const std::string mark = media.file("started");
    vxtest::write_file(fake, "#!/bin/sh\n: > '" + mark + "'\nexec sleep 30\n");
    ASSERT_EQ(chmod(fake.c_str(), 0700), 0);
    ExtDecoderCMD = "\"" + fake + "\" %i %o";
    writewav(media.file("a.wav"), 20, 1);
    writewav(media.file("a copy.wav"), 20, 1);
    vxtest::write_file(media.file("slow.mp3"), "ID3 no audio");
    writewav(media.file("c.wav"), 20, 3);
    writewav(media.file("c copy.wav"), 20, 3);
    setfiles({"a.wav", "a copy.wav", "slow.mp3", "c.wav", "c copy.wav"});
    for (int answer : {ui::mrNo, ui::mrYes}) {
        SCOPED_TRACE(answer == ui::mrYes ? "Yes" : "No");
        unlink(mark.c_str());
        ui::Responder::instance().answer_message(ui::mrYes);
        page->b_inhaltsvergleich_start->click();
        ASSERT_TRUE(wait_for([&] { return vxtest::file_exists(mark); }, 60000));
        vxtest::screenshot(&statusframe(), "statusframe_decode");
        ui::Responder::instance().answer_live([&](GtkWidget *dialog) {
            ui::app().process_messages();
            screenshotwidget(dialog, "dpinhaltsvergleich_abortquestion");
            gtk_dialog_response(GTK_DIALOG(dialog), answer);
        });
        statusframe().close();  // the user closes the status window: abort
        EXPECT_TRUE(wait_for([] { return !IsFunctionRunning() && afpcomp() == nullptr; }, 60000));
        pump();
        EXPECT_EQ(lastmessage(), rsconfirmationcontinue.str());
        if (answer == ui::mrNo) {
            EXPECT_FALSE(vxtest::file_exists(result()));
        } else {
            const std::string saved = vxtest::read_file(result());
            EXPECT_NE(saved.find(media.file("a copy.wav")), std::string::npos) << saved;
            EXPECT_EQ(saved.find(media.file("c.wav")), std::string::npos) << saved;
        }
        if (!getcontainerform(host->content)) {
            CreateMainCW(CWClassOf<Page>());
            pump();
            page = dynamic_cast<Page *>(getcontainerform(host->content));
            ASSERT_NE(page, nullptr);
        }
    }
}

// Aborting the comparison stage saves what was found so far and does not go on to step 5; the
// abort holds also when the first item is still running at the executor's first status report.
TEST_F(ContentPage, AbortedComparisonStage)
{
    options->trThreads->set_position(1);
    const int n = 12000;
    std::vector<std::string> names;
    for (int k = 0; k < n; ++k) names.push_back("f" + std::to_string(k) + ".wav");
    setfiles(names);
    afpcompinit(n);
    RAFPValArray v(200);
    for (int k = 0; k < n; ++k) {
        for (size_t x = 0; x < v.size(); ++x)
            v[x] = static_cast<uint8_t>((x * 7 + k * 13 + x * k) % 128);
        afpcompsetfingerprint(k, fp('A', v, v));
    }
    BeginFunctionCW();
    ASSERT_TRUE(weiterzuafpcomp());
    pump();
    vxtest::screenshot(&statusframe(), "statusframe_compare");
    statusframe().close();
    EXPECT_TRUE(wait_for([] { return !IsFunctionRunning(); }, 120000));
    pump();
    EXPECT_EQ(afpcomp(), nullptr);
    EXPECT_NE(getcontainerform(host->content), nullptr);  // the page stays: no step 5
}

}  // namespace
