// Base of the file and tag function pages of wizard step 3: the file-list check, the start
// sequence around a run (running mark, release of working data, the status window, the
// exception box, the end steps, "Fertig!") with the status window's hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "filefunctions/engine/dateijob_unit.h"
#include "filefunctions/windows/dateijobstatus_unit.h"
#include "windowkit/cw_unit.h"

namespace ui {
class CheckBox;
class Control;
class Edit;
}  // namespace ui

class TFileFunctionPage : public TCWPage {
public:
    explicit TFileFunctionPage(ui::Component *owner);
    bool isFunctionCW() override { return true; }

protected:
    // True when the file list holds something; otherwise the information box with the text.
    static bool checkfilelist(const std::string &nodirtext);
    // Confirmation box (Yes/No) with the text; true for Yes.
    static bool confirmstart(const std::string &text);
    static void warn(const std::string &text);
    // An edit or list that takes input (window colour), or one that is greyed.
    static void switchedit(ui::Control *c, bool on);
    // A target folder (sort and conversion pages): the edit and its button are usable only
    // while the file's own folder is not the target.
    static void sourcedirstate(ui::CheckBox *usesource, ui::Edit *edit, ui::Control *button);
    // Directory chooser; a chosen folder goes into the edit (with a trailing "/").
    static void choosetargetdir(ui::Edit *edit);
    // The typed folder must exist (else the warning); its text is then trimmed and ends in "/".
    static bool checktargetdir(ui::Edit *edit, const std::string &missingtext);
    // Runs the work with the status window under the caption (and the first action text), then
    // the end steps: running mark off, release of working data, the page closes itself and says
    // the finishedtext. An exception that escapes the work is shown in a warning box.
    void runfunction(const std::string &caption,
                     const std::function<void(const RDateijobHooks &)> &work,
                     const std::string &finishedtext, const std::string &aktion = "");
    // The save-progress display of the tag writes of a run.
    TSpeicherfortschritt speicherfortschritt;
};
