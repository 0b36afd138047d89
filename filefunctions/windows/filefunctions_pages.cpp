/*
 * Hands the class descriptor of each of the eight file and tag function page types to
 * RegisterCWClass, one call per page, through CWClassOf. The function keeps no state and returns
 * nothing. It has to run before the wizard can offer these functions, since the wizard learns of
 * the pages only through this registration.
 */
#include "filefunctions/windows/filefunctions_pages.h"

#include "filefunctions/windows/DI_funktion_autosyn_Unit.h"
#include "filefunctions/windows/DI_funktion_crosscoding_Unit.h"
#include "filefunctions/windows/DI_funktion_dateinamenaustags_Unit.h"
#include "filefunctions/windows/DI_funktion_dateinamentagsbearbeiten_Unit.h"
#include "filefunctions/windows/DI_funktion_sortierennachdateinamen_Unit.h"
#include "filefunctions/windows/DI_funktion_sortierennachtags_Unit.h"
#include "filefunctions/windows/DI_funktion_tagsausdateinamen_Unit.h"
#include "filefunctions/windows/DI_funktion_tagskopierenentfernen_Unit.h"
#include "windowkit/cw_unit.h"

void RegisterFileFunctionPages()
{
    RegisterCWClass(CWClassOf<TDI_funktion_dateinamentagsbearbeiten>());
    RegisterCWClass(CWClassOf<TDI_funktion_tagsausdateinamen>());
    RegisterCWClass(CWClassOf<TDI_funktion_crosscoding>());
    RegisterCWClass(CWClassOf<TDI_funktion_dateinamenaustags>());
    RegisterCWClass(CWClassOf<TDI_funktion_sortierennachtags>());
    RegisterCWClass(CWClassOf<TDI_funktion_sortierennachdateinamen>());
    RegisterCWClass(CWClassOf<TDI_funktion_tagskopierenentfernen>());
    RegisterCWClass(CWClassOf<TDI_funktion_autosyn>());
}
