// The UI-thread cost of one meter update while eight tracks play: the levels' signal, the
// eight track meters and the master meter gliding for 150 ms, and the slider's frames, on
// the main screen at 1920 x 1080. Reference, in the same run: the same screen when every
// animation frame repaints the whole window, as a naive view would.

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "base/async.h"
#include "base/known_folders.h"
#include "ui/mixer_screen.h"
#include "ui_bench_support.h"

namespace {

using namespace ostinel;
using bench::runFor;
using bench::threadCpuMs;

struct Result {
  double cpuPerUpdateMs;
  int updates;
};

// Runs playback for `ms` and returns the UI-thread CPU time per meter update.
Result measure(MixerNotifier& mixer, int ms) {
  int updates = 0;
  auto counting = QObject::connect(&mixer.transport(), &Transport::levelsChanged, [&] { ++updates; });
  const double start = threadCpuMs();
  runFor(ms);
  const double spent = threadCpuMs() - start;
  QObject::disconnect(counting);
  return {updates > 0 ? spent / updates : 0.0, updates};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  bench::FakeMixer fakes;
  MixerNotifier& mixer = fakes.mixer;
  for (int k = 0; k < MixerState::kTrackCount; ++k) {
    const QString path = QStringLiteral("/bench/track%1.wav").arg(k);
    fakes.playback.addSound(path, std::chrono::minutes(5));
    fakes.picker.answer = path;
    async::detach(mixer.project().loadTrackFile(k));
  }

  QTemporaryDir settings;  // never the user's own preferences or folders
  Preferences::redirectForTests(settings.path());
  known_folders::redirectForTests(settings.path());
  Preferences().setBool(MixerScreen::kWelcomeSeenKey, true);
  MixerScreen screen(mixer, fakes.clock);
  screen.resize(1920, 1080);
  screen.show();
  runFor(300);
  async::detach(mixer.transport().togglePlay());
  runFor(500);  // warm up: fonts, gradients, first glides

  int updates = 0;
  const bench::AgainstNaive perUpdate = bench::againstNaiveRepaint(screen, [&](bool naive) {
    const Result r = measure(mixer, 3000);
    if (!naive) updates += r.updates;
    return r.cpuPerUpdateMs;
  });
  const Result ours{perUpdate.ours, updates};
  const Result whole{perUpdate.naive, updates};

  std::printf(
      "bench_ui_meter: one meter update (8 strips + master, 1920x1080, median of 3 rounds, %d updates): %.3f "
      "ms UI-thread CPU\n",
      ours.updates, ours.cpuPerUpdateMs);
  std::printf("bench_ui_meter: reference, the same screen repainting the whole window every frame: %.3f ms\n",
              whole.cpuPerUpdateMs);
  std::printf("bench_ui_meter: ratio %.3f (lower is better; budget 2 ms per update)\n",
              whole.cpuPerUpdateMs > 0 ? ours.cpuPerUpdateMs / whole.cpuPerUpdateMs : 0.0);
  async::detach(mixer.transport().stop());
  return 0;
}
