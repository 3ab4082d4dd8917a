// The engine on a real output: the private test audio server's null sink, captured back
// through its remapped monitor source.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <functional>

#include "audio/audio_service.h"
#include "audio/monitor_capture.h"
#include "base/async.h"
#include "base/known_folders.h"
#include "base/log.h"
#include "base/preferences.h"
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

QCoro::Task<> switchTo(AudioService& service, OutputDevice device, bool& switched) {
  switched = co_await service.changeOutputDevice(device);
}

std::optional<OutputDevice> secondSink(const std::vector<OutputDevice>& devices) {
  for (const OutputDevice& d : devices) {
    if (d.systemId == qEnvironmentVariable("OSTINEL_SECOND_SINK")) return d;
  }
  return std::nullopt;
}

// The track plays on the default sink; switching to the second sink moves the sound there
// within 100 ms, and the second sink goes on from the frame after the last one heard on the
// first: no voice restarted, no block skipped or repeated.
TEST(EngineOnDevice, SwitchingMovesTheSoundAtOnceAndTheTrackGoesOn) {
  if (qEnvironmentVariableIsEmpty("OSTINEL_TEST_AUDIO")) GTEST_SKIP() << "no private audio server";
  testing::SandboxedFolders folders;
  Engine engine({});
  auto service = AudioService::createForTests(engine);
  QCoro::waitFor(service->init());
  const std::optional<OutputDevice> second = secondSink(QCoro::waitFor(service->listOutputDevices()));
  ASSERT_TRUE(second) << "the server's second sink";
  const QString path = known_folders::temporary() + "/ramp.wav";
  testing::writeRamp(path, kRate * 4);
  const SoundRef ramp = QCoro::waitFor(service->loadFile(path));
  ASSERT_NE(ramp, nullptr);

  testing::MonitorCapture first(qEnvironmentVariable("OSTINEL_SINK"));
  testing::MonitorCapture other(qEnvironmentVariable("OSTINEL_SECOND_SINK"));
  ASSERT_TRUE(first.waitUntilFlowing() && other.waitUntilFlowing()) << "the monitors deliver";
  ASSERT_TRUE(QCoro::waitFor(service->play(ramp)));
  testing::MonitorCapture::pump({&first, &other}, 600);
  const auto asked = testing::MonitorCapture::Clock::now();
  const std::size_t secondBefore = other.left().size();
  bool switched = false;
  async::detach(switchTo(*service, *second, switched));
  testing::MonitorCapture::pump({&first, &other}, 700);
  ASSERT_TRUE(switched);
  EXPECT_EQ(service->currentOutputDevice(), second->id);

  const auto sounding = [](std::int16_t s) { return s > 500; };
  const auto& a = first.left();
  const auto lastOnFirst = std::find_if(a.rbegin(), a.rend(), sounding);
  ASSERT_NE(lastOnFirst, a.rend()) << "the track played on the first sink";
  const auto& b = other.left();
  const auto firstOnSecond = std::find_if(b.begin() + static_cast<std::ptrdiff_t>(secondBefore), b.end(), sounding);
  ASSERT_NE(firstOnSecond, b.end()) << "the track reached the second sink";
  const auto framesOnSecond = static_cast<std::size_t>(firstOnSecond - b.begin());
  const double movedMs = std::chrono::duration<double, std::milli>(other.readAt(framesOnSecond) - asked).count();
  ::testing::Test::RecordProperty("moved_ms", std::to_string(movedMs));
  EXPECT_LT(movedMs, 100.0);

  const int position = (*firstOnSecond - *lastOnFirst + testing::kRampPeriod) % testing::kRampPeriod;
  EXPECT_GE(position, 1) << "a frame heard twice";
  // The monitor misses the first few dozen frames of a stream that joins its sink (see
  // MonitorCapture); a lost or repeated block would be 256.
  EXPECT_LE(position, 64) << "frames between the last heard on the first sink and the first on the second";
  // From there it plays on, frame after frame.
  ASSERT_GT(b.end() - firstOnSecond, 4410);
  int jumps = 0;
  for (auto it = firstOnSecond + 1; it != firstOnSecond + 4410; ++it) {
    const int step = (*it - *(it - 1) + testing::kRampPeriod) % testing::kRampPeriod;
    if (step > 2) ++jumps;
  }
  EXPECT_EQ(jumps, 0);
  QCoro::waitFor(service->dispose());
}

