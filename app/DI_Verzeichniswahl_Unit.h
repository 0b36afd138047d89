// Step 2 of the wizard: the directory choice. The user adds directories (scanned at once for
// the ticked file types) and single files; the chosen files form the file list ar_Dateien and
// the added entries the composition, which a later run can scan again.
#pragma once

#include <string>
#include <vector>

#include "app/Subdirectory_unit.h"
#include "platform/resstring.h"
#include "windowkit/cw_unit.h"

VX_RESOURCESTRING(rsmandateiauswahl, "di_verzeichniswahl_unit.rsmandateiauswahl",
                  "[manuelle Dateiauswahl]");
VX_RESOURCESTRING(rsnofiles, "di_verzeichniswahl_unit.rsnofiles", "keine Dateien gewählt");
VX_RESOURCESTRING(rsfiles, "di_verzeichniswahl_unit.rsfiles", "Datei(n)");
VX_RESOURCESTRING(rsstilladded, "di_verzeichniswahl_unit.rsstilladded",
                  "Diesen Pfad wurde schon hinzugefügt!");
VX_RESOURCESTRING(
    rssystemrootwarning1, "di_verzeichniswahl_unit.rssystemrootwarning1",
    "Die Funktion \"Leere Verzeichnisse entfernen\" wurde für das Systemstammverzeichnis "
    "gewählt.");
VX_RESOURCESTRING(rssystemrootwarning2, "di_verzeichniswahl_unit.rssystemrootwarning2",
                  "Funktion wurde aus sicherheitsgründen deaktiviert!");
VX_RESOURCESTRING(rserrorreadingdirectory, "di_verzeichniswahl_unit.rserrorreadingdirectory",
                  "Fehler beim Erfassen der Dateien/Verzeichnisse:");
VX_RESOURCESTRING(rsscannodirectorys, "di_verzeichniswahl_unit.rsscannodirectorys",
                  "Keine Verzeichnisse gefunden, gescannte Verzeichnisliste leer");
VX_RESOURCESTRING(rsscannofiles, "di_verzeichniswahl_unit.rsscannofiles",
                  "Keine Dateien gefunden, gescannte Dateiliste leer");
VX_RESOURCESTRING(rsnopresetfound, "di_verzeichniswahl_unit.rsnopresetfound",
                  "Es wurde keine gespeicherte Zusammenstellung gefunden!");
VX_RESOURCESTRING(rsnofiletypesconfirmation, "di_verzeichniswahl_unit.rsnofiletypesconfirmation",
                  "Es wurden keine Dateitypen gewählt, trotzdem schließen (die "
                  "Standardeinstellung wird angewendet)?");
VX_RESOURCESTRING(rsnodirconfirmation, "di_verzeichniswahl_unit.rsnodirconfirmation",
                  "Es wurden keine Verzeichnisse gewählt, trotzdem schließen?");
VX_RESOURCESTRING(rsdirectoryscanactive, "di_verzeichniswahl_unit.rsdirectoryscanactive",
                  "Bitte warten Sie, bis der Verzeichnisscan abgeschlossen ist bevor Sie "
                  "fortsetzen");

// A composition entry with its "!" marker turned into a blank and trimmed.
std::string compositionpath(const std::string &entry);
// The entry for a directory: "!" + directory when read with its sub-directories.
std::string compositionentry(const std::string &dir, bool mitunterverz);
// Whether the composition holds the directory already (compared exactly, marker ignored).
bool compositioncontains(const std::vector<std::string> &list, const std::string &dir);
// Appends the manual-selection entry unless the list holds it already.
void addmanualselectionentry(std::vector<std::string> &list);
// The list box lines: every entry that is not blank, without its marker.
std::vector<std::string> compositiondisplay(const std::vector<std::string> &list);

struct RRepeatEntry {
    std::string dir;  // with a trailing "/"
    bool mitunterverz = false;
};
// The directories of a former composition to scan again: the manual-selection entry and
// directories that no longer exist are left out.
std::vector<RRepeatEntry> repeatplan(const std::vector<std::string> &list);

// The file-count label text ("=> keine Dateien gewählt" or "=> N Datei(n)").
std::string dateicounttext(int rows, const std::string &firstcell);

// ---- The page ----

namespace ui {
class BitBtn;
class CheckBox;
class GroupBox;
class Label;
class ListBox;
class RadioButton;
}  // namespace ui

class TDI_Verzeichniswahl : public TCWPage, public ICWPathInput {
public:
    static constexpr const char *cwclassname = "TDI_Verzeichniswahl";
    explicit TDI_Verzeichniswahl(ui::Component *owner);

    void statusrefresh() override;
    void FormClose(ui::Component *sender, ui::CloseAction &action) override;
    void FormResize(ui::Component *sender);
    void FormCloseQuery(ui::Component *sender, bool &canclose);
    void btnVerzClick(ui::Component *sender);
    void btnDateienClick(ui::Component *sender);
    void btnletztezusammenstellungClick(ui::Component *sender);
    void btnzusammenstellungneustartenClick(ui::Component *sender);
    void btnfertigClick(ui::Component *sender);
    // ICWPathInput
    void addpath(const std::string &path) override;
    void finishaddpath() override;
    // The extension list of the ticked type boxes (empty: every file).
    std::string extensionlist() const;

    ui::ListBox *LB_verzgewaehlt = nullptr;
    ui::Label *Dateicountlabel = nullptr;
    ui::BitBtn *btnVerz = nullptr, *btnDateien = nullptr, *btnletztezusammenstellung = nullptr,
               *btnzusammenstellungneustarten = nullptr, *btnfertig = nullptr;
    ui::RadioButton *cbmitUnterverz = nullptr, *cbohneunterverz = nullptr;
    ui::CheckBox *cbleereunterverzloeschen = nullptr, *cbAudio = nullptr, *cbVideo = nullptr,
                 *cbImage = nullptr, *cbAllFiles = nullptr;
    ui::GroupBox *gbDateitypen = nullptr;
};

// True while scandirectory runs (the scan lets the event loop run, and its boxes do too): the
// file list and the scanner's tables must not be cleared under it.
bool directoryscanactive();
// Scans a directory into the file list and adds it to the composition (refused when it is
// there already; the removal of empty directories is switched off for the system root).
void scandirectory(TDI_Verzeichniswahl *page, const std::string &dir, bool mitunterverz,
                   bool leereentfernen, const std::string &extlist);
// Lets the user tick single files of one directory (the program's file chooser, starting in the
// directory used last) and appends them to the file list, each file only once; then the
// manual-selection entry joins the composition.
void addfilesbydialog(TDI_Verzeichniswahl *page);
// Scans the directories of the last composition again.
void repeatlastcomposition(TDI_Verzeichniswahl *page);
// Forgets the choice: the file list and the current composition.
void resetdirectorychoice();
// Appends a path to the file list (a row is added unless the last row is empty) unless the
// same file (device and inode) is in the list already; False when skipped.
bool ardateienappend(const std::string &path, const RFileIdent &id);
bool ardateienappend(const std::string &path);
