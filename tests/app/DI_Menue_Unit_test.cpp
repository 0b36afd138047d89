// Step states, step actions and captions of the wizard menu.
#include <gtest/gtest.h>

#include "app/DI_Menue_Unit.h"
#include "tests/support/testutil.h"

using K = TCWPageKind;

// Each row feeds a previous five-step state and one input to calcstepstates and expects the next
// state. Going by the row texts, 1 is active, 2 done and 3 frozen, and the input's four fields are
// function chosen, page shown, files chosen and function running. For example, {2,2,3,3,2} with
// nothing chosen and no page gives {0,0,3,3,2}: steps 1 and 2 drop to 0, while the frozen 3s and
// step 5's done 2 survive.
TEST(WizardMenuSteps, StateTable)
{
    struct Case {
        const char *what;
        TStepStates before;
        RStepInput in;
        TStepStates after;
    };
    const Case cases[] = {
        {"nothing chosen, no page: all hidden",
         {0, 0, 0, 0, 0},
         {false, K::none, false, false},
         {0, 0, 0, 0, 0}},
        {"action choice shown",
         {0, 0, 0, 0, 0},
         {false, K::aktionsauswahl, false, false},
         {1, 0, 0, 0, 0}},
        {"function chosen, directory choice shown",
         {1, 0, 0, 0, 0},
         {true, K::verzeichniswahl, false, false},
         {2, 1, 0, 0, 0}},
        {"files chosen", {2, 1, 0, 0, 0}, {true, K::verzeichniswahl, true, false}, {2, 2, 0, 0, 0}},
        {"function page shown", {2, 2, 0, 0, 0}, {true, K::function, true, false}, {2, 2, 1, 0, 0}},
        {"function starts: step 3 frozen, step 4 active",
         {2, 2, 1, 0, 0},
         {true, K::function, true, true},
         {2, 2, 3, 1, 0}},
        {"function ends: step 4 frozen",
         {2, 2, 3, 1, 0},
         {true, K::function, true, false},
         {2, 2, 3, 3, 0}},
        {"evaluation shown", {2, 2, 3, 3, 0}, {true, K::dpauswerten, true, false}, {2, 2, 3, 3, 1}},
        {"evaluation left: step 5 done",
         {2, 2, 3, 3, 1},
         {true, K::none, true, false},
         {2, 2, 3, 3, 2}},
        {"frozen steps stay after the page closes",
         {2, 2, 3, 3, 2},
         {false, K::none, false, false},
         {0, 0, 3, 3, 2}},
        {"step 1 frozen stays", {3, 0, 0, 0, 0}, {false, K::none, false, false}, {3, 0, 0, 0, 0}},
        {"no page clears an active step 3",
         {2, 2, 1, 0, 0},
         {true, K::none, true, false},
         {2, 2, 0, 0, 0}},
        {"other page keeps step 3",
         {2, 2, 1, 0, 0},
         {true, K::other, true, false},
         {2, 2, 1, 0, 0}},
        {"evaluation again keeps done",
         {0, 0, 0, 0, 2},
         {false, K::dpauswerten, false, false},
         {0, 0, 0, 0, 2}},
    };
    // The row text is streamed into the failure, so a broken row names itself instead of only
    // showing two arrays.
    for (const auto &c : cases) EXPECT_EQ(calcstepstates(c.before, c.in), c.after) << c.what;
}

// gotostepaction maps a step number, a running flag and a chosen flag to the action of that step's
// button. While a function runs, steps 1, 3 and 5 are refused, but step 2 gets its own refuseverz.
// Step 4 always answers nomanustart, and numbers outside 1 to 5 (0 and 6 here) only refresh.
TEST(WizardMenuSteps, GotoTable)
{
    using A = TGotoAction;
    struct Case {
        int n;
        bool running, chosen;
        A want;
    };
    const Case cases[] = {
        {1, false, false, A::aktionsauswahl},
        {1, true, false, A::refuse},
        {2, false, false, A::verzeichniswahl},
        {2, true, true, A::refuseverz},
        {3, false, true, A::function},
        {3, false, false, A::selectfunctionfirst},
        {3, true, true, A::refuse},
        {4, false, true, A::nomanustart},
        {4, true, true, A::nomanustart},
        {5, false, false, A::dpauswerten},
        {5, true, false, A::refuse},
        {0, false, false, A::refresh},
        {6, true, true, A::refresh},
    };
    // The inputs are streamed so that a failing row can be told apart.
    for (const auto &c : cases)
        EXPECT_EQ(gotostepaction(c.n, c.running, c.chosen), c.want)
            << c.n << " " << c.running << c.chosen;
}

TEST(WizardMenuSteps, CaptionsAndSavedResult)
{
    // With false, every caption is the bare ">"; with true, the captions carry the step number and
    // its name.
    auto plain = stepcaptions(false);
    for (const auto &c : plain) EXPECT_EQ(c, ">");
    auto acc = stepcaptions(true);
    EXPECT_EQ(acc[0], " :1:  Funktion wählen");
    EXPECT_EQ(acc[3], " :4:  Funktion ausführen");

    vxtest::TempDir t;
    EXPECT_FALSE(savedresultexists(t.path()));
    // An empty log file is enough: savedresultexists only needs the file to be there. The second
    // directory shows that dp_work.tmp alone also counts.
    vxtest::write_file(t.file("dp_autowahl_log.txt"), "");
    EXPECT_TRUE(savedresultexists(t.path()));
    vxtest::TempDir u;
    vxtest::write_file(u.file("dp_work.tmp"), "#DOPPELT\n");
    EXPECT_TRUE(savedresultexists(u.path()));
}
