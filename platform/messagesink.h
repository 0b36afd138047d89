// Where library code sends the message boxes it raises (table warnings and the like). The
// window layer installs a handler that shows a modal box on the main thread (and hands
// messages raised on worker threads over to it); tests install a collecting handler.
// Without a handler, messages go to standard error.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace vx {

enum class MsgKind { Warning, Info, Error };

using MessageHandler = std::function<void(MsgKind, const std::string &)>;

// Installs a handler and returns the previous one (empty for the default).
MessageHandler set_message_handler(MessageHandler handler);

void show_message(MsgKind kind, const std::string &text);
inline void show_warning(const std::string &text) { show_message(MsgKind::Warning, text); }

// Shows the text of the exception e as an error ("unknown exception" for one that is not a
// std::exception), after "where: " when where is given.
void show_exception(const std::exception_ptr &e, const std::string &where = {});

}  // namespace vx
