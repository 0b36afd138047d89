// The status window as seen by the file loops of the file and tag pages: the hooks of a run
// (progress step with pause, action, log, tag-write progress).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "filefunctions/engine/dateijob_unit.h"

// The save-progress display of a page: shows the action text with the percentage in the
// status window, each percentage once.
class TSpeicherfortschritt {
public:
    void show(int64_t total, int64_t done, const std::string &text);
    int32_t lastpercent = -1;
};

// Hooks over the one status window: each step advances it and waits out a pause; the save
// progress goes through `progress`, which must outlive the run.
RDateijobHooks statusframehooks(TSpeicherfortschritt &progress);

// Shows the status window with its caption and first action for a run.
void statusframebegin(const std::string &caption, const std::string &aktion);
