// The processing-status window of every long-running function: progress, counts, statistics
// (time per file, files per minute, remaining time), a log of per-file problems, and the pause
// and abort flags that the running loop and the worker threads read.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/resstring.h"
#include "windowkit/formhook_unit.h"

VX_RESOURCESTRING(pausetext_p, "verarbeitungsstatus_unit.pausetext_p", "Pause      ");
VX_RESOURCESTRING(pausetext_w, "verarbeitungsstatus_unit.pausetext_w", "Weiter     ");
VX_RESOURCESTRING(abbruchtext_a, "verarbeitungsstatus_unit.abbruchtext_a", "Abbrechen");
VX_RESOURCESTRING(abbruchtext_f, "verarbeitungsstatus_unit.abbruchtext_f", "Schließen");

// A count that stands for "unknown".
inline constexpr int32_t kstatusunknown = 2147483647;

// One statistics update: the measurement interval (seconds, items) and the counts.
struct RStatInput {
    double elapsed = 0;  // seconds of the measurement interval
    int64_t step = 0;    // items done in it
    int32_t total = 0;
    int32_t done = 0;
    int32_t lastdone = 0;    // done count at the previous update (before this one)
    bool quadratic = false;  // item i costs in proportion to the items after it
};

// Texts of the three statistics labels; an empty text leaves the label as it is.
struct RStatTexts {
    std::string dpd;       // time per file
    std::string dpm;       // files per minute
    std::string restzeit;  // remaining time with its mode mark
};

// The statistics formulas. Never divides by zero: an interval without time or without items
// shows "--" for the rates and no remaining time.
RStatTexts statusstatistics(const RStatInput &in);
// Remaining seconds as shown: "--.--.--", "hh:nn:ss" below one day, else days; + mode mark.
std::string restzeittext(double rest, bool quadratic);
// A count as shown ("-" for the unknown count).
std::string statuscounttext(int64_t n);

// Everything of the window's state that is not a control: the flags (read by worker threads)
// and the reference points of the statistics. Times are seconds of a steady clock.
class TStatusState {
public:
    std::atomic<int32_t> pauseflag{0};
    std::atomic<int32_t> abbruchflag{0};

    int32_t lastdone = 0;   // done count at the last statistics update
    double lasttime = 0;    // time of the last statistics update
    int32_t startdone = 0;  // done count at the last reset
    double starttime = 0;   // time of the last reset
    double msgtime = 0;     // time of the last message processing

    static constexpr int32_t kstatfiles = 250;
    static constexpr double kstatseconds = 30;
    static constexpr int32_t kstatminfiles = 10;
    static constexpr double kmsginterval = 0.25;

    bool paused() const { return pauseflag.load(std::memory_order_relaxed) > 0; }
    bool aborted() const { return abbruchflag.load(std::memory_order_relaxed) > 0; }

    // A new run: flags off, reference points at now.
    void reset(double now);
    // Pause button: toggles the pause flag; returns whether it is now set.
    bool togglepause();
    // The visible window is closed (button, window manager, end of run): abort until reset.
    void closed();
    // Whether messages are due: done < 1 or at least 0.25 s since the last processing.
    bool messagesdue(int32_t done, double now) const;
    // The statistics update of one progress step, when due (250 files, or 30 s and more
    // than 10 files, since the last update); otherwise false and nothing changes.
    bool statistics(int32_t done, int32_t total, bool quadratic, double now, RStatTexts &out);
};

// ---- The window ----

namespace ui {
class BitBtn;
class CheckBox;
class Label;
class Memo;
class ProgressBar;
}  // namespace ui

// The module state of the one status window (its flags are read by worker threads).
TStatusState &statusstate();

class Tstatusframe : public TFormHook {
public:
    explicit Tstatusframe(ui::Component *owner);
    ~Tstatusframe() override;

    // The user started a run (a function from its start button): the log of what came before is
    // cleared, once. The run's resets (its first, a second stage's, a late report of one item
    // done) keep every line the run wrote, up to the next run's start or the window's closing.
    void beginrun();
    // One progress step; False when the window was not visible at the start of the call (the
    // user closed it: abort). done <= 1 resets the window (counters, statistics, buttons, flags;
    // not the log) for a run or a stage of one.
    bool pos(int32_t done, int32_t total, const std::string &file, bool quadratic,
             bool processmessages);
    void setaktion(const std::string &text);
    void addlog(const std::string &message, const std::string &detail);
    // Any thread.
    static bool checkpaused() { return statusstate().paused(); }
    static bool checkabbruch() { return statusstate().aborted(); }
    // End of a run: closes the window unless the log holds something to read.
    void closeframe();
    void forcehandle();

    void FormCreate(ui::Component *sender);
    void FormClose(ui::Component *sender, ui::CloseAction &action);
    void FormCloseQuery(ui::Component *sender, bool &canclose);
    void btnPauseClick(ui::Component *sender);
    void btnAbbruchSchliessenClick(ui::Component *sender);
    void c_ausblendenClick(ui::Component *sender);

    ui::ProgressBar *ProgressBar_fortschritt = nullptr;
    ui::Label *zahl_ges = nullptr, *zahl_verarbeitet = nullptr, *zahl_rest = nullptr,
              *aktuelledatei = nullptr, *aktion = nullptr, *zahlstat_dpd = nullptr,
              *zahlstat_dpm = nullptr, *zahlstat_restzeit = nullptr;
    ui::CheckBox *c_ausblenden = nullptr;
    ui::Memo *log_memo = nullptr;
    ui::BitBtn *btnPause = nullptr, *btnAbbruchSchliessen = nullptr;
};

// The one status window: made on first use (owned by the application) and kept.
Tstatusframe &statusframe();
