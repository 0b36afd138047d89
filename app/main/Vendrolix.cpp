// Vendrolix, the main program: modules, UI language, application object, the first-start
// agreement, then the long-lived windows and the event loop. Command-line arguments are
// ignored.
#include <gtk/gtk.h>

#include <string>

#include "app/DI_Menue_Unit.h"
#include "app/Subdirectory_unit.h"
#include "app/debug_unit.h"
#include "app/eulasplash_unit.h"
#include "app/informationen_unit.h"
#include "app/language_unit.h"
#include "app/mainunit.h"
#include "app/multicoreadapter_unit.h"
#include "app/syspfadutil_unit.h"
#include "app/vendrolix_glob_unit.h"
#include "app/verarbeitungsstatus_unit.h"
#include "platform/ui/application.h"
#include "table/ar_dateien2_unit.h"
#include "table/ar_dateien_unit.h"
#include "table/ar_doppelt_unit.h"
#include "table/ar_sortlist_unit.h"
#include "platform/ui/dialogs.h"

namespace {

// What the release of working data and the main window use of the other modules.
void register_services()
{
    TModuleMemoryRelease r;
    r.log = Debug_Log;
    r.clear_work_tables = [] {
        ardateien2clear();
        ardoppeltclear();
        arsortlistclear();
        ardateienclearvalues();
    };
    r.clear_file_list = ardateienclear;
    InstallWizardServices(r);
    SetModuleMemoryRelease(r);

    mainformservices.create_global_tables = [] {
        ardateieninit();
        ardoppeltinit();
        arsortlistinit();
        ardateien2init();
    };
    mainformservices.stop_workers = MulticoreStopAll;
}

// The long-lived windows after the main window, in their order. Windows whose modules are not
// part of the program yet are left out here: Tauswerten, Tmemoryinfo, Tzusatzoptionen_autowahl,
// TZusatzoptionen_doppeltesuchenaehnliche, TZusatzoptionen_doppeltesuchenafp,
// Tzusatzoptionen_kopienfinden, Tzusatzoptionen_dateienignorieren, TStatusdlg,
// Tmessagedlgform, Tdateiwahl_simple, TfrmKonfig.
void create_long_lived_forms()
{
    statusframe();
    ui::app().create_form<Tinfoform>();
    subdirectory();
}

}  // namespace

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);

    // Module start: the program directory, the UI language, the application object.
    startpfad_read = getprogramdir();
    setuplanguage(startpfad_read + "/" + progname);
    ui::app().initialize();
    ui::set_application_title(progname);
    register_services();

    // The configuration directory (created when missing; a failure has shown its warning).
    startpfad_write = getconfigdir(progname, true);

    TStartGate gate = DecideStartGate(startpfad_write, OpenSettingsIni,
                                      [] { return CheckEulaAtStart(); });
    if (gate == TStartGate::DirectoryError) {
        ui::message_dlg(DirectoryErrorText(startpfad_read, startpfad_write),
                        ui::MsgDlgType::Warning, ui::mbOK);
        return 1;
    }
    if (gate == TStartGate::Declined) return 0;

    auto *mainform = ui::app().create_form<TMainform>();
    if (!mainform->created_ok()) {
        ui::app().clear_forms();
        return 1;
    }
    create_long_lived_forms();
    mainform->show();
    ui::app().run();
    ui::app().clear_forms();
    return 0;
}
