// The sound server restarted under a playing track and an armed track's input, on a private
// server of this test's own (started for it alone, so that no other test's server goes away):
// the track is heard again once the server is back, the input opens again by itself and
// records what is heard, and the server's device events still reach the program.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <algorithm>
#include <chrono>
#include <functional>

#include "audio/audio_service.h"
#include "audio/monitor_capture.h"
#include "base/known_folders.h"
#include "base/log.h"
#include "devices/device_watch.h"
#include "recorder/server_capture.h"
#include "recorder/recorder_service.h"
#include "recorder/wav_file.h"
#include "support/test_support.h"

namespace ostinel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs one step of the test server's script (stop_test_audio_server, launch_test_audio) in
// this test's runtime folder; its output is dropped so that no process it leaves behind (the
// keep-alive stream) holds this one's pipes.
bool serverStep(const QString& step) {
  QProcess bash;
  bash.start(
      QStringLiteral("bash"),
      {QStringLiteral("-c"), QStringLiteral(". '%1' && %2 >/dev/null 2>&1").arg(OSTINEL_AUDIO_SCRIPT, step)});
  return bash.waitForFinished(30000) && bash.exitCode() == 0;
}

bool pactl(const QStringList& args) {
  QProcess process;
  process.start(QStringLiteral("pactl"), args);
  return process.waitForFinished(3000) && process.exitCode() == 0;
}

bool serverAnswers() {
  return pactl({QStringLiteral("info")});
}

// Turns the event loop until `done`, for `limit` at most.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const Clock::time_point until = Clock::now() + limit;
  while (!done() && Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

TEST(ServerRestart, PlaybackAndInputComeBackAndDeviceEventsStillArrive) {
  if (qEnvironmentVariableIsEmpty("OSTINEL_TEST_AUDIO")) GTEST_SKIP() << "needs the private audio server";
  testing::SandboxedFolders folders;
  testing::ConsoleCapture console;
  log::setRootLevel(log::Level::All);
  log::printToConsole();
  audio::AudioService& service = audio::AudioService::instance();  // follows the device watch
  QCoro::waitFor(service.init());
  // Also when a check fails half-way: an engine left running outlives Qt's back end at exit.
  const auto stopped = qScopeGuard([&] {
    log::setListener({});
    QCoro::waitFor(service.dispose());
  });
  audio::Engine& engine = *service.engine();
  ASSERT_TRUE(engine.isOnDevice());
  // The armed track's input, held open between takes.
  const auto recorder = recorder::RecorderService::createForTests(std::make_unique<recorder::ServerCapture>());
  QCoro::waitFor(recorder->openInput(std::nullopt));
  int outputEvents = 0;
  QObject::connect(&devices::DeviceWatch::instance(), &devices::DeviceWatch::outputsChanged,
                   [&] { ++outputEvents; });

  // A track that plays on for as long as the test: every sample of it sounds.
  const QString path = known_folders::temporary() + "/ramp.wav";
  testing::writeRamp(path, 44100 * 4);
  const audio::SoundRef ramp = QCoro::waitFor(service.loadFile(path));
  ASSERT_NE(ramp, nullptr);
  const auto voice = QCoro::waitFor(service.play(ramp));
  ASSERT_TRUE(voice);
  service.setLooping(*voice, true);
  const auto sounding = [](std::int16_t s) { return s > 500; };
  {
    testing::MonitorCapture before(qEnvironmentVariable("OSTINEL_SINK"));
    testing::MonitorCapture::pump({&before}, 800);
    ASSERT_TRUE(std::any_of(before.left().begin(), before.left().end(), sounding))
        << "heard before the restart";
  }

  ASSERT_TRUE(serverStep(QStringLiteral("stop_test_audio_server")));
  ASSERT_TRUE(waitUntil([&] { return !engine.isOnDevice(); }, 10s)) << "the output noticed the server leave";
  EXPECT_TRUE(engine.isValidVoiceHandle(*voice)) << "the mix goes on silently";

  // Back: the launch is timed from when the server first answers.
  QProcess launching;
  launching.start(QStringLiteral("bash"),
                  {QStringLiteral("-c"),
                   QStringLiteral(". '%1' && launch_test_audio >/dev/null 2>&1").arg(OSTINEL_AUDIO_SCRIPT)});
  ASSERT_TRUE(waitUntil(serverAnswers, 10s)) << "the server came back";
  const Clock::time_point back = Clock::now();
  testing::MonitorCapture after(qEnvironmentVariable("OSTINEL_SINK"));
  const auto& heard = after.left();
  const auto firstSound = [&] { return std::find_if(heard.begin(), heard.end(), sounding); };
  const Clock::time_point until = back + 20s;
  while (firstSound() == heard.end() && Clock::now() < until) testing::MonitorCapture::pump({&after}, 50);
  ASSERT_NE(firstSound(), heard.end()) << "the track is heard again";
  const double soundBackMs =
      msBetween(back, after.readAt(static_cast<std::size_t>(firstSound() - heard.begin())));
  ::testing::Test::RecordProperty("sound_back_ms", std::to_string(static_cast<int>(soundBackMs)));
  // The output is reopened on its next try (every 300 ms); the server's null sink carries sound
  // only once it has settled on its latency, about two seconds after it starts.
  EXPECT_LT(soundBackMs, 8000.0);
  EXPECT_TRUE(engine.isOnDevice());
  EXPECT_EQ(engine.currentDevice(), audio::OutputDevice::kSystemDefault);
  const auto lines = console.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find(": Audio output reconnected: ") != std::string::npos;
  }));
  ASSERT_TRUE(launching.state() == QProcess::NotRunning || launching.waitForFinished(30000));
  // Timed from when the server carries sound again (its null sink settles about two seconds
  // after it first answers): what the program adds to the server's own start.
  const Clock::time_point settled = Clock::now();
  ::testing::Test::RecordProperty("sound_back_after_settled_ms",
                                  std::to_string(static_cast<int>(soundBackMs - msBetween(back, settled))));

  const auto inputBack = [&] {
    const auto now = console.lines();
    return std::any_of(now.begin(), now.end(),
                       [](const std::string& line) { return line.find(": Audio input reconnected") != std::string::npos; });
  };
  ASSERT_TRUE(waitUntil(inputBack, 5s)) << "the input opened again by itself";
  const QString take = known_folders::temporary() + "/rec_1.wav";
  ASSERT_TRUE(QCoro::waitFor(recorder->start(take, std::nullopt)));
  waitUntil([] { return false; }, 600ms);
  ASSERT_EQ(QCoro::waitFor(recorder->stop()), take);
  const std::optional<recorder::testing::WavFile> recorded = recorder::testing::readWav(take);
  ASSERT_TRUE(recorded);
  EXPECT_TRUE(std::any_of(recorded->samples.begin(), recorded->samples.end(), sounding)) << "the take hears the track";
  QCoro::waitFor(recorder->closeInput());

  // A device that comes after the restart is still noticed (once the reconnection's own
  // notices have passed).
  waitUntil([] { return false; }, 500ms);
  const int eventsBefore = outputEvents;
  ASSERT_TRUE(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                     QStringLiteral("sink_name=ostinel_plugged_in")}));
  EXPECT_TRUE(waitUntil([&] { return outputEvents > eventsBefore; }, 5s)) << "the device event arrived";

  QCoro::waitFor(service.stop(*voice));
}

}  // namespace
}  // namespace ostinel
