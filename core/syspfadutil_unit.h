// Well-known directories of the system and of the program, and making sure a directory exists.
// Results carry no trailing "/" unless a routine says otherwise.
#pragma once

#include <string>

#include "platform/resstring.h"

VX_RESOURCESTRING(rscreateerror, "syspfadutil_unit.rscreateerror",
                  "Fehler: Verzeichnisstuktur konnte nicht angelegt werden!");

// "/tmp".
std::string gettempdir();
// $HOME without a trailing "/" when that directory exists, otherwise empty.
std::string gethomedir();
// The folders in which the two decoder presets expect their program ("/usr/bin").
std::string getdecoderpreset1dir();
std::string getdecoderpreset2dir();
// Directory of the running executable.
std::string getprogramdir();
// The program never runs as a store package.
bool isstorepackage();
// Creates every missing level of the directory; true when it exists afterwards.
bool forcedir(const std::string &path);
// home + "/." + name. When it does not exist and create is set, it is created; a failure shows
// a warning and gives an empty text, as does a missing directory without create.
std::string getconfigdir(const std::string &name, bool create);
