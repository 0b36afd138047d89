// Directory lists that steer the automatic choice of the evaluation step: directories where
// files are deleted first (the first entry first), where they are kept if possible, and where
// nothing is deleted. Every entry ends with "/" and covers its sub-directories. Made once at
// start; the lists start empty and are never stored.
#pragma once

#include <string>
#include <vector>

#include "windowkit/formhook_unit.h"

class Tzusatzoptionen_autowahl : public TFormHook {
public:
    explicit Tzusatzoptionen_autowahl(ui::Component *owner);
    ~Tzusatzoptionen_autowahl() override;

    // What the automatic choice reads, in list order.
    std::vector<std::string> bevorzugt() const { return verz_bevorzugt->items(); }
    std::vector<std::string> moeglichstnicht() const { return verz_moeglichstnicht->items(); }
    std::vector<std::string> nicht() const { return verz_nicht->items(); }

    void FormCreate(ui::Component *sender);
    // h1, h2, h3: asks for a directory and appends it to the list beside the button.
    void hinzufuegenClick(ui::Component *sender);
    // l1, l2, l3: empties the whole list beside the button.
    void loeschenClick(ui::Component *sender);
    void b_okClick(ui::Component *sender);

    ui::ListBox *verz_bevorzugt = nullptr, *verz_moeglichstnicht = nullptr, *verz_nicht = nullptr;
    ui::Button *h1 = nullptr, *h2 = nullptr, *h3 = nullptr;
    ui::Button *l1 = nullptr, *l2 = nullptr, *l3 = nullptr;
    ui::Button *b_ok = nullptr;

private:
    // The list a button of the dialog belongs to (nullptr for any other sender).
    ui::ListBox *listof(ui::Component *button) const;
};

extern Tzusatzoptionen_autowahl *zusatzoptionen_autowahl;

// Shows the directory lists of the automatic choice modally.
void showzusatzoptionenautowahl();
