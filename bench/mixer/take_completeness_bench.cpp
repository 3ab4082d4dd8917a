// How whole a take is while the output plays, idle and while the machine is busy (see
// BusyLoad): a 20 s take through the recorder over a playing track, its frames against the
// time it was recorded for (goal: 0.9999 or more), beside the server's own recorder (parec)
// capturing the same input over the same time. The track is a ramp and the input the
// server's loopback, so the take also shows where its frames broke: a jump in the ramp is
// input lost, a silent run the output running dry.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench_support.h"
#include "audio/engine.h"
#include "audio/monitor_capture.h"
#include "busy_load.h"
#include "dsp/wav_reader_p.h"
#include "ramp_check.h"
#include "integration/real_mixer.h"
#include "support/test_support.h"

namespace {

using namespace ostinel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kTake = 20'000ms;
constexpr double kGoal = 0.9999;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Take {
  long frames = -1;
  bench::RampCheck check;
};

Take readTake(const QString& wav) {
  QFile file(wav);
  Take take;
  if (!file.open(QIODevice::ReadOnly)) return take;
  const QByteArray bytes = file.readAll();
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const auto header = dsp::detail::parseWavHeader(data);
  if (!header || header->bitsPerSample != 16) return take;
  const auto pcm = dsp::detail::extractPcmData(data, *header);
  const auto frameBytes = static_cast<std::size_t>(2 * header->numChannels);
  take.frames = static_cast<long>(pcm.size() / frameBytes);
  for (std::size_t at = 0; at + 1 < pcm.size(); at += frameBytes)
    take.check.feed(static_cast<std::int16_t>(pcm[at] | (pcm[at + 1] << 8)));  // the left channel
  return take;
}

void run(testing::RealMixer& real, bool loaded) {
  MixerNotifier& mixer = real.mixer;
  bench::BusyLoad load(loaded);
  QThread::msleep(2000);
  // The reference, on the default source (the loopback the recorder opens): timed from the
  // first bytes it delivers to its end.
  QProcess parec;
  parec.start("parec", {"--format=s16le", "--rate=44100", "--channels=2", "--latency-msec=20"});
  parec.waitForStarted(3000);
  parec.waitForReadyRead(5000);
  const Clock::time_point parecFrom = Clock::now();
  qint64 parecBytes = parec.readAllStandardOutput().size();

  mixer.takes().toggleRecArm(1);
  const audio::Engine& engine = audio::Engine::instance();
  const Clock::time_point asked = Clock::now();
  QCoro::waitFor(mixer.takes().toggleRecord());
  const bool recording = mixer.store().state().isRecording;
  const auto until = Clock::now() + kTake;
  while (Clock::now() < until) {
    QCoro::waitFor(QCoro::sleepFor(50ms));
    parecBytes += parec.readAllStandardOutput().size();
  }
  const Clock::time_point stopped = Clock::now();
  QCoro::waitFor(mixer.takes().toggleRecord());
  parecBytes += parec.readAllStandardOutput().size();
  const Clock::time_point parecTo = Clock::now();
  parec.terminate();
  parec.waitForFinished(3000);
  load.stop();

  const auto& take = mixer.store().state().tracks[1].audioFilePath;
  const Take heard = recording && take ? readTake(*take) : Take{};
  const long frames = heard.frames;
  // From the moment its first frame is heard to the stop. The take begins on the output frame
  // the backing starts on, the start lead after the press, and so with what is heard as that
  // frame is: the output's latency later still.
  const std::int64_t firstFrame = mixer.takes().takeStartFrame();
  const auto timing = engine.outputTiming();
  const double begins =
      timing
          ? (static_cast<double>(timing->originNs) + static_cast<double>(firstFrame) * 1e9 / 44100) / 1e9
          : seconds(asked.time_since_epoch()) + std::chrono::duration<double>(Transport::kStartLead).count();
  const double recorded = seconds(stopped.time_since_epoch()) - begins;
  const double ours = frames > 0 ? static_cast<double>(frames) / (recorded * 44100) : 0;
  const double reference = static_cast<double>(parecBytes / 4) / (seconds(parecTo - parecFrom) * 44100);
  std::printf("Take of %.1f s over a playing track, %s: %ld frames, completeness %.5f; parec %.5f; ratio %.4f; "
              "goal >= %.4f: %s; inside the take: %d breaks (input lost), %d silent gaps (output ran dry)\n",
              recorded, loaded ? "busy" : "idle", frames, ours, reference, reference > 0 ? ours / reference : 0.0,
              kGoal, ours >= kGoal ? "met" : "MISSED", heard.check.breaks(), heard.check.gaps());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (std::getenv("OSTINEL_TEST_AUDIO") == nullptr) {
    std::printf("Take completeness: skipped, needs the private audio server (./ostinel bench)\n");
    return 0;
  }
  std::printf("Take completeness; load: %s\n", bench::BusyLoad::kDescription);
  testing::SandboxedFolders folders;
  {
    testing::RealMixer real;
    const QString track = folders.path() + "/backing.wav";
    testing::writeRamp(track, bench::RampCheck::kPeriod * 40);  // 27 s
    real.picker.answer = track;
    QCoro::waitFor(real.mixer.project().loadTrackFile(0));
    for (const bool loaded : {false, true}) run(real, loaded);
    QCoro::waitFor(real.playback.dispose());
  }
  return 0;
}
