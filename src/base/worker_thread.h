#pragma once

#include <QObject>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace ostinel::async {

// Starts `body` on a thread of its own, which is joined before the process ends (so work
// still running at exit finishes before the program's statics go). Throws std::system_error
// when no thread can be started.
void startWorkerThread(std::function<void()> body);

// Awaiting `onWorkerThread(work)` runs `work` on a thread of its own and resumes the awaiting
// coroutine on its own thread (which must run a Qt event loop) with what `work` returned, or
// throws there what it threw. A thread that cannot be started fails the co_await at once.
// Qt's shared pool silently drops work it cannot start a thread for ("QThread::start: Thread
// creation error"), and whoever awaited that work waited forever. If the awaiting coroutine
// is destroyed first, the work still finishes but resumes nothing.
template <typename Work>
class WorkerThreadAwaiter {
 public:
  using Result = std::invoke_result_t<Work>;

  explicit WorkerThreadAwaiter(Work work) : work_(std::move(work)), shared_(std::make_shared<Shared>()) {}
  WorkerThreadAwaiter(const WorkerThreadAwaiter&) = delete;
  WorkerThreadAwaiter& operator=(const WorkerThreadAwaiter&) = delete;
  ~WorkerThreadAwaiter() {
    std::unique_ptr<QObject> home;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->abandoned = true;
      home = std::move(shared_->home);
    }
    // Deleted on the awaiting thread; a resume already posted to it goes with it.
  }

  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> waiter) {
    shared_->home = std::make_unique<QObject>();
    startWorkerThread([shared = shared_, work = std::move(work_), waiter]() mutable {
      try {
        if constexpr (std::is_void_v<Result>) {
          work();
        } else {
          shared->result.emplace(work());
        }
      } catch (...) {
        shared->failure = std::current_exception();
      }
      std::lock_guard lock(shared->mutex);
      if (shared->abandoned) return;
      QMetaObject::invokeMethod(
          shared->home.get(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    });
  }

  Result await_resume() {
    if (shared_->failure) std::rethrow_exception(shared_->failure);
    if constexpr (!std::is_void_v<Result>) return std::move(*shared_->result);
  }

 private:
  struct Shared {
    std::mutex mutex;
    bool abandoned = false;
    std::unique_ptr<QObject> home;  // lives on the awaiting thread, where the resume is posted
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    std::exception_ptr failure;
  };

  Work work_;
  std::shared_ptr<Shared> shared_;
};

template <typename Work>
WorkerThreadAwaiter<Work> onWorkerThread(Work work) {
  return WorkerThreadAwaiter<Work>(std::move(work));
}

}  // namespace ostinel::async
