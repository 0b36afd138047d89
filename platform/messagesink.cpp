/*
 * Keeps one process-wide message handler behind a mutex. show_message copies the handler under the
 * lock and calls it outside the lock, so a handler may itself call show_message or
 * set_message_handler without deadlock.
 */
#include "platform/messagesink.h"

#include <cstdio>
#include <mutex>

namespace vx {

namespace {
std::mutex g_lock;
MessageHandler g_handler;
}  // namespace

MessageHandler set_message_handler(MessageHandler handler)
{
    std::lock_guard lk(g_lock);
    MessageHandler old = std::move(g_handler);
    g_handler = std::move(handler);
    return old;
}

void show_message(MsgKind kind, const std::string &text)
{
    MessageHandler h;
    {
        std::lock_guard lk(g_lock);
        h = g_handler;
    }
    if (h) {
        h(kind, text);
        return;
    }
    // The array is indexed by the enum value, so its order must follow MsgKind.
    static const char *const names[] = {"Warning", "Info", "Error"};
    std::fprintf(stderr, "%s: %s\n", names[static_cast<int>(kind)], text.c_str());
}

void show_exception(const std::exception_ptr &e, const std::string &where)
{
    std::string what = "unknown exception";
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        what = ex.what();
    } catch (...) {
    }
    show_message(MsgKind::Error, where.empty() ? what : where + ": " + what);
}

}  // namespace vx
