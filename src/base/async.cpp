/*
 * Routes failures that escape detached coroutines to a single process-wide handler. detach() wraps
 * each task in guarded(), whose catch-all hands the exception to reportUncaught(). That function
 * copies the handler under a mutex, turns the failure and the current stack into text, and then
 * calls the handler or prints to standard error.
 */
#include "base/async.h"

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace ostinel::async {
namespace {

// Function-local statics are built on first use.
std::mutex& handlerMutex() {
  static std::mutex m;
  return m;
}
ErrorHandler& handler() {
  static ErrorHandler h;
  return h;
}

QCoro::Task<> guarded(QCoro::Task<> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    reportUncaught(std::current_exception());
  }
}

}  // namespace

void setUncaughtErrorHandler(ErrorHandler h) {
  std::lock_guard lock(handlerMutex());
  handler() = std::move(h);
}

std::string describe(std::exception_ptr failure) {
  if (!failure) return "Unknown error";
  try {
    // The failure is rethrown only so its type can be inspected.
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

std::string currentStackTrace() {
  void* frames[64];
  const int count = backtrace(frames, 64);
  // backtrace_symbols returns one malloc'd block, which unique_ptr releases with free.
  std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
  std::string trace;
  if (!symbols) return trace;
  for (int i = 1; i < count; ++i) {  // frame 0 is this function
    trace += '#';
    trace += std::to_string(i - 1);
    trace += "  ";
    trace += symbols.get()[i];
    if (i + 1 < count) trace += '\n';
  }
  return trace;
}

void reportUncaught(std::exception_ptr failure) {
  ErrorHandler h;
  {
    std::lock_guard lock(handlerMutex());
    h = handler();
  }
  const std::string error = describe(failure);
  const std::string stack = currentStackTrace();
  // The handler is called outside the lock, so a handler that calls setUncaughtErrorHandler does
  // not block on the non-recursive mutex.
  if (h) {
    h(error, stack);
  } else {
    std::fprintf(stderr, "Uncaught asynchronous error: %s\n%s\n", error.c_str(), stack.c_str());
  }
}

void detach(QCoro::Task<> task) {
  guarded(std::move(task));
}

}  // namespace ostinel::async
