/*
 * Asks for a directory starting at the last accepted choice, makes it end in "/", remembers it
 * module-wide, then returns focus to the given control.
 */
#include "windowkit/verzeichniswahl_simple_unit.h"

#include "platform/resstring.h"
#include "platform/ui/dialogs.h"

// The module's texts stay local: other modules declare texts of the same names.
namespace {
VX_RESOURCESTRING(rsselectdir, "verzeichniswahl_simple_unit.rsselectdir",
                  "Bitte Verzeichnis wählen");
}  // namespace

namespace {
std::string g_lastdir;
}

bool SelectDirectorySimple(std::string &dir, ui::Control *focuscontrol)
{
    std::string chosen;
    bool ok = ui::select_directory(rsselectdir, g_lastdir, chosen);
    if (ok) {
        // Example: "/home/a" becomes "/home/a/"; an empty choice becomes "/".
        if (chosen.empty() || chosen.back() != '/') chosen += '/';
        dir = chosen;
        g_lastdir = chosen;
    } else {
        // A cancel leaves g_lastdir unchanged, so the next dialog still opens there.
        dir.clear();
    }
    if (focuscontrol && focuscontrol->is_showing() && focuscontrol->can_focus())
        focuscontrol->set_focus();
    return ok;
}

void ResetLastDirectory() { g_lastdir.clear(); }
