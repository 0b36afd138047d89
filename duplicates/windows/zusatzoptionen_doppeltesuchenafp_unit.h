// Options of the search by content: stored fingerprints or a fresh analysis, the match
// thresholds for audio and pictures and the number of worker threads. One instance for the
// program run, made at start; the values are set at its creation and never stored.
#pragma once

#include "windowkit/formhook_unit.h"

class TZusatzoptionen_doppeltesuchenafp : public TFormHook {
public:
    explicit TZusatzoptionen_doppeltesuchenafp(ui::Component *owner);
    ~TZusatzoptionen_doppeltesuchenafp() override;

    // Stored fingerprints used, thresholds 85 (audio) and 95 (pictures), all processors.
    void setdefaults();

    // What the search reads when it starts.
    bool gespeicherteafpsverwenden() const { return c_gespeicherteafpsverwenden->checked(); }
    int proz_audio() const { return e_proz_audio->value(); }
    int proz_image() const { return e_proz_image->value(); }
    int threads() const { return trThreads->position(); }

    void FormCreate(ui::Component *sender);
    // Typed thresholds count even when the window is closed without confirming them.
    // Moves the fingerprint store of the configuration folder aside, after a Yes.
    void b_zuruecksetzenClick(ui::Component *sender);
    void b_okClick(ui::Component *sender);

    ui::RadioButton *c_gespeicherteafpsverwenden = nullptr,
                    *c_gespeicherteafpsnichtverwenden = nullptr;
    ui::Button *b_zuruecksetzen = nullptr, *b_ok = nullptr;
    ui::SpinEdit *e_proz_audio = nullptr, *e_proz_image = nullptr;
    ui::TrackBar *trThreads = nullptr;
};

// The instance made at start (the first one created).
extern TZusatzoptionen_doppeltesuchenafp *Zusatzoptionen_doppeltesuchenafp;

// Shows the options of the search by content modally.
void showzusatzoptionenafp();
