// Message dialog with remembered answers: size and text rules, and the real window answered
// through its own buttons, check box and Escape.
#include <gtest/gtest.h>

#include "tests/platform/uitest.h"
#include "windowkit/messagedlg_unit.h"

namespace {

using vxtest::UiTest;

// filter_text turns "\n\r" and a lone "\r" into "\r\n" and drops tabs and control bytes, while
// UTF-8 letters stay intact.
TEST(MessageDlgRules, TextSizeButtonsAndCheckBox)
{
    EXPECT_EQ(messagedlg::filter_text("a\n\rb\tc\x01"), "a\r\nbc");
    EXPECT_EQ(messagedlg::filter_text("Größe\rneu"), "Größe\r\nneu");
    struct {
        int lines, chars, buttons, w, h;
    } sizes[] = {{1, 50, 3, 350, 200}, {1, 51, 1, 450, 200}, {2, 5, 1, 450, 200},
                 {1, 10, 4, 450, 200}, {6, 20, 1, 450, 280}, {5, 20, 1, 450, 200}};
    for (auto &s : sizes) {
        int w, h;
        messagedlg::window_size(s.lines, s.chars, s.buttons, w, h);
        EXPECT_EQ(w, s.w) << s.lines << "/" << s.chars << "/" << s.buttons;
        EXPECT_EQ(h, s.h) << s.lines << "/" << s.chars << "/" << s.buttons;
    }
    int pw = 0;
    // Buttons of width 90 step by 100, starting at 10: 10, 110, 210. The panel width is 210 + 90 +
    // 10 = 310.
    EXPECT_EQ(messagedlg::button_lefts(3, 90, pw), (std::vector<int>{10, 110, 210}));
    EXPECT_EQ(pw, 310);
    // With flag 1 set the caption gets the remember text, and flag 2 adds "(Ja)". Flag 8 alone
    // gives an empty caption, and kind 7 is captioned "Meldung".
    EXPECT_EQ(messagedlg::checkbox_caption("Bestätigung", 1 | 2),
              "Bestätigung zukünftig nicht mehr anzeigen (Ja)");
    EXPECT_EQ(messagedlg::checkbox_caption("Warnung", 1 | 4),
              "Warnung zukünftig nicht mehr anzeigen");
    EXPECT_EQ(messagedlg::checkbox_caption("Warnung", 8), "");
    EXPECT_EQ(messagedlg::kind_caption(7), "Meldung");
}

class MessageDlgTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The remembered answers are global, so each test starts from none.
        messagedlgreset();
    }
    // Answers the next box: optionally ticks the check box, then clicks the button with that
    // modal result; records what the window showed.
    void answer(int result, bool tick)
    {
        // The responder calls this while the box is modal. Everything is recorded before the check
        // box is ticked.
        ui::Responder::instance().answer_modal([this, result, tick](ui::Form &form) {
            auto &f = static_cast<Tmessagedlgform &>(form);
            seen_caption = f.caption();
            seen_check = f.cobj->visible() ? f.cobj->caption() : "";
            seen_checked = f.cobj->checked();
            seen_width = f.width();
            seen_height = f.height();
            seen_buttons.clear();
            for (auto *b : f.buttons()) seen_buttons.push_back(ui::strip_mnemonic(b->caption()));
            if (tick) f.cobj->click();
            // Every button whose modal result matches is clicked.
            for (auto *b : f.buttons())
                if (b->modal_result == result) b->click();
        });
    }
    std::string seen_caption, seen_check;
    bool seen_checked = false;
    int seen_width = 0, seen_height = 0;
    std::vector<std::string> seen_buttons;
};

// A ticked Yes is stored under 101, and the next call returns Yes without any window.
// messagedlgreset clears it back to 0.
TEST_F(MessageDlgTest, RememberedYesSkipsTheBox)
{
    answer(ui::mrYes, true);
    EXPECT_EQ(messagedlgext("Datei verschieben?", 3, 1 | 2, 101), ui::mrYes);
    EXPECT_EQ(seen_caption, "Bestätigung");
    EXPECT_EQ(seen_check, "Bestätigung zukünftig nicht mehr anzeigen (Ja)");
    EXPECT_EQ(seen_buttons, (std::vector<std::string>{"Ja", "Nein"}));
    EXPECT_EQ(messagedlgantwort(101), ui::mrYes);
    // No window any more: the responder has no answer queued and logs nothing new.
    size_t shown = ui::Responder::instance().log().size();
    EXPECT_EQ(messagedlgext("Datei verschieben?", 3, 1 | 2, 101), ui::mrYes);
    EXPECT_EQ(ui::Responder::instance().log().size(), shown);
    messagedlgreset();
    EXPECT_EQ(messagedlgantwort(101), 0);
}

