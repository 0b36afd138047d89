// VendrolixTageditor, the standalone tag editor: modules, UI language and application object,
// then the hidden main form, whose timer runs the tag editor over the files named on the
// command line (or chosen in an open dialog). No agreement window, no settings of its own.
#include <gtk/gtk.h>

#include <string>

#include "core/language_unit.h"
#include "core/syspfadutil_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "platform/termination.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "tageditorapp/tageditorapp_main_unit.h"
#include "windowkit/dbdyngridimport_form.h"

int main(int argc, char **argv)
{
    // First of all: a termination signal from here on ends the program without leaving a
    // temporary file or a half-written one behind, and a file-size limit makes a save fail with
    // its reason instead of ending the program.
    vx::install_termination_handling();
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
    // A signal of the loop's last turn ends the program with its status.
    vx::end_if_terminated();
    ui::app().clear_forms();
    return 0;
}
