// Dropouts per minute while the machine is busy (see BusyLoad), beside the same figure idle:
// a ramp played for `--seconds` (default 30) and checked as it arrives, counting gaps (runs
// of silence: the player ran dry) and breaks (the ramp jumps: frames lost or repeated).
// - PulseAudio, heard on the private server's monitor: our engine at 1024 frames (its
//   default), 512 and 256 (or the one `--frames` names), against pacat playing the same ramp
//   with the same buffer (tlength).
// - JACK, on a private dummy server at 256 frames, heard by a listener client: our engine
//   against a minimal client writing the ramp in its process callback; with the server's
//   xruns during each run and the cycles its log says the player had not finished in time.
// Goal: 0 per minute for ours.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "audio/monitor_capture.h"
#include "bench_support.h"
#include "busy_load.h"
#include "jack_bench.h"
#include "ramp_check.h"

namespace {

using namespace ostinel;
using testing::MonitorCapture;

int gSeconds = 30;

struct Dropouts {
  int gaps = 0;
  int breaks = 0;
  int xruns = -1;  // JACK only: the driver's xruns, and the cycles the player was late in
  int late = -1;
  bool heard = false;
  double perMinute() const { return (gaps + breaks) * 60.0 / gSeconds; }
};

// A sound that loops into itself without a seam: whole periods of the ramp.
audio::SoundRef loopingRamp() {
  const QString path = QString::fromStdString((bench::scratchDir() / "dropouts_ramp.wav").string());
  testing::writeRamp(path, bench::RampCheck::kPeriod * 4);
  audio::SoundRef ramp = audio::Engine::loadSound(path);
  QFile::remove(path);
  return ramp;
}

void settle(MonitorCapture& monitor, int ms) { MonitorCapture::pump({&monitor}, ms); }

Dropouts countHeard(const MonitorCapture& monitor, std::size_t since) {
  bench::RampCheck check;
  for (std::size_t i = since; i < monitor.left().size(); ++i) check.feed(monitor.left()[i]);
  return {check.gaps(), check.breaks(), -1, -1, check.heard()};
}

Dropouts pulseOurs(const audio::SoundRef& ramp, std::size_t bufferFrames, bool loaded) {
  MonitorCapture monitor(qEnvironmentVariable("OSTINEL_SINK"));
  if (!monitor.waitUntilFlowing()) return {};
  audio::Engine engine({.backend = audio::AudioIo::Kind::pulse, .bufferFrames = bufferFrames});
  engine.init();
  if (!engine.isOnDevice() || engine.backend() != audio::AudioIo::Kind::pulse) return {};
  bench::BusyLoad load(loaded);
  settle(monitor, 2000);  // the load is under way
  const std::size_t since = monitor.left().size();
  const audio::VoiceHandle voice = engine.play(ramp, 1.0, 0.0, false);
  engine.setLooping(voice, true);
  settle(monitor, gSeconds * 1000);
  engine.stop(voice);
  settle(monitor, 500);
  load.stop();
  engine.deinit();
  return countHeard(monitor, since);
}

Dropouts pulseReference(std::size_t bufferFrames, bool loaded) {
  // The ramp as raw stereo frames, as long as the run and a little more.
  const QString path = QString::fromStdString((bench::scratchDir() / "dropouts_ramp.raw").string());
  {
    QFile raw(path);
    if (!raw.open(QIODevice::WriteOnly)) return {};
    const int frames = (gSeconds + 5) * 44100;
    QByteArray bytes(frames * 4, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i) {
      const auto v = static_cast<std::int16_t>(bench::RampCheck::kLow + i % bench::RampCheck::kPeriod);
      std::memcpy(bytes.data() + 4 * i, &v, 2);
      std::memcpy(bytes.data() + 4 * i + 2, &v, 2);
    }
    raw.write(bytes);
  }
  MonitorCapture monitor(qEnvironmentVariable("OSTINEL_SINK"));
  if (!monitor.waitUntilFlowing()) return {};
  bench::BusyLoad load(loaded);
  settle(monitor, 2000);
  const std::size_t since = monitor.left().size();
  QProcess pacat;
  pacat.setStandardInputFile(path);
  pacat.start("pacat", {"--playback", "--raw", "--device=" + qEnvironmentVariable("OSTINEL_SINK"),
                        "--format=s16le", "--rate=44100", "--channels=2",
                        "--latency=" + QString::number(bufferFrames * 4), "--client-name=ostinel-bench-reference"});
  if (!pacat.waitForStarted(3000)) return {};
  settle(monitor, gSeconds * 1000);
  pacat.terminate();
  pacat.waitForFinished(3000);
  settle(monitor, 500);
  load.stop();
  QFile::remove(path);
  return countHeard(monitor, since);
}

// One run on the JACK server: `play` starts the ramp on the port `pattern` names, `stop` ends it.
template <typename Play, typename Stop>
Dropouts jackRun(const bench::BenchJackServer& server, const QString& client, const char* pattern, bool loaded,
                 Play play, Stop stop) {
  bench::RampListener listener;
  if (!listener.ok() || !listener.listenTo(pattern)) return {};
  bench::BusyLoad load(loaded);
  QThread::msleep(2000);
  const int xrunsBefore = listener.xruns();
  const int lateBefore = server.lateCycles(client);
  listener.count(true);
  play();
  for (int ms = 0; ms < gSeconds * 1000; ms += 50) {
    QCoreApplication::processEvents();
    QThread::msleep(50);
  }
  listener.count(false);
  QThread::msleep(50);
  stop();
  const int xruns = listener.xruns() - xrunsBefore;
  load.stop();
  return {listener.gaps(), listener.breaks(), xruns, server.lateCycles(client) - lateBefore,
          listener.firstSoundFrame() >= 0};
}

Dropouts jackOurs(const bench::BenchJackServer& server, const audio::SoundRef& ramp, bool loaded) {
  audio::Engine engine({.backend = audio::AudioIo::Kind::jack});
  engine.init();
  if (!engine.isOnDevice() || engine.backend() != audio::AudioIo::Kind::jack) return {};
  audio::VoiceHandle voice{};
  return jackRun(
      server, "Ostinel", "^Ostinel[^:]*:out_left$", loaded,
      [&] {
        voice = engine.play(ramp, 1.0, 0.0, false);
        engine.setLooping(voice, true);
      },
      [&] {
        engine.stop(voice);
        engine.deinit();
      });
}

Dropouts jackReference(const bench::BenchJackServer& server, bool loaded) {
  bench::RampPlayer player;
  if (!player.ok()) return {};
  return jackRun(server, "bench-ramp", "^bench-ramp:out$", loaded, [&] { player.play(); },
                 [&] { player.stop(); });
}

std::string describe(const Dropouts& d) {
  if (!d.heard) return "nothing heard";
  char text[200];
  std::snprintf(text, sizeof text, "%.2f/min (%d gaps, %d breaks)", d.perMinute(), d.gaps, d.breaks);
  std::string line = text;
  if (d.xruns >= 0) line += ", server xruns " + std::to_string(d.xruns) + ", late cycles " + std::to_string(d.late);
  return line;
}

void report(const char* what, const Dropouts& ours, const Dropouts& reference, const char* referenceName) {
  // The ratio compares per-minute figures with a floor of one dropout in the run.
  const double floor = 60.0 / gSeconds;
  std::printf("%s: ours %s, %s %s; ratio %.2f; goal 0 for ours: %s\n", what, describe(ours).c_str(),
              referenceName, describe(reference).c_str(),
              std::max(ours.perMinute(), floor) / std::max(reference.perMinute(), floor),
              ours.heard && ours.perMinute() == 0 ? "met" : "MISSED");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The PulseAudio buffers to measure; `--frames 512` measures one.
  std::vector<std::size_t> buffers{1024, 512, 256};
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) gSeconds = std::max(5, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--frames") == 0) buffers = {static_cast<std::size_t>(std::max(64, std::atoi(argv[i + 1])))};
  }
  std::printf("Dropouts over %d s per run; load: %s\n", gSeconds, bench::BusyLoad::kDescription);
  const audio::SoundRef ramp = loopingRamp();
  if (qEnvironmentVariableIsEmpty("OSTINEL_SINK")) {
    std::printf("Dropouts on PulseAudio: skipped, needs the private audio server (./ostinel bench)\n");
  } else {
    for (const std::size_t frames : buffers) {
      for (const bool loaded : {false, true}) {
        const std::string what = "PulseAudio, " + std::to_string(frames) + " frames, " + (loaded ? "busy" : "idle");
        report(what.c_str(), pulseOurs(ramp, frames, loaded), pulseReference(frames, loaded), "pacat");
      }
    }
  }
  bench::BenchJackServer server(QStringLiteral("dropouts"), 256);
  if (!server.running()) {
    std::printf("Dropouts on JACK: skipped, jackd did not start\n");
    return 0;
  }
  for (const bool loaded : {false, true}) {
    const std::string what = std::string("JACK dummy, 256 frames, ") + (loaded ? "busy" : "idle");
    report(what.c_str(), jackOurs(server, ramp, loaded), jackReference(server, loaded), "minimal client");
  }
  return 0;
}
