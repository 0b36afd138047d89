// The main window of Vendrolix: the wizard's two panels, the main menu, the application's
// exception handler with its report, the start timer and the orderly end.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/resstring.h"
#include "platform/ui/form.h"
#include "windowkit/cw_unit.h"
#include "windowkit/formhook_unit.h"

VX_RESOURCESTRING(rsdirectoryerror1, "mainunit.rsdirectoryerror1",
                  "Interner Fehler: Es konnte kein Datenpfad gefunden/erzeugt werden!");
VX_RESOURCESTRING(rsdirectoryerror2, "mainunit.rsdirectoryerror2",
                  "Sollte dieses Problem permanent auftreten, wenden Sie sich bitte an den "
                  "technischen Support!");
VX_RESOURCESTRING(rserrorcreatingdirectories, "mainunit.rserrorcreatingdirectories",
                  "Fehler: Verzeichnisstuktur konnte nicht angelegt werden!");
VX_RESOURCESTRING(rsprocessrunning, "mainunit.rsprocessrunning",
                  "Es ist derzeit eine Programmfunktion aktiv!");
VX_RESOURCESTRING(rsappexception1, "mainunit.rsappexception1",
                  "Es ist folgendes Problem aufgetreten:");
VX_RESOURCESTRING(rsappexception2, "mainunit.rsappexception2",
                  "Wollen Sie das Problem zur allgemeinen Programmverbesserung an die "
                  "Entwicklung schicken?");
VX_RESOURCESTRING(rsappexceptionupdatehinweis, "mainunit.rsappexceptionupdatehinweis",
                  "Bitte überprüfen Sie bei Problemen immer ob eine neuere Programmversion "
                  "vorliegt.");
VX_RESOURCESTRING(rshelpfilenotfound, "mainunit.rshelpfilenotfound",
                  "Die Hilfedatei wurde auf Ihrem lokalen Rechner nicht gefunden, bitte gehen "
                  "Sie auf die Webseite, dort finden Sie eine Kopie der Dokumentation!");
VX_RESOURCESTRING(rshelpfileerror, "mainunit.rshelpfileerror", "Fehler beim Starten der Hilfe!");
VX_RESOURCESTRING(rsunicodemessage1, "mainunit.rsunicodemessage1",
                  "Unicode Tags bieten die Möglichkeit beliebige Sprachen und Zeichensätze in "
                  "den Tags zu verwenden.");
VX_RESOURCESTRING(rsunicodemessage2, "mainunit.rsunicodemessage2",
                  "Deaktivieren Sie diese Funktion nur wenn Sie ältere Programme verwenden die "
                  "dies nicht unterstützen!");
VX_RESOURCESTRING(rsbarrierefreimessage, "mainunit.rsbarrierefreimessage",
                  "Diese Funktion verbessert die Barrierefreiheit durch zusätzliche "
                  "Bedienelemente oder Texte in einigen Dialogen.");
VX_RESOURCESTRING(rsneedtorestart, "mainunit.rsneedtorestart",
                  "Damit diese Änderung gültig wird, müssen Sie die Software neu starten!");
VX_RESOURCESTRING(rsdpiscaling, "mainunit.rsdpiscaling",
                  "Die Änderung der Skalierung der Oberfläche wird erst nach dem Neustart der "
                  "Software aktiv");
VX_RESOURCESTRING(rsdebugconfirmation1, "mainunit.rsdebugconfirmation1",
                  "Diese Funktion sollte nur in Absprache mit dem techischen Support aktiviert "
                  "werden!");
VX_RESOURCESTRING(rsdebugconfirmation2, "mainunit.rsdebugconfirmation2", "Funktion aktivieren?");
VX_RESOURCESTRING(rsdebugactive, "mainunit.rsdebugactive", "Sie haben den Debug Modus aktiviert.");
VX_RESOURCESTRING(rsdebugoff, "mainunit.rsdebugoff", "Sie haben den Debug Modus deaktiviert.");
VX_RESOURCESTRING(rsconfigdebug1, "mainunit.rsconfigdebug1",
                  "Das Programm wurde aus folgendem Pfad gestartet:");
VX_RESOURCESTRING(rsconfigdebug2, "mainunit.rsconfigdebug2",
                  "Daten werden derzeit in folgendem Verzeichnis abgelegt:");
VX_RESOURCESTRING(rsconfigdebugh, "mainunit.rsconfigdebugh",
                  "(Datenpfad Wahlweise %appdata% oder %programdata%, bei WindowsApps "
                  "abweichend)");
VX_RESOURCESTRING(rsuserid1, "mainunit.rsuserid1", "Ihre UserID lautet:");
VX_RESOURCESTRING(rsuserid2, "mainunit.rsuserid2",
                  "(diese sollten Sie ggf. bei Anfragen an den technischen Support angeben)");
VX_RESOURCESTRING(rslangset, "mainunit.rslangset",
                  "Sprache %s wurde eingestellt, bitte starten Sie die Anwendung neu damit die "
                  "Änderung wirksam wird");
VX_RESOURCESTRING(rslanguagecode, "mainunit.rslanguagecode", "Sprachcode eingeben");
VX_RESOURCESTRING(rsenterlanguagecode, "mainunit.rsenterlanguagecode",
                  "Bitte Sprachcode eingeben (zweistellig):");
VX_RESOURCESTRING(rsinvalidlanguagecode, "mainunit.rsinvalidlanguagecode",
                  "Ungültiger Sprachcode: %s");
VX_RESOURCESTRING(rslangreset, "mainunit.rslangreset",
                  "Die Spracheeinstellung wurde zurückgesetzt, bitte starten Sie die Anwendung "
                  "neu damit die Änderung wirksam wird");

