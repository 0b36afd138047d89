/*
 * Builds the dialog of the search by content from its form description and makes the first
 * instance the global one, which its destructor clears only for itself. Creation fills in the
 * defaults: stored fingerprints on, an audio threshold of 85 and a picture threshold of 95 (both
 * within 75 to 100), and the thread bar at the processor count. The reset button hands the
 * fingerprint store the configuration path and a Yes/No callback. OK only closes, so the values
 * stay in the controls.
 */
#include "duplicates/windows/zusatzoptionen_doppeltesuchenafp_unit.h"

#include "core/vendrolix_glob_unit.h"
#include "duplicates/engine/afpmemory_unit.h"
#include "duplicates/windows/zusatzoptionen_shared_unit.h"
#include "platform/ui/dialogs.h"

TZusatzoptionen_doppeltesuchenafp *Zusatzoptionen_doppeltesuchenafp = nullptr;

TZusatzoptionen_doppeltesuchenafp::TZusatzoptionen_doppeltesuchenafp(ui::Component *owner)
    : TFormHook(owner)
{
    ui::Binding b;
    b.field("c_gespeicherteafpsverwenden", c_gespeicherteafpsverwenden)
        .field("c_gespeicherteafpsnichtverwenden", c_gespeicherteafpsnichtverwenden)
        .field("b_zuruecksetzen", b_zuruecksetzen)
        .field("b_ok", b_ok)
        .field("e_proz_audio", e_proz_audio)
        .field("e_proz_image", e_proz_image)
        .field("trThreads", trThreads)
        .on("FormCreate", this, &TZusatzoptionen_doppeltesuchenafp::FormCreate)
        .on("b_zuruecksetzenClick", this, &TZusatzoptionen_doppeltesuchenafp::b_zuruecksetzenClick)
        .on("b_okClick", this, &TZusatzoptionen_doppeltesuchenafp::b_okClick);
    load("/vx/forms/zusatzoptionen_doppeltesuchenafp.json", b);
    if (!Zusatzoptionen_doppeltesuchenafp) Zusatzoptionen_doppeltesuchenafp = this;
}

TZusatzoptionen_doppeltesuchenafp::~TZusatzoptionen_doppeltesuchenafp()
{
    if (Zusatzoptionen_doppeltesuchenafp == this) Zusatzoptionen_doppeltesuchenafp = nullptr;
}

VX_REGISTER_FORM(TZusatzoptionen_doppeltesuchenafp);

void TZusatzoptionen_doppeltesuchenafp::FormCreate(ui::Component *) { setdefaults(); }

void TZusatzoptionen_doppeltesuchenafp::setdefaults()
{
    c_gespeicherteafpsverwenden->set_checked(true);
    c_gespeicherteafpsnichtverwenden->set_checked(false);
    // Each range is set before its value, so the default lies inside it.
    e_proz_audio->set_range(75, 100);
    e_proz_audio->set_value(85);
    e_proz_image->set_range(75, 100);
    e_proz_image->set_value(95);
    zusatzoptionen_setthreads(*trThreads);
}

void TZusatzoptionen_doppeltesuchenafp::b_zuruecksetzenClick(ui::Component *)
{
    // The store supplies the question text; the callback answers true only when Yes is pressed.
    TAFPmemory::BackupStore(startpfad_write, true, [](const std::string &question) {
        return ui::message_dlg(question, ui::MsgDlgType::Confirmation, ui::mbYesNo) == ui::mrYes;
    });
}

void TZusatzoptionen_doppeltesuchenafp::b_okClick(ui::Component *) { close(); }

void showzusatzoptionenafp() { zusatzoptionen_show(Zusatzoptionen_doppeltesuchenafp); }
