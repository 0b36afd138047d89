// Message boxes, input query and the file and directory dialogs. All are modal, transient for
// Application::dialog_parent(), answered by the test responder while it is enabled.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/component.h"

namespace ui {

enum class MsgDlgType { Warning, Error, Information, Confirmation, Custom };

// Button sets are bit masks; buttons appear in this order.
enum MsgDlgBtn : unsigned {
    mbYes = 1,
    mbNo = 2,
    mbOK = 4,
    mbCancel = 8,
    mbAbort = 16,
    mbRetry = 32,
    mbIgnore = 64,
    mbAll = 128,
    mbNoToAll = 256,
    mbYesToAll = 512,
    mbHelp = 1024,
    mbClose = 2048,
};
inline constexpr unsigned mbYesNo = mbYes | mbNo;
inline constexpr unsigned mbOKCancel = mbOK | mbCancel;

// The modal result and the caption ("&Ja") of one button bit.
int button_result(MsgDlgBtn b);
std::string button_caption(MsgDlgBtn b);
// The caption of the box of a type ("Warnung", "Fehler", "Information", "Bestätigung"; the
// program's name for Custom).
std::string dialog_type_caption(MsgDlgType t);

// Shows a box and returns the modal result of the button pressed (mrCancel when the box was
// closed otherwise). "\n\r" and a lone "\r" in the text are one line break.
int message_dlg(const std::string &text, MsgDlgType type, unsigned buttons);
int message_box(const std::string &text, const std::string &caption, MsgDlgType type,
                unsigned buttons);
// Information box with OK and the program's name as caption.
void show_message(const std::string &text);
// The program's name shown in captions of Custom boxes (set once at start).
void set_application_title(const std::string &title);

// Asks for one line of text; true with the new value on OK, false (value unchanged) on Cancel.
bool input_query(const std::string &caption, const std::string &prompt, std::string &value);

// Splits a filter "Mediendateien|*.mp3;*.flac|Alle|*.*" into (name, patterns) pairs.
std::vector<std::pair<std::string, std::vector<std::string>>> parse_filter(const std::string &f);

class FileDialog : public Component {
public:
    explicit FileDialog(Component *owner) : Component(owner) {}
    std::string title;
    std::string initial_dir;
    std::string filename;            // in: proposed name; out: the (first) chosen path
    std::vector<std::string> files;  // out: every chosen path
    std::string filter;
    int filter_index = 1;     // 1-based, as chosen
    std::string default_ext;  // without dot; added to a typed name without extension
    bool multi_select = false;
    bool overwrite_prompt = false;  // save dialogs: confirm replacing an existing file
    virtual bool execute() = 0;
    void set_property(const std::string &key, const nlohmann::json &value) override;

protected:
    bool run(int action, const char *log_kind);
};

class OpenDialog : public FileDialog {
public:
    using FileDialog::FileDialog;
    const char *class_name() const override { return "TOpenDialog"; }
    bool execute() override;
};

class SaveDialog : public FileDialog {
public:
    using FileDialog::FileDialog;
    const char *class_name() const override { return "TSaveDialog"; }
    bool execute() override;
};

class SelectDirectoryDialog : public FileDialog {
public:
    using FileDialog::FileDialog;
    const char *class_name() const override { return "TSelectDirectoryDialog"; }
    bool execute() override;
};

// The directory dialog: true with the chosen directory (no trailing "/") in dir.
bool select_directory(const std::string &caption, const std::string &start, std::string &dir);

}  // namespace ui
