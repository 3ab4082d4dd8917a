#pragma once

#include <QCoro/QCoroTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "integration/click_tracks.h"
#include "integration/real_mixer.h"

namespace ostinel::testing {

// What the monitor heard while a click track of a beat every half second played for
// `duration` with the metronome at 120 BPM, from song position `from`: each metronome click's
// time and its offset from the track's beat nearest to it. With `stall`, the event loop's
// thread is held up that long every second of the run, as a busy interface would.
struct MetronomeRun {
  std::size_t beats = 0;
  std::vector<double> seconds;
  std::vector<double> errorsMs;
};

struct RunOptions {
  std::chrono::milliseconds from{0};
  std::chrono::milliseconds stall{0};
};

inline MetronomeRun playWithMetronome(RealMixer& real, const QString& folder,
                                      std::chrono::milliseconds duration, RunOptions options = {}) {
  using namespace std::chrono_literals;
  const auto sleep = [](std::chrono::milliseconds time) { QCoro::waitFor(QCoro::sleepFor(time)); };
  MixerNotifier& mixer = real.mixer;
  const double seconds = std::chrono::duration<double>(duration + options.from).count() + 2;
  real.picker.answer = writeLeftClicks(folder + "/beats.wav", seconds, kRate / 2.0);
  QCoro::waitFor(mixer.project().loadTrackFile(0));
  mixer.project().setBpm(120);
  mixer.project().setMetronomeMode(MetronomeMode::audio);
  MonitorRecording monitor;
  sleep(300ms);
  mixer.transport().seek(std::chrono::duration<double>(options.from) /
                         std::chrono::duration<double>(mixer.store().state().maxDuration));
  QCoro::waitFor(mixer.transport().togglePlay());
  if (options.stall.count() > 0) {
    for (auto left = duration; left.count() > 0; left -= 1000ms) {
      sleep(std::min(left, 1000ms - options.stall));
      std::this_thread::sleep_for(options.stall);  // nothing of the event loop runs meanwhile
    }
  } else {
    sleep(duration);
  }
  QCoro::waitFor(mixer.transport().stop());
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
