/*
 * Builds the dialog of the search for copies and makes the first instance the global one. It sets
 * the defaults on creation and turns the checkbox and the two radio buttons into one comparison
 * mode.
 */
#include "duplicates/windows/zusatzoptionen_kopienfinden_unit.h"

#include "duplicates/windows/zusatzoptionen_shared_unit.h"

Tzusatzoptionen_kopienfinden *zusatzoptionen_kopienfinden = nullptr;

Tzusatzoptionen_kopienfinden::Tzusatzoptionen_kopienfinden(ui::Component *owner) : TFormHook(owner)
{
    ui::Binding b;
    b.field("c_inhaltpruefen", c_inhaltpruefen)
        .field("c_inhalt_vollst", c_inhalt_vollst)
        .field("c_inhalt_ohnetags", c_inhalt_ohnetags)
        .field("trThreads", trThreads)
        .field("b_ok", b_ok)
        .on("FormCreate", this, &Tzusatzoptionen_kopienfinden::FormCreate)
        .on("b_okClick", this, &Tzusatzoptionen_kopienfinden::b_okClick);
    load("/vx/forms/zusatzoptionen_kopienfinden.json", b);
    if (!zusatzoptionen_kopienfinden) zusatzoptionen_kopienfinden = this;
}

Tzusatzoptionen_kopienfinden::~Tzusatzoptionen_kopienfinden()
{
    if (zusatzoptionen_kopienfinden == this) zusatzoptionen_kopienfinden = nullptr;
}

VX_REGISTER_FORM(Tzusatzoptionen_kopienfinden);

void Tzusatzoptionen_kopienfinden::FormCreate(ui::Component *) { setdefaults(); }

void Tzusatzoptionen_kopienfinden::setdefaults()
{
    // These defaults give Tkopienmodus::inhalt: checksum checked and the full-content radio
    // chosen.
    c_inhaltpruefen->set_checked(true);
    c_inhalt_vollst->set_checked(true);
    c_inhalt_ohnetags->set_checked(false);
    zusatzoptionen_setthreads(*trThreads);
}

Tkopienmodus Tzusatzoptionen_kopienfinden::modus() const
{
    // An unchecked checkbox wins over the radio buttons: with it off, ohnetags checked still gives
    // groessen.
    if (!c_inhaltpruefen->checked()) return Tkopienmodus::groessen;
    // Only c_inhalt_ohnetags is read; any other state of the pair, including neither checked,
    // gives inhalt.
    return c_inhalt_ohnetags->checked() ? Tkopienmodus::ohnetags : Tkopienmodus::inhalt;
}

void Tzusatzoptionen_kopienfinden::b_okClick(ui::Component *) { close(); }

void showzusatzoptionenkopienfinden() { zusatzoptionen_show(zusatzoptionen_kopienfinden); }
