/*
 * Progress window for long runs, together with its timing and statistics logic. One TStatusState
 * from statusstate() holds counters, times and the atomic pause and abort flags. Tstatusframe::pos
 * feeds each progress report into it, restarts it when done is 1 or less, and shows the counts and
 * the texts statusstatistics computes. statusframe() makes the window on first use, and each new
 * instance becomes the global. Closing the window marks the run aborted in FormCloseQuery, and the
 * pause button toggles the pause flag.
 */
#include "windowkit/verarbeitungsstatus_unit.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/ui/application.h"
#include "platform/ui/stdctrls.h"

namespace {

// Gives "--" when to_chars fails, for example when the number does not fit the buffer.
std::string fixed(double v, int decimals)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return "--";
    return std::string(buf, r.ptr);
}

// Sum of the integers a..b (a <= b), in 64 bits.
int64_t rangesum(int64_t a, int64_t b) { return (a + b) * (b - a + 1) / 2; }

}  // namespace

// Counts at or above kstatusunknown are shown as "-".
std::string statuscounttext(int64_t n)
{
    if (n >= kstatusunknown) return "-";
    return std::to_string(n);
}

// Example: 3725.9 seconds gives "01:02:05 (lin.)", and 129600 seconds gives "1.5 Tag(e)".
// Non-finite or non-positive values give "--.--.--".
std::string restzeittext(double rest, bool quadratic)
{
    std::string s;
    if (!std::isfinite(rest) || rest <= 0) {
        s = "--.--.--";
    } else if (rest < 86400) {
        auto secs = static_cast<int64_t>(std::floor(rest));
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(secs / 3600),
                      static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
        s = buf;
    } else {
        s = fixed(rest / 60 / 60 / 24, 1) + " Tag(e)";
    }
    return s + (quadratic ? " (exp.)" : " (lin.)");
}

// The unit keeps the per-item time readable. Example: 0.5 s over 1000 items gives t = 0.0005,
// shown as "500.00 us", with dpm = 60/t = 120000. Linear remaining time is (total - done) *
// elapsed / step.
RStatTexts statusstatistics(const RStatInput &in)
{
    RStatTexts out;
    const bool measurable = in.step > 0 && in.elapsed > 0 && std::isfinite(in.elapsed);
    if (measurable) {
        double t = in.elapsed / static_cast<double>(in.step);
        const char *unit = " s";
        double factor = 1;
        if (t < 0.000000001) {
            unit = " ps";
            factor = 1000000000000.0;
        } else if (t < 0.000001) {
            unit = " ns";
            factor = 1000000000.0;
        } else if (t < 0.001) {
            unit = " us";
            factor = 1000000.0;
        } else if (t < 1) {
            unit = " ms";
            factor = 1000.0;
        }
        out.dpd = fixed(t * factor, 2) + unit;
        out.dpm = fixed(60 / t, 0);
    } else {
        out.dpd = "--";
        out.dpm = "--";
    }

    double rest = 0;
    if (!in.quadratic) {
        if (measurable)
            rest = static_cast<double>(static_cast<int64_t>(in.total) - in.done) * in.elapsed /
                   static_cast<double>(in.step);
    } else if (in.lastdone >= 1) {
        const int64_t p = static_cast<int64_t>(in.total) - in.lastdone;
        const int64_t r = static_cast<int64_t>(in.total) - in.done;
        const int64_t s1 = p > r ? rangesum(r + 1, p) : p;
        const int64_t s2 = r > 0 ? r * (r + 1) / 2 : r;
        if (s1 != 0 && in.elapsed > 0)
            rest = static_cast<double>(s2) * (in.elapsed / static_cast<double>(s1));
    }
    out.restzeit = restzeittext(rest, in.quadratic);
    return out;
}

// All times are set to now and both flags are cleared, so a new run starts neither paused nor
// aborted.
void TStatusState::reset(double now)
{
    lastdone = 0;
    startdone = 0;
    lasttime = now;
    starttime = now;
    msgtime = now;
    pauseflag.store(0);
    abbruchflag.store(0);
}

// Returns the new pause state.
bool TStatusState::togglepause()
{
    const bool set = !paused();
    pauseflag.store(set ? 1 : 0);
    return set;
}

// Pause is cleared together with setting abort, so the pause flag is never left set after an
// abort.
void TStatusState::closed()
{
    pauseflag.store(0);
    abbruchflag.store(1);
}

// A report with done below 1 is always due; otherwise one is due once kmsginterval seconds have
// passed since msgtime.
bool TStatusState::messagesdue(int32_t done, double now) const
{
    return done < 1 || now - msgtime >= kmsginterval;
}

