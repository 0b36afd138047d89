/*
 * Builds the tag-sorting page. The constructor binds named controls and handlers to members and
 * loads the form layout. FormCreate places the page and applies the defaults. The start handler
 * checks the file list, the first sort field and the target folder, then hands an options snapshot
 * to sortbytags inside runfunction. options() reads the controls at the moment of the call and
 * fills three parallel entries for the first, second and subfolder levels.
 */
#include "filefunctions/windows/DI_funktion_sortierennachtags_Unit.h"

#include "core/vendrolix_glob_unit.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_dateien_unit.h"
#include "table/ar_sortlist_unit.h"

using namespace DI_funktion_sortierennachtags_Unit;

TDI_funktion_sortierennachtags::TDI_funktion_sortierennachtags(ui::Component *owner)
    : TFileFunctionPage(owner)
{
    // The base page adds to this Binding first; every field and handler must be in it before
    // load() receives it.
    ui::Binding b;
    bindpage(b);
    b.field("ID3_sort1", ID3_sort1)
        .field("ID3_sort2", ID3_sort2)
        .field("ID3_sort_unterverz", ID3_sort_unterverz)
        .field("ID3_sort1_eb", ID3_sort1_eb)
        .field("ID3_sort2_eb", ID3_sort2_eb)
        .field("ID3_sort_unterverz_eb", ID3_sort_unterverz_eb)
        .field("c_einzeldateiensortieren", c_einzeldateiensortieren)
        .field("c_einzeldateiennichtsortieren", c_einzeldateiennichtsortieren)
        .field("usequell_check1", usequell_check1)
        .field("zielverzeingabe_1", zielverzeingabe_1)
        .field("zielpfadwaehlen1", zielpfadwaehlen1);
    b.on("usequell_check1Click", this, &TDI_funktion_sortierennachtags::usequell_check1Click)
        .on("zielpfadwaehlen1Click", this, &TDI_funktion_sortierennachtags::zielpfadwaehlen1Click)
        .on("nachalbensortieren_startClick", this,
            &TDI_funktion_sortierennachtags::nachalbensortieren_startClick);
    load("/vx/forms/DI_funktion_sortierennachtags_Unit.json", b);
}

void TDI_funktion_sortierennachtags::FormCreate(ui::Component *sender)
{
    set_top(0);
    set_left(0);
    // Defaults are applied before the base FormCreate runs.
    setdefaults();
    TFileFunctionPage::FormCreate(sender);
}

void TDI_funktion_sortierennachtags::setdefaults()
{
    ID3_sort1->set_item_index(fffield_artist);
    ID3_sort2->set_item_index(fffield_none);
    ID3_sort_unterverz->set_item_index(fffield_none);
    ID3_sort1_eb->set_checked(false);
    ID3_sort2_eb->set_checked(false);
    ID3_sort_unterverz_eb->set_checked(false);
    c_einzeldateiensortieren->set_checked(false);
    c_einzeldateiennichtsortieren->set_checked(true);
    usequell_check1->set_checked(true);
    zielverzeingabe_1->set_text("");
    // Running the handler here makes the target-folder controls match the source-folder state set
    // just above.
    usequell_check1Click(usequell_check1);
}

void TDI_funktion_sortierennachtags::usequell_check1Click(ui::Component *)
{
    sourcedirstate(usequell_check1, zielverzeingabe_1, zielpfadwaehlen1);
}

void TDI_funktion_sortierennachtags::zielpfadwaehlen1Click(ui::Component *)
{
    choosetargetdir(zielverzeingabe_1);
}

RSortByTagsOptions TDI_funktion_sortierennachtags::options() const
{
    RSortByTagsOptions o;
    // The three entries keep level order: first, second, subfolder, matching the order of
    // firstletter below.
    o.fields = {ID3_sort1->item_index(), ID3_sort2->item_index(), ID3_sort_unterverz->item_index()};
    o.firstletter = {ID3_sort1_eb->checked(), ID3_sort2_eb->checked(),
                     ID3_sort_unterverz_eb->checked()};
    o.singlefiles = c_einzeldateiensortieren->checked();
    o.usesourcedir = usequell_check1->checked();
    o.root = zielverzeingabe_1->caption();
    o.replacement = ReplaceFileChar;
    return o;
}

void TDI_funktion_sortierennachtags::nachalbensortieren_startClick(ui::Component *)
{
    // The sort list is reset before any check, so a start that fails validation still leaves it
    // reset.
    arsortlistreset();
    if (!checkfilelist(rsnodirselected.str())) return;
    // The first level is required; fffield_none or any lower index, such as -1 for no selection,
    // stops the start. The second and subfolder levels may stay none.
    if (ID3_sort1->item_index() <= fffield_none) {
        ui::message_dlg(rsnosortfield.str(), ui::MsgDlgType::Information, ui::mbOK);
        return;
    }
    // The target folder is only checked when the source folder is not used.
    if (!usequell_check1->checked() && !checktargetdir(zielverzeingabe_1, rsdestdirnotexists.str()))
        return;
    if (!confirmstart(rsconfirmationstart.str())) return;
    const RSortByTagsOptions o = options();
    // sortbytags works on the shared file table with the options snapshot taken just above.
    runfunction(
        rsstatcapsorting.str(), [&](const RDateijobHooks &h) { sortbytags(*ar_Dateien, o, h); },
        rsfinished.str());
}

VX_REGISTER_FORM(TDI_funktion_sortierennachtags);