// The short version text and the file date of the executable ("dd.mm.yyyy" or empty).
inline std::string programversion = "?.??";
inline std::string programdatum;

// "Vendrolix - v" + version.
std::string MainCaption(const std::string &version);

// Texts of the main window's boxes, composed as they are shown.
std::string DirectoryErrorText(const std::string &read, const std::string &write);
std::string UserInfoText(const std::string &userid, int64_t ucount, int64_t days);
std::string ConfigDirsText(const std::string &read, const std::string &write);
std::string AppExceptionQuestion(const std::string &message);

// What the application knows about its windows when an exception is reported.
struct TExceptionContext {
    std::vector<std::string> visible_forms;  // component names of the visible windows
    bool has_main_form = false;
    std::string active_content;  // name of the page in the content panel, empty when none
    std::string active_control_name, active_control_class;  // empty name when none
};

// The report text of an exception report mail.
std::string ComposeExceptionReport(const std::string &message, const std::string &lastactions,
                                   const TExceptionContext &ctx);

// The target of the help command: a web address kept as it is, else the manual beside the
// executable when it exists, else empty.
std::string HelpTarget(const std::string &handbuch, const std::string &programdir);

// ---- The main window ----

namespace ui {
class Panel;
class GroupBox;
class Image;
class Timer;
class MenuItem;
class MainMenu;
class Action;
class ActionList;
}  // namespace ui

// What the main window uses of windows and modules that are not part of this library or not
// built yet; each is set by the program at start, and an unset one is skipped (its menu item
// stays disabled).
struct TMainformServices {
    std::function<void()> create_global_tables;  // the global work tables
    std::function<void()> close_scanner;         // closes the directory scanner window
    std::function<void()> stop_workers;          // tells the worker threads to stop
    std::function<void()> open_settings_dialog;  // the decoder and encoder settings
    std::function<void()> show_memory_info;      // the memory view
    // The wizard: its menu in the left panel at start, closing the current page, refreshing
    // the pages, clearing the running mark, and the caption of the page in the content panel
    // (empty when there is none).
    std::function<void()> show_wizard_menu;
    std::function<void()> close_page;
    std::function<void()> refresh_pages;
    std::function<void()> end_function;
    std::function<std::string()> page_caption;
    // The base form's class-wide flags (scaling, large buttons) for windows made later.
    std::function<void(bool scaling, bool largebuttons)> apply_form_flags;
};
inline TMainformServices mainformservices;

// Message number that asks the main window to show the caption of the current page.
inline constexpr int WM_CWREFRESH = 2025;

class TMainform : public TFormHook, public IMainCWHost {
public:
    explicit TMainform(ui::Component *owner);
    ~TMainform() override;

    // IMainCWHost
    void PostRefresh() override;
    ui::Container *GetMenuContainer() override;
    ui::Container *GetMainContainer() override;

    // Settings file (read once at creation, written once at the orderly close).
    void LoadConfig();
    void SaveConfig();
    void UpdatePageCaption();

    // Handlers.
    void FormCreate(ui::Component *sender);
    void StarttimerTimer(ui::Component *sender);
    void FormCloseQuery(ui::Component *sender, bool &canclose);
    void FormClose(ui::Component *sender, ui::CloseAction &action);
    void FormMessage(ui::Component *sender, int msg, std::intptr_t, std::intptr_t);
    void AppException(const std::exception &e);
    void imgCloseClick(ui::Component *sender);
    void grpMainResize(ui::Component *sender);
    void Action_HilfeExecute(ui::Component *sender);
    void Action_MemdebugExecute(ui::Component *sender);
    void Action_DebugExecute(ui::Component *sender);
    void Beenden1Click(ui::Component *sender);
    void mnuUnicodeTagsClick(ui::Component *sender);
    void mnuReplaceFileCharClick(ui::Component *sender);
    void mnubarrierefreiClick(ui::Component *sender);
    void mnudpiscalingClick(ui::Component *sender);
    void mnuDebugStartClick(ui::Component *sender);
    void Decodereinstellungen1Click(ui::Component *sender);
    void Programmkonfigurationzurcksetzen1Click(ui::Component *sender);
    void Programmkonfigurationspfadffnen1Click(ui::Component *sender);
    void Deutsch1Click(ui::Component *sender);
    void Englisch1Click(ui::Component *sender);
    void Sprachcode1Click(ui::Component *sender);
    void Zurcksetzen1Click(ui::Component *sender);
    void Benutzerinformationen1Click(ui::Component *sender);
    void Info1Click(ui::Component *sender);

    ui::MainMenu *MainMenu1 = nullptr;
    ui::MenuItem *mnuUnicodeTags = nullptr, *mnuReplaceFileChar = nullptr,
                 *mnubarrierefrei = nullptr, *mnudpiscaling = nullptr, *mnuDebugStart = nullptr,
                 *Decodereinstellungen1 = nullptr;
    ui::Panel *pnlMenu = nullptr, *pnlMenuContent = nullptr, *pnlMain = nullptr,
              *pnlMainContent = nullptr;
    ui::GroupBox *grbMenu = nullptr, *grpMain = nullptr;
    ui::Image *imgClose = nullptr;
    ui::Timer *Starttimer = nullptr;
    ui::Action *Action_Hilfe = nullptr, *Action_Memdebug = nullptr, *Action_Debug = nullptr;

    // False when creation stopped at the directory checks (the program then ends).
    bool created_ok() const { return created_ok_; }

private:
    bool created_ok_ = false;
    bool handler_installed_ = false;
};

// The exception report of a caught exception with the current windows; kept apart from the
// window so that its text can be checked.
TExceptionContext CurrentExceptionContext();
