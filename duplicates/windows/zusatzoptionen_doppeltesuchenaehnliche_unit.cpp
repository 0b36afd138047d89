/*
 * Builds the settings dialog of the search by file information from its form description, binding
 * the named controls and handlers before loading, and makes the first instance the global one. The
 * creation handler sets the defaults, and the OK button only closes, so the values stay in the
 * controls for the search to read. The handler bound to c_tagsnichtverwendenEnter shows a warning
 * each time it runs.
 */
#include "duplicates/windows/zusatzoptionen_doppeltesuchenaehnliche_unit.h"

#include "duplicates/windows/zusatzoptionen_shared_unit.h"
#include "platform/ui/dialogs.h"

TZusatzoptionen_doppeltesuchenaehnliche *Zusatzoptionen_doppeltesuchenaehnliche = nullptr;

using TThis = TZusatzoptionen_doppeltesuchenaehnliche;

TZusatzoptionen_doppeltesuchenaehnliche::TZusatzoptionen_doppeltesuchenaehnliche(
    ui::Component *owner)
    : TFormHook(owner)
{
    ui::Binding b;
    b.field("e_proz", e_proz)
        .field("e_mingr", e_mingr)
        .field("c_tagsverwenden", c_tagsverwenden)
        .field("c_tagsnichtverwenden", c_tagsnichtverwenden)
        .field("trThreads", trThreads)
        .field("b_ok", b_ok)
        .on("FormCreate", this, &TThis::FormCreate)
        .on("c_tagsnichtverwendenEnter", this, &TThis::c_tagsnichtverwendenEnter)
        .on("b_okClick", this, &TThis::b_okClick);
    load("/vx/forms/zusatzoptionen_doppeltesuchenaehnliche.json", b);
    // Later instances leave the global pointer on the first one.
    if (!Zusatzoptionen_doppeltesuchenaehnliche) Zusatzoptionen_doppeltesuchenaehnliche = this;
}

TZusatzoptionen_doppeltesuchenaehnliche::~TZusatzoptionen_doppeltesuchenaehnliche()
{
    // Cleared only for its own instance, so destroying another one keeps the first reachable.
    if (Zusatzoptionen_doppeltesuchenaehnliche == this)
        Zusatzoptionen_doppeltesuchenaehnliche = nullptr;
}

VX_REGISTER_FORM(TZusatzoptionen_doppeltesuchenaehnliche);

void TThis::FormCreate(ui::Component *) { setdefaults(); }

void TThis::setdefaults()
{
    e_proz->set_range(75, 100);
    e_proz->set_value(90);
    c_tagsverwenden->set_checked(true);
    c_tagsnichtverwenden->set_checked(false);
    e_mingr->set_range(1, 2048);
    // Kilobytes: the default 3 gives mingrbytes() = 3 * 1024 = 3072 bytes.
    e_mingr->set_value(3);
    zusatzoptionen_setthreads(*trThreads);
}

void TThis::c_tagsnichtverwendenEnter(ui::Component *)
{
    ui::message_dlg(rschangewarningtags, ui::MsgDlgType::Warning, ui::mbOK);
}

void TThis::b_okClick(ui::Component *) { close(); }

void showzusatzoptionenaehnliche() { zusatzoptionen_show(Zusatzoptionen_doppeltesuchenaehnliche); }