bool waitUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QThread::msleep(10);
  return done();
}

// With nothing to play the device is suspended; a voice wakes it and is heard from its own
// first frame, the output's timing starts a new epoch, and once the voice is over it rests again.
TEST(EngineOnDevice, AnIdleOutputRestsAndAVoiceWakesItOnItsFrame) {
  if (qEnvironmentVariableIsEmpty("OSTINEL_TEST_AUDIO")) GTEST_SKIP() << "no private audio server";
  testing::SandboxedFolders folders;
  Engine engine({});
  engine.init();
  ASSERT_TRUE(engine.isOnDevice());
  ASSERT_TRUE(waitUntil([&] { return engine.outputTiming().has_value(); }, 3000));
  const std::uint64_t epochBefore = engine.outputTiming()->epoch;
  ASSERT_TRUE(waitUntil([&] { return engine.isResting(); }, 5000)) << "nobody asks the clock, nothing plays";

  const QString path = known_folders::temporary() + "/ramp.wav";
  testing::writeRamp(path, kRate / 2);
  const SoundRef ramp = Engine::loadSound(path);
  testing::MonitorCapture monitor(qEnvironmentVariable("OSTINEL_SINK"));
  ASSERT_TRUE(monitor.waitUntilFlowing());
  const std::int64_t startFrame = engine.nextFrame() + kRate / 20;
  engine.play(ramp, 1.0, 0.0, false, startFrame);
  EXPECT_TRUE(waitUntil([&] { return !engine.isResting(); }, 500)) << "woken by the voice";
  testing::MonitorCapture::pump({&monitor}, 900);

  const auto& heard = monitor.left();
  const auto first = std::find_if(heard.begin(), heard.end(), [](std::int16_t s) { return s > 500; });
  ASSERT_NE(first, heard.end()) << "the voice was heard";
  EXPECT_LT(*first - 1000, 64) << "heard from its first frame, none skipped by the wake";
  const auto timing = engine.outputTiming();
  ASSERT_TRUE(timing);
  EXPECT_NE(timing->epoch, epochBefore) << "the timing is related afresh after the rest";
  EXPECT_TRUE(waitUntil([&] { return engine.isResting(); }, 5000)) << "rests again once the voice is over";
  engine.deinit();
}

// The output chosen in an earlier run is found by its id, or by its name; without either it
// stays on the system default with one line saying so.
TEST(EngineOnDevice, TheRememberedOutputIsChosenAtStart) {
  if (qEnvironmentVariableIsEmpty("OSTINEL_TEST_AUDIO")) GTEST_SKIP() << "no private audio server";
  testing::SandboxedFolders folders;
  testing::ConsoleCapture console;
  log::setRootLevel(log::Level::All);
  log::printToConsole();
  const struct {
    QString id;
    QString name;
    bool onSecond;
  } cases[] = {{qEnvironmentVariable("OSTINEL_SECOND_SINK"), "Renamed", true},
               {"renumbered", "Second_Output", true},
               {"unplugged", "Unplugged Output", false}};
  for (const auto& c : cases) {
    Preferences().setString(AudioService::kOutputDeviceKey, c.id);
    Preferences().setString(AudioService::kOutputDeviceNameKey, c.name);
    Engine engine({});
    auto service = AudioService::createForTests(engine);
    QCoro::waitFor(service->init());
    const std::optional<OutputDevice> second = secondSink(QCoro::waitFor(service->listOutputDevices()));
    ASSERT_TRUE(second);
    EXPECT_EQ(service->currentOutputDevice(), c.onSecond ? second->id : OutputDevice::kSystemDefault) << c.name.toStdString();
    QCoro::waitFor(service->dispose());
  }
  const auto lines = console.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find("Remembered output device Unplugged Output is not connected: using the "
                                          "system default") != std::string::npos;
                          }),
            1);
  log::setListener({});
}

}  // namespace
}  // namespace ostinel::audio
