/*
 * Runs the tag editor once over a list of files. The form's creation enables a timer, and the
 * timer's handler creates the editor. RunEditor then shows one file after another, while
 * tageditorloopstep turns each result code into the next index or the end. The form closes when
 * the loop ends or when an error leaves it.
 */
#include "tageditorapp/tageditorapp_main_unit.h"

#include <cstdio>

#include "core/syspfadutil_unit.h"
#include "core/vendrolix_glob_unit.h"
#include "tageditor/tageditor_unit.h"

// Example: with count 3, index 2 and resultcode 4 there is no next file, so resultcode becomes 0
// and the loop ends. With index 0 and code 1 the index stays 0 and the first file shows again.
bool tageditorloopstep(int32_t &resultcode, size_t &index, size_t count)
{
    switch (resultcode) {
    case 0: return false;
    case 1:
        if (index > 0) --index;
        return true;
    case 2:
        if (index + 1 < count) ++index;
        return true;
    case 3:
    case 4:
        if (index + 1 < count) {
            ++index;
            return true;
        }
        resultcode = 0;
        return false;
    default: return true;
    }
}

TfrmMain::TfrmMain(ui::Component *owner) : TFormHook(owner)
{
    ui::Binding b;
    b.field("tmrStart", tmrStart).field("OpenDialog", OpenDialog);
    b.on("FormCreate", this, &TfrmMain::FormCreate);
    b.on("tmrStartTimer", this, &TfrmMain::tmrStartTimer);
    load("/vx/forms/tageditorapp_main.json", b);
}

void TfrmMain::FormCreate(ui::Component *) { tmrStart->set_enabled(true); }

void TfrmMain::tmrStartTimer(ui::Component *)
{
    // Disabled first so that the handler runs only once.
    tmrStart->set_enabled(false);
    // The editor is freed and the form closed also when an error leaves the loop; the error
    // then reaches the application's handler.
    struct Closer {
        TfrmMain *form;
        TTageditor *editor = nullptr;
        ~Closer()
        {
            if (editor) ui::free_component(editor);
            form->close();
        }
    } closer{this};
    // The editor is stored in closer before RunEditor, so the destructor frees it on every way
    // out.
    closer.editor = new TTageditor(this);
    RunEditor(closer.editor);
}

void TfrmMain::RunEditor(TTageditor *editor)
{
    TFormHook::SetScaling(true);
    std::string configdir = getconfigdir("Vendrolix", true);
    std::vector<std::string> files = arguments;
    if (files.empty()) {
        if (OpenDialog->execute()) files = OpenDialog->files;
    }
    // With no arguments and nothing chosen in the dialog, the Closer only closes the form.
    if (files.empty()) return;
    RTagEditExt record;
    record.mode = 0;
    record.navigation = true;
    // A non-zero start code lets the while loop show the first file.
    record.resultcode = 3;
    record.afpfolder = configdir + "/";
    record.settingsfile = settingsfilename(configdir);
    size_t index = 0;
    while (record.resultcode != 0) {
        char pos[64];
        // For the second of five files this gives "2/5".
        std::snprintf(pos, sizeof pos, "%zu/%zu", index + 1, files.size());
        record.positiontext = pos;
        editor->set_position(ui::Position::ScreenCenter);
        editor->execute(files[index], &record, nullptr);
        // A file renamed in the editor stays reachable under its new name.
        if (!record.newfilename.empty()) files[index] = record.newfilename;
        if (!tageditorloopstep(record.resultcode, index, files.size())) break;
    }
}

VX_REGISTER_FORM(TfrmMain);
