/*
 * The main window. It binds its widgets and handlers by name from a form description, then at
 * creation checks and creates the working folders and loads the settings. A start timer runs the
 * delayed start work, and closing is refused while work or a directory scan is running. It also
 * reports unhandled exceptions and handles the menus for options, language and configuration.
 * Other modules are reached through the mainformservices slots, each tested before use, so an
 * empty slot skips that step.
 */
#include "app/mainunit.h"

#include <ctime>
#include <random>

#include <sys/stat.h>

#include "app/DI_Verzeichniswahl_Unit.h"
#include "app/informationen_unit.h"
#include "core/dateitypen_unit.h"
#include "core/debug_unit.h"
#include "core/feedbackmail_unit.h"
#include "core/language_unit.h"
#include "core/os_api_unit.h"
#include "core/settingsfile_unit.h"
#include "core/stringutil_unit.h"
#include "core/syspfadutil_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menus.h"
#include "platform/ui/stdctrls.h"
#include "windowkit/cw_unit.h"
#include "windowkit/formpos_unit.h"

namespace {

const std::string nr = "\n\r";

void info_box(const std::string &text)
{
    ui::message_dlg(text, ui::MsgDlgType::Information, ui::mbOK);
}
void warning_box(const std::string &text)
{
    ui::message_dlg(text, ui::MsgDlgType::Warning, ui::mbOK);
}

// "dd.mm.yyyy" of the executable's modification time, empty when it cannot be read.
std::string executable_date()
{
    struct stat st {};
    std::string exe = getprogramdir() + "/" + progname;
    // /proc/self/exe is tried first; the path built from the program directory and progname is
    // used only when that stat fails.
    if (stat("/proc/self/exe", &st) != 0 && stat(exe.c_str(), &st) != 0) return {};
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    char buf[48];
    // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900 in the day.month.year
    // text.
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
    return buf;
}

bool make_dir(const std::string &path)
{
    struct stat st {};
    // An existing path succeeds only when it is a directory; a file of that name makes the check
    // fail and is left in place.
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    return mkdir(path.c_str(), 0755) == 0;
}

// The day number of now minus INSTDATUM, so it is negative when the current day number lies before
// that value.
int64_t days_since_install() { return DayNumber(std::time(nullptr)) - INSTDATUM; }

}  // namespace

TMainform::TMainform(ui::Component *owner) : TFormHook(owner)
{
    // Each name ties a pointer field or handler to the object of that name in the form description
    // that load reads through this binding.
    ui::Binding b;
    b.field("MainMenu1", MainMenu1)
        .field("mnuUnicodeTags", mnuUnicodeTags)
        .field("mnuReplaceFileChar", mnuReplaceFileChar)
        .field("mnubarrierefrei", mnubarrierefrei)
        .field("mnudpiscaling", mnudpiscaling)
        .field("mnuDebugStart", mnuDebugStart)
        .field("Decodereinstellungen1", Decodereinstellungen1)
        .field("pnlMenu", pnlMenu)
        .field("pnlMenuContent", pnlMenuContent)
        .field("pnlMain", pnlMain)
        .field("pnlMainContent", pnlMainContent)
        .field("grbMenu", grbMenu)
        .field("grpMain", grpMain)
        .field("imgClose", imgClose)
        .field("Starttimer", Starttimer)
        .field("Action_Hilfe", Action_Hilfe)
        .field("Action_Memdebug", Action_Memdebug)
        .field("Action_Debug", Action_Debug)
        .on("FormCreate", this, &TMainform::FormCreate)
        .on("FormCloseQuery", this, &TMainform::FormCloseQuery)
        .on("FormClose", this, &TMainform::FormClose)
        .on("FormMessage", this, &TMainform::FormMessage)
        .on("StarttimerTimer", this, &TMainform::StarttimerTimer)
        .on("imgCloseClick", this, &TMainform::imgCloseClick)
        .on("grpMainResize", this, &TMainform::grpMainResize)
        .on("Action_HilfeExecute", this, &TMainform::Action_HilfeExecute)
        .on("Action_MemdebugExecute", this, &TMainform::Action_MemdebugExecute)
        .on("Action_DebugExecute", this, &TMainform::Action_DebugExecute)
        .on("Beenden1Click", this, &TMainform::Beenden1Click)
        .on("mnuUnicodeTagsClick", this, &TMainform::mnuUnicodeTagsClick)
        .on("mnuReplaceFileCharClick", this, &TMainform::mnuReplaceFileCharClick)
        .on("mnubarrierefreiClick", this, &TMainform::mnubarrierefreiClick)
        .on("mnudpiscalingClick", this, &TMainform::mnudpiscalingClick)
        .on("mnuDebugStartClick", this, &TMainform::mnuDebugStartClick)
        .on("Decodereinstellungen1Click", this, &TMainform::Decodereinstellungen1Click)
        .on("Programmkonfigurationzurcksetzen1Click", this,
            &TMainform::Programmkonfigurationzurcksetzen1Click)
        .on("Programmkonfigurationspfadffnen1Click", this,
            &TMainform::Programmkonfigurationspfadffnen1Click)
        .on("Deutsch1Click", this, &TMainform::Deutsch1Click)
        .on("Englisch1Click", this, &TMainform::Englisch1Click)
        .on("Sprachcode1Click", this, &TMainform::Sprachcode1Click)
        .on("Zurcksetzen1Click", this, &TMainform::Zurcksetzen1Click)
        .on("Benutzerinformationen1Click", this, &TMainform::Benutzerinformationen1Click)
        .on("Info1Click", this, &TMainform::Info1Click);
    load("/vx/forms/mainform.json", b);
}

