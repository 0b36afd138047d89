/*
 * Installs a factory with the executor that makes a wait window holding a Tmcawaitdlg and shows
 * it. The factory returns null when no GDK display is open.
 */
#include "windowkit/multicoreadapter_waitdlg.h"

#include <gdk/gdk.h>

#include <memory>

#include "core/multicoreadapter_threaddef_unit.h"

Tmcawaitdlg::Tmcawaitdlg(ui::Component *owner) : TFormHook(owner)
{
    ui::Binding b;
    b.field("lblOben", lblOben).field("lblUnten", lblUnten).field("imgSanduhr", imgSanduhr);
    load("/vx/forms/multicoreadapter_waitdlg.json", b);
}

VX_REGISTER_FORM(Tmcawaitdlg);

namespace {

struct McaWaitWindow : TMcaWaitWindow {
    // The dialog has no owner and lives exactly as long as this wait window object.
    std::unique_ptr<Tmcawaitdlg> dlg = std::make_unique<Tmcawaitdlg>(nullptr);
};

std::unique_ptr<TMcaWaitWindow> makewaitwindow()
{
    if (!gdk_display_get_default()) return nullptr;
    auto w = std::make_unique<McaWaitWindow>();
    w->dlg->show();
    return w;
}

}  // namespace

void mcausewaitwindow() { mcasetwaitwindow(makewaitwindow); }
