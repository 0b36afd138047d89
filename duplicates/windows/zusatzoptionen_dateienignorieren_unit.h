// Exclusion words of the search by file information: a file whose comparison key holds one of
// the twelve words is not paired with later files. Made once at start; the words are set at
// its creation and never stored.
#pragma once

#include <array>

#include "duplicates/engine/stringsimilarity_unit.h"
#include "windowkit/formhook_unit.h"

class Tzusatzoptionen_dateienignorieren : public TFormHook {
public:
    explicit Tzusatzoptionen_dateienignorieren(ui::Component *owner);
    ~Tzusatzoptionen_dateienignorieren() override;

    // "Various", "Track", "Artist", "Audiotrack", "Title", "Titel", "untitled", "unbekannt",
    // "unknown", and three empty edits.
    void setdefaults();

    // The texts of E1 to E12, as they stand.
    RExclude words() const;
    void setwords(const RExclude &w);
    // Every edit gets its own text upper-cased (German umlauts included); the dialog shows the
    // words that way from then on.
    void uppercasewords();

    void FormCreate(ui::Component *sender);
    void b_okClick(ui::Component *sender);

    // E[0] is the edit E1, E[11] the edit E12.
    std::array<ui::Edit *, 12> E{};
    ui::Button *b_ok = nullptr;
};

extern Tzusatzoptionen_dateienignorieren *zusatzoptionen_dateienignorieren;

// Shows the exclusion words modally.
void showzusatzoptionendateienignorieren();
