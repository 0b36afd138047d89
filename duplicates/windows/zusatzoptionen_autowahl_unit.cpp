/*
 * Holds the three directory lists of the automatic choice. The constructor binds widgets and
 * handlers by name to the JSON form. The first instance becomes the global pointer, and the
 * destructor clears that pointer only for that same instance. Each add or clear button finds its
 * list through listof, so one handler serves all three button pairs.
 */
#include "duplicates/windows/zusatzoptionen_autowahl_unit.h"

#include "duplicates/windows/zusatzoptionen_shared_unit.h"
#include "windowkit/verzeichniswahl_simple_unit.h"

Tzusatzoptionen_autowahl *zusatzoptionen_autowahl = nullptr;

Tzusatzoptionen_autowahl::Tzusatzoptionen_autowahl(ui::Component *owner) : TFormHook(owner)
{
    ui::Binding b;
    b.field("verz_bevorzugt", verz_bevorzugt)
        .field("verz_moeglichstnicht", verz_moeglichstnicht)
        .field("verz_nicht", verz_nicht)
        .field("h1", h1)
        .field("h2", h2)
        .field("h3", h3)
        .field("l1", l1)
        .field("l2", l2)
        .field("l3", l3)
        .field("b_ok", b_ok)
        .on("FormCreate", this, &Tzusatzoptionen_autowahl::FormCreate)
        .on("hinzufuegenClick", this, &Tzusatzoptionen_autowahl::hinzufuegenClick)
        .on("loeschenClick", this, &Tzusatzoptionen_autowahl::loeschenClick)
        .on("b_okClick", this, &Tzusatzoptionen_autowahl::b_okClick);
    load("/vx/forms/zusatzoptionen_autowahl.json", b);
    // Later instances leave the global pointer on the first one.
    if (!zusatzoptionen_autowahl) zusatzoptionen_autowahl = this;
}

Tzusatzoptionen_autowahl::~Tzusatzoptionen_autowahl()
{
    if (zusatzoptionen_autowahl == this) zusatzoptionen_autowahl = nullptr;
}

VX_REGISTER_FORM(Tzusatzoptionen_autowahl);

void Tzusatzoptionen_autowahl::FormCreate(ui::Component *)
{
    // Emptied at form creation, so each list starts empty.
    verz_bevorzugt->clear();
    verz_moeglichstnicht->clear();
    verz_nicht->clear();
}

ui::ListBox *Tzusatzoptionen_autowahl::listof(ui::Component *button) const
{
    // Pairs h1 and l1 with verz_bevorzugt, h2 and l2 with verz_moeglichstnicht, h3 and l3 with
    // verz_nicht. Any other sender gets nullptr, which both click handlers ignore.
    if (button == h1 || button == l1) return verz_bevorzugt;
    if (button == h2 || button == l2) return verz_moeglichstnicht;
    if (button == h3 || button == l3) return verz_nicht;
    return nullptr;
}

void Tzusatzoptionen_autowahl::hinzufuegenClick(ui::Component *sender)
{
    ui::ListBox *list = listof(sender);
    if (!list) return;
    std::string dir;
    // The chooser hands the directory back with its trailing "/": the automatic choice matches
    // entries as path prefixes, so "/a/b/" never takes in "/a/bc/".
    if (SelectDirectorySimple(dir, dynamic_cast<ui::Control *>(sender))) list->add_item(dir);
}

void Tzusatzoptionen_autowahl::loeschenClick(ui::Component *sender)
{
    if (ui::ListBox *list = listof(sender)) list->clear();
}

void Tzusatzoptionen_autowahl::b_okClick(ui::Component *) { close(); }

void showzusatzoptionenautowahl() { zusatzoptionen_show(zusatzoptionen_autowahl); }
