// The automatic choice as the evaluation step runs it: progress in the processing-status
// window, the list of removable files in the configuration folder, the working data released
// at its end. The rules themselves are in the engine (autoselect::autoselectgroups).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The automatic choice over groups 1 .. maxgroup of ar_doppelt.
void AutoSelectDuplicates(int32_t maxgroup);
// Appends one line to "dp_autowahl_log.txt" (kind 0 path, 1 comment, 2 empty line); a
// failure goes to the status window's log and the choice goes on.
void WriteAutoSelectLog(int kind, const std::string &text);
// The number of path lines of "dp_autowahl_log.txt"; 0 when it cannot be read.
int32_t countloglines();

// How the finished list is shown: the desktop's handler (tests replace it).
inline std::function<void(const std::string &)> openautoselectlist;
