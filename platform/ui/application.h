// The application object: main loop, nested message processing, the exception handler, the
// list of forms, messages posted to forms, and calls from worker threads into the main thread.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/maincall.h"
#include "platform/ui/component.h"

namespace ui {

class Form;

class Application {
public:
    // The one application object (made on first use, on the main thread).
    static Application &instance();

    // Call once after gtk_init on the main thread: records the main thread, installs the
    // message handler of vx::show_message (modal boxes on the main thread; messages raised on
    // other threads are handed over), sets the process's floating-point mask and has numbers
    // formatted and read without the locale (LC_NUMERIC "C", which gtk_init changed).
    void initialize();

    // Runs the main loop until terminate() or until the main form closes.
    void run();
    // Ends run() (and any modal loop) at the next turn of the loop.
    void terminate();
    // True once terminate() was called inside run() (modal loops end then too).
    bool terminated() const { return terminated_ && loop_depth_ > 0; }

    // Handles every pending event once (may be called from inside handlers: nested).
    void process_messages();
    // Processes events until pred() holds or timeout_ms passed; returns pred(). For tests and
    // waits that must not block the interface.
    bool process_until(const std::function<bool()> &pred, int timeout_ms);

    // The exception handler: gets every exception that reaches a GTK callback. The default
    // shows an error box with the exception's message.
    using ExceptionHandler = std::function<void(const std::exception &)>;
    ExceptionHandler set_exception_handler(ExceptionHandler h);
    void handle_exception(std::exception_ptr e) noexcept;

    // Forms: every form that exists, in creation order.
    const std::vector<Form *> &forms() const { return forms_; }
    Form *find_form(const std::string &name) const;
    Form *main_form() const { return main_form_; }
    void set_main_form(Form *f) { main_form_ = f; }
    // Creates a form owned by the application (freed by clear_forms or at exit); the first one
    // becomes the main form.
    template <class T, class... A> T *create_form(A &&...a)
    {
        auto *f = new T(&root_, std::forward<A>(a)...);
        if (!main_form_) main_form_ = f;
        return f;
    }
    // The owner of application-wide forms.
    Component *root() { return &root_; }
    // Frees every form owned by the application.
    void clear_forms();
    // True while the application object shuts down.
    bool destroying() const { return destroying_; }

    // The window a box or dialog opened now should be transient for: the innermost modal
    // form, else the active window, else a visible stay-on-top form, else the main form.
    Form *dialog_parent() const;

    // Posts a numbered message to a form, served by the idle loop (dropped when the form has
    // been freed by then).
    void post_message(Form *f, int msg, std::intptr_t wparam = 0, std::intptr_t lparam = 0);

    // Runs fn on the main thread later (vx::main_post). Safe from any thread; never blocks.
    void queue_call(std::function<void()> fn);
    // Runs fn on the main thread and waits for it (vx::main_call); from the main thread it runs
    // at once. Every main loop, nested loop and modal dialog serves these calls. An exception of
    // fn is rethrown in the caller.
    void sync_call(const std::function<void()> &fn);
    bool is_main_thread() const { return vx::on_main_thread(); }

    // Modal loop bookkeeping (used by forms and dialogs).
    void push_modal(Form *f) { modal_.push_back(f); }
    void pop_modal(Form *f);
    const std::vector<Form *> &modal_forms() const { return modal_; }

    // Form registry (used by Form).
    void add_form(Form *f);
    void remove_form(Form *f);
    bool form_alive(const Form *f, unsigned long serial) const;

private:
    Application();
    ~Application();
    bool initialized_ = false;
    bool terminated_ = false;
    bool destroying_ = false;
    int loop_depth_ = 0;
    ExceptionHandler handler_;
    std::vector<Form *> forms_;
    std::vector<Form *> modal_;
    Form *main_form_ = nullptr;
    Component root_{nullptr};
};

inline Application &app() { return Application::instance(); }

}  // namespace ui
