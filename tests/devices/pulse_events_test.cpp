#include "devices/pulse_events.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <memory>

namespace ostinel::devices {
namespace {

// Points libpulse at a server that is not there (and away from any the machine runs).
class NoServer {
 public:
  NoServer() : old_(qgetenv("PULSE_SERVER")) {
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(dir_.filePath("native")));
  }
  ~NoServer() {
    if (old_.isNull()) {
      qunsetenv("PULSE_SERVER");
    } else {
      qputenv("PULSE_SERVER", old_);
    }
  }

 private:
  QTemporaryDir dir_;
  QByteArray old_;
};

// Without a server it keeps trying, at its interval: neither gives up nor spins; and it ends
// at once while it waits to try again.
TEST(PulseEvents, WithoutAServerItTriesAgainAtItsIntervalAndEndsPromptly) {
  NoServer none;
  int events = 0;
  auto watch = std::make_unique<PulseEvents>([&](PulseEvents::Kind) { ++events; });
  QThread::msleep(PulseEvents::kRetryMs * 4 + PulseEvents::kRetryMs / 2);
  const int attempts = watch->attempts();
  EXPECT_GE(attempts, 3) << "it tries again";
  EXPECT_LE(attempts, 6) << "it waits between tries";
  QElapsedTimer ending;
  ending.start();
  watch.reset();
  EXPECT_LT(ending.elapsed(), 1000);
  EXPECT_EQ(events, 0);
}

}  // namespace
}  // namespace ostinel::devices
