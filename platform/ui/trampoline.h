// The one way GTK calls into our code. Every signal handler, idle and timeout callback runs
// inside a guard that catches C++ exceptions and hands them to the application's exception
// handler, so no exception ever unwinds through GTK's C frames.
#pragma once

#include <glib-object.h>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace ui {

// Forwards to Application::handle_exception (never throws).
void report_exception(std::exception_ptr e) noexcept;

// Runs fn; an exception goes to the application's exception handler. Returns false then.
bool guarded(const std::function<void()> &fn) noexcept;

namespace detail {

template <class R, class... A> struct SignalThunk {
    using Fn = std::function<R(A...)>;
    static R call(gpointer instance, A... a, gpointer data)
    {
        (void)instance;
        try {
            return (*static_cast<Fn *>(data))(a...);
        } catch (...) {
            report_exception(std::current_exception());
        }
        if constexpr (!std::is_void_v<R>) return R{};
    }
    static void destroy(gpointer data, GClosure *) { delete static_cast<Fn *>(data); }
};

template <class Sig> struct Connector;
template <class R, class... A> struct Connector<R(A...)> {
    template <class F>
    static gulong connect(gpointer instance, const char *signal, F &&f, bool after)
    {
        auto *fn = new std::function<R(A...)>(std::forward<F>(f));
        return g_signal_connect_data(
            instance, signal, reinterpret_cast<GCallback>(&SignalThunk<R, A...>::call), fn,
            &SignalThunk<R, A...>::destroy, after ? G_CONNECT_AFTER : GConnectFlags(0));
    }
};

}  // namespace detail

// Connects a handler to a GObject signal. Sig is the signal's C signature without the leading
// instance and the trailing user data: connect<gboolean(GdkEventKey *)>(w, "key-press-event", f).
template <class Sig, class F>
gulong connect(gpointer instance, const char *signal, F &&f, bool after = false)
{
    return detail::Connector<Sig>::connect(instance, signal, std::forward<F>(f), after);
}

// g_idle_add / g_timeout_add with the guard; fn returns true to run again.
guint add_idle(std::function<bool()> fn, int priority = G_PRIORITY_DEFAULT_IDLE);
guint add_timeout(unsigned ms, std::function<bool()> fn);

}  // namespace ui
