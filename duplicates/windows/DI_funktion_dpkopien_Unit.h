// Step 3 page of the search for copies: equal size, equal content, or equal content without
// the tags, as its option dialog says. The work is TDpCopySearch on the multicore executor;
// the result goes to "dp_work.tmp" and the wizard moves on to step 5.
#pragma once

#include "platform/resstring.h"
#include "windowkit/cw_unit.h"

namespace ui {
class Button;
class Label;
}  // namespace ui

VX_RESOURCESTRING(rsstatcapsearchingforfilecopys,
                  "DI_funktion_dpkopien_Unit.rsstatcapsearchingforfilecopys",
                  "Suche Kopien gleicher Dateien");
VX_RESOURCESTRING(rsstatactsearchingforfilecopys,
                  "DI_funktion_dpkopien_Unit.rsstatactsearchingforfilecopys", "Daten vergleichen");
VX_RESOURCESTRING(rsstatcapstate1, "DI_funktion_dpkopien_Unit.rsstatcapstate1",
                  "Suche Kopien gleicher Dateien (1/2 - Datenerfassung)");
VX_RESOURCESTRING(rsstatcapstate2, "DI_funktion_dpkopien_Unit.rsstatcapstate2",
                  "Suche Kopien gleicher Dateien (2/2 - Datenvergleich)");
VX_RESOURCESTRING(rsstatactstate2, "DI_funktion_dpkopien_Unit.rsstatactstate2",
                  "Daten vergleichen");
VX_RESOURCESTRING(rsstatcapsearchduplicatefilesize,
                  "DI_funktion_dpkopien_Unit.rsstatcapsearchduplicatefilesize",
                  "Suche Dateien mit gleicher Größe");
VX_RESOURCESTRING(rsstatactsearchduplicatefilesize,
                  "DI_funktion_dpkopien_Unit.rsstatactsearchduplicatefilesize",
                  "Dateigrößen vergleichen");
VX_RESOURCESTRING(rsstatcapreadingfilesize, "DI_funktion_dpkopien_Unit.rsstatcapreadingfilesize",
                  "Dateigrößen einlesen");
VX_RESOURCESTRING(rsstatactreadingfilesize, "DI_funktion_dpkopien_Unit.rsstatactreadingfilesize",
                  "Dateigrößen einlesen");

class TDI_funktion_dpkopien : public TCWPage {
public:
    static constexpr const char *cwclassname = "TDI_funktion_dpkopien";
    explicit TDI_funktion_dpkopien(ui::Component *owner);

    bool isFunctionCW() override { return true; }

    void dateigroessenvergleichen_startClick(ui::Component *sender);
    void kopien_optionenClick(ui::Component *sender);
    // The start work: True when a job was started.
    bool findcopies();
    // Sizes of every file on the main thread; False when the user stopped.
    bool readfilesizes();

    ui::Button *dateigroessenvergleichen_start = nullptr, *kopien_optionen = nullptr;
};

// Makes the page class known to the wizard.
void RegisterDpKopienPage();
