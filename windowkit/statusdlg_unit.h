// Log window with a progress bar for the longer file operations (moves and deletions of the
// automatic choice, copying of missing files). Callers show and hide it themselves.
#pragma once

#include "windowkit/formhook_unit.h"

class TStatusdlg : public TFormHook {
public:
    explicit TStatusdlg(ui::Component *owner);
    ~TStatusdlg() override;

    ui::Memo *MemoObj = nullptr;
    ui::ProgressBar *ProgressBar = nullptr;

    // Clears the log to one empty line; position 0 of 100; the bar shows unless hidebar.
    void reset(bool hidebar);
    void setmax(int maximum);
    void setposition(int position);
    // Appends a line and repaints at once; the log keeps at most about 100000 characters.
    void addline(const std::string &text);
    void MemoObjChange(ui::Component *sender);
};

// The program's status log (the first one made, until it is freed).
extern TStatusdlg *Statusdlg;
