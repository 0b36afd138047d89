// Settings of the search by file information: the least match of two comparison keys, whether
// keys come from the tags, the size up to which a file counts as too small, and the number of
// worker threads. Made once at start; the values are set at its creation and never stored.
#pragma once

#include <cstdint>

#include "platform/resstring.h"
#include "windowkit/formhook_unit.h"

VX_RESOURCESTRING(rschangewarningtags,
                  "zusatzoptionen_doppeltesuchenaehnliche_unit.rschangewarningtags",
                  "Die Verwendung der Tags, die Sie grade abgeschaltet haben, erhöht erheblich "
                  "die Trefferquote und sollte nur in Sonderfällen abgeschaltet werden!!");

class TZusatzoptionen_doppeltesuchenaehnliche : public TFormHook {
public:
    explicit TZusatzoptionen_doppeltesuchenaehnliche(ui::Component *owner);
    ~TZusatzoptionen_doppeltesuchenaehnliche() override;

    // 90 %, tags used, 3 KB, all processors.
    void setdefaults();

    // What the search reads when it starts.
    int proz() const { return e_proz->value(); }
    bool tagsverwenden() const { return c_tagsverwenden->checked(); }
    int mingr() const { return e_mingr->value(); }
    // The size limit in bytes (KB of 1024 bytes).
    int64_t mingrbytes() const { return static_cast<int64_t>(e_mingr->value()) * 1024; }
    int threads() const { return trThreads->position(); }

    void FormCreate(ui::Component *sender);
    // Typed values count even when the window is closed without confirming them.
    // "Nein" got the focus from another control: warns once.
    void c_tagsnichtverwendenEnter(ui::Component *sender);
    // Any other control got the focus: the next move to "Nein" warns again.
    void b_okClick(ui::Component *sender);

    ui::SpinEdit *e_proz = nullptr, *e_mingr = nullptr;
    ui::RadioButton *c_tagsverwenden = nullptr, *c_tagsnichtverwenden = nullptr;
    ui::TrackBar *trThreads = nullptr;
    ui::Button *b_ok = nullptr;
};

extern TZusatzoptionen_doppeltesuchenaehnliche *Zusatzoptionen_doppeltesuchenaehnliche;

// Shows the settings of the search by file information modally.
void showzusatzoptionenaehnliche();
