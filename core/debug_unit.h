// The last-actions log "debug.tmp": the program's header line, the newest action and a ring of
// the last five actions, rewritten from offset 0 on every entry, so that after a crash one can
// see what the program was doing. Safe to call from any thread.
#pragma once

#include <string>

#include "platform/resstring.h"

VX_RESOURCESTRING(rsdebuginitstarterror, "debug_unit.rsdebuginitstarterror",
                  "Debug_Init konnte nicht gestartet werden!");
VX_RESOURCESTRING(rsdebuginiterror, "debug_unit.rsdebuginiterror", "Debug_Init Fehler!");
VX_RESOURCESTRING(rsdebugdoneerror, "debug_unit.rsdebugdoneerror", "Debug_Done Fehler!");
VX_RESOURCESTRING(rsdebugdoneerrorfile, "debug_unit.rsdebugdoneerrorfile",
                  "Debug_Done Fehler beim Löschen der Debugdatei!");

// Starts the log in directory (file directory + "/debug.tmp"); False when the previous log
// could not be closed, the directory is empty or the file cannot be opened or created.
bool Debug_Init(const std::string &header, const std::string &directory);
// Closes the file (entries are ignored from then on); with del the file is deleted too.
bool Debug_Done(bool del);
bool Debug_IsActive();
// Records one action; does nothing unless the log is active and open. Never throws.
void Debug_Log(const std::string &text);
// The current file content up to its first zero byte, or an error text.
void debug_dump(std::string &out);
