// The main window of Vendrolix: the wizard's two panels, the main menu, the application's
// exception handler with its report, the start timer and the orderly end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/resstring.h"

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
