/*
 * Builds the page for copying and removing tags. The constructor binds the checkboxes, three
 * combos and two handlers, then loads the form. FormCreate places the page, resets the
 * save-progress memory and clears all choices. The start handler gathers RTagCopyOptions, lets
 * checktagcopyoptions reject bad combinations with a message, asks for confirmation and runs
 * processtags over ar_Dateien. The target combo follows the operation combo: it is disabled and
 * emptied when the operation is delete.
 */
#include "filefunctions/windows/DI_funktion_tagskopierenentfernen_Unit.h"

#include "core/vendrolix_glob_unit.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_dateien_unit.h"

using namespace DI_funktion_tagskopierenentfernen_Unit;

TDI_funktion_tagskopierenentfernen::TDI_funktion_tagskopierenentfernen(ui::Component *owner)
    : TFileFunctionPage(owner)
{
    ui::Binding b;
    bindpage(b);
    b.field("tk_1to2", tk_1to2)
        .field("tk_2to1", tk_2to1)
        .field("tk_1kill", tk_1kill)
        .field("tk_2kill", tk_2kill)
        .field("tk_coverexport", tk_coverexport)
        .field("tk_Coverkill", tk_Coverkill)
        .field("tk_einzeltag", tk_einzeltag)
        .field("tk_einzeltag_vontag", tk_einzeltag_vontag)
        .field("tk_einzeltag_funktion", tk_einzeltag_funktion)
        .field("tk_einzeltag_nachtag", tk_einzeltag_nachtag);
    b.on("tk_einzeltag_funktionChange", this,
         &TDI_funktion_tagskopierenentfernen::tk_einzeltag_funktionChange)
        .on("tagskopieren_startClick", this,
            &TDI_funktion_tagskopierenentfernen::tagskopieren_startClick);
    load("/vx/forms/DI_funktion_tagskopierenentfernen_Unit.json", b);
}

void TDI_funktion_tagskopierenentfernen::FormCreate(ui::Component *sender)
{
    set_top(0);
    set_left(0);
    // Reset so the first save-progress report of the next run is shown.
    speicherfortschritt.lastpercent = -1;
    setdefaults();
    TFileFunctionPage::FormCreate(sender);
}

void TDI_funktion_tagskopierenentfernen::setdefaults()
{
    for (ui::CheckBox *c :
         {tk_1to2, tk_2to1, tk_1kill, tk_2kill, tk_coverexport, tk_Coverkill, tk_einzeltag})
        c->set_checked(false);
    // Index -1 leaves each combo without a selection, so options() passes -1 for source, operation
    // and target until the user picks.
    for (ui::ComboBox *c : {tk_einzeltag_vontag, tk_einzeltag_funktion, tk_einzeltag_nachtag})
        c->set_item_index(-1);
}

void TDI_funktion_tagskopierenentfernen::tk_einzeltag_funktionChange(ui::Component *)
{
    // Any operation other than delete leaves the target enabled.
    if (tk_einzeltag_funktion->item_index() != ffop_delete) {
        tk_einzeltag_nachtag->set_enabled(true);
        return;
    }
    // For delete, the target is cleared to -1 before disabling, so no stale target reaches
    // options().
    tk_einzeltag_nachtag->set_item_index(-1);
    tk_einzeltag_nachtag->set_enabled(false);
}

RTagCopyOptions TDI_funktion_tagskopierenentfernen::options() const
{
    RTagCopyOptions o;
    o.copy1to2 = tk_1to2->checked();
    o.copy2to1 = tk_2to1->checked();
    o.kill1 = tk_1kill->checked();
    o.kill2 = tk_2kill->checked();
    o.coverexport = tk_coverexport->checked();
    o.coverkill = tk_Coverkill->checked();
    o.singlefield = tk_einzeltag->checked();
    o.source = tk_einzeltag_vontag->item_index();
    o.operation = tk_einzeltag_funktion->item_index();
    o.target = tk_einzeltag_nachtag->item_index();
    o.unicode = UnicodeTagsErzeugen;
    o.replacement = ReplaceFileChar;
    return o;
}

void TDI_funktion_tagskopierenentfernen::tagskopieren_startClick(ui::Component *)
{
    if (!checkfilelist(rsnodirselected.str())) return;
    const RTagCopyOptions o = options();
    // An empty string means the options pass; otherwise it is the message to show.
    const std::string wrong = checktagcopyoptions(o);
    if (!wrong.empty()) {
        warn(wrong);
        return;
    }
    if (!confirmstart(rsconfirmationstart.str())) return;
    // o is fixed before confirmation, so control changes after the check never reach processtags.
    runfunction(
        rsstatcapreading.str(), [&](const RDateijobHooks &h) { processtags(*ar_Dateien, o, h); },
        rsfinished.str());
}

VX_REGISTER_FORM(TDI_funktion_tagskopierenentfernen);
