/*
 * Registers the three duplicate search pages with one call each, in the order Kopien,
 * Dateiinformationen, Inhaltsvergleich.
 */
#include "duplicates/windows/dpsearch_register.h"

#include "duplicates/windows/DI_funktion_dpdateiinformationen_Unit.h"
#include "duplicates/windows/DI_funktion_dpinhaltsvergleich_Unit.h"
#include "duplicates/windows/DI_funktion_dpkopien_Unit.h"

void RegisterDpSearchPages()
{
    RegisterDpKopienPage();
    RegisterDpDateiinformationenPage();
    RegisterDpInhaltsvergleichPage();
}
