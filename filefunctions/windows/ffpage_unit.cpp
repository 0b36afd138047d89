/*
 * Shared helpers of the file function pages: the message boxes for the file-list check, the start
 * confirmation and warnings, the enable-and-colour switch of edits, and the choice and check of a
 * target folder. runfunction wraps a job in a fixed order: the running mark is set and working
 * data is released, then the status frame opens and the work runs with the frame's hooks. The
 * frame is then closed, any caught exception is shown, the end steps run, the page closes and the
 * finished text is shown.
 */
#include "filefunctions/windows/ffpage_unit.h"

#include <exception>

#include "core/stringutil_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "filefunctions/engine/ffpathparts.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/stdctrls.h"
#include "table/ar_dateien_unit.h"
#include "windowkit/verarbeitungsstatus_unit.h"
#include "windowkit/verzeichniswahl_simple_unit.h"

TFileFunctionPage::TFileFunctionPage(ui::Component *owner) : TCWPage(owner) {}

bool TFileFunctionPage::checkfilelist(const std::string &nodirtext)
{
    // The list counts as filled only when the table exists and its first cell holds more than one
    // character; a missing table or a first cell of zero or one character gives the box and false.
    if (ar_Dateien && ar_Dateien->getcell(0, 0).size() > 1) return true;
    ui::message_dlg(nodirtext, ui::MsgDlgType::Information, ui::mbOK);
    return false;
}

bool TFileFunctionPage::confirmstart(const std::string &text)
{
    return ui::message_dlg(text, ui::MsgDlgType::Confirmation, ui::mbYesNo) == ui::mrYes;
}

void TFileFunctionPage::warn(const std::string &text)
{
    ui::message_dlg(text, ui::MsgDlgType::Warning, ui::mbOK);
}

void TFileFunctionPage::switchedit(ui::Control *c, bool on)
{
    c->set_enabled(on);
    c->set_color(on ? ui::clWindow : ui::clBtnFace);
}

void TFileFunctionPage::sourcedirstate(ui::CheckBox *usesource, ui::Edit *edit, ui::Control *button)
{
    const bool other = !usesource->checked();
    switchedit(edit, other);
    button->set_enabled(other);
}

void TFileFunctionPage::choosetargetdir(ui::Edit *edit)
{
    std::string dir = edit->caption();
    if (SelectDirectorySimple(dir, edit)) edit->set_text(dir);
}

bool TFileFunctionPage::checktargetdir(ui::Edit *edit, const std::string &missingtext)
{
    std::string dir = trimctl(edit->caption());
    if (!ffdirexists(dir)) {
        warn(missingtext);
        return false;
    }
    // A trailing "/" is added at most once: "/data/x" becomes "/data/x/", while "/data/x/" stays
    // as it is; the result is written back, so callers read the normalised folder from the edit.
    if (dir.back() != '/') dir += "/";
    edit->set_text(dir);
    return true;
}

void TFileFunctionPage::runfunction(const std::string &caption,
                                    const std::function<void(const RDateijobHooks &)> &work,
                                    const std::string &finishedtext, const std::string &aktion)
{
    BeginFunctionCW();
    ReleaseModuleMemory(false, "Funktionsstart");
    Tstatusframe &status = statusframe();
    status.beginrun();
    bool failed = false;
    std::string failure;
    // The exception is only recorded here, so the status frame is closed before the warning box
    // opens and the end steps run whether the work failed or not.
    try {
        statusframebegin(caption, aktion);
        work(statusframehooks(speicherfortschritt));
    } catch (const std::exception &e) {
        failed = true;
        failure = e.what();
    }
    status.closeframe();
    if (failed) warn("Exception: \n\r" + failure);
    EndFunctionCW();
    ReleaseModuleMemory(false, "Funktionsende");
    // The page closes before the finished box, so that box is shown after the page is gone.
    close();
    ui::message_dlg(finishedtext, ui::MsgDlgType::Information, ui::mbOK);
}
