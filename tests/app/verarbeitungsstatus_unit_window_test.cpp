// The processing-status window: reset, pause button, counts, close and abort.
#include <gtest/gtest.h>

#include "tests/app/cw_unit_testhost.h"
#include "windowkit/verarbeitungsstatus_unit.h"

class StatusWindow : public vxtest::CWTest {};

TEST_F(StatusWindow, ResetPauseButtonAndCounts)
{
    Tstatusframe &f = statusframe();
    EXPECT_EQ(&f, &statusframe());
    f.show();
    // done 1 resets like done 0; total 1 hides the pause button.
    EXPECT_TRUE(f.pos(1, 1, "/a/b/song.mp3", false, true));
    EXPECT_FALSE(f.btnPause->visible());
    EXPECT_EQ(f.aktuelledatei->caption(), "song.mp3");
    EXPECT_EQ(f.zahl_ges->caption(), "1");
    EXPECT_EQ(f.ProgressBar_fortschritt->max(), 1);
    EXPECT_EQ(f.btnAbbruchSchliessen->caption(), "Abbrechen");
    EXPECT_TRUE(f.pos(0, 2, "--", false, true));
    EXPECT_TRUE(f.btnPause->visible());
    EXPECT_EQ(f.aktuelledatei->caption(), "--");

    // The unknown count.
    EXPECT_TRUE(f.pos(0, kstatusunknown, "-", false, false));
    EXPECT_EQ(f.zahl_ges->caption(), "-");
    EXPECT_EQ(f.zahl_rest->caption(), "-");
    EXPECT_EQ(f.ProgressBar_fortschritt->position(), 0);
    EXPECT_EQ(f.ProgressBar_fortschritt->max(), kstatusunknown);

    EXPECT_TRUE(f.pos(0, 10, "-", false, true));
    EXPECT_TRUE(f.pos(4, 10, "/x/4.mp3", false, true));
    EXPECT_EQ(f.zahl_verarbeitet->caption(), "4");
    EXPECT_EQ(f.zahl_rest->caption(), "6");
    EXPECT_EQ(f.ProgressBar_fortschritt->position(), 4);

    f.btnPause->click();
    EXPECT_TRUE(Tstatusframe::checkpaused());
    EXPECT_EQ(f.btnPause->caption(), "Weiter     ");
    f.btnPause->click();
    EXPECT_FALSE(Tstatusframe::checkpaused());
    EXPECT_EQ(f.btnPause->caption(), "Pause      ");

    // Hidden counts are no longer updated.
    f.c_ausblenden->click();
    EXPECT_EQ(f.zahl_ges->caption(), "--");
    EXPECT_TRUE(f.pos(5, 10, "/x/5.mp3", false, true));
    EXPECT_EQ(f.zahl_verarbeitet->caption(), "--");
    EXPECT_EQ(f.ProgressBar_fortschritt->position(), 5);
    f.c_ausblenden->click();
    f.setaktion("Lese");
    EXPECT_EQ(f.aktion->caption().size(), 100u);
    f.closeframe();
}

TEST_F(StatusWindow, CloseDuringRunAbortsUntilReset)
{
    Tstatusframe &f = statusframe();
    f.show();
    ASSERT_TRUE(f.pos(0, 5, "-", false, true));
    f.btnPause->click();
    f.btnAbbruchSchliessen->click();
    EXPECT_FALSE(f.showing());
    EXPECT_TRUE(Tstatusframe::checkabbruch());
    EXPECT_FALSE(Tstatusframe::checkpaused());
    EXPECT_FALSE(f.pos(2, 5, "-", false, true));
    EXPECT_TRUE(Tstatusframe::checkabbruch());
    // The executor's status of a first item that is still running reports done 0 or 1: the
    // closed window's abort stands until a run shows the window again.
    for (int done : {0, 1}) {
        EXPECT_FALSE(f.pos(done, 5, "-", false, false));
        EXPECT_TRUE(Tstatusframe::checkabbruch()) << done;
    }
    f.show();
    EXPECT_TRUE(f.pos(0, 5, "-", false, true));
    EXPECT_FALSE(Tstatusframe::checkabbruch());
    f.closeframe();
}

TEST_F(StatusWindow, CloseframeKeepsTheWindowOnlyWithALog)
{
    Tstatusframe &f = statusframe();
    f.show();
    f.pos(0, 3, "-", false, true);
    f.closeframe();
    EXPECT_FALSE(f.showing());

    f.show();
    f.pos(0, 3, "-", false, true);
    f.addlog("Fehler beim Lesen", "/a/b.mp3");
    f.closeframe();
    EXPECT_TRUE(f.showing());
    EXPECT_EQ(f.btnAbbruchSchliessen->caption(), "Schließen");
    EXPECT_FALSE(f.btnPause->visible());
    // Three lines: message, ">" + detail, an empty line.
    EXPECT_EQ(f.log_memo->caption(), "Fehler beim Lesen\n>/a/b.mp3\n\n");
    f.btnAbbruchSchliessen->click();
    EXPECT_FALSE(f.showing());
}

// A run's log is cleared once, at its start; its resets (a second stage, a late report of one item
// done) keep every line. Closing the window during a run still clears it; the next run starts
// with an empty log, also while the last one's window is still open.
TEST_F(StatusWindow, ARunsLogIsClearedOnceAtItsStart)
{
    Tstatusframe &f = statusframe();
    f.beginrun();
    f.show();
    f.pos(0, kstatusunknown, "-", false, true);
    f.addlog("Fehler beim Lesen", "/a/1.mp3");
    const std::string line = "Fehler beim Lesen\n>/a/1.mp3\n\n";
    const struct {
        int32_t done, total;
    } later[] = {{1, 2}, {0, kstatusunknown}, {1, 1}, {0, 5}};
    for (const auto &r : later) {
        EXPECT_TRUE(f.pos(r.done, r.total, "-", false, true));
        EXPECT_EQ(f.log_memo->caption(), line) << r.done << "/" << r.total;
        EXPECT_EQ(f.btnAbbruchSchliessen->caption(), "Abbrechen");
        EXPECT_FALSE(Tstatusframe::checkabbruch());
    }
    f.closeframe();
    EXPECT_TRUE(f.showing());
    EXPECT_EQ(f.log_memo->caption(), line);

    // The next run, while the last one's window is still open.
    f.beginrun();
    f.show();
    f.pos(0, 3, "-", false, true);
    EXPECT_EQ(f.log_memo->caption(), "");
    f.addlog("Fehler beim Schreiben", "/a/2.mp3");
    f.pos(1, 3, "-", false, true);
    EXPECT_NE(f.log_memo->caption(), "");
    // Closed during the run: the log goes, and the abort stands.
    f.btnAbbruchSchliessen->click();
    EXPECT_EQ(f.log_memo->caption(), "");
    EXPECT_TRUE(Tstatusframe::checkabbruch());
}
