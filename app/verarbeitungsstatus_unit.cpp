/*
 * Turns progress counts and times into the status texts of a running job: time per item, items per
 * minute and remaining time. The remaining time is estimated either linearly or, in the quadratic
 * mode, as if each item costs in proportion to the items still left. TStatusState holds the start
 * and last sample points and the pause and cancel flags. reset sets all of them at the start.
 * messagesdue spaces out message updates. statistics produces texts only after enough items or
 * time and then moves its last point forward.
 */
#include "app/verarbeitungsstatus_unit.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

std::string fixed(double v, int decimals)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    // If the conversion fails, the text is "--" instead of a partial number.
    if (r.ec != std::errc()) return "--";
    return std::string(buf, r.ptr);
}

// Sum of the integers a..b (a <= b), in 64 bits.
int64_t rangesum(int64_t a, int64_t b) { return (a + b) * (b - a + 1) / 2; }

}  // namespace

std::string statuscounttext(int64_t n)
{
    // Counts at or above kstatusunknown are shown as "-".
    if (n >= kstatusunknown) return "-";
    return std::to_string(n);
}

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

RStatTexts statusstatistics(const RStatInput &in)
{
    RStatTexts out;
    // A positive step and a finite, positive elapsed time keep the divisions below from dividing
    // by zero.
    const bool measurable = in.step > 0 && in.elapsed > 0 && std::isfinite(in.elapsed);
    if (measurable) {
        double t = in.elapsed / static_cast<double>(in.step);
        const char *unit = " s";
        double factor = 1;
        // The unit follows the size of the time per item, e.g. t = 0.0025 s falls under 1, giving
        // "2.50 ms" and 60 / t = "24000" per minute.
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
        // Linear: the items left times the mean time per item since the start.
        if (measurable)
            rest = static_cast<double>(static_cast<int64_t>(in.total) - in.done) * in.elapsed /
                   static_cast<double>(in.step);
    } else if (in.lastdone >= 1) {
        // Quadratic: s2 = r(r+1)/2 is the work left, and s1 is the work of the last interval, the
        // sum r+1..p. For example, total 100, lastdone 10 and done 20 give s1 = 855 and s2 = 3240,
        // so rest = 3240 * elapsed / 855. When no item was done since lastdone, s1 falls back to
        // p.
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

bool TStatusState::togglepause()
{
    const bool set = !paused();
    // Returns the new state: true means paused now.
    pauseflag.store(set ? 1 : 0);
    return set;
}

void TStatusState::closed()
{
    pauseflag.store(0);
    // Clearing the pause together with setting the cancel flag leaves no paused state behind after
    // closing.
    abbruchflag.store(1);
}

bool TStatusState::messagesdue(int32_t done, double now) const
{
    // Messages are always due before the first item, and otherwise at most once per kmsginterval.
    return done < 1 || now - msgtime >= kmsginterval;
}

bool TStatusState::statistics(int32_t done, int32_t total, bool quadratic, double now,
                              RStatTexts &out)
{
    const double elapsed = now - lasttime;
    const int64_t step = static_cast<int64_t>(done) - lastdone;
    // A sample needs kstatfiles items, or kstatseconds with more than kstatminfiles items.
    // Otherwise out and the last point stay unchanged.
    if (!(step >= kstatfiles || (elapsed >= kstatseconds && step > kstatminfiles))) return false;
    RStatInput in;
    in.total = total;
    in.done = done;
    in.lastdone = lastdone;
    in.quadratic = quadratic;
    // The quadratic mode measures only the last interval. The linear mode measures from the start
    // point, which only reset sets.
    if (quadratic) {
        in.elapsed = elapsed;
        in.step = step;
    } else {
        in.elapsed = now - starttime;
        in.step = static_cast<int64_t>(done) - startdone;
    }
    out = statusstatistics(in);
    // Moving the last point after the texts makes the next sample measure only the following
    // interval.
    lasttime = now;
    lastdone = done;
    return true;
}
