// A host of the automatic choice for the benchmarks: keeps the list in memory, so that the
// choice is measured, not the disk.
#pragma once

#include <string>
#include <vector>

#include "duplicates/engine/auswerten_auto_unit.h"

namespace vxbench {

class AutoSelectMemoryHost : public autoselect::IAutoSelectHost {
public:
    void stagestart(int) override {}
    bool step(int, int32_t, int32_t, const std::string &) override { return true; }
    void stageend(int) override {}
    void writeline(int kind, const std::string &text) override
    {
        std::string line;
        if (autoselect::listline(kind, text, line)) lines.push_back(line);
    }
    void log(const std::string &) override {}
    void unlistable(const std::string &) override {}
    std::vector<std::string> lines;
};

}  // namespace vxbench
