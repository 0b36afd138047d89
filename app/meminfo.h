// Memory-information window of the main window's memory command; on this platform it says
// that the function is not available.
#pragma once

#include "windowkit/formhook_unit.h"

class Tmemoryinfo : public TFormHook {
public:
    explicit Tmemoryinfo(ui::Component *owner);
    ~Tmemoryinfo() override;

    ui::Memo *sysinfo_memo = nullptr;
    ui::Timer *akttimer = nullptr;

    void datenladen();
    void akttimerTimer(ui::Component *sender);
};

// The program's memory view (the first one made, until it is freed).
extern Tmemoryinfo *memoryinfo;
