// What a file loop of the file and tag functions reports to the window that runs it: one
// progress step per file (false ends the run), the current action, a log line per problem, and
// the progress of a tag write. Every hook may be left empty.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tags/tag_advanced_datahandler_unit.h"

struct RDateijobHooks {
    std::function<bool(int32_t done, int32_t total, const std::string &path)> pos;
    std::function<void(const std::string &text)> setaktion;
    std::function<void(const std::string &message, const std::string &detail)> addlog;
    TTagProgressEvent saveprogress;

    bool step(int32_t done, int32_t total, const std::string &path) const
    {
        return pos ? pos(done, total, path) : true;
    }
    void aktion(const std::string &text) const
    {
        if (setaktion) setaktion(text);
    }
    void log(const std::string &message, const std::string &detail) const
    {
        if (addlog) addlog(message, detail);
    }
};