// The content panel fills the group box below the row of the close picture (a picture
// cannot be drawn over a panel).
void TMainform::grpMainResize(ui::Component *)
{
    // For a client area of 600x400 the content panel gets 0,18 with size 600x382, and the close
    // picture sits at x = 582 with size 16x16 in the top row. A height of 18 or less gives the
    // panel height 0.
    const int row = 18;
    int w = grpMain->client_width(), h = grpMain->client_height();
    pnlMainContent->set_bounds(0, row, w, h > row ? h - row : 0);
    imgClose->set_bounds(w > 18 ? w - 18 : 0, 0, 16, 16);
}

TMainform::~TMainform()
{
    // The exception handler captures this window, so it is removed only when FormCreate installed
    // it, leaving no handler pointing to a destroyed window.
    if (handler_installed_) ui::app().set_exception_handler(nullptr);
}

// ---- IMainCWHost ----

void TMainform::PostRefresh() { ui::app().post_message(this, WM_CWREFRESH); }
ui::Container *TMainform::GetMenuContainer() { return pnlMenuContent; }
ui::Container *TMainform::GetMainContainer() { return pnlMainContent; }

void TMainform::FormMessage(ui::Component *, int msg, std::intptr_t, std::intptr_t)
{
    // PostRefresh posts this message, so the caption update waits until the event loop handles it.
    if (msg == WM_CWREFRESH) UpdatePageCaption();
}

void TMainform::UpdatePageCaption()
{
    std::string caption;
    if (mainformservices.page_caption) caption = mainformservices.page_caption();
    // A missing page_caption slot or an empty caption both give a single blank.
    grpMain->set_caption(caption.empty() ? " " : caption);
}

// ---- Creation, start timer, close ----