bool TStatusState::statistics(int32_t done, int32_t total, bool quadratic, double now,
                              RStatTexts &out)
{
    const double elapsed = now - lasttime;
    const int64_t step = static_cast<int64_t>(done) - lastdone;
    // Statistics are computed only after kstatfiles items, or after kstatseconds with more than
    // kstatminfiles items. lasttime and lastdone move only when statistics were computed.
    if (!(step >= kstatfiles || (elapsed >= kstatseconds && step > kstatminfiles))) return false;
    RStatInput in;
    in.total = total;
    in.done = done;
    in.lastdone = lastdone;
    in.quadratic = quadratic;
    // Quadratic estimates use only the last interval; linear ones use everything since starttime
    // and startdone.
    if (quadratic) {
        in.elapsed = elapsed;
        in.step = step;
    } else {
        in.elapsed = now - starttime;
        in.step = static_cast<int64_t>(done) - startdone;
    }
    out = statusstatistics(in);
    lasttime = now;
    lastdone = done;
    return true;
}

// ---- The window ----

namespace {

Tstatusframe *g_statusframe = nullptr;

// Seconds of the steady clock as a double; only differences are used.
double clocknow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Pads with blanks to at least n characters (UTF-8 code points).
std::string padright(const std::string &s, size_t n)
{
    // Counts only bytes that are not UTF-8 continuation bytes, so multibyte characters count once.
    size_t chars = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++chars;
    return chars >= n ? s : s + std::string(n - chars, ' ');
}

std::string filenamepart(const std::string &path)
{
    size_t p = path.rfind('/');
    std::string name = p == std::string::npos ? path : path.substr(p + 1);
    // A path ending in '/' has an empty name part, so the whole path is returned.
    return name.empty() ? path : name;
}

}  // namespace

TStatusState &statusstate()
{
    static TStatusState s;
    return s;
}

Tstatusframe &statusframe()
{
    // The constructor sets g_statusframe, so the result of new is not kept here.
    if (!g_statusframe) new Tstatusframe(ui::app().root());
    return *g_statusframe;
}

Tstatusframe::Tstatusframe(ui::Component *owner) : TFormHook(owner)
{
    ui::Binding b;
    b.field("ProgressBar_fortschritt", ProgressBar_fortschritt)
        .field("zahl_ges", zahl_ges)
        .field("zahl_verarbeitet", zahl_verarbeitet)
        .field("zahl_rest", zahl_rest)
        .field("aktuelledatei", aktuelledatei)
        .field("aktion", aktion)
        .field("zahlstat_dpd", zahlstat_dpd)
        .field("zahlstat_dpm", zahlstat_dpm)
        .field("zahlstat_restzeit", zahlstat_restzeit)
        .field("c_ausblenden", c_ausblenden)
        .field("log_memo", log_memo)
        .field("btnPause", btnPause)
        .field("btnAbbruchSchliessen", btnAbbruchSchliessen);
    b.on("FormCreate", this, &Tstatusframe::FormCreate)
        .on("FormClose", this, &Tstatusframe::FormClose)
        .on("FormCloseQuery", this, &Tstatusframe::FormCloseQuery)
        .on("btnPauseClick", this, &Tstatusframe::btnPauseClick)
        .on("btnAbbruchSchliessenClick", this, &Tstatusframe::btnAbbruchSchliessenClick)
        .on("c_ausblendenClick", this, &Tstatusframe::c_ausblendenClick);
    load("/vx/forms/verarbeitungsstatus_unit.json", b);
    // Every new instance replaces the global, not only the first.
    g_statusframe = this;
}

Tstatusframe::~Tstatusframe()
{
    if (g_statusframe == this) g_statusframe = nullptr;
}

void Tstatusframe::FormCreate(ui::Component *) {}
void Tstatusframe::FormClose(ui::Component *, ui::CloseAction &) {}

