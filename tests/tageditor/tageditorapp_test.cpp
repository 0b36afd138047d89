// The standalone program's main form in this process: its loop over the files, with a file
// renamed in the editor staying reachable under its new name.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tageditor/tageditor_unit.h"
#include "tageditorapp/tageditorapp_main_unit.h"
#include "tests/platform/uitest.h"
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
