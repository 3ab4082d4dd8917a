// Timing a musician plays to, on the private audio server (./ostinel bench starts it), with
// the sink's monitor as the reference: what the server's own recorder (parec) hears.
// - Metronome over 5 minutes of playback at 120 BPM against a click track's beats: phase,
//   drift per minute and jitter (budget: every click within 1 ms of the beat).
// - 30 takes over a playing click track after a calibration: the worst offset of a take's
//   clicks from the track's once the measured latency is applied (budget 1 ms).
// - --takes: the takes alone. --stalls: the takes alone, the audio thread held up once in each
//   for 30 to 110 ms, as on a busy machine: the output drops out during every take. A take
//   keeps every input frame, so its clicks after a break are measured with the break's shift
//   taken off, as the recorder noted it.
#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "base/log.h"

#include "integration/audio_stalls.h"
#include "integration/click_tracks.h"
#include "integration/metronome_run.h"
#include "integration/real_mixer.h"
#include "support/test_support.h"

namespace {

using namespace ostinel;
using namespace std::chrono_literals;

testing::AudioStalls held_;

void sleep(std::chrono::milliseconds time) {
  QCoro::waitFor(QCoro::sleepFor(time));
}

bool metronome(testing::RealMixer& real, const QString& folder) {
  const testing::MetronomeRun run = testing::playWithMetronome(real, folder, 300'000ms);
  if (run.errorsMs.size() < 590 || run.beats < 590) {
    std::printf("Metronome: only %zu clicks and %zu beats heard\n", run.errorsMs.size(), run.beats);
    return false;
  }
  // A line through the offsets gives the phase and the drift; what is left, the jitter.
  const std::vector<double>& seconds = run.seconds;
  const std::vector<double>& errors = run.errorsMs;
  const double n = static_cast<double>(errors.size());
  double st = 0, se = 0, stt = 0, ste = 0;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    st += seconds[i], se += errors[i], stt += seconds[i] * seconds[i], ste += seconds[i] * errors[i];
  }
  const double slope = (n * ste - st * se) / (n * stt - st * st);  // ms per second
  const double phase = se / n;
  double low = 0, high = 0, worst = 0;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    const double residual = errors[i] - (phase + slope * (seconds[i] - st / n));
    low = std::min(low, residual), high = std::max(high, residual);
    worst = std::max(worst, std::fabs(errors[i]));
  }
  std::printf(
      "Metronome 120 BPM over 5 min against the monitor: %zu clicks, phase %+.3f ms, drift %+.3f ms/min, "
      "jitter %.3f ms peak to peak, worst |%.3f| ms (budget 1 ms: %s)\n",
      errors.size(), phase, slope * 60, high - low, worst, worst <= 1.0 ? "met" : "MISSED");
  return true;
}

