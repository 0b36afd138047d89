#include "filefunctions/windows/filefunctions_pages.h"

#include "windowkit/cw_unit.h"
#include "filefunctions/windows/DI_funktion_crosscoding_Unit.h"
#include "filefunctions/windows/DI_funktion_dateinamentagsbearbeiten_Unit.h"
#include "filefunctions/windows/DI_funktion_tagsausdateinamen_Unit.h"

void RegisterFileFunctionPages()
{
    RegisterCWClass(CWClassOf<TDI_funktion_dateinamentagsbearbeiten>());
    RegisterCWClass(CWClassOf<TDI_funktion_tagsausdateinamen>());
    RegisterCWClass(CWClassOf<TDI_funktion_crosscoding>());
}
