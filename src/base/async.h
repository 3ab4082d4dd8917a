#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <string>

namespace ostinel::async {

// Where failures that escape asynchronous work end up (the shell routes them to the crash
// log and carries on). Until a handler is set they are printed on standard error.
using ErrorHandler = std::function<void(const std::string& error, const std::string& stackTrace)>;
void setUncaughtErrorHandler(ErrorHandler handler);

// Hands a caught failure to the handler, with the stack of the place that reports it.
void reportUncaught(std::exception_ptr failure);

// The text form of a failure ("what()" of a standard exception).
std::string describe(std::exception_ptr failure);

// The current call stack as text, one frame a line (empty where none can be taken).
std::string currentStackTrace();

// Starts `task` without waiting for it, as the event loop's callbacks do; a failure that
// escapes it reaches the uncaught-error handler instead of vanishing with the task.
void detach(QCoro::Task<> task);

}  // namespace ostinel::async
