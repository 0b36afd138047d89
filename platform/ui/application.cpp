/*
 * Drives the GLib main loop for the forms and sends every exception raised in a callback to one
 * handler. add_idle and add_timeout wrap a std::function in a heap SourceFn, which GLib frees
 * through free_source once the source is removed. Each call runs inside guarded, so an exception
 * never unwinds into C code. The Application singleton keeps the form registry, the modal stack
 * and the main form. post_message pairs a form pointer with its serial, so a message queued for a
 * form that is freed before its turn is dropped.
 */
#include "platform/ui/application.h"

#include <fenv.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <mutex>

#include "platform/maincall.h"
#include "platform/messagesink.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/form.h"

namespace ui {

// Declared noexcept because handle_exception catches everything, including failures of the
// installed handler.
void report_exception(std::exception_ptr e) noexcept
{
    Application::instance().handle_exception(e);
}

// Returns false after an exception has been reported, so callers inside C callbacks only ever see
// a bool.
bool guarded(const std::function<void()> &fn) noexcept
{
    try {
        fn();
        return true;
    } catch (...) {
        report_exception(std::current_exception());
        return false;
    }
}

namespace {
struct SourceFn {
    std::function<bool()> fn;
};
// A GSourceFunc trampoline. An exception leaves `again` false, so a source that throws is removed
// rather than run again.
gboolean run_source(gpointer data)
{
    bool again = false;
    guarded([&] { again = static_cast<SourceFn *>(data)->fn(); });
    return again ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}
// Passed to GLib as the GDestroyNotify. It runs once the source is gone, whether fn returned false
// or the id was removed.
void free_source(gpointer data) { delete static_cast<SourceFn *>(data); }
}  // namespace

// Returns the GLib source id. fn is called again on each idle turn for as long as it returns true.
guint add_idle(std::function<bool()> fn, int priority)
{
    return g_idle_add_full(priority, run_source, new SourceFn{std::move(fn)}, free_source);
}

// fn is called every ms milliseconds while it returns true.
guint add_timeout(unsigned ms, std::function<bool()> fn)
{
    return g_timeout_add_full(G_PRIORITY_DEFAULT, ms, run_source, new SourceFn{std::move(fn)},
                              free_source);
}

Application &Application::instance()
{
    // A function-local static is built on the first call, so the constructor records as main
    // thread whichever thread asks first.
    static Application a;
    return a;
}

Application::Application() { vx::set_main_thread(); }

Application::~Application()
{
    // Set before the forms are freed, so code running during clear_forms can check destroying().
    destroying_ = true;
    clear_forms();
}

void Application::initialize()
{
    // This runs before the initialized_ check, so every call resets LC_NUMERIC, not only the
    // first.
    vx::set_main_thread();
    // gtk_init set the locale from the environment; numbers are formatted and read without it
    // (texts that want a decimal comma make it themselves).
    std::setlocale(LC_NUMERIC, "C");
    if (initialized_) return;
    initialized_ = true;
    // Floating-point faults yield values instead of traps (threads started later inherit it).
    fedisableexcept(FE_ALL_EXCEPT);
    // May be called from any thread. kind and text are captured by value, so a queued `show` still
    // holds them after the caller has returned.
    vx::set_message_handler([this](vx::MsgKind kind, const std::string &text) {
        auto show = [kind, text] {
            MsgDlgType t = kind == vx::MsgKind::Warning ? MsgDlgType::Warning
                           : kind == vx::MsgKind::Error ? MsgDlgType::Error
                                                        : MsgDlgType::Information;
            message_dlg(text, t, mbOK);
        };
        // Message boxes are opened only on the main thread. Other threads queue the box and go on
        // without waiting for it.
        if (is_main_thread()) show();
        else queue_call(show);
    });
}

void Application::run()
{
    // Reset on entry, so a terminate() made before run() does not end this loop. In a nested run,
    // the flag ends the inner loop and then the outer one.
    terminated_ = false;
    // Counts the active runs, so terminated() is true only while at least one run() is on the
    // stack.
    ++loop_depth_;
    while (!terminated_) {
        // A blocking iteration. terminate() wakes it so the flag is checked again.
        g_main_context_iteration(nullptr, TRUE);
    }
    --loop_depth_;
}

void Application::terminate()
{
    terminated_ = true;
    // Makes a blocked g_main_context_iteration return, so the loop sees terminated_ at once.
    g_main_context_wakeup(nullptr);
}

void Application::process_messages()
{
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

bool Application::process_until(const std::function<bool()> &pred, int timeout_ms)
{
    // For example, timeout_ms 500 waits until 500 ms after now. A timeout of 0 or less checks pred
    // once more and returns its value.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        // Checked one last time, so a condition that became true during the last iteration still
        // counts as success.
        if (std::chrono::steady_clock::now() >= end) return pred();
        // Sleeps 1 ms only when nothing was dispatched, so the wait does not spin.
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

Application::ExceptionHandler Application::set_exception_handler(ExceptionHandler h)
{
    // Returns the previous handler, so a caller can put it back later.
    ExceptionHandler old = std::move(handler_);
    handler_ = std::move(h);
    return old;
}

void Application::handle_exception(std::exception_ptr e) noexcept
{
    // The outer try catches whatever the handler or message_dlg throws.
    try {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception &ex) {
            if (handler_) handler_(ex);
            else message_dlg(ex.what(), MsgDlgType::Error, mbOK);
        } catch (...) {
            // Exceptions that do not derive from std::exception are wrapped, so the handler always
            // gets a std::exception.
            std::runtime_error ex("unknown exception");
            if (handler_) handler_(ex);
            else message_dlg(ex.what(), MsgDlgType::Error, mbOK);
        }
    } catch (...) {
        // The handler itself failed: nothing more can be done here.
        g_warning("exception in the exception handler");
    }
}

Form *Application::find_form(const std::string &name) const
{
    // A linear, case-sensitive search. The first match in creation order wins.
    for (Form *f : forms_)
        if (f->name() == name) return f;
    return nullptr;
}

void Application::clear_forms()
{
    // Frees the last created form first, in the same order the Component destructor uses.
    while (!root_.components().empty()) {
        Component *c = root_.components().back();
        free_component(c);
    }
    // Forms nobody owns (released ones whose idle turn has not come, or made without owner).
    for (bool found = true; found;) {
        found = false;
        for (Form *f : forms_)
            if (!f->owner()) {
                free_component(f);
                found = true;
                break;
            }
    }
}

void Application::add_form(Form *f) { forms_.push_back(f); }

void Application::remove_form(Form *f)
{
    forms_.erase(std::remove(forms_.begin(), forms_.end(), f), forms_.end());
    modal_.erase(std::remove(modal_.begin(), modal_.end(), f), modal_.end());
    // Cleared so main_form_ never points at a form that has left the registry.
    if (main_form_ == f) main_form_ = nullptr;
}

bool Application::form_alive(const Form *f, unsigned long serial) const
{
    // Both must match: a new form allocated at a freed form's address has a different serial.
    for (Form *x : forms_)
        if (x == f && x->serial() == serial) return true;
    return false;
}

void Application::pop_modal(Form *f)
{
    // Searches from the back, so only the innermost entry for f is removed. std::next(it).base()
    // turns the reverse iterator into the forward iterator of that same element.
    auto it = std::find(modal_.rbegin(), modal_.rend(), f);
    if (it != modal_.rend()) modal_.erase(std::next(it).base());
}

Form *Application::dialog_parent() const
{
    // Only forms that are showing and already have a window qualify at each step, in the order the
    // header gives.
    for (auto it = modal_.rbegin(); it != modal_.rend(); ++it)
        if ((*it)->showing() && (*it)->window()) return *it;
    for (Form *f : forms_)
        if (f->showing() && f->window() && gtk_window_is_active(f->window())) return f;
    for (Form *f : forms_)
        if (f->showing() && f->window() && f->form_style() == FormStyle::StayOnTop) return f;
    if (main_form_ && main_form_->showing() && main_form_->window()) return main_form_;
    return nullptr;
}

void Application::post_message(Form *f, int msg, std::intptr_t wparam, std::intptr_t lparam)
{
    // The serial is taken now and compared when the idle callback runs.
    unsigned long serial = f->serial();
    add_idle([this, f, serial, msg, wparam, lparam] {
        if (form_alive(f, serial)) f->OnMessage(f, msg, wparam, lparam);
        // One-shot: returning false removes the idle source after a single delivery.
        return false;
    });
}

void Application::queue_call(std::function<void()> fn)
{
    // Runs fn through guarded, so its exceptions go to the exception handler rather than to
    // whoever posted it.
    vx::main_post([fn = std::move(fn)] { guarded(fn); });
}

void Application::sync_call(const std::function<void()> &fn) { vx::main_call(fn); }

}  // namespace ui
