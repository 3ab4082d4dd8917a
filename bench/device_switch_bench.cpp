// Switching the output while eight tracks play, on the private audio server: the silence
// between the last frame heard on the old sink and the first on the new one (budget: one
// output buffer, about 25 ms) and the longest the UI thread stops answering meanwhile
// (budget: 5 ms). The reference is the server moving a playing pacat stream between the same
// two sinks (pactl move-sink-input), heard the same way.
#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <thread>

#include "audio/audio_service.h"
#include "audio/monitor_capture.h"
#include "base/async.h"
#include "bench_support.h"

namespace {

using namespace ostinel;
using testing::MonitorCapture;
using Clock = MonitorCapture::Clock;

constexpr int kRounds = 10;

bool sounding(std::int16_t s) {
  return s > 500;
}

// Silence between the last sound on `from` and the first on `to`, both heard after `since`
// (negative: they overlapped).
double gapMs(const MonitorCapture& from, std::size_t fromSince, const MonitorCapture& to,
             std::size_t toSince) {
  const auto& a = from.left();
  const auto& b = to.left();
  std::size_t last = a.size();
  for (std::size_t i = a.size(); i-- > fromSince;) {
    if (sounding(a[i])) {
      last = i;
      break;
    }
  }
  const auto first = std::find_if(b.begin() + static_cast<std::ptrdiff_t>(toSince), b.end(), sounding);
  if (last == a.size() || first == b.end()) return 1e9;
  const auto firstAt = to.readAt(static_cast<std::size_t>(first - b.begin()));
  return std::chrono::duration<double, std::milli>(firstAt - from.readAt(last)).count();
}

QCoro::Task<> switchTo(audio::AudioService& service, audio::OutputDevice device, bool& finished) {
  co_await service.changeOutputDevice(device);
  finished = true;
}

struct Figures {
  double worstGapMs = -1e9;
  double worstStallMs = 0;
  double worstIdleStallMs = 0;  // the same loop with no switch: what the busy machine adds
};

// The longest pause of the event loop until `done`, turning it about every 0.2 ms.
double longestStall(const std::function<bool()>& done, int forMs) {
  Clock::time_point last = Clock::now();
  double worst = 0;
  const Clock::time_point until = last + std::chrono::milliseconds(forMs);
  while (Clock::now() < until || !done()) {
    QCoreApplication::processEvents();
    const Clock::time_point now = Clock::now();
    worst = std::max(worst, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return worst;
}

Figures measureOurs(audio::AudioService& service, const audio::OutputDevice& first,
                    const audio::OutputDevice& second, MonitorCapture& a, MonitorCapture& b) {
  Figures figures;
  for (int round = 0; round < kRounds; ++round) {
    const bool toSecond = round % 2 == 0;
    MonitorCapture& from = toSecond ? a : b;
    MonitorCapture& to = toSecond ? b : a;
    MonitorCapture::pump({&a, &b}, 300);
    figures.worstIdleStallMs = std::max(figures.worstIdleStallMs, longestStall([] { return true; }, 20));
    const std::size_t fromSince = from.left().size(), toSince = to.left().size();
    bool finished = false;
    async::detach(switchTo(service, toSecond ? second : first, finished));
    figures.worstStallMs = std::max(figures.worstStallMs, longestStall([&] { return finished; }, 0));
    MonitorCapture::pump({&a, &b}, 400);
    figures.worstGapMs = std::max(figures.worstGapMs, gapMs(from, fromSince, to, toSince));
  }
  return figures;
}

double measureReference(const QString& firstSink, const QString& secondSink, const QString& rampPath,
                        MonitorCapture& a, MonitorCapture& b) {
  QProcess player;
  player.start("paplay", {"--device=" + firstSink, "--client-name=ostinel-bench-reference", rampPath});
  player.waitForStarted(3000);
  MonitorCapture::pump({&a, &b}, 500);
  QString input;
  QProcess list;
  list.start("pactl", {"list", "short", "sink-inputs"});
  list.waitForFinished(3000);
  // The newest stream is the player's (the monitors' keep-alives started before it).
  for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
    input = line.section('\t', 0, 0);
  double worst = -1e9;
  for (int round = 0; round < kRounds; ++round) {
    const bool toSecond = round % 2 == 0;
    MonitorCapture& from = toSecond ? a : b;
    MonitorCapture& to = toSecond ? b : a;
    MonitorCapture::pump({&a, &b}, 300);
    const std::size_t fromSince = from.left().size(), toSince = to.left().size();
    QProcess::execute("pactl", {"move-sink-input", input, toSecond ? secondSink : firstSink});
    MonitorCapture::pump({&a, &b}, 400);
    worst = std::max(worst, gapMs(from, fromSince, to, toSince));
  }
  player.kill();
  player.waitForFinished(3000);
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (qEnvironmentVariableIsEmpty("OSTINEL_TEST_AUDIO")) {
    std::printf("Device switch: skipped (needs the private audio server)\n");
    return 0;
  }
  const QString firstSink = qEnvironmentVariable("OSTINEL_SINK");
  const QString secondSink = qEnvironmentVariable("OSTINEL_SECOND_SINK");
  auto& service = audio::AudioService::instance();
  QCoro::waitFor(service.init());
  const auto devices = QCoro::waitFor(service.listOutputDevices());
  const auto find = [&](const QString& sink) {
    return std::find_if(devices.begin(), devices.end(),
                        [&](const audio::OutputDevice& d) { return d.systemId == sink; });
  };
  if (find(firstSink) == devices.end() || find(secondSink) == devices.end()) {
    std::printf("Device switch: the server's two sinks are not listed\n");
    return 1;
  }
  // Eight tracks an eighth loud each: together the ramp, never silent, 20 s long.
  const QString rampPath = QString::fromStdString((bench::scratchDir() / "switch_ramp.wav").string());
  testing::writeRamp(rampPath, 44100 * 20);
  const audio::SoundRef ramp = QCoro::waitFor(service.loadFile(rampPath));
  QCoro::waitFor(service.changeOutputDevice(*find(firstSink)));
  for (int track = 0; track < 8; ++track) QCoro::waitFor(service.play(ramp, {.volume = 1.0 / 8}));

  MonitorCapture a(firstSink), b(secondSink);
  if (!a.waitUntilFlowing() || !b.waitUntilFlowing()) {
    std::printf("Device switch: the monitors deliver nothing\n");
    return 1;
  }
  const Figures ours = measureOurs(service, *find(firstSink), *find(secondSink), a, b);
  QCoro::waitFor(service.dispose());
  const double reference = measureReference(firstSink, secondSink, rampPath, a, b);
  // The gaps are small and may be overlaps: the ratio compares them with a 1 ms floor.
  const double ratio = std::max(ours.worstGapMs, 1.0) / std::max(reference, 1.0);
  std::printf(
      "Device switch, 8 tracks, %d switches: worst gap %.1f ms (negative: overlap), budget 25 ms: %s; "
      "reference (server moves a stream) %.1f ms, ratio %.2f; worst UI-thread stall %.2f ms (%.2f ms without "
      "a "
      "switch), budget 5 ms: %s\n",
      kRounds, ours.worstGapMs, ours.worstGapMs < 25 ? "met" : "MISSED", reference, ratio, ours.worstStallMs,
      ours.worstIdleStallMs, ours.worstStallMs < 5 ? "met" : "MISSED");
  return 0;
}
