// Vendrolix, the main program: modules, UI language, application object, the first-start
// agreement, then the long-lived windows and the event loop. Command-line arguments are
// ignored.
#include <gtk/gtk.h>

#include <string>

#include "app/DI_Menue_Unit.h"
#include "app/DI_Verzeichniswahl_Unit.h"
#include "app/Subdirectory_unit.h"
#include "app/eulasplash_unit.h"
#include "app/informationen_unit.h"
#include "app/konfig_unit.h"
#include "app/mainunit.h"
#include "app/meminfo.h"
#include "core/debug_unit.h"
#include "core/language_unit.h"
#include "core/multicoreadapter_unit.h"
#include "core/syspfadutil_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "duplicates/engine/di_funktion_dpinhaltsvergleich_decode_unit.h"
#include "duplicates/windows/DI_dpAuswerten_Unit.h"
#include "duplicates/windows/auswerten_unit.h"
#include "duplicates/windows/dpsearch_register.h"
#include "duplicates/windows/zusatzoptionen_autowahl_unit.h"
#include "duplicates/windows/zusatzoptionen_dateienignorieren_unit.h"
#include "duplicates/windows/zusatzoptionen_doppeltesuchenaehnliche_unit.h"
#include "duplicates/windows/zusatzoptionen_doppeltesuchenafp_unit.h"
#include "duplicates/windows/zusatzoptionen_kopienfinden_unit.h"
#include "filefunctions/windows/filefunctions_pages.h"
#include "platform/termination.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "table/ar_dateien2_unit.h"
#include "table/ar_dateien_unit.h"
#include "table/ar_doppelt_unit.h"
#include "table/ar_sortlist_unit.h"
#include "windowkit/dateiwahl_simple_unit.h"
#include "windowkit/dbdyngridimport_form.h"
#include "windowkit/formhook_unit.h"
#include "windowkit/messagedlg_unit.h"
#include "windowkit/multicoreadapter_waitdlg.h"
#include "windowkit/statusdlg_unit.h"
#include "windowkit/verarbeitungsstatus_unit.h"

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
    r.free_fingerprints = [] {
        afpmemoryfreigeben();
        afpcompfree();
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
    mainformservices.open_settings_dialog = [] {
        if (frmKonfig) frmKonfig->execute();
    };
    mainformservices.show_memory_info = [] {
        if (!memoryinfo) return;
        memoryinfo->datenladen();
        memoryinfo->show();
    };
    mainformservices.apply_form_flags = [](bool scaling, bool largebuttons) {
        TFormHook::SetScaling(scaling);
        TFormHook::SetLargeButtons(largebuttons);
    };
}

// The fourteen long-lived windows after the main window, in their order; each registers itself
// as the program's window of its kind.
void create_long_lived_forms()
{
    ui::app().create_form<Tauswerten>();
    ui::app().create_form<Tmemoryinfo>();
    ui::app().create_form<Tzusatzoptionen_autowahl>();
    ui::app().create_form<TZusatzoptionen_doppeltesuchenaehnliche>();
    ui::app().create_form<TZusatzoptionen_doppeltesuchenafp>();
    ui::app().create_form<Tzusatzoptionen_kopienfinden>();
    statusframe();
    ui::app().create_form<Tzusatzoptionen_dateienignorieren>();
    ui::app().create_form<TStatusdlg>();
    ui::app().create_form<Tinfoform>();
    subdirectory();
    ui::app().create_form<Tmessagedlgform>();
    ui::app().create_form<Tdateiwahl_simple>();
    ui::app().create_form<TfrmKonfig>();
}

}  // namespace

int main(int argc, char **argv)
{
    // First of all: a termination signal from here on ends the program without leaving a
    // temporary file or a half-written one behind (the ending runs from the main loop, also from
    // the start's boxes), and a file-size limit makes a write fail instead of ending the program.
    vx::install_termination_handling();
    gtk_init(&argc, &argv);

    // Module start: the program directory, the UI language, the application object.
    startpfad_read = getprogramdir();
    setuplanguage(startpfad_read + "/" + progname);
    ui::app().initialize();
    ui::set_application_title(progname);
    register_services();
    RegisterFileFunctionPages();
    // Pages of other layers open the directory choice by its name.
    RegisterCWClass(CWClassOf<TDI_Verzeichniswahl>());
    RegisterDpSearchPages();
    RegisterDuplicateEvaluation();
    // The executor's wait window, the table conversion's progress window and the question
    // before a table file is replaced.
    mcausewaitwindow();
    dbdyngrid_usewindows();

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
    // A signal of the loop's last turn ends the program with its status, before anything is
    // freed.
    vx::end_if_terminated();
    ui::app().clear_forms();
    return 0;
}
