// The start lead at 256 frames: from the call that plays a voice (started, as playback and
// takes start, on the next frame plus the program's start lead) to its first frame heard,
// idle and while the machine is busy (see BusyLoad). On PulseAudio it is heard on the private
// server's monitor; on JACK (a private dummy server) by a listener client, its frame turned
// into the server's time. Goal: 30 ms or less.
#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "audio/monitor_capture.h"
#include "bench_support.h"
#include "busy_load.h"
#include "jack_bench.h"
#include "mixer/mixer_notifier.h"

namespace {

using namespace ostinel;
using testing::MonitorCapture;
using Clock = MonitorCapture::Clock;

// Nine rounds give an odd count, so the median that report picks, leads[size / 2], is the middle
// one, at index 4.
constexpr int kRounds = 9;
constexpr std::size_t kBufferFrames = 256;
constexpr double kGoalMs = 30;

// The voice is scheduled on the engine's next frame plus the start lead in frames, so every
// measured lead includes the program's own start lead; report subtracts that share again.
std::int64_t startFrame(const audio::Engine& engine) {
  return engine.nextFrame() + Transport::framesOf(Transport::kStartLead);
}

std::vector<double> pulseLeads(const audio::SoundRef& ramp, bool loaded) {
  audio::Engine engine({.backend = audio::AudioIo::Kind::pulse, .bufferFrames = kBufferFrames});
  engine.init();
  std::vector<double> leads;
  // If the engine is not on a device, or fell back to another backend, nothing is measured and
  // report prints "nothing heard".
  if (!engine.isOnDevice() || engine.backend() != audio::AudioIo::Kind::pulse) return leads;
  // The busy load starts before the one-second settle, so it already runs when the first round
  // plays.
  bench::BusyLoad load(loaded);
  QThread::msleep(1000);
  for (int round = 0; round < kRounds; ++round) {
    MonitorCapture monitor(qEnvironmentVariable("OSTINEL_SINK"));
    if (!monitor.waitUntilFlowing()) continue;
    // Samples already captured before play are skipped, so earlier sound cannot count as this
    // ramp.
    const std::size_t since = monitor.left().size();
    const auto asked = Clock::now();
    engine.play(ramp, 1.0, 0.0, false, startFrame(engine));
    MonitorCapture::pump({&monitor}, 800);
    const auto& heard = monitor.left();
    // The first left sample above 500 counts as heard.
    const auto first = std::find_if(heard.begin() + static_cast<std::ptrdiff_t>(since), heard.end(),
                                    [](std::int16_t s) { return s > 500; });
    // A silent round is dropped, so fewer than nine leads may reach report.
    if (first == heard.end()) continue;
    // The sample index is turned into a Clock time, comparable with asked.
    const auto at = monitor.readAt(static_cast<std::size_t>(first - heard.begin()));
    leads.push_back(std::chrono::duration<double, std::milli>(at - asked).count());
    MonitorCapture::pump({&monitor}, 400);  // the ramp ends before the next round
  }
  engine.deinit();
  return leads;
}

std::vector<double> jackLeads(const audio::SoundRef& ramp, bool loaded) {
  audio::Engine engine({.backend = audio::AudioIo::Kind::jack, .bufferFrames = kBufferFrames});
  engine.init();
  std::vector<double> leads;
  if (!engine.isOnDevice() || engine.backend() != audio::AudioIo::Kind::jack) return leads;
  bench::BusyLoad load(loaded);
  QThread::msleep(1000);
  for (int round = 0; round < kRounds; ++round) {
    // Each round gets a new listener, connected to the engine's left output and given 300 ms to
    // settle.
    bench::RampListener listener;
    if (!listener.ok() || !listener.listenTo("^Ostinel[^:]*:out_left$")) continue;
    QThread::msleep(300);
    const jack_time_t asked = jack_get_time();
    engine.play(ramp, 1.0, 0.0, false, startFrame(engine));
    // Polls every 5 ms, up to 2 s, handling Qt events meanwhile.
    for (int ms = 0; ms < 2000 && listener.firstSoundFrame() < 0; ms += 5) {
      QCoreApplication::processEvents();
      QThread::msleep(5);
    }
    if (listener.firstSoundFrame() < 0) continue;
    const jack_time_t heard =
        jack_frames_to_time(listener.client(), static_cast<jack_nframes_t>(listener.firstSoundFrame()));
    // jack_time_t is unsigned microseconds; the cast to a signed value first keeps a sound heard
    // before asked negative rather than huge, and dividing by 1000 gives milliseconds.
    leads.push_back(static_cast<double>(static_cast<std::int64_t>(heard - asked)) / 1000.0);
    // Waits for the ramp to end before the next round.
    QThread::msleep(400);
  }
  engine.deinit();
  return leads;
}

// Takes leads by value and sorts that copy. The worst lead, not the median, decides whether the
// goal is met.
void report(const std::string& what, std::vector<double> leads) {
  if (leads.empty()) {
    std::printf("%s: nothing heard\n", what.c_str());
    return;
  }
  std::sort(leads.begin(), leads.end());
  // The start lead's count is printed as milliseconds and subtracted from the median.
  const double leadMs = static_cast<double>(Transport::kStartLead.count());
  std::printf(
      "%s: play -> first frame heard over %zu rounds: median %.1f ms, worst %.1f ms (the program's start lead is "
      "%.0f ms of it: median %.1f ms beyond it); goal <= %.0f ms: %s\n",
      what.c_str(), leads.size(), leads[leads.size() / 2], leads.back(), leadMs, leads[leads.size() / 2] - leadMs,
      kGoalMs, leads.back() <= kGoalMs ? "met" : "MISSED");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString path = QString::fromStdString((bench::scratchDir() / "start_lead_ramp.wav").string());
  testing::writeRamp(path, audio::Engine::kSampleRate / 4);
  // The quarter-second ramp is written, loaded, and its file removed again.
  const audio::SoundRef ramp = audio::Engine::loadSound(path);
  QFile::remove(path);
  std::printf("Start lead at %zu frames; load: %s\n", kBufferFrames, bench::BusyLoad::kDescription);
  // The PulseAudio rounds need OSTINEL_SINK, which is also the sink each MonitorCapture records
  // from.
  if (qEnvironmentVariableIsEmpty("OSTINEL_SINK")) {
    std::printf("Start lead on PulseAudio: skipped, needs the private audio server (./ostinel bench)\n");
  } else {
    for (const bool loaded : {false, true})
      report(std::string("PulseAudio, ") + (loaded ? "busy" : "idle"), pulseLeads(ramp, loaded));
  }
  // This private JACK server runs at the same 256-frame buffer; if it does not start, JACK is
  // skipped and the program still exits 0.
  bench::BenchJackServer server(QStringLiteral("start-lead"), static_cast<int>(kBufferFrames));
  if (!server.running()) {
    std::printf("Start lead on JACK: skipped, jackd did not start\n");
    return 0;
  }
  for (const bool loaded : {false, true})
    report(std::string("JACK dummy, ") + (loaded ? "busy" : "idle"), jackLeads(ramp, loaded));
  return 0;
}
