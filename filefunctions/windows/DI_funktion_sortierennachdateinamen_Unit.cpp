/*
 * Sets up the page that runs sortbynames over the file list, using the chosen separators, minimum
 * character count and target folder. The constructor binds controls and handlers from the JSON
 * form, and setdefaults fills the controls. The start button checks separators, minimum count and
 * target folder before copying the controls into RSortByNamesOptions and starting the run through
 * runfunction.
 */
#include "filefunctions/windows/DI_funktion_sortierennachdateinamen_Unit.h"

#include "core/stringutil_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_dateien_unit.h"
#include "table/ar_sortlist_unit.h"

using namespace DI_funktion_sortierennachdateinamen_Unit;

TDI_funktion_sortierennachdateinamen::TDI_funktion_sortierennachdateinamen(ui::Component *owner)
    : TFileFunctionPage(owner)
{
    ui::Binding b;
    bindpage(b);
    for (size_t k = 0; k < 4; ++k)
        b.field(std::string("trennzeichen") + std::to_string(k + 1), trennzeichen[k]);
    b.field("mindestanzzeichen", mindestanzzeichen)
        .field("cbSeperatorennurgueltigwennLeerzeichen", cbSeperatorennurgueltigwennLeerzeichen)
        .field("c_einzeldateiensortieren", c_einzeldateiensortieren)
        .field("c_einzeldateiennichtsortieren", c_einzeldateiennichtsortieren)
        .field("usequell_check2", usequell_check2)
        .field("zielverzeingabe_2", zielverzeingabe_2)
        .field("zielpfadwaehlen2", zielpfadwaehlen2);
    b.on("usequell_check2Click", this, &TDI_funktion_sortierennachdateinamen::usequell_check2Click)
        .on("zielpfadwaehlen2Click", this,
            &TDI_funktion_sortierennachdateinamen::zielpfadwaehlen2Click)
        .on("nachdateinamenvergleichen_startClick", this,
            &TDI_funktion_sortierennachdateinamen::nachdateinamenvergleichen_startClick);
    load("/vx/forms/DI_funktion_sortierennachdateinamen_Unit.json", b);
}

void TDI_funktion_sortierennachdateinamen::FormCreate(ui::Component *sender)
{
    set_top(0);
    set_left(0);
    setdefaults();
    TFileFunctionPage::FormCreate(sender);
}

void TDI_funktion_sortierennachdateinamen::setdefaults()
{
    // Two separators are preset and the last two are left empty.
    const std::array<const char *, 4> separators{"-", "_", "", ""};
    for (size_t k = 0; k < 4; ++k) trennzeichen[k]->set_text(separators[k]);
    mindestanzzeichen->set_text("3");
    cbSeperatorennurgueltigwennLeerzeichen->set_checked(false);
    c_einzeldateiensortieren->set_checked(false);
    // Single files start as not sorted, so options() passes singlefiles as false until the sort
    // box is checked.
    c_einzeldateiennichtsortieren->set_checked(true);
    usequell_check2->set_checked(true);
    zielverzeingabe_2->set_text("");
    // Called directly so the target edit and its button take the state that matches the checked
    // source-folder box.
    usequell_check2Click(usequell_check2);
}

void TDI_funktion_sortierennachdateinamen::usequell_check2Click(ui::Component *)
{
    sourcedirstate(usequell_check2, zielverzeingabe_2, zielpfadwaehlen2);
}

void TDI_funktion_sortierennachdateinamen::zielpfadwaehlen2Click(ui::Component *)
{
    choosetargetdir(zielverzeingabe_2);
}

RSortByNamesOptions TDI_funktion_sortierennachdateinamen::options() const
{
    RSortByNamesOptions o;
    for (size_t k = 0; k < 4; ++k) o.separators[k] = trennzeichen[k]->caption();
    // The minimum count is passed as caption text; the start check only makes sure it is not blank
    // after trimming.
    o.minchars = mindestanzzeichen->caption();
    o.blanksaround = cbSeperatorennurgueltigwennLeerzeichen->checked();
    o.singlefiles = c_einzeldateiensortieren->checked();
    o.usesourcedir = usequell_check2->checked();
    // root is copied even when the source folder is used; usesourcedir tells the two cases apart.
    o.root = zielverzeingabe_2->caption();
    o.replacement = ReplaceFileChar;
    return o;
}

void TDI_funktion_sortierennachdateinamen::nachdateinamenvergleichen_startClick(ui::Component *)
{
    // The sort list is reset first, so it is cleared even when a check below stops the start.
    arsortlistreset();
    if (!checkfilelist(rsnodirselected.str())) return;
    bool anyseparator = false;
    // At least one of the four separators must be non-empty. The captions are not trimmed, so a
    // single blank counts as a separator.
    for (ui::Edit *e : trennzeichen)
        if (!e->caption().empty()) anyseparator = true;
    if (!anyseparator) {
        warn(rsnoseparator.str());
        return;
    }
    if (trimctl(mindestanzzeichen->caption()).empty()) {
        warn(rsnocharlimit.str());
        return;
    }
    // The target folder is only checked when the source folder is not used.
    if (!usequell_check2->checked() &&
        !checktargetdir(zielverzeingabe_2, rsdestdirnotexisting.str()))
        return;
    if (!confirmstart(rsstartconfirmation.str())) return;
    // The options are copied once, after the confirmation, and the run uses this copy.
    const RSortByNamesOptions o = options();
    runfunction(
        rsstatcapreading.str(), [&](const RDateijobHooks &h) { sortbynames(*ar_Dateien, o, h); },
        rsfinished.str());
}

VX_REGISTER_FORM(TDI_funktion_sortierennachdateinamen);
