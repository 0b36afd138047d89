// The wizard menu in the left panel of the main window: the five steps with their status
// pictures, the note about a saved duplicate result, and "Neu beginnen".
#pragma once

#include <array>
#include <string>

#include "platform/resstring.h"
#include "windowkit/cw_unit.h"

VX_RESOURCESTRING(rsschritt1, "di_menue_unit.rsschritt1", ":1:  Funktion wählen");
VX_RESOURCESTRING(rsschritt2, "di_menue_unit.rsschritt2", ":2:  Verzeichnisse wählen");
VX_RESOURCESTRING(rsschritt3, "di_menue_unit.rsschritt3", ":3:  Einstellungen");
VX_RESOURCESTRING(rsschritt4, "di_menue_unit.rsschritt4", ":4:  Funktion ausführen");
VX_RESOURCESTRING(rsschritt5, "di_menue_unit.rsschritt5",
                  ":5:  Ergebnis einsehen/bearbeiten. Dieser Schritt wird nur für die "
                  "Duplikatsuche benötigt");
VX_RESOURCESTRING(rsfunctionrunning, "di_menue_unit.rsfunctionrunning",
                  "Derzeit ist eine Funktion aktiv, daher kann die gewünschte Funktion nicht "
                  "ausgeführt werden!");
VX_RESOURCESTRING(rsfunctionrunningverz, "di_menue_unit.rsfunctionrunningverz",
                  "Derzeit ist eine Funktion aktiv, daher kann die Verzeichniswahl derzeit nicht "
                  "aufgerufen werden!");
VX_RESOURCESTRING(rsselectfunction, "di_menue_unit.rsselectfunction",
                  "Bitte wählen Sie zuerst eine Funktion!");
VX_RESOURCESTRING(rsnomanustart, "di_menue_unit.rsnomanustart",
                  "Die Ausführung der Funktion wird automatisch aus dem vorherigen Schritt "
                  "gestartet!");

// The page in the content container, as the menu tells them apart.
enum class TCWPageKind { none, aktionsauswahl, verzeichniswahl, dpauswerten, function, other };

// Step states s1..s5: 0 nothing, 1 active (blinking), 2 done, 3 done and frozen.
using TStepStates = std::array<int, 5>;

struct RStepInput {
    bool functionchosen = false;  // a function class is stored
    TCWPageKind content = TCWPageKind::none;
    bool fileschosen = false;  // the first cell of the file list is not empty
    bool running = false;      // a function runs
};

// The next step states from the current ones.
TStepStates calcstepstates(TStepStates s, const RStepInput &in);

// What a click on step n does.
enum class TGotoAction {
    refuse,               // information rsfunctionrunning, nothing else
    refuseverz,           // information rsfunctionrunningverz, nothing else
    aktionsauswahl,       // open the action choice
    verzeichniswahl,      // open the directory choice
    function,             // open the chosen function's page (kept when already shown)
    selectfunctionfirst,  // information rsselectfunction
    nomanustart,          // information rsnomanustart
    dpauswerten,          // open the evaluation step
    refresh,              // only refresh
};
TGotoAction gotostepaction(int n, bool running, bool functionchosen);

// The step-button captions: the step texts with the accessibility setting, else ">".
std::array<std::string, 5> stepcaptions(bool barrierefrei);

// Whether a saved duplicate result ("dp_work.tmp" or "dp_autowahl_log.txt") lies in dir.
bool savedresultexists(const std::string &dir);

// ---- The menu page ----

namespace ui {
class BitBtn;
class Button;
class Image;
class Panel;
class Timer;
}  // namespace ui

class TDI_Menue : public TCWPage {
public:
    static constexpr const char *cwclassname = "TDI_Menue";
    explicit TDI_Menue(ui::Component *owner);

    void statusrefresh() override;
    void FormCreate(ui::Component *sender) override;
    void FormClose(ui::Component *sender, ui::CloseAction &action) override;
    void erststarthandling();
    void statusdynrefresh();
    void statustimerTimer(ui::Component *sender);
    void Ib_SchrittClick(ui::Component *sender);
    void btn_neubeginnenClick(ui::Component *sender);
    void gotostep(int n);
    void calcstepstates();
    void setstepicon(ui::Image *picture, int state);

    std::array<ui::Image *, 5> statusimages{};
    std::array<ui::Button *, 5> stepbuttons{};
    ui::Image *I_Schritt5_note = nullptr, *Iv_active = nullptr, *iv_done = nullptr;
    ui::BitBtn *btn_neubeginnen = nullptr;
    ui::Timer *statustimer = nullptr;
};

// Hooks the wizard into the main window (its menu at start, the page caption, closing the page,
// the scanner window at close) and into the release of working data (the scanner's results,
// the page refresh). The program calls it once at start, before the main window exists.
struct TModuleMemoryRelease;
void InstallWizardServices(TModuleMemoryRelease &release);

// The step states (kept for the whole run; only "Neu beginnen" sets them back).
TStepStates &menustepstates();
