#include "app/eulasplash_unit.h"

#include "app/vendrolix_glob_unit.h"

bool ReadEulaOk(const std::string &configdir, const TSettingsOpener &open)
{
    auto ini = open(settingsfilename(configdir));
    return IniReadBool(*ini, "KONFIG", "eulaok", false);
}

void WriteEulaOk(const std::string &configdir, const TSettingsOpener &open)
{
    auto ini = open(settingsfilename(configdir));
    IniWriteBool(*ini, "KONFIG", "eulaok", true);
}

TStartGate DecideStartGate(const std::string &configdir, const TSettingsOpener &open,
                           const std::function<bool()> &ask)
{
    if (configdir.empty()) return TStartGate::DirectoryError;
    if (ReadEulaOk(configdir, open)) return TStartGate::Agreed;
    if (!ask()) return TStartGate::Declined;
    WriteEulaOk(configdir, open);
    return TStartGate::Agreed;
}
