// Step 5 of the wizard: the result of the last duplicate search ("dp_work.tmp" in the
// configuration folder). The user continues the manual evaluation in the evaluation window,
// or lets the automatic choice write the list of removable files ("dp_autowahl_log.txt"),
// views it, and has the listed files moved or deleted. "Abschließen" files both away into
// "Backup" with a time stamp.
#pragma once

#include <string>

#include "platform/resstring.h"
#include "windowkit/cw_unit.h"

namespace DI_dpAuswerten_Unit {
VX_RESOURCESTRING(rsduplicatesfound, "DI_dpAuswerten_Unit.rsduplicatesfound",
                  "Duplikate gefunden, wählen Sie eine der folgenden Möglichkeiten:");
VX_RESOURCESTRING(rsduplicatefree, "DI_dpAuswerten_Unit.rsduplicatefree",
                  "Es wurden keine Duplikate gefunden!");
VX_RESOURCESTRING(rsnoprocessdata, "DI_dpAuswerten_Unit.rsnoprocessdata",
                  "Keine Daten für die gewählte Verarbeitung gefunden, möglicherweise wurde die "
                  "vorherige Funktion nicht ausgeführt oder lieferte kein Ergebnis.");
VX_RESOURCESTRING(rserrorloadingprocess, "DI_dpAuswerten_Unit.rserrorloadingprocess",
                  "Fehler beim Laden des Prozesses!");
VX_RESOURCESTRING(rsquestionmovefiles, "DI_dpAuswerten_Unit.rsquestionmovefiles",
                  "Diese Funktion verschiebt alle Dateien die als doppelt erkannt worden sind. "
                  "(Inhalt %s)");
VX_RESOURCESTRING(rsquestiondeletefiles1, "DI_dpAuswerten_Unit.rsquestiondeletefiles1",
                  "Diese Funktion löscht alle Dateien die als doppelt erkannt worden sind. "
                  "(Inhalt %s)");
VX_RESOURCESTRING(rsquestiondeletefiles2, "DI_dpAuswerten_Unit.rsquestiondeletefiles2",
                  "ACHTUNG: Die Dateien werden NICHT in den Papierkorb geschoben!");
VX_RESOURCESTRING(rsquestionfinish1, "DI_dpAuswerten_Unit.rsquestionfinish1",
                  "Auswertung abschließen (Fortsetzen nicht mehr möglich)?");
VX_RESOURCESTRING(rsquestionfinish2, "DI_dpAuswerten_Unit.rsquestionfinish2",
                  "(wenn Sie später fortsetzen wollen, schließen Sie das Menü einfach)");
VX_RESOURCESTRING(rsquestionstartfunction, "DI_dpAuswerten_Unit.rsquestionstartfunction",
                  "Wollen Sie jetzt diese Funktion jetzt starten?");
VX_RESOURCESTRING(rslogrunning, "DI_dpAuswerten_Unit.rslogrunning", "Vorgang läuft ...");
VX_RESOURCESTRING(rslogfinished, "DI_dpAuswerten_Unit.rslogfinished", "*** Vorgang abgeschlossen");
VX_RESOURCESTRING(rserrordeletinglogfile, "DI_dpAuswerten_Unit.rserrordeletinglogfile",
                  "Fehler beim Löschen der Prozessdatei/Logdatei!");
VX_RESOURCESTRING(rserrorcreatingdir, "DI_dpAuswerten_Unit.rserrorcreatingdir",
                  "Fehler beim Verzeichnis anlegen: %s");
VX_RESOURCESTRING(rserrormovingfile, "DI_dpAuswerten_Unit.rserrormovingfile",
                  "Fehler beim Verschieben/Umbenennen");
VX_RESOURCESTRING(rserrordeletingfile, "DI_dpAuswerten_Unit.rserrordeletingfile",
                  "Fehler beim Löschen");
VX_RESOURCESTRING(rsstoppedbyuser, "DI_dpAuswerten_Unit.rsstoppedbyuser",
                  "Vorgang von Benutzr abgebrochen");
// Lines of files the group rules keep where they are.
VX_RESOURCESTRING(rsnotinresult, "DI_dpAuswerten_Unit.rsnotinresult",
                  "Nicht in der Duplikatliste, Datei bleibt:");
VX_RESOURCESTRING(rsnotregular, "DI_dpAuswerten_Unit.rsnotregular",
                  "Keine normale Datei (Verknüpfung, Ordner), bleibt:");
VX_RESOURCESTRING(rslastcopy, "DI_dpAuswerten_Unit.rslastcopy",
                  "Keine weitere Kopie in der Gruppe, Datei bleibt:");
VX_RESOURCESTRING(rscompanionrow, "DI_dpAuswerten_Unit.rscompanionrow",
                  "Begleitdatei gehört selbst zur Duplikatliste, bleibt:");
VX_RESOURCESTRING(rsbadtarget, "DI_dpAuswerten_Unit.rsbadtarget",
                  "Ziel läge außerhalb des Zielordners, Datei bleibt:");
}  // namespace DI_dpAuswerten_Unit

namespace ui {
class Button;
class CheckBox;
class GroupBox;
class Image;
class Panel;
}  // namespace ui

namespace dplistaction {
struct RListOptions;
}

class TDI_dpAuswerten : public TCWPage {
public:
    static constexpr const char *cwclassname = "TDI_dpAuswerten";
    explicit TDI_dpAuswerten(ui::Component *owner);

    void statusrefresh() override;
    void FormCreate(ui::Component *sender) override;

    void auto_auswahlfortsetzenClick(ui::Component *sender);
    void auto_optionenClick(ui::Component *sender);
    void auto_betrachtenClick(ui::Component *sender);
    void auto_verschiebenClick(ui::Component *sender);
    void auto_loeschenClick(ui::Component *sender);
    void man_auswahlfortsetzenClick(ui::Component *sender);
    void b_fertigClick(ui::Component *sender);

    ui::GroupBox *GB_autoauswahl = nullptr, *GB_manauswahl = nullptr;
    ui::Button *auto_auswahlfortsetzen = nullptr, *auto_optionen = nullptr,
               *auto_betrachten = nullptr, *auto_verschieben = nullptr, *auto_loeschen = nullptr,
               *man_auswahlfortsetzen = nullptr, *b_fertig = nullptr;
    ui::CheckBox *cbVerschiebenMitVerzeichnissen = nullptr;
    ui::Panel *P_Status = nullptr;
    ui::Image *imgStatusAchtung = nullptr, *imgStatusOk = nullptr;

private:
    // Empties ar_doppelt and loads "dp_work.tmp" into it; false (after its box) when the
    // file is missing or cannot be read.
    bool loadworktable(bool clearrows);
    // Moves or deletes the listed files with progress in the status log window.
    void runlist(const dplistaction::RListOptions &options);
};

// The backup name of a working file: Backup folder + name + "yyyy-mm-dd_hh-nn-ss".
std::string dpbackupname(const std::string &configdir, const std::string &name, time_t when);

// Registers step 5 with the wizard and the automatic choice with the evaluation window.
void RegisterDuplicateEvaluation();