// A remembered No is stored but does not skip the box: it is shown again.
TEST_F(MessageDlgTest, RememberedNoStillShowsTheBox)
{
    answer(ui::mrNo, true);
    EXPECT_EQ(messagedlgext("Löschen?", 3, 1 | 2, 102), ui::mrNo);
    EXPECT_EQ(messagedlgantwort(102), ui::mrNo);
    answer(ui::mrYes, false);
    EXPECT_EQ(messagedlgext("Löschen?", 3, 1 | 2, 102), ui::mrYes);
    EXPECT_FALSE(seen_checked);
    // Not ticked: the stored No stays.
    EXPECT_EQ(messagedlgantwort(102), ui::mrNo);
}

// Identifiers 0, 5121 and -3 get no check box and store nothing, while 5120 still remembers.
TEST_F(MessageDlgTest, IdentifiersOutsideTheRangeNeverRemember)
{
    for (int id : {0, 5121, -3}) {
        answer(ui::mrOk, true);
        EXPECT_EQ(messagedlgext("Hinweis", 2, 4, id), ui::mrOk);
        EXPECT_EQ(seen_check, "");
        EXPECT_EQ(messagedlgantwort(id), 0);
    }
    answer(ui::mrOk, true);
    EXPECT_EQ(messagedlgext("Hinweis", 2, 4 | 1, 5120), ui::mrOk);
    EXPECT_EQ(seen_check, "Information zukünftig nicht mehr anzeigen");
    EXPECT_EQ(messagedlgantwort(5120), ui::mrOk);
}

TEST_F(MessageDlgTest, SizesFollowTheText)
{
    answer(ui::mrOk, false);
    // Kind 0 is captioned "Warnung", 1 "Fehler" and 9 "Meldung". 51 characters give width 450, and
    // six lines give height 280.
    messagedlgext(std::string(51, 'x'), 0, 4, 0);
    EXPECT_EQ(seen_width, 450);
    EXPECT_EQ(seen_height, 200);
    EXPECT_EQ(seen_caption, "Warnung");
    answer(ui::mrOk, false);
    messagedlgext("1\n\r2\n\r3\n\r4\n\r5\n\r6", 1, 4, 0);
    EXPECT_EQ(seen_height, 280);
    EXPECT_EQ(seen_caption, "Fehler");
    answer(ui::mrOk, false);
    messagedlgext("kurz", 9, 4, 0);
    EXPECT_EQ(seen_width, 350);
    EXPECT_EQ(seen_caption, "Meldung");
    // The buttons are centred in the window.
    auto *f = messagedlgform;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->pnlButtons->width(), 110);
    // The one-button panel of 110 is centred in the 350 window: 175 - 55 = 120.
    EXPECT_EQ(f->pnlButtons->left(), 350 / 2 - 110 / 2);
}

TEST_F(MessageDlgTest, EscapeClosesWithCancel)
{
    ui::Responder::instance().answer_modal([](ui::Form &form) {
        // Escape goes through the window's accelerator groups and closes with mrCancel.
        gtk_accel_groups_activate(G_OBJECT(form.window()), GDK_KEY_Escape, GdkModifierType(0));
    });
    EXPECT_EQ(messagedlgext("Abbrechen?", 3, 1 | 2 | 8, 7), ui::mrCancel);
}

TEST_F(UiTest, EveryLayoutOfTheProgramLoads)
{
    // The conversion page warns on creation that no encoder is configured.
    ui::Responder::instance().answer_message(ui::mrOk);
    auto errors = ui::check_all_layouts();
    // errors.front() is only streamed when the check fails, that is when the list is non-empty.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_FALSE(ui::layout_resources().empty());
}

}  // namespace
