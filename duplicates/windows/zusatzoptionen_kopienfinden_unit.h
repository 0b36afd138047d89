// Settings of the search for copies: what makes two files copies (equal size only, equal
// checksum of the whole file, or equal checksum of the audio data without tags) and the number
// of worker threads. Made once at start; the values are set at its creation and never stored.
#pragma once

#include "windowkit/formhook_unit.h"

// The three ways the search for copies compares files.
enum class Tkopienmodus {
    groessen,  // equal size only
    inhalt,    // equal size and equal checksum of the whole file
    ohnetags,  // equal checksum of the audio data, tags left out
};

class Tzusatzoptionen_kopienfinden : public TFormHook {
public:
    explicit Tzusatzoptionen_kopienfinden(ui::Component *owner);
    ~Tzusatzoptionen_kopienfinden() override;

    // Contents compared in full, all processors.
    void setdefaults();

    // What the search reads when it starts.
    Tkopienmodus modus() const;
    int threads() const { return trThreads->position(); }

    void FormCreate(ui::Component *sender);
    void b_okClick(ui::Component *sender);

    ui::CheckBox *c_inhaltpruefen = nullptr;
    ui::RadioButton *c_inhalt_vollst = nullptr, *c_inhalt_ohnetags = nullptr;
    ui::TrackBar *trThreads = nullptr;
    ui::Button *b_ok = nullptr;
};

extern Tzusatzoptionen_kopienfinden *zusatzoptionen_kopienfinden;

// Shows the settings of the search for copies modally.
void showzusatzoptionenkopienfinden();