// stalls: the audio thread is held up once during each take, for 30 to 110 ms.
bool takes(testing::RealMixer& real, const QString& folder, bool stalls) {
  MixerNotifier& mixer = real.mixer;
  const auto calibration = QCoro::waitFor(mixer.takes().calibrateLatency());
  if (!calibration || calibration->latencyMs < -5) {
    std::printf("Takes: the calibration failed\n");
    return false;
  }
  QCoro::waitFor(mixer.takes().setGlobalLatencyCorrection(calibration->latencyMs));
  mixer.project().setMetronomeMode(MetronomeMode::disabled);
  real.picker.answer = testing::writeClickTrack(folder + "/clicks.wav", 4);
  QCoro::waitFor(mixer.project().loadTrackFile(0));
  double worst = 0, sum = 0;
  std::vector<double> offsets;  // each take's first click, from where it was played
  constexpr int kTakes = 30;
  for (int take = 0; take < kTakes; ++take) {
    mixer.takes().toggleRecArm(1);
    QCoro::waitFor(mixer.takes().toggleRecord());
    if (stalls) {
      const auto before = std::chrono::milliseconds(300 + 97 * take % 1900);
      const auto held = std::chrono::milliseconds(30 + 37 * take % 80);
      sleep(before);
      if (!held_.hold(held)) std::printf("Takes: the audio thread was not found\n");
      std::printf("Takes: take %d, audio thread held %lld ms after %lld ms\n", take,
                  static_cast<long long>(held.count()), static_cast<long long>(before.count()));
      sleep(2600ms - before);
    } else {
      sleep(2600ms);
    }
    QCoro::waitFor(mixer.takes().toggleRecord());
    const Track& recorded = mixer.store().state().tracks[1];
    const auto onsets = testing::clickOnsets(*recorded.audioFilePath);
    if (onsets.size() < 4) {
      std::printf("Takes: take %d holds %zu clicks\n", take, onsets.size());
      return false;
    }
    // Each click from where it was played, with the shifts of the output's breaks before it
    // taken off; none for a click right at a break (a break is placed to a block or so).
    const std::vector<recorder::TakeBreak> breaks = real.recorder.outputBreaksOfLastTake();
    std::vector<std::optional<double>> errors;
    for (std::size_t k = 0; k < onsets.size(); ++k) {
      double shiftMs = 0;
      bool nearBreak = false;
      for (const recorder::TakeBreak& b : breaks) {
        const double atMs = static_cast<double>(b.atFrame) * 1000.0 / testing::kRate;
        nearBreak |= std::fabs(onsets[k] - atMs) < 10;
        if (atMs <= onsets[k]) shiftMs += static_cast<double>(b.shift) * 1000.0 / testing::kRate;
      }
      const double expected = testing::kFirstClickMs + static_cast<double>(k) * testing::kClickEveryMs;
      errors.push_back(nearBreak ? std::nullopt
                                 : std::optional(onsets[k] - recorded.latencyCorrection - shiftMs - expected));
    }
    double takeWorst = 0;
    for (const auto& error : errors) takeWorst = std::max(takeWorst, error ? std::fabs(*error) : 0.0);
    offsets.push_back(onsets[0] - recorded.latencyCorrection - testing::kFirstClickMs);
    if (takeWorst > 1.0) {
      std::printf("Takes: take %d is off by %.3f ms (%zu output breaks); its clicks:", take, takeWorst, breaks.size());
      for (const auto& error : errors) {
        if (error) std::printf(" %+.3f", *error);
        else std::printf(" (at a break)");
      }
      std::printf("\n");
    }
    worst = std::max(worst, takeWorst);
    sum += takeWorst;
  }
  std::printf(
      "Takes: %d takes after a calibration of %d ms, offset from the track mean %.3f ms, worst %.3f ms "
      "(budget 1 ms: %s)\n",
      kTakes, calibration->latencyMs, sum / kTakes, worst, worst <= 1.0 ? "met" : "MISSED");
  std::sort(offsets.begin(), offsets.end());
  std::printf("Takes: first clicks from %+.3f to %+.3f ms (median %+.3f)\n", offsets.front(), offsets.back(),
              offsets[offsets.size() / 2]);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The lines that tell why a take moved: the output's breaks and the input related again.
  ostinel::log::setRootLevel(ostinel::log::Level::Info);
  ostinel::log::printToConsole();
  const bool takesOnly = argc > 1 && std::string_view(argv[1]).starts_with("--");
  const bool stalls = argc > 1 && std::string_view(argv[1]) == "--stalls";
  if (std::getenv("OSTINEL_TEST_AUDIO") == nullptr) {
    std::printf("Timing: skipped, needs the private audio server\n");
    return 0;
  }
  ostinel::testing::SandboxedFolders folders;
  int status = 0;
  {
    ostinel::testing::RealMixer real;
    if ((!takesOnly && !metronome(real, folders.path())) || !takes(real, folders.path(), stalls)) status = 1;
    QCoro::waitFor(real.playback.dispose());
  }
  return status;
}
