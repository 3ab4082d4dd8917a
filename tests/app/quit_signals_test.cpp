#include "app/quit_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <csignal>

namespace ostinel::shell {
namespace {

// Ctrl+C and the session's SIGTERM ask the program to quit, on the event loop rather than
// inside the signal handler, where nothing of the program may run.
TEST(QuitOnSignals, EachQuitSignalCallsQuitOnceOnTheEventLoop) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    int quits = 0;
    QuitOnSignals handler([&] { ++quits; });
    std::raise(signal);
    EXPECT_EQ(quits, 0) << "ran inside the signal handler";
    EXPECT_TRUE(QTest::qWaitFor([&] { return quits > 0; }, 2000));
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 1);
  }
}

}  // namespace
}  // namespace ostinel::shell
