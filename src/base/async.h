#pragma once

#include <QCoro/QCoroTask>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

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

namespace detail {
void startOnWorker(std::function<void()> job);                 // on a thread of the global pool
void resumeOnApplicationThread(std::function<void()> resume);  // queued to the application's loop
}  // namespace detail

// What `co_await onWorker(work)` waits on: `work` runs on a worker thread while the event
// loop goes on, and the coroutine resumes on the application's thread with its result, or its
// failure thrown again. Our own rather than a QFuture's, whose watcher could outlive the
// awaiting coroutine.
template <typename Result>
class WorkerAwaiter {
 public:
  explicit WorkerAwaiter(std::function<Result()> work) : work_(std::move(work)) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) {
    detail::startOnWorker([this, handle] {
      try {
        result_.emplace(work_());
      } catch (...) {
        failure_ = std::current_exception();
      }
      detail::resumeOnApplicationThread([handle] { handle.resume(); });
    });
  }
  Result await_resume() {
    if (failure_) std::rethrow_exception(failure_);
    return std::move(*result_);
  }

 private:
  std::function<Result()> work_;
  std::optional<Result> result_;
  std::exception_ptr failure_;
};

// Keep the awaiter in a named variable and await that (`auto load = onWorker(...);
// const auto x = co_await load;`), as with every awaited value here.
template <typename Work>
WorkerAwaiter<std::invoke_result_t<Work>> onWorker(Work work) {
  return WorkerAwaiter<std::invoke_result_t<Work>>(std::move(work));
}

}  // namespace ostinel::async