void TMainform::FormCreate(ui::Component *)
{
    // From here on, exceptions the application does not handle go to AppException.
    ui::app().set_exception_handler([this](const std::exception &e) { AppException(e); });
    handler_installed_ = true;
    // The close picture gets the theme's stock close icon at menu size; when rendering gives no
    // pixbuf, the picture keeps what the form description gave it.
    if (GdkPixbuf *pb = gtk_widget_render_icon(imgClose->widget(), GTK_STOCK_CLOSE,
                                               GTK_ICON_SIZE_MENU, nullptr)) {
        imgClose->set_pixbuf(pb);
        g_object_unref(pb);
    }
    grpMainResize(this);
    programdatum = executable_date();
    programversion = "?.??";
    try {
        programversion = getprogramversion(false);
    } catch (...) {
    }
    set_caption(MainCaption(programversion));
    if (mainformservices.create_global_tables) mainformservices.create_global_tables();

    // Each early return here and below ends the program after the warning with created_ok_ still
    // false.
    if (startpfad_read.empty() || startpfad_write.empty()) {
        warning_box(DirectoryErrorText(startpfad_read, startpfad_write));
        ui::app().terminate();
        return;
    }
    // The || stops at the first failure, so Backup is not tried when Konfigs cannot be made.
    if (!make_dir(startpfad_write + "/Konfigs") || !make_dir(startpfad_write + "/Backup")) {
        warning_box(rserrorcreatingdirectories.str() + nr + "startpfad_write: " + startpfad_write);
        ui::app().terminate();
        return;
    }
    initfiletypelists("", "", "");
    // Default size 1000x620 at the current position; LoadConfig may replace it with the saved form
    // position.
    set_bounds(left(), top(), 1000, 620);
    // Runs before the flags and debugstart are used below, so these hold the values LoadConfig has
    // just shown in the menu.
    LoadConfig();
    if (mainformservices.apply_form_flags)
        mainformservices.apply_form_flags(DPIscaling, Barrierefrei);
    if (debugstart)
        Debug_Init(
            progname + " " + programversion + " RP: " + startpfad_read + " WP: " + startpfad_write,
            startpfad_write);
    // The settings menu item is usable only when a settings dialog service is registered.
    Decodereinstellungen1->set_enabled(static_cast<bool>(mainformservices.open_settings_dialog));
    created_ok_ = true;
    // Enabled last, so the start work runs only after a completed creation.
    Starttimer->set_enabled(true);
}

void TMainform::StarttimerTimer(ui::Component *)
{
    // Disabled first so the start work runs only once.
    Starttimer->set_enabled(false);
    if (mainformservices.show_wizard_menu) mainformservices.show_wizard_menu();
    ReleaseModuleMemory(true, "Anwendungsstart");
    if (mainformservices.end_function) mainformservices.end_function();
}

void TMainform::FormCloseQuery(ui::Component *, bool &canclose)
{
    // Closing is refused by default; each early return keeps the window open.
    canclose = false;
    Debug_Log("Formclose Query");
    if (IsFunctionRunning()) {
        info_box(rsprocessrunning.str() + nr);
        return;
    }
    // A directory scan is still filling the file list that closing would release.
    if (directoryscanactive()) {
        info_box(rsdirectoryscanactive.str());
        return;
    }
    Debug_Log("Formclose Query (zugelassen)");
    // Only an allowed close saves the settings, and it does so before the scanner is closed,
    // memory released and workers stopped.
    canclose = true;
    SaveConfig();
    if (mainformservices.close_scanner) mainformservices.close_scanner();
    ReleaseModuleMemory(true, "Aufräumfunktionenmenü geschlosssen");
    if (mainformservices.stop_workers) mainformservices.stop_workers();
}

void TMainform::FormClose(ui::Component *, ui::CloseAction &) {}

void TMainform::imgCloseClick(ui::Component *)
{
    // While a function runs, a click is ignored without the message the menu items show.
    if (IsFunctionRunning()) return;
    if (mainformservices.close_page) mainformservices.close_page();
    // The caption is refreshed through a posted message after the page was closed.
    PostRefresh();
}

// ---- Settings ----

void TMainform::LoadConfig()
{
    {
        // The block ends the settings object before LoadFormPosition opens the same file.
        auto ini = OpenSettingsIni(settingsfilename());
        // Seed of the generator that LoadConfigValues receives: random_device output XORed with
        // the current time.
        std::mt19937 rng(static_cast<uint32_t>(std::random_device{}() ^
                                               static_cast<uint32_t>(std::time(nullptr))));
        LoadConfigValues(*ini, programversion, DayNumber(std::time(nullptr)), rng);
    }
    mnuDebugStart->set_checked(debugstart);
    mnudpiscaling->set_checked(DPIscaling);
    mnubarrierefrei->set_checked(Barrierefrei);
    mnuUnicodeTags->set_checked(UnicodeTagsErzeugen);
    // The menu item is checked only when the replacement character is an underscore.
    mnuReplaceFileChar->set_checked(ReplaceFileChar == '_');
    LoadFormPosition(settingsfilename(), *this, 1000, 620, true);
    if (ScreenTooSmall(gdk_screen_width(), gdk_screen_height()))
        warning_box(rsscreenresolutionwarning.str());
}

