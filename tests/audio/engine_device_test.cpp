// The engine on a real output: the private test audio server's null sink, captured back
// through its remapped monitor source.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstring>

#include "audio/audio_service.h"
#include "base/log.h"
#include "support/test_support.h"

namespace ostinel::audio {
namespace {

constexpr int kRate = 44100;

std::vector<std::int16_t> samplesOf(const QByteArray& raw) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(raw.size() / 2));
  std::memcpy(out.data(), raw.constData(), out.size() * 2);
  return out;
}

TEST(EngineOnDevice, TheCalibrationClickComesBackThroughTheLoopback) {
  if (qEnvironmentVariableIsEmpty("OSTINEL_TEST_AUDIO")) GTEST_SKIP() << "no private audio server";
  testing::SandboxedFolders folders;
  Engine engine({});
  auto service = AudioService::createForTests(engine);
  QCoro::waitFor(service->init());
  ASSERT_TRUE(engine.isOnDevice());
  const SoundRef click = QCoro::waitFor(service->loadFile(QCoro::waitFor(service->generateClick())));
  ASSERT_NE(click, nullptr);

  QProcess capture;
  capture.start("pacat", {"--record", "--device=ostinel_loopback", "--format=s16le", "--rate=44100", "--channels=1",
                          "--latency-msec=10"});
  ASSERT_TRUE(capture.waitForStarted(3000));
  QByteArray raw;
  QElapsedTimer clock;
  clock.start();
  const auto readFor = [&](qint64 untilMs, qint64 minBytes) {
    while (clock.elapsed() < untilMs && (minBytes == 0 || raw.size() < minBytes)) {
      capture.waitForReadyRead(20);
      raw += capture.readAllStandardOutput();
    }
  };
  readFor(5000, kRate / 5 * 2);  // 200 ms of capture: it flows
  ASSERT_GE(raw.size(), kRate / 5 * 2) << "the loopback source delivered nothing";
  const auto framesAtPlay = static_cast<std::ptrdiff_t>(raw.size() / 2);
  ASSERT_TRUE(QCoro::waitFor(service->play(click)));
  readFor(clock.elapsed() + 800, 0);
  capture.terminate();
  capture.waitForFinished(3000);
  raw += capture.readAllStandardOutput();

  // The click is a plateau of 882 frames at 30000; other sound on the shared server is not.
  const std::vector<std::int16_t> samples = samplesOf(raw);
  const auto atLevel = [](std::int16_t s) { return s > 29000 && s < 31000; };
  auto onset = samples.begin();
  for (; onset != samples.end(); ++onset) {
    if (atLevel(*onset) && samples.end() - onset > 800 && std::all_of(onset, onset + 800, atLevel)) break;
  }
  ASSERT_NE(onset, samples.end()) << "the click never arrived";
  // Where it lands: after the play call (a little capture slack), within the output's latency.
  const double offsetMs = static_cast<double>((onset - samples.begin()) - framesAtPlay) * 1000.0 / kRate;
  ::testing::Test::RecordProperty("click_offset_ms", std::to_string(offsetMs));
  EXPECT_GT(offsetMs, -10.0);
  EXPECT_LT(offsetMs, 300.0);
  // The pulse arrives whole: 20 ms at its level, then silence.
  const auto end = std::find_if_not(onset, samples.end(), atLevel);
  EXPECT_NEAR(static_cast<double>(end - onset), 882.0, 10.0);
  EXPECT_NEAR(*onset, 30000, 50);
  QCoro::waitFor(service->dispose());
}

TEST(EngineOnDevice, SwitchingToAListedDeviceKeepsTheVoicesPlaying) {
  if (qEnvironmentVariableIsEmpty("OSTINEL_TEST_AUDIO")) GTEST_SKIP() << "no private audio server";
  testing::SandboxedFolders folders;
  testing::ConsoleCapture console;
  log::setRootLevel(log::Level::All);
  log::printToConsole();
  Engine engine({});
  auto service = AudioService::createForTests(engine);
  QCoro::waitFor(service->init());
  const auto devices = QCoro::waitFor(service->listOutputDevices());
  ASSERT_FALSE(devices.empty());
  const SoundRef click = QCoro::waitFor(service->loadFile(QCoro::waitFor(service->generateClick())));
  const auto voice = QCoro::waitFor(service->play(click, {.paused = true}));
  ASSERT_TRUE(voice);
  EXPECT_TRUE(QCoro::waitFor(service->changeOutputDevice(devices.front())));
  EXPECT_TRUE(engine.isOnDevice());
  EXPECT_TRUE(engine.isValidVoiceHandle(*voice));
  const auto lines = console.lines();
  EXPECT_NE(lines.back().find(": Changed output device to: " + devices.front().name.toStdString() + " via OstinelAudio"),
            std::string::npos);
  log::setListener({});
  QCoro::waitFor(service->dispose());
}

}  // namespace
}  // namespace ostinel::audio