bool Tstatusframe::pos(int32_t done, int32_t total, const std::string &file, bool quadratic,
                       bool processmessages)
{
    TStatusState &st = statusstate();
    // The return value tells whether the window was showing when the report came in.
    const bool result = showing();
    double now = clocknow();
    // Pending messages are processed at most once per kmsginterval, apart from the first reports
    // of a run.
    if (st.messagesdue(done, now)) {
        if (processmessages) ui::app().process_messages();
        st.msgtime = clocknow();
    }
    const bool show = !c_ausblenden->checked();
    if (show) aktuelledatei->set_caption(filenamepart(file));

    // A report with done of 1 or less starts a new run. Statistics are blanked and the bar's
    // maximum becomes kstatusunknown.
    if (done <= 1) {
        zahlstat_dpd->set_caption("--");
        zahlstat_dpm->set_caption("--");
        zahlstat_restzeit->set_caption("--");
        ProgressBar_fortschritt->set_position(0);
        ProgressBar_fortschritt->set_min(0);
        ProgressBar_fortschritt->set_max(kstatusunknown);
        // A run shows the window before its first call. A report of done 0 or 1 that comes
        // while the window is closed (the executor's first status of a long first item, after
        // the user closed the window) belongs to the running run: its abort stands.
        const bool closedbyuser = !result && st.aborted();
        // The state is reset and then an abort by the user is applied again.
        st.reset(clocknow());
        if (closedbyuser) st.closed();
        btnAbbruchSchliessen->set_kind(ui::BitBtnKind::Abort);
        btnAbbruchSchliessen->set_caption(abbruchtext_a.str());
        btnPause->set_caption(pausetext_p.str());
        // A run of fewer than 2 items gets no pause button.
        if (total < 2) {
            btnPause->hide();
        } else {
            btnPause->show();
            if (btnPause->is_showing()) btnPause->set_focus();
        }
    }
    // The bar follows the counts only when done is positive and does not exceed total.
    if (done > 0 && total >= done) {
        ProgressBar_fortschritt->set_max(total);
        ProgressBar_fortschritt->set_position(done);
    }
    if (show) {
        zahl_ges->set_caption(statuscounttext(total));
        zahl_verarbeitet->set_caption(statuscounttext(done));
        // The subtraction is done in 64 bits so that it cannot overflow.
        zahl_rest->set_caption(statuscounttext(static_cast<int64_t>(total) - done));
    }
    RStatTexts t;
    if (st.statistics(done, total, quadratic, clocknow(), t)) {
        // For quadratic runs the action text is shown only while the statistic labels are updated,
        // then reset to "--".
        if (quadratic) setaktion("int. Verarbeitung");
        if (!t.dpd.empty()) zahlstat_dpd->set_caption(t.dpd);
        if (!t.dpm.empty()) zahlstat_dpm->set_caption(t.dpm);
        zahlstat_restzeit->set_caption(t.restzeit);
        if (quadratic) setaktion("--");
    }
    return result;
}

void Tstatusframe::beginrun() { log_memo->clear(); }

// Does nothing when the window is hidden or display is switched off. The text is padded to 100
// characters, and an unchanged caption skips the repaint.
void Tstatusframe::setaktion(const std::string &text)
{
    if (!showing() || c_ausblenden->checked()) return;
    const std::string padded = padright(text, 100);
    if (aktion->caption() == padded) return;
    aktion->set_caption(padded);
    aktion->set_width(145);
    aktion->repaint();
}

// Each entry takes three lines: the message, the detail after ">", and an empty line.
void Tstatusframe::addlog(const std::string &message, const std::string &detail)
{
    log_memo->add_line(message);
    log_memo->add_line(">" + detail);
    log_memo->add_line("");
}

// Switches the window to its finished state. It closes at once only when the log is empty;
// otherwise it stays open with the OK button.
void Tstatusframe::closeframe()
{
    bring_to_front();
    zahlstat_dpd->set_caption("--");
    zahlstat_dpm->set_caption("--");
    zahlstat_restzeit->set_caption("--");
    btnPause->hide();
    btnAbbruchSchliessen->set_kind(ui::BitBtnKind::OK);
    btnAbbruchSchliessen->set_caption(abbruchtext_f.str());
    if (log_memo->caption().empty()) close();
}

void Tstatusframe::forcehandle() { ui::app().process_messages(); }

// Closing is always allowed. While the window is showing, the run is marked aborted and the action
// text and log are cleared.
void Tstatusframe::FormCloseQuery(ui::Component *, bool &canclose)
{
    canclose = true;
    if (showing()) {
        statusstate().closed();
        aktion->set_caption("--");
        log_memo->clear();
    }
}

void Tstatusframe::btnPauseClick(ui::Component *)
{
    btnPause->set_caption(statusstate().togglepause() ? pausetext_w.str() : pausetext_p.str());
}

void Tstatusframe::btnAbbruchSchliessenClick(ui::Component *) { close(); }

// Display is switched off by blanking the labels to "--"; pos and setaktion then stop updating
// them.
void Tstatusframe::c_ausblendenClick(ui::Component *)
{
    for (ui::Label *l : {zahl_ges, zahl_verarbeitet, zahl_rest, aktion, aktuelledatei})
        l->set_caption("--");
}

VX_REGISTER_FORM(Tstatusframe);