void TMainform::SaveConfig()
{
    {
        auto ini = OpenSettingsIni(settingsfilename());
        SaveConfigValues(*ini);
    }
    SaveFormPosition(settingsfilename(), *this);
}

// ---- Exceptions ----

TExceptionContext CurrentExceptionContext()
{
    // Gathers the names of the forms that are showing and visible, the first component of the main
    // content panel, and the active control's name and class.
    TExceptionContext ctx;
    for (ui::Form *f : ui::app().forms())
        if (f->showing() && f->visible()) ctx.visible_forms.push_back(f->name());
    auto *main = dynamic_cast<TMainform *>(ui::app().main_form());
    // has_main_form tests for any main form, while the content and control fields need it to be a
    // TMainform.
    ctx.has_main_form = ui::app().main_form() != nullptr;
    if (main && main->pnlMainContent && !main->pnlMainContent->components().empty())
        ctx.active_content = main->pnlMainContent->components().front()->name();
    if (main) {
        if (ui::Control *c = main->active_control()) {
            ctx.active_control_name = c->name();
            ctx.active_control_class = c->class_name();
        }
    }
    return ctx;
}

void TMainform::AppException(const std::exception &e)
{
    const std::string message = e.what();
    // A failing log write is swallowed so the report question still appears.
    try {
        Debug_Log("Exception Report: " + message);
    } catch (...) {
    }
    int answer = ui::message_dlg(AppExceptionQuestion(message), ui::MsgDlgType::Warning,
                                 ui::mbYes | ui::mbNo);
    // The update hint is shown whatever the answer.
    info_box(rsappexceptionupdatehinweis.str());
    // Only a Yes collects the debug dump, composes the report with the current context and mails
    // it; a send failure is swallowed.
    if (answer != ui::mrYes) return;
    std::string dump;
    debug_dump(dump);
    std::string report = ComposeExceptionReport(message, dump, CurrentExceptionContext());
    try {
        sendfeedbackmail(progname, programversion, userid, static_cast<int32_t>(UCOUNT),
                         static_cast<int32_t>(days_since_install()), "ExceptionReport", report);
    } catch (...) {
    }
}

// ---- Menu and actions ----

void TMainform::Action_HilfeExecute(ui::Component *)
{
    try {
        // An empty target means no help file was found; errors while finding or opening it end in
        // the warning below.
        std::string target = HelpTarget(handbuchdatei, startpfad_read);
        if (target.empty()) warning_box(rshelpfilenotfound.str());
        else shellopen("Open", target, "", "", 5);
    } catch (const std::exception &e) {
        warning_box(rshelpfileerror.str() + nr + e.what());
    }
}

void TMainform::Action_MemdebugExecute(ui::Component *)
{
    if (mainformservices.show_memory_info) mainformservices.show_memory_info();
}
void TMainform::Action_DebugExecute(ui::Component *) {}
void TMainform::Beenden1Click(ui::Component *) { close(); }

void TMainform::mnuUnicodeTagsClick(ui::Component *)
{
    mnuUnicodeTags->set_checked(!mnuUnicodeTags->checked());
    UnicodeTagsErzeugen = mnuUnicodeTags->checked();
    info_box(rsunicodemessage1.str() + nr + nr + rsunicodemessage2.str());
}

void TMainform::mnuReplaceFileCharClick(ui::Component *)
{
    mnuReplaceFileChar->set_checked(!mnuReplaceFileChar->checked());
    // Checked means an underscore, unchecked means a blank; the pages are refreshed with the new
    // character.
    ReplaceFileChar = mnuReplaceFileChar->checked() ? '_' : ' ';
    if (mainformservices.refresh_pages) mainformservices.refresh_pages();
}

void TMainform::mnubarrierefreiClick(ui::Component *)
{
    mnubarrierefrei->set_checked(!mnubarrierefrei->checked());
    Barrierefrei = mnubarrierefrei->checked();
    if (mainformservices.refresh_pages) mainformservices.refresh_pages();
    info_box(rsbarrierefreimessage.str() + "\r" + "\r" + rsneedtorestart.str());
}

