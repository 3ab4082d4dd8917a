/*
 * Checks that onWorkerThread runs its work on another thread. The awaiting coroutine must then
 * resume on its own thread, with either the work's result or its exception.
 */
#include "base/worker_thread.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QThread>
#include <stdexcept>
#include <thread>

namespace ostinel::async {
namespace {

QCoro::Task<int> doubled(int value, QThread** resumedOn, std::thread::id* ranOn) {
  auto work = onWorkerThread([value, ranOn] {
    *ranOn = std::this_thread::get_id();
    return 2 * value;
  });
  const int result = co_await work;
  *resumedOn = QThread::currentThread();
  co_return result;
}

QCoro::Task<std::string> failing() {
  try {
    // The exception thrown on the worker comes back out of the co_await, so the catch turns it
    // into the returned text.
    auto work = onWorkerThread([]() -> int { throw std::runtime_error("disk gone"); });
    co_await work;
  } catch (const std::runtime_error& e) {
    co_return std::string(e.what());
  }
  co_return std::string("no failure");
}

TEST(WorkerThread, RunsTheWorkElsewhereAndResumesOnTheAwaitingThreadWithItsResultOrFailure) {
  QThread* resumedOn = nullptr;
  std::thread::id ranOn;
  EXPECT_EQ(QCoro::waitFor(doubled(21, &resumedOn, &ranOn)), 42);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(resumedOn, QThread::currentThread());
  EXPECT_EQ(QCoro::waitFor(failing()), "disk gone");
}

}  // namespace
}  // namespace ostinel::async
