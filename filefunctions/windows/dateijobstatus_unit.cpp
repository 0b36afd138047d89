/*
 * Connects file loops to the single status window. statusframehooks fills RDateijobHooks with
 * lambdas that forward steps, actions and log lines to statusframe(). Save progress goes through a
 * TSpeicherfortschritt, which turns byte counts into a rounded percentage and shows each value
 * once. statusframebegin shows the window for a run.
 */
#include "filefunctions/windows/dateijobstatus_unit.h"

#include <cmath>

#include "platform/ui/application.h"
#include "windowkit/cw_unit.h"
#include "windowkit/verarbeitungsstatus_unit.h"

void TSpeicherfortschritt::show(int64_t total, int64_t done, const std::string &text)
{
    ui::app().process_messages();
    Tstatusframe &f = statusframe();
    if (!f.visible()) return;
    // E.g. done 1 and total 3 give 33.33, rounded to 33; a total of 0 or less gives 0.
    int32_t percent = total <= 0
                          ? 0
                          : static_cast<int32_t>(std::nearbyint(static_cast<double>(done) /
                                                                static_cast<double>(total) * 100));
    // Skipping a repeated value keeps the action text from being rewritten for every small step.
    if (percent == lastpercent) return;
    f.setaktion(text + " (" + std::to_string(percent) + "%)");
    lastpercent = percent;
}

RDateijobHooks statusframehooks(TSpeicherfortschritt &progress)
{
    RDateijobHooks h;
    h.pos = [](int32_t done, int32_t total, const std::string &path) {
        // A false step result is passed on to the loop; while paused, messages are processed in
        // waits of 50.
        if (!statusframe().pos(done, total, path, false, true)) return false;
        while (Tstatusframe::checkpaused()) waitprocessmessages(50, true);
        return true;
    };
    h.setaktion = [](const std::string &text) { statusframe().setaktion(text); };
    h.addlog = [](const std::string &m, const std::string &d) { statusframe().addlog(m, d); };
    h.saveprogress = [&progress](int64_t total, int64_t done, const std::string &text) {
        progress.show(total, done, text);
    };
    return h;
}

void statusframebegin(const std::string &caption, const std::string &aktion)
{
    Tstatusframe &f = statusframe();
    f.set_caption(caption);
    f.show();
    f.setaktion(aktion);
}
