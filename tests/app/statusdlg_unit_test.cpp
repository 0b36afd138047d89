// Status log window and memory view.
#include <gtest/gtest.h>

#include "app/meminfo.h"
#include "tests/platform/uitest.h"
#include "windowkit/statusdlg_unit.h"

namespace {

using vxtest::UiTest;

// reset(true) hides the bar and leaves the memo with one empty line, and setposition shows the bar
// again. setmax with the current maximum 100 keeps the position, while a different maximum sets it
// back to 0. reset(false) leaves the bar visible with the maximum back at 100.
TEST_F(UiTest, StatusLogBarAndOverflow)
{
    auto *d = new TStatusdlg(ui::app().root());
    EXPECT_EQ(d->caption(), "Statusdlg");
    EXPECT_EQ(d->form_style(), ui::FormStyle::StayOnTop);
    d->reset(true);
    EXPECT_FALSE(d->ProgressBar->visible());
    EXPECT_EQ(d->MemoObj->lines(), (std::vector<std::string>{""}));
    d->setposition(5);
    EXPECT_TRUE(d->ProgressBar->visible());
    EXPECT_EQ(d->ProgressBar->position(), 5);
    // The same maximum keeps the position; another one starts again at 0.
    d->setmax(100);
    EXPECT_EQ(d->ProgressBar->position(), 5);
    d->setmax(3000000);
    EXPECT_EQ(d->ProgressBar->position(), 0);
    EXPECT_EQ(d->ProgressBar->max(), 3000000);
    d->setposition(2999999);
    EXPECT_EQ(d->ProgressBar->position(), 2999999);

    d->reset(false);
    EXPECT_TRUE(d->ProgressBar->visible());
    EXPECT_EQ(d->ProgressBar->max(), 100);
    d->show();
    d->addline("verschoben: /a/b.mp3");
    EXPECT_EQ(d->MemoObj->lines(), (std::vector<std::string>{"", "verschoben: /a/b.mp3"}));
    std::string chunk(9999, 'x');
    while (d->MemoObj->char_count() + 10000 <= 100000) d->addline(chunk);
    int before = d->MemoObj->char_count();
    EXPECT_GT(before, 90000);
    d->addline(chunk);  // crosses the limit
    EXPECT_EQ(d->MemoObj->lines(), (std::vector<std::string>{"Fortsetzung:"}));
    d->addline("weiter");
    EXPECT_EQ(d->MemoObj->lines(), (std::vector<std::string>{"Fortsetzung:", "weiter"}));
}

TEST_F(UiTest, MemoryViewSaysItIsNotAvailable)
{
    auto *m = new Tmemoryinfo(ui::app().root());
    EXPECT_EQ(m->caption(), "dyn. memory info");
    EXPECT_EQ(m->sysinfo_memo->text(), "einen moment bitte....");
    EXPECT_EQ(m->akttimer->interval(), 5000u);
    // Hidden: the timer leaves the text alone.
    m->akttimerTimer(m->akttimer);
    EXPECT_EQ(m->sysinfo_memo->text(), "einen moment bitte....");
    m->show();
    m->akttimerTimer(m->akttimer);
    EXPECT_EQ(m->sysinfo_memo->text(), "Diese Funktion steht nicht zur Verfügung");
    m->datenladen();
    EXPECT_EQ(m->sysinfo_memo->line_count(), 1);
}

}  // namespace
