// What the engine costs while nothing plays, on the private audio server: the process's CPU
// over ten seconds of idleness, with the output resting (as the program runs) and with it
// playing silence (the engine before it learnt to rest), beside an idle pacat stream on the
// same sink (the reference; target: under 0.5 % of a core). Then the start lead: from the
// call that plays a voice 100 ms ahead (as playback starts) to its first frame heard on the
// sink's monitor, for a resting and for a playing output (it must not grow).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "audio/engine.h"
#include "audio/monitor_capture.h"
#include "bench_support.h"

namespace {

using namespace ostinel;
using testing::MonitorCapture;
using Clock = MonitorCapture::Clock;

constexpr int kIdleSeconds = 10;
constexpr int kLeadRounds = 7;

// User plus system time of a process so far, in seconds.
double cpuSeconds(qint64 pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double idlePercent(qint64 pid) {
  const double before = cpuSeconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
  return 100.0 * (cpuSeconds(pid) - before) / kIdleSeconds;
}

double engineIdlePercent(bool rest) {
  audio::Engine engine({.useDevice = true, .restWhenIdle = rest});
  engine.init();
  if (!engine.isOnDevice()) return -1;
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the output settles (and rests)
  const double percent = idlePercent(QCoreApplication::applicationPid());
  engine.deinit();
  return percent;
}

double referenceIdlePercent() {
  QProcess pacat;
  pacat.setStandardInputFile(QStringLiteral("/dev/zero"));
  pacat.start("pacat", {"--playback", "--device=" + qEnvironmentVariable("OSTINEL_SINK"), "--format=s16le",
                        "--rate=44100", "--channels=2"});
  if (!pacat.waitForStarted(3000)) return -1;
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double percent = idlePercent(pacat.processId());
  pacat.kill();
  pacat.waitForFinished(3000);
  return percent;
}

// Median milliseconds from play() to the first frame heard, a voice started 100 ms ahead.
double medianLeadMs(bool rest, const audio::SoundRef& ramp) {
  audio::Engine engine({.useDevice = true, .restWhenIdle = rest});
  engine.init();
  std::vector<double> leads;
  for (int round = 0; round < kLeadRounds; ++round) {
    MonitorCapture monitor(qEnvironmentVariable("OSTINEL_SINK"));
    if (!monitor.waitUntilFlowing()) continue;
    const auto until = Clock::now() + std::chrono::seconds(4);
    while (rest && !engine.isResting() && Clock::now() < until) MonitorCapture::pump({&monitor}, 20);
    const std::size_t since = monitor.left().size();
    const auto asked = Clock::now();
    engine.play(ramp, 1.0, 0.0, false, engine.nextFrame() + audio::Engine::kSampleRate / 10);
    MonitorCapture::pump({&monitor}, 600);
    const auto& heard = monitor.left();
    const auto first = std::find_if(heard.begin() + static_cast<std::ptrdiff_t>(since), heard.end(),
                                    [](std::int16_t s) { return s > 500; });
    if (first == heard.end()) continue;
    const auto at = monitor.readAt(static_cast<std::size_t>(first - heard.begin()));
    leads.push_back(std::chrono::duration<double, std::milli>(at - asked).count());
  }
  engine.deinit();
  if (leads.empty()) return -1;
  std::sort(leads.begin(), leads.end());
  return leads[leads.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (qEnvironmentVariableIsEmpty("OSTINEL_SINK")) {
    std::printf("idle: needs the private audio server (./ostinel bench)\n");
    return 0;
  }
  const double resting = engineIdlePercent(true);
  const double playing = engineIdlePercent(false);
  const double reference = referenceIdlePercent();
  std::printf(
      "idle CPU over %d s: resting %.2f %%, playing silence %.2f %%, idle pacat stream %.2f %%; "
      "ratio resting/pacat %.2f (target: under 0.5 %%)\n",
      kIdleSeconds, resting, playing, reference, reference > 0 ? resting / reference : 0.0);

  const QString path = QDir::tempPath() + "/ostinel_idle_bench_ramp.wav";
  testing::writeRamp(path, audio::Engine::kSampleRate / 4);
  const audio::SoundRef ramp = audio::Engine::loadSound(path);
  QFile::remove(path);
  const double leadResting = medianLeadMs(true, ramp);
  const double leadPlaying = medianLeadMs(false, ramp);
  std::printf(
      "start lead (play 100 ms ahead -> heard), median of %d: from rest %.1f ms, while playing %.1f ms; "
      "ratio %.2f (target: about 1)\n",
      kLeadRounds, leadResting, leadPlaying, leadPlaying > 0 ? leadResting / leadPlaying : 0.0);
  return 0;
}
