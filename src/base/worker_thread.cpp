#include "base/worker_thread.h"

#include <atomic>
#include <list>
#include <thread>

namespace ostinel::async {
namespace {

// The worker threads that were started; finished ones are joined when the next starts, the
// rest when the process ends.
class WorkerThreads {
 public:
  ~WorkerThreads() {
    std::list<Worker> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(workers_);
    }
    for (Worker& worker : all) worker.thread.join();
  }

  void start(std::function<void()> body) {
    std::list<Worker> finished;
    std::lock_guard lock(mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      const auto next = std::next(it);
      if (it->done->load()) finished.splice(finished.end(), workers_, it);
      it = next;
    }
    for (Worker& worker : finished) worker.thread.join();
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([body = std::move(body), done] {
      body();
      done->store(true);
    });  // throws std::system_error when the system has no thread to give
    workers_.push_back({std::move(thread), std::move(done)});
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::list<Worker> workers_;
};

WorkerThreads& workerThreads() {
  static WorkerThreads threads;
  return threads;
}

}  // namespace

void startWorkerThread(std::function<void()> body) {
  workerThreads().start(std::move(body));
}

}  // namespace ostinel::async
