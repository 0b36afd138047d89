// Dialog that lets the user tick single files of one directory.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/menus.h"
#include "windowkit/formhook_unit.h"

class Tdateiwahl_simple : public TFormHook {
public:
    explicit Tdateiwahl_simple(ui::Component *owner);
    ~Tdateiwahl_simple() override;

    ui::Label *lblPfad = nullptr, *lblinfc = nullptr, *lblinfs = nullptr;
    ui::CheckListBox *lbDateien = nullptr;
    ui::BitBtn *btnOk = nullptr, *btnAbbrechen = nullptr;
    ui::PopupMenu *pmDateien = nullptr;

    // Asks for files of a directory: the start directory when it exists and askalways is off,
    // else the directory dialog. lastdir gets the directory (with a trailing "/"), outfiles the
    // ticked names in list order. True only for OK with at least one ticked file.
    bool execute(const std::string &startdir, bool askalways, std::string &lastdir,
                 std::vector<std::string> &outfiles, ui::Control *focuscontrol);

    void FormCreate(ui::Component *sender);
    void FormResize(ui::Component *sender);
    void Auswahlwhlen1Click(ui::Component *sender);
    void allemarkieren1Click(ui::Component *sender);
    void alleaufheben1Click(ui::Component *sender);
    void lbDateienClickCheck(ui::Component *sender);
    void btnOkClick(ui::Component *sender);

    const std::string &directory() const { return dir_; }

private:
    void update_counts();
    std::string dir_;
};

// The program's file chooser (the first one made, until it is freed).
extern Tdateiwahl_simple *dateiwahl_simple;

// The names of the regular files of a directory (no directories, symbolic links or special
// files), in directory order.
std::vector<std::string> dateiwahl_list_files(const std::string &dir);
