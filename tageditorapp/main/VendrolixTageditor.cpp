// VendrolixTageditor, the standalone tag editor: modules, UI language and application object,
// then the hidden main form, whose timer runs the tag editor over the files named on the
// command line (or chosen in an open dialog). No agreement window, no settings of its own.
#include <gtk/gtk.h>

#include <string>

#include "core/language_unit.h"
#include "core/syspfadutil_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "tageditorapp/tageditorapp_main_unit.h"
#include "windowkit/dbdyngridimport_form.h"

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    startpfad_read = getprogramdir();
    setuplanguage(startpfad_read + "/" + "VendrolixTageditor");
    ui::app().initialize();
    ui::set_application_title("Vendrolix Tageditor");
    dbdyngrid_usewindows();  // table conversions show their window, questions their box
    startpfad_write = getconfigdir("Vendrolix", true);

    auto *main = ui::app().create_form<TfrmMain>();
    for (int i = 1; i < argc; ++i) main->arguments.push_back(argv[i]);
    ui::app().run();
    ui::app().clear_forms();
    return 0;
}