void TMainform::mnudpiscalingClick(ui::Component *)
{
    mnudpiscaling->set_checked(!mnudpiscaling->checked());
    DPIscaling = mnudpiscaling->checked();
    info_box(rsdpiscaling.str() + "\r" + "\r" + rsneedtorestart.str());
}

void TMainform::mnuDebugStartClick(ui::Component *)
{
    mnuDebugStart->set_checked(!mnuDebugStart->checked());
    debugstart = mnuDebugStart->checked();
    // Turning debug on needs a Yes; any other answer clears both the flag and the check mark.
    if (debugstart) {
        int answer = ui::message_dlg(rsdebugconfirmation1.str() + nr + rsdebugconfirmation2.str(),
                                     ui::MsgDlgType::Confirmation, ui::mbYes | ui::mbNo);
        if (answer != ui::mrYes) {
            debugstart = false;
            mnuDebugStart->set_checked(false);
            return;
        }
        info_box(rsdebugactive.str() + nr + rsneedtorestart.str());
    } else {
        info_box(rsdebugoff.str() + nr + rsneedtorestart.str());
    }
}

void TMainform::Decodereinstellungen1Click(ui::Component *)
{
    // The settings dialog is not opened while a function runs.
    if (IsFunctionRunning()) {
        info_box(rsprocessrunning.str() + nr);
        return;
    }
    if (mainformservices.open_settings_dialog) mainformservices.open_settings_dialog();
}

void TMainform::Programmkonfigurationzurcksetzen1Click(ui::Component *)
{
    if (IsFunctionRunning()) {
        info_box(rsprocessrunning.str() + nr);
        return;
    }
    Debug_Log("Std.Konfig wiederherstellen");
    ResetConfiguration();
}

void TMainform::Programmkonfigurationspfadffnen1Click(ui::Component *)
{
    info_box(ConfigDirsText(startpfad_read, startpfad_write));
}

void TMainform::Benutzerinformationen1Click(ui::Component *)
{
    info_box(UserInfoText(userid, UCOUNT, days_since_install()));
}

void TMainform::Deutsch1Click(ui::Component *)
{
    // Sets the language value of both programs and names the code in the box.
    SetLanguageOfBothPrograms("DE");
    info_box(fmt(rslangset.str(), {"DE"}));
}

void TMainform::Englisch1Click(ui::Component *)
{
    SetLanguageOfBothPrograms("EN");
    info_box(fmt(rslangset.str(), {"EN"}));
}

void TMainform::Sprachcode1Click(ui::Component *)
{
    // The query starts with this program's stored language value; Cancel changes nothing.
    std::string value = regreadstring(LanguageValueName(langname_main));
    if (!ui::input_query(rslanguagecode.str(), rsenterlanguagecode.str(), value)) return;
    // The value is trimmed and passed through uppercaseumlaut before the check; an invalid code is
    // named in the warning and nothing is stored.
    std::string code = uppercaseumlaut(trimctl(value));
    if (!IsValidLanguageCode(code)) {
        warning_box(fmt(rsinvalidlanguagecode.str(), {code}));
        return;
    }
    SetLanguageOfBothPrograms(code);
    info_box(fmt(rslangset.str(), {code}));
}

void TMainform::Zurcksetzen1Click(ui::Component *)
{
    // The stored language values of both programs are deleted.
    regdeletevalue(LanguageValueName(langname_main));
    regdeletevalue(LanguageValueName(langname_tageditor));
    info_box(rslangreset.str());
}

void ResetConfiguration()
{
    int answer = ui::message_dlg(rsresetconfig1.str() + nr + rsresetconfig2.str() + nr,
                                 ui::MsgDlgType::Confirmation, ui::mbOK | ui::mbAbort);
    // Only OK proceeds. When ResetConfigurationFiles fails there is no success box and the program
    // keeps running; on success the program ends after the box.
    if (answer != ui::mrOk) return;
    if (!ResetConfigurationFiles(startpfad_write, std::time(nullptr), DefaultResetFileOps()))
        return;
    info_box(rsresetconfigok1.str() + "\n\r\n\r" + rsresetconfigok2.str());
    ui::app().terminate();
}

void TMainform::Info1Click(ui::Component *)
{
    // Nothing happens when the information window does not exist.
    if (infoform) infoform->setversioninfo();
}
