/*
 * Holds the ignore-word fields E1, E2 and so on, bound from the form in the order of E. The first
 * instance becomes the global pointer. words() and setwords copy between RExclude and those fields
 * index by index. setdefaults fills them when the form is created.
 */
#include "duplicates/windows/zusatzoptionen_dateienignorieren_unit.h"

#include "core/stringutil_unit.h"
#include "duplicates/windows/zusatzoptionen_shared_unit.h"

Tzusatzoptionen_dateienignorieren *zusatzoptionen_dateienignorieren = nullptr;

Tzusatzoptionen_dateienignorieren::Tzusatzoptionen_dateienignorieren(ui::Component *owner)
    : TFormHook(owner)
{
    ui::Binding b;
    // Appended, not "E" + ...: g++ 12 at -O2 reports a false -Wrestrict for the latter.
    for (size_t i = 0; i < E.size(); ++i)
        b.field(std::string("E").append(std::to_string(i + 1)), E[i]);
    b.field("b_ok", b_ok)
        .on("FormCreate", this, &Tzusatzoptionen_dateienignorieren::FormCreate)
        .on("b_okClick", this, &Tzusatzoptionen_dateienignorieren::b_okClick);
    load("/vx/forms/zusatzoptionen_dateienignorieren.json", b);
    if (!zusatzoptionen_dateienignorieren) zusatzoptionen_dateienignorieren = this;
}

Tzusatzoptionen_dateienignorieren::~Tzusatzoptionen_dateienignorieren()
{
    if (zusatzoptionen_dateienignorieren == this) zusatzoptionen_dateienignorieren = nullptr;
}

VX_REGISTER_FORM(Tzusatzoptionen_dateienignorieren);

void Tzusatzoptionen_dateienignorieren::FormCreate(ui::Component *) { setdefaults(); }

void Tzusatzoptionen_dateienignorieren::setdefaults()
{
    // The default list has twelve entries, and the last three are empty.
    setwords({"Various", "Track", "Artist", "Audiotrack", "Title", "Titel", "untitled", "unbekannt",
              "unknown", "", "", ""});
}

RExclude Tzusatzoptionen_dateienignorieren::words() const
{
    RExclude w;
    // Entry i of the result comes from field E[i], so RExclude is read and written at every index
    // of E.
    for (size_t i = 0; i < E.size(); ++i) w[i] = E[i]->text();
    return w;
}

void Tzusatzoptionen_dateienignorieren::setwords(const RExclude &w)
{
    for (size_t i = 0; i < E.size(); ++i) E[i]->set_text(w[i]);
}

void Tzusatzoptionen_dateienignorieren::uppercasewords()
{
    // Replaces each field's text with its uppercaseumlaut form in place.
    for (ui::Edit *e : E) e->set_text(uppercaseumlaut(e->text()));
}

void Tzusatzoptionen_dateienignorieren::b_okClick(ui::Component *) { close(); }

void showzusatzoptionendateienignorieren()
{
    zusatzoptionen_show(zusatzoptionen_dateienignorieren);
}
