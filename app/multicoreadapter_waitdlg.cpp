/*
 * Builds the wait window from its form description, binding its two labels and the hourglass
 * image.
 */
#include "app/multicoreadapter_waitdlg.h"

Tmcawaitdlg::Tmcawaitdlg(ui::Component *owner) : TFormHook(owner)
{
    ui::Binding b;
    b.field("lblOben", lblOben).field("lblUnten", lblUnten).field("imgSanduhr", imgSanduhr);
    load("/vx/forms/multicoreadapter_waitdlg.json", b);
}

VX_REGISTER_FORM(Tmcawaitdlg);
