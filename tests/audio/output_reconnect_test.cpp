#include "audio/output_reconnect.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPromise>
#include <memory>
#include <vector>

namespace ostinel::audio {
namespace {

using namespace std::chrono_literals;

// Reopenings answered by the test: each attempt is a promise kept until the test settles it.
struct Attempts {
  std::vector<std::shared_ptr<QPromise<AudioOutput::Opened>>> asked;
  bool nothingToReopen = false;

  OutputReconnect::Attempt attempt() {
    return [this]() -> std::optional<QFuture<AudioOutput::Opened>> {
      if (nothingToReopen) return std::nullopt;
      auto promise = std::make_shared<QPromise<AudioOutput::Opened>>();
      promise->start();
      asked.push_back(promise);
      return promise->future();
    };
  }
  void answer(bool onDevice, const QString& detail = QStringLiteral("Null Output")) {
    asked.back()->addResult(AudioOutput::Opened{onDevice, detail});
    asked.back()->finish();
  }
};

void turnFor(std::chrono::milliseconds span) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < span.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Turns the event loop until `count` attempts were asked for (a loaded machine may be slow).
bool waitForAttempts(const Attempts& attempts, std::size_t count) {
  QElapsedTimer clock;
  clock.start();
  while (attempts.asked.size() < count && clock.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return attempts.asked.size() == count;
}

TEST(OutputReconnect, TriesOneAtATimeAfterEachRefusalUntilTheDeviceOpens) {
  Attempts attempts;
  std::vector<QString> back;
  OutputReconnect reconnect(
      attempts.attempt(), [&](const QString& device) { back.push_back(device); }, 200ms);
  reconnect.begin();
  ASSERT_EQ(attempts.asked.size(), 1u) << "the first try is at once";
  reconnect.begin();
  turnFor(400ms);
  EXPECT_EQ(attempts.asked.size(), 1u) << "no second try while one is opening";

  attempts.answer(false);
  turnFor(30ms);
  EXPECT_EQ(attempts.asked.size(), 1u) << "a refusal waits out the interval";
  ASSERT_TRUE(waitForAttempts(attempts, 2));
  attempts.answer(false);
  ASSERT_TRUE(waitForAttempts(attempts, 3));
  EXPECT_TRUE(reconnect.trying());
  EXPECT_TRUE(back.empty());

  attempts.answer(true, "Null Output");
  turnFor(400ms);
  EXPECT_EQ(back, std::vector<QString>{"Null Output"});
  EXPECT_FALSE(reconnect.trying());
  EXPECT_EQ(attempts.asked.size(), 3u) << "no try after it opened";

  reconnect.begin();  // a later failure starts over
  EXPECT_EQ(attempts.asked.size(), 4u);
}

TEST(OutputReconnect, EndsQuietlyWhenCancelledOrWhenNothingIsLeftToReopen) {
  Attempts attempts;
  int back = 0;
  OutputReconnect reconnect(
      attempts.attempt(), [&](const QString&) { ++back; }, 50ms);
  reconnect.begin();
  attempts.answer(false);
  reconnect.cancel();
  turnFor(150ms);
  EXPECT_EQ(attempts.asked.size(), 1u);

  reconnect.begin();
  ASSERT_EQ(attempts.asked.size(), 2u);
  reconnect.cancel();
  attempts.answer(true);  // it opened after all, but nobody waits for it any more
  turnFor(100ms);
  EXPECT_EQ(back, 0);

  attempts.nothingToReopen = true;  // the output is back by other means (a device switch)
  reconnect.begin();
  EXPECT_FALSE(reconnect.trying());
  turnFor(100ms);
  EXPECT_EQ(back, 0);
}

}  // namespace
}  // namespace ostinel::audio
