/*
 * Keeps one shared queue of canned answers and a log of every box shown. The answer_ methods push
 * onto the back of the queue. take, called by the dialogs, pops the front answer only when its
 * kind fits the box, and logs a Record either way. For modal forms, modal_shown defers either the
 * queued action or a Cancel to an idle callback, so it runs once the form's modal loop is going.
 */
#include "platform/ui/responder.h"

#include <algorithm>

#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace ui {

Responder &Responder::instance()
{
    // Created on first use and shared by every dialog.
    static Responder r;
    return r;
}

void Responder::enable(bool on) { enabled_ = on; }

void Responder::clear()
{
    // Leaves enabled_ as it is.
    queue_.clear();
    log_.clear();
}

void Responder::answer_message(int modal_result)
{
    Answer a;
    a.kind = Kind::Message;
    a.result = modal_result;
    queue_.push_back(std::move(a));
}

void Responder::answer_live(std::function<void(GtkWidget *)> action)
{
    Answer a;
    a.kind = Kind::Live;
    a.live = std::move(action);
    queue_.push_back(std::move(a));
}

void Responder::answer_query(std::optional<std::string> value)
{
    Answer a;
    a.kind = Kind::Query;
    a.value = std::move(value);
    queue_.push_back(std::move(a));
}

void Responder::answer_files(std::vector<std::string> paths)
{
    Answer a;
    a.kind = Kind::Files;
    a.paths = std::move(paths);
    queue_.push_back(std::move(a));
}

void Responder::answer_modal(std::function<void(Form &)> action)
{
    Answer a;
    a.kind = Kind::Modal;
    a.modal = std::move(action);
    queue_.push_back(std::move(a));
}

int Responder::unanswered() const
{
    return static_cast<int>(
        std::count_if(log_.begin(), log_.end(), [](const Record &r) { return !r.answered; }));
}

std::optional<Responder::Answer> Responder::take(std::initializer_list<Kind> kinds,
                                                 const std::string &log_kind,
                                                 const std::string &caption,
                                                 const std::string &text)
{
    Record rec{log_kind, caption, text, false};
    std::optional<Answer> out;
    // Only the front answer is checked. With [Message] queued, a query box takes nothing and is
    // logged unanswered, and the message answer stays for the next box.
    if (!queue_.empty() &&
        std::find(kinds.begin(), kinds.end(), queue_.front().kind) != kinds.end()) {
        out = std::move(queue_.front());
        queue_.pop_front();
        rec.answered = true;
    }
    log_.push_back(rec);
    return out;
}

void Responder::modal_shown(Form &f)
{
    auto a = take({Kind::Modal}, "modal", f.caption(), f.name());
    // The serial, together with form_alive, lets the deferred callback skip a form that was freed,
    // or whose address was reused, before the idle ran.
    unsigned long serial = f.serial();
    Form *fp = &f;
    if (!a) {
        // Nobody answers: the form closes with Cancel instead of blocking the test.
        add_idle([fp, serial] {
            if (app().form_alive(fp, serial) && fp->is_modal()) fp->set_modal_result(mrCancel);
            return false;
        });
        return;
    }
    auto action = std::move(a->modal);
    // Deferred so the action runs inside the modal loop once the form is showing; the is_modal
    // check skips a form that has already closed.
    add_idle([fp, serial, action] {
        if (app().form_alive(fp, serial) && fp->is_modal()) action(*fp);
        return false;
    });
}

}  // namespace ui
