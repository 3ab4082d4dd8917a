/*
 * Checks that an exception thrown by a detached coroutine after it has suspended reaches the
 * uncaught-error handler, with its message and a stack.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <stdexcept>

#include "base/async.h"

namespace ostinel::async {
namespace {

QCoro::Task<> failAfterAWait() {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(1);
  co_await timer;
  throw std::runtime_error("lost take");
}

TEST(Detach, AFailureAfterAWaitReachesTheUncaughtErrorHandler) {
  std::vector<std::string> errors;
  setUncaughtErrorHandler([&](const std::string& error, const std::string& stack) {
    errors.push_back(error);
    EXPECT_FALSE(stack.empty());
  });
  detach(failAfterAWait());
  EXPECT_TRUE(errors.empty());  // still waiting
  // Running the event loop for 20 ms lets the 1 ms timer fire, so the coroutine resumes and throws
  // into the handler.
  QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(20)));
  setUncaughtErrorHandler({});
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "lost take");
}

}  // namespace
}  // namespace ostinel::async
