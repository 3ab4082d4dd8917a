#pragma once

#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

#include "mixer/fakes.h"
#include "mixer/mixer_notifier.h"

namespace ostinel::bench {

// The controller over hand-driven services on the wall clock, as the screen benchmarks use it.
struct FakeMixer {
  testing::FakePlayback playback;
  testing::FakeMetronome metronome;
  testing::FakeRecorder recorder;
  testing::FakeFilePicker picker;
  testing::FakeProjectService projects;
  QtScheduler clock;
  MixerNotifier mixer{MixerServices{playback, metronome, recorder, clock, picker, projects, {}, [](int) {}}};
};

// CPU time of the calling thread, in milliseconds.
inline double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Runs the event loop for `ms`.
inline void runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The medians of `measure` as the view is and with every display frame repainting the whole
// of `view`, as a naive view would (the reference). The rounds alternate, so a busy machine
// weighs on both sides alike; `measure` is told which side it measures.
struct AgainstNaive {
  double ours;
  double naive;
};
inline AgainstNaive againstNaiveRepaint(QWidget& view, const std::function<double(bool naive)>& measure,
                                        int rounds = 3) {
  QTimer frames;
  QObject::connect(&frames, &QTimer::timeout, &view, [&view] { view.update(); });
  std::vector<double> ours;
  std::vector<double> naive;
  for (int round = 0; round < rounds; ++round) {
    ours.push_back(measure(false));
    frames.start(16);
    naive.push_back(measure(true));
    frames.stop();
  }
  return {median(ours), median(naive)};
}

}  // namespace ostinel::bench
