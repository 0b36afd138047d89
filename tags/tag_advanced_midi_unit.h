// Text meta events at the start of the first track of a standard MIDI file (read only).
#pragma once

#include <string>

#include "tags/tag_advanced_datahandler_unit.h"

class TAdvancedMIDI {
public:
    explicit TAdvancedMIDI(TAdvancedDatahandler &dh) : dh_(dh) {}
    bool loadfromfile_midi(const std::string &path, RTagtyp kind);
    void parse(vx::tags::ByteView window);

private:
    TAdvancedDatahandler &dh_;
};
