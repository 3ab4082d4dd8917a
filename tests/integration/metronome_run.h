#pragma once

#include <QCoro/QCoroTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "integration/click_tracks.h"
#include "integration/real_mixer.h"

namespace ostinel::testing {

// What the monitor heard while a click track of a beat every half second played for
// `duration` with the metronome at 120 BPM: each metronome click's time and its offset from
// the track's beat nearest to it.
struct MetronomeRun {
  std::size_t beats = 0;
  std::vector<double> seconds;
  std::vector<double> errorsMs;
};

inline MetronomeRun playWithMetronome(RealMixer& real, const QString& folder,
                                      std::chrono::milliseconds duration) {
  using namespace std::chrono_literals;
  const auto sleep = [](std::chrono::milliseconds time) { QCoro::waitFor(QCoro::sleepFor(time)); };
  MixerNotifier& mixer = real.mixer;
  const double seconds = std::chrono::duration<double>(duration).count() + 2;
  real.picker.answer = writeLeftClicks(folder + "/beats.wav", seconds, kRate / 2.0);
  QCoro::waitFor(mixer.loadTrackFile(0));
  mixer.setBpm(120);
  mixer.setMetronomeMode(MetronomeMode::audio);
  MonitorRecording monitor;
  sleep(300ms);
  QCoro::waitFor(mixer.togglePlay());
  sleep(duration);
  QCoro::waitFor(mixer.stop());
  sleep(300ms);
  const Heard heard = split(monitor.stop());
  MetronomeRun run;
  run.beats = heard.beats.size();
  if (heard.beats.empty()) return run;
  for (const double click : heard.clicks) {
    const auto beat = std::min_element(heard.beats.begin(), heard.beats.end(), [&](double a, double b) {
      return std::fabs(a - click) < std::fabs(b - click);
    });
    run.seconds.push_back(click / kRate);
    run.errorsMs.push_back((click - *beat) * 1000.0 / kRate);
  }
  return run;
}

}  // namespace ostinel::testing
