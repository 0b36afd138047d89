// The program's one directory chooser: it opens where the last choice ended.
#pragma once

#include <string>

#include "platform/ui/component.h"

// Asks for a directory, starting at the last one chosen (dir's value is not used as start).
// True with the choice plus a trailing "/" in dir; false with dir emptied.
bool SelectDirectorySimple(std::string &dir, ui::Control *focuscontrol);
// Forgets the last directory.
void ResetLastDirectory();
