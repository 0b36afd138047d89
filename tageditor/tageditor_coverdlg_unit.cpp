/*
 * Picture-type dialog whose list holds the names of types 0 to 20. execute presets type 3, shows
 * the dialog modally and returns the selected index as the type.
 */
#include "tageditor/tageditor_coverdlg_unit.h"

#include "tags/tag_definitions_unit.h"

TTagEditorCoverDlg::TTagEditorCoverDlg(ui::Component *owner) : TFormHook(owner)
{
    ui::Binding b;
    b.field("cbxPictureType", cbxPictureType).field("btnOk", btnOk);
    b.on("btnOkClick", this, &TTagEditorCoverDlg::btnOkClick);
    load("/vx/forms/tageditor_coverdlg.json", b);
    FormCreate(this);
}

void TTagEditorCoverDlg::FormCreate(ui::Component *)
{
    cbxPictureType->clear_items();
    for (unsigned t = 0; t <= 20; ++t) cbxPictureType->add_item(vx::tags::picturetypename(t));
    cbxPictureType->set_item_index(3);
}

int TTagEditorCoverDlg::execute(uint8_t &picturetype)
{
    picturetype = 3;
    cbxPictureType->set_item_index(3);
    int result = show_modal();
    int i = cbxPictureType->item_index();
    // When no entry is selected (index -1) or the index is out of range, the preset 3 stays.
    if (i >= 0 && i <= 20) picturetype = static_cast<uint8_t>(i);
    return result;
}

void TTagEditorCoverDlg::btnOkClick(ui::Component *) {}

VX_REGISTER_FORM(TTagEditorCoverDlg);
