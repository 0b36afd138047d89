// The test responder: while enabled, message boxes, input queries, file dialogs and modal
// forms take their answers from a queue instead of waiting for a user, and every box that
// appears is logged. A box with no matching answer queued is logged as unanswered and gets
// Cancel, so a test never blocks.
#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ui {

class Form;

class Responder {
public:
    static Responder &instance();

    void enable(bool on = true);
    bool enabled() const { return enabled_; }
    // Drops the queued answers and the log.
    void clear();

    // Answers the next message box with this modal result.
    void answer_message(int modal_result);
    // Shows the next message box (or input query) for real and runs action on its dialog
    // from inside the dialog's loop (to click its buttons or take a screenshot).
    void answer_live(std::function<void(GtkWidget *dialog)> action);
    // Answers the next input query: the value, or nullopt for Cancel.
    void answer_query(std::optional<std::string> value);
    // Answers the next open, save or directory dialog: the chosen paths (empty: Cancel).
    void answer_files(std::vector<std::string> paths);
    // Runs action inside the modal loop of the next form shown modally.
    void answer_modal(std::function<void(Form &)> action);
    size_t pending() const { return queue_.size(); }

    struct Record {
        std::string kind;  // "message", "query", "open", "save", "directory", "modal"
        std::string caption;
        std::string text;  // message text, query prompt, or the form's name
        bool answered = false;
    };
    const std::vector<Record> &log() const { return log_; }
    int unanswered() const;

    // Used by the dialogs.
    enum class Kind { Message, Live, Query, Files, Modal };
    struct Answer {
        Kind kind = Kind::Message;
        int result = 0;
        std::optional<std::string> value;
        std::vector<std::string> paths;
        std::function<void(GtkWidget *)> live;
        std::function<void(Form &)> modal;
    };
    // Takes the front answer when it is one of the given kinds (logs the box either way).
    std::optional<Answer> take(std::initializer_list<Kind> kinds, const std::string &log_kind,
                               const std::string &caption, const std::string &text);
    void modal_shown(Form &f);

private:
    bool enabled_ = false;
    std::deque<Answer> queue_;
    std::vector<Record> log_;
};

}  // namespace ui
