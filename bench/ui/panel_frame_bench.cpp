// The metronome panel while playing in visual mode: the running time repaints every display
// frame and the beat light flashes on every beat (120 BPM), beside the meters' 100 ms state
// changes. Measured: UI-thread CPU per display frame (budget 1 ms). Reference, in the same
// run: the same panel when every frame repaints the whole panel, as a naive view would.

#include <QAbstractAnimation>
#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "base/async.h"
#include "base/known_folders.h"
#include "support/fake_free_space.h"
#include "ui/metronome_panel.h"
#include "ui_bench_support.h"

namespace {

using namespace ostinel;
using bench::runFor;
using bench::threadCpuMs;

// Counts the display frames: the animation driver calls it once per frame.
class FrameCounter : public QAbstractAnimation {
 public:
  int duration() const override { return -1; }
  int frames = 0;

 protected:
  void updateCurrentTime(int) override { ++frames; }
};

double cpuPerFrame(int ms) {
  FrameCounter counter;
  counter.start();
  const double start = threadCpuMs();
  runFor(ms);
  const double spent = threadCpuMs() - start;
  return counter.frames > 0 ? spent / counter.frames : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir sandbox;
  known_folders::redirectForTests(sandbox.path());

  bench::FakeMixer fakes;
  MixerNotifier& mixer = fakes.mixer;
  testing::FakeFreeSpace disk;
  fakes.playback.addSound(QStringLiteral("/bench/track.wav"), std::chrono::minutes(5));
  fakes.picker.answer = QStringLiteral("/bench/track.wav");
  async::detach(mixer.project().loadTrackFile(0));
  mixer.project().setMetronomeMode(MetronomeMode::visual);

  MetronomePanel panel(mixer, fakes.clock, disk, nullptr);
  QObject::connect(&mixer.store(), &MixerStore::stateChanged, &panel,
                   [&] { panel.setState(mixer.store().state()); });
  panel.resize(MetronomePanel::kWidth, 760);
  panel.show();
  QTimer beats;  // the metronome's ticks at 120 BPM
  QObject::connect(&beats, &QTimer::timeout, [&] { fakes.metronome.tick(); });
  beats.start(500);
  async::detach(mixer.transport().togglePlay());
  runFor(1000);  // warm up: fonts, gradients, first flashes

  const bench::AgainstNaive perFrame =
      bench::againstNaiveRepaint(panel, [](bool) { return cpuPerFrame(3000); });
  const double oursMs = perFrame.ours;
  const double wholeMs = perFrame.naive;
  std::printf(
      "bench_ui_panel_frame: running time + beat light while playing (visual mode, 120 BPM, median of 3 "
      "rounds): %.3f ms UI-thread CPU per display frame\n",
      oursMs);
  std::printf("bench_ui_panel_frame: reference, the same panel repainted whole every frame: %.3f ms\n",
              wholeMs);
  std::printf("bench_ui_panel_frame: ratio %.3f (lower is better; budget 1 ms per frame)\n",
              wholeMs > 0 ? oursMs / wholeMs : 0.0);
  async::detach(mixer.transport().stop());
  return 0;
}
