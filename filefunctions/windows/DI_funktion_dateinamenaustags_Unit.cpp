/*
 * Sets up the page that renames files from their tags. The constructor binds the form's controls
 * and handlers by name and loads the JSON form, and FormCreate resets the controls to their
 * defaults. While the user picks fields, the four field lists and their three separators are kept
 * consistent. On start the inputs are checked, the controls are copied into one
 * RNamesFromTagsOptions, and renamefromtags runs over the whole file list through runfunction.
 */
#include "filefunctions/windows/DI_funktion_dateinamenaustags_Unit.h"

#include "core/stringutil_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_dateien_unit.h"

using namespace DI_funktion_dateinamenaustags_Unit;

TDI_funktion_dateinamenaustags::TDI_funktion_dateinamenaustags(ui::Component *owner)
    : TFileFunctionPage(owner)
{
    ui::Binding b;
    bindpage(b);
    b.field("n_starttext", n_starttext)
        .field("n_stoptext", n_stoptext)
        .field("nur_dateinamensrep_zeichen", nur_dateinamensrep_zeichen)
        .field("cbTrennermitLeerzeichen", cbTrennermitLeerzeichen)
        .field("cbauchwennnichtalle", cbauchwennnichtalle)
        .field("cbnurdateinamensrep", cbnurdateinamensrep);
    // The names n_wahl1..n_wahl4 and n_separator1..n_separator3 map to indices 0..3 and 0..2;
    // separator k stands between field list k and field list k + 1.
    for (size_t k = 0; k < 4; ++k)
        b.field(std::string("n_wahl") + std::to_string(k + 1), n_wahl[k]);
    for (size_t k = 0; k < 3; ++k)
        b.field(std::string("n_separator") + std::to_string(k + 1), n_separator[k]);
    // Only lists 2 to 4 get the change handler, because list 1 has no list before it to follow.
    for (int k = 2; k <= 4; ++k)
        b.on(std::string("n_wahl") + std::to_string(k) + "Change", this,
             &TDI_funktion_dateinamenaustags::n_wahlChange);
    b.on("dateinamennachtragen_startClick", this,
         &TDI_funktion_dateinamenaustags::dateinamennachtragen_startClick);
    load("/vx/forms/DI_funktion_dateinamenaustags_Unit.json", b);
}

void TDI_funktion_dateinamenaustags::FormCreate(ui::Component *sender)
{
    set_top(0);
    set_left(0);
    setdefaults();
    TFileFunctionPage::FormCreate(sender);
}

void TDI_funktion_dateinamenaustags::setdefaults()
{
    n_starttext->set_text("");
    n_stoptext->set_text("");
    n_wahl[0]->set_item_index(fffield_artist);
    n_wahl[1]->set_item_index(fffield_title);
    n_wahl[2]->set_item_index(fffield_none);
    n_wahl[3]->set_item_index(fffield_none);
    // Only the first separator starts enabled, since by default only lists 1 and 2 hold a field.
    for (size_t k = 0; k < 3; ++k) {
        n_separator[k]->set_text("-");
        switchedit(n_separator[k], k == 0);
    }
    cbTrennermitLeerzeichen->set_checked(false);
    cbauchwennnichtalle->set_checked(false);
    cbnurdateinamensrep->set_checked(false);
    nur_dateinamensrep_zeichen->set_text("~");
}

void TDI_funktion_dateinamenaustags::n_wahlChange(ui::Component *sender)
{
    // Searches lists 2 to 4 (indices 1 to 3) for the sender; any other sender leaves everything
    // unchanged.
    size_t k = 1;
    while (k < 4 && n_wahl[k] != sender) ++k;
    if (k >= 4) return;
    // List k follows list k - 1: after an empty slot nothing can be chosen.
    if (trimctl(n_wahl[k - 1]->caption()).empty()) n_wahl[k]->set_item_index(fffield_none);
    if (n_wahl[k]->item_index() > fffield_none) {
        switchedit(n_separator[k - 1], true);
        n_separator[k - 1]->set_text("-");
        return;
    }
    // A list set to none disables its own separator and all later ones, and clears every list
    // after it. For example, list 3 (k = 2) set to none disables separators 2 and 3 and sets list
    // 4 to none.
    for (size_t s = k - 1; s < 3; ++s) switchedit(n_separator[s], false);
    for (size_t w = k + 1; w < 4; ++w) n_wahl[w]->set_item_index(fffield_none);
}

RNamesFromTagsOptions TDI_funktion_dateinamenaustags::options() const
{
    RNamesFromTagsOptions o;
    o.starttext = n_starttext->caption();
    o.stoptext = n_stoptext->caption();
    for (size_t k = 0; k < 4; ++k) o.fields[k] = n_wahl[k]->item_index();
    for (size_t k = 0; k < 3; ++k) o.separators[k] = n_separator[k]->caption();
    o.separatorblanks = cbTrennermitLeerzeichen->checked();
    o.evenifincomplete = cbauchwennnichtalle->checked();
    o.onlywithchar = cbnurdateinamensrep->checked();
    o.onlychar = nur_dateinamensrep_zeichen->caption();
    o.replacement = ReplaceFileChar;
    return o;
}

void TDI_funktion_dateinamenaustags::dateinamennachtragen_startClick(ui::Component *)
{
    if (!checkfilelist(rsnodirselected.str())) return;
    // A chosen list (index above 0) needs the separator before it; for example, list 3 chosen with
    // separator 2 empty stops the start.
    for (size_t k = 1; k < 4; ++k)
        if (n_wahl[k]->item_index() > 0 && n_separator[k - 1]->caption().empty()) {
            warn(rsmissingseparator.str());
            return;
        }
    // The limiting character must be a caption of exactly one char, so both an empty text and two
    // characters are refused.
    if (cbnurdateinamensrep->checked() && nur_dateinamensrep_zeichen->caption().size() != 1) {
        warn(rsmissingfilelimitation.str());
        return;
    }
    if (!confirmstart(rsconfirmationstart.str())) return;
    // The options are read once, after the confirmation, and the run works on this copy.
    const RNamesFromTagsOptions o = options();
    runfunction(
        rsstatcaprunning.str(), [&](const RDateijobHooks &h) { renamefromtags(*ar_Dateien, o, h); },
        rsfinished.str());
}

VX_REGISTER_FORM(TDI_funktion_dateinamenaustags);
