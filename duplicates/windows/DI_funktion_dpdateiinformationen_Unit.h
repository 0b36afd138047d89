// Step 3 page of the search by file information: keys from tags or file names, sizes, and the
// similarity of every key with every later key (TDpInfoSearch, three jobs on the multicore
// executor). The result goes to "dp_work.tmp" and the wizard moves on to step 5.
#pragma once

#include "platform/resstring.h"
#include "windowkit/cw_unit.h"

namespace ui {
class Button;
}  // namespace ui

VX_RESOURCESTRING(rsmissingparameter, "DI_funktion_dpdateiinformationen_Unit.rsmissingparameter",
                  "Bitte Eingabe (Zusatzoptionen) vervollständigen");
VX_RESOURCESTRING(rsstatcapduplicatestate1,
                  "DI_funktion_dpdateiinformationen_Unit.rsstatcapduplicatestate1",
                  "Duplikatsuche (1/3 - Lese Dateien)");
VX_RESOURCESTRING(rsstatactduplicatestate1,
                  "DI_funktion_dpdateiinformationen_Unit.rsstatactduplicatestate1",
                  "Daten einlesen");
VX_RESOURCESTRING(rsstatcapduplicatestate2,
                  "DI_funktion_dpdateiinformationen_Unit.rsstatcapduplicatestate2",
                  "Duplikatsuche (2/3 - Überprüfe Dateigrößen)");
VX_RESOURCESTRING(rsstatactduplicatestate2,
                  "DI_funktion_dpdateiinformationen_Unit.rsstatactduplicatestate2",
                  "Dateigrößen prüfen");
VX_RESOURCESTRING(rsstatcapduplicatestate3,
                  "DI_funktion_dpdateiinformationen_Unit.rsstatcapduplicatestate3",
                  "Duplikatsuche (3/3 - Suche Duplikate)");
VX_RESOURCESTRING(rsstatactduplicatestate3,
                  "DI_funktion_dpdateiinformationen_Unit.rsstatactduplicatestate3",
                  "Duplikate suchen");
VX_RESOURCESTRING(rsstatactfinishedonemomentplease,
                  "DI_funktion_dpdateiinformationen_Unit.rsstatactfinishedonemomentplease",
                  "Abgeschlossen, einen Moment bitte");

class TDI_funktion_dpdateiinformationen : public TCWPage {
public:
    static constexpr const char *cwclassname = "TDI_funktion_dpdateiinformationen";
    explicit TDI_funktion_dpdateiinformationen(ui::Component *owner);

    bool isFunctionCW() override { return true; }

    void doppeltefinden_startClick(ui::Component *sender);
    void doppelte_optionenClick(ui::Component *sender);
    void doppelte_einschraenkungenClick(ui::Component *sender);

    ui::Button *doppeltefinden_start = nullptr, *doppelte_optionen = nullptr,
               *doppelte_einschraenkungen = nullptr;
};

// Stage 1 of the search: True when its job was started.
bool dpinfostage1();

// Makes the page class known to the wizard.
void RegisterDpDateiinformationenPage();
