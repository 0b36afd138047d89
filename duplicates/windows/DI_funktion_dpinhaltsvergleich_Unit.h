// Step 3 of the wizard for the search by content: the page with "Beginnen" and "Einstellungen",
// and the run that it starts: decode stage, the question after an aborted decode stage,
// comparison stage, the saved "dp_work.tmp" and step 5. The work itself is done by the search
// core in duplicates/engine; this module shows it in the status window and the message boxes.
#pragma once

#include <string>

#include "platform/resstring.h"
#include "windowkit/cw_unit.h"

namespace ui {
class BitBtn;
}

namespace di_funktion_dpinhaltsvergleich_unit {
VX_RESOURCESTRING(rsacmwarning, "di_funktion_dpinhaltsvergleich_unit.rsacmwarning",
                  "Es muss ein externer Decoder konfiguriert werden, bitte prüfen Sie die "
                  "Einstellungen");
VX_RESOURCESTRING(rsextdecoderconfigerror,
                  "di_funktion_dpinhaltsvergleich_unit.rsextdecoderconfigerror",
                  "Der Decoder wurde nicht richtig konfiguriert, bitte prüfen Sie die "
                  "Einstellungen");
VX_RESOURCESTRING(rsstatcapaudiocompare,
                  "di_funktion_dpinhaltsvergleich_unit.rsstatcapaudiocompare",
                  "Suche Doppelte über Inhaltsanalyse");
VX_RESOURCESTRING(rsstatactprepare, "di_funktion_dpinhaltsvergleich_unit.rsstatactprepare",
                  "Vorbereitung");
VX_RESOURCESTRING(rsinternalerrordatamemory,
                  "di_funktion_dpinhaltsvergleich_unit.rsinternalerrordatamemory",
                  "interner Fehler bei afpdatamemoryvorbereiten()");
VX_RESOURCESTRING(rsstatcapanalyse, "di_funktion_dpinhaltsvergleich_unit.rsstatcapanalyse",
                  "Decoden/Analysieren");
VX_RESOURCESTRING(rsstatactanalyse, "di_funktion_dpinhaltsvergleich_unit.rsstatactanalyse",
                  "Decoden/Analysiere Dateien");
VX_RESOURCESTRING(rsconfirmationcontinue,
                  "di_funktion_dpinhaltsvergleich_unit.rsconfirmationcontinue",
                  "Das Einlesen wurde abgebrochen, möchten Sie den Vergleich mit den bereits "
                  "eingelesenen Daten starten?");
VX_RESOURCESTRING(rsinternalerrorcontinuenextstep,
                  "di_funktion_dpinhaltsvergleich_unit.rsinternalerrorcontinuenextstep",
                  "interner Fehler bei weiterzuafpcomp()");
VX_RESOURCESTRING(rsinternalerrornodata,
                  "di_funktion_dpinhaltsvergleich_unit.rsinternalerrornodata",
                  "interner Fehler: Es liegen keine Daten zum Vergleichen vor!");
VX_RESOURCESTRING(rsstatcapcompare, "di_funktion_dpinhaltsvergleich_unit.rsstatcapcompare",
                  "Vergleiche Daten");
}  // namespace di_funktion_dpinhaltsvergleich_unit

class TDI_funktion_dpinhaltsvergleich : public TCWPage {
public:
    static constexpr const char *cwclassname = "TDI_funktion_dpinhaltsvergleich";
    explicit TDI_funktion_dpinhaltsvergleich(ui::Component *owner);

    bool isFunctionCW() override { return true; }
    void FormClose(ui::Component *sender, ui::CloseAction &action) override;
    void b_inhaltsvergleich_startClick(ui::Component *sender);
    void inhaltsvergleich_optionenClick(ui::Component *sender);

    // Deletes the results of an earlier run and starts the decode stage.
    bool startcomparison();

    ui::BitBtn *b_inhaltsvergleich_start = nullptr, *inhaltsvergleich_optionen = nullptr;
};

// The stage starts of a run (main thread). afpeinlesen starts the decode stage; at its end
// weiterzuafpcomp starts the comparison stage.
bool afpeinlesen();
bool weiterzuafpcomp();

// Registers the page with the wizard.
void RegisterDpInhaltsvergleichPage();
