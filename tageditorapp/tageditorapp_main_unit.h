// The hidden main form of VendrolixTageditor: a timer starts the tag editor over the files of
// the command line (or of an open dialog) and closes the form, which ends the program, when
// the editor loop is over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/dialogs.h"
#include "platform/ui/stdctrls.h"
#include "windowkit/formhook_unit.h"

struct RTagEditExt;

// One step of the editor loop after the editor returned resultcode for the file at index:
// previous/next stay at the ends, OK and action done go on and end after the last file
// (resultcode becomes 0), cancel ends; any other code shows the same file again.
// Returns whether the loop goes on.
bool tageditorloopstep(int32_t &resultcode, size_t &index, size_t count);

class TfrmMain : public TFormHook {
public:
    explicit TfrmMain(ui::Component *owner);

    // The files to show (the command-line arguments); empty: the open dialog asks.
    std::vector<std::string> arguments;

    ui::Timer *tmrStart = nullptr;
    ui::OpenDialog *OpenDialog = nullptr;

    void FormCreate(ui::Component *sender);
    void tmrStartTimer(ui::Component *sender);
    void RunEditor(class TTageditor *editor);
};
