// The standalone program's main form in this process: its loop over the files, with a file
// renamed in the editor staying reachable under its new name.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdlib>

#include "tageditor/tageditor_unit.h"
#include "tageditorapp/tageditorapp_main_unit.h"
#include "tests/platform/uitest.h"
#include "tests/tags/other_programs.h"
#include "tests/tags/tags_fixtures.h"

using vxtest::TempDir;

class TageditorApp : public vxtest::UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        if (IsSkipped()) return;
        const char *h = std::getenv("HOME");
        savedhome = h ? h : "";
        setenv("HOME", home.path().c_str(), 1);
    }
    void TearDown() override
    {
        setenv("HOME", savedhome.c_str(), 1);
        UiTest::TearDown();
    }
    TempDir home, media;
    std::string savedhome;
};

TEST_F(TageditorApp, ARenamedFileIsShownUnderItsNewName)
{
    std::string a = media.file("a.mp3"), b = media.file("b.mp3");
    tagtest::make_mp3_cbr(a, 0.3);
    tagtest::make_mp3_cbr(b, 0.3);
    auto *main = new TfrmMain(nullptr);
    main->tmrStart->set_enabled(false);  // the loop is run here, not from the timer
    main->arguments = {a, b};
    auto &r = ui::Responder::instance();
    std::vector<std::string> shown, positions;
    // One action per file shown; each queues the next one once its own boxes are answered.
    std::vector<std::function<void(TTageditor &)>> steps = {
        [&](TTageditor &e) {
            r.answer_message(ui::mrNo);
            r.answer_query(std::string("renamed.mp3"));
            e.aendern->click();
            e.next->click();
        },
        [](TTageditor &e) { e.prev->click(); },
        [](TTageditor &e) { e.Abbruch->click(); },
    };
    size_t next = 0;
    std::function<void()> queue = [&] {
        if (next >= steps.size()) return;
        r.answer_modal([&](ui::Form &f) {
            auto &e = static_cast<TTageditor &>(f);
            shown.push_back(e.loadedfile());
            positions.push_back(e.fortschritt->caption());
            auto act = steps[next++];
            act(e);
            queue();
        });
    };
    queue();
    auto *editor = new TTageditor(main);
    main->RunEditor(editor);
    EXPECT_EQ(shown, (std::vector<std::string>{a, b, media.file("renamed.mp3")}));
    EXPECT_EQ(positions, (std::vector<std::string>{"1/2", "2/2", "1/2"}));
    EXPECT_TRUE(vxtest::file_exists(home.file(".Vendrolix")));
    ui::free_component(main);
}

// Two files on the command line: after a press whose save was refused (another program changed
// the first file since it was read, or the file is read-only), "Abbruch" or closing the window
// ends the editor as it does without a refused save. The second file is never shown, neither
// file is written, and the other program's change stays.
TEST_F(TageditorApp, CancelAfterARefusedSaveEndsTheEditor)
{
    struct Row {
        const char *what;
        bool readonly;     // else another program changes the file after it was read
        bool next;         // "Nächste" pressed, else "Ok"
        bool closewindow;  // the window closed, else "Abbruch"
    };
    const Row rows[] = {
        {"changed by another program, Ok, Abbruch", false, false, false},
        {"changed by another program, Nächste, Abbruch", false, true, false},
        {"read-only, Ok, Abbruch", true, false, false},
        {"read-only, Nächste, window closed", true, true, true},
    };
    auto &r = ui::Responder::instance();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string a = media.file("a.mp3"), b = media.file("b.mp3");
        for (const std::string &p : {a, b}) {
            chmod(p.c_str(), 0644);
            tagtest::make_titled(p, false);
        }
        const std::string bbefore = vxtest::read_file(b);
        std::string abefore;
        std::vector<std::string> shown;
        bool stayedopen = false;
        r.answer_modal([&](ui::Form &f) {
            auto &e = static_cast<TTageditor &>(f);
            shown.push_back(e.loadedfile());
            if (row.readonly) {
                EXPECT_EQ(chmod(a.c_str(), 0444), 0);
            } else {
                tagtest::other_programs()[0].change(a);
            }
            abefore = vxtest::read_file(a);
            gtk_entry_set_text(e.id3v2titel->entry(), "Getippt");
            r.answer_message(ui::mrOk);
            (row.next ? e.next : e.Ok)->click();
            stayedopen = e.showing();
            // Any further file shown is cancelled at once (it must not come).
            r.answer_modal([&](ui::Form &g) {
                shown.push_back(static_cast<TTageditor &>(g).loadedfile());
                static_cast<TTageditor &>(g).Abbruch->click();
            });
            if (row.closewindow) e.close();
            else e.Abbruch->click();
        });
        auto *main = new TfrmMain(nullptr);
        main->tmrStart->set_enabled(false);
        main->arguments = {a, b};
        main->RunEditor(new TTageditor(main));
        EXPECT_TRUE(stayedopen) << "the save was not refused";
        EXPECT_EQ(shown, std::vector<std::string>{a}) << "the editor moved on";
        EXPECT_TRUE(vxtest::read_file(a) == abefore) << "the first file was written";
        EXPECT_TRUE(vxtest::read_file(b) == bbefore) << "the second file was written";
        if (!row.readonly) {
            EXPECT_TRUE(tagtest::other_programs()[0].present(a));
        }
        EXPECT_TRUE(exceptions.empty());
        ui::free_component(main);
        r.clear();
    }
}
