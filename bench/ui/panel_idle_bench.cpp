// The metronome panel adds nothing measurable to the idle program: the UI thread's CPU share
// of the whole main screen standing idle (budget 0.1 % of a core), beside a bare window of
// the same size measured the same way. And one free-space query of the time display, read
// straight from the file system, beside the same number got by launching `df`, as a guard
// that asks a program would.

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>

#include "base/free_space.h"
#include "base/known_folders.h"
#include "ui/mixer_screen.h"
#include "ui_bench_support.h"

namespace {

using namespace ostinel;
using bench::runFor;
using bench::threadCpuMs;

constexpr int kRoundMs = 10000;  // one free-space query falls in every round

double idlePercent(int ms) {
  const double start = threadCpuMs();
  runFor(ms);
  return (threadCpuMs() - start) / ms * 100.0;
}

double queryMicros(FreeSpace& space, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::optional<std::int64_t> bytes = space.bytesAvailable();
    if (!bytes) return -1;
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  return bench::median(times);
}

// `df` for the same folder, as a process launched and waited for.
double dfMicros(const QString& folder, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    QProcess df;
    df.start(QStringLiteral("df"), {QStringLiteral("--output=avail"), QStringLiteral("-B1"), folder});
    if (!df.waitForFinished(5000) || df.exitCode() != 0) return -1;
    (void)df.readAllStandardOutput();
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  return bench::median(times);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir sandbox;  // never the user's own preferences or folders
  Preferences::redirectForTests(sandbox.path());
  known_folders::redirectForTests(sandbox.path());
  Preferences().setBool(MixerScreen::kWelcomeSeenKey, true);

  bench::FakeMixer fakes;
  MixerNotifier& mixer = fakes.mixer;
  mixer.project().setMetronomeMode(MetronomeMode::audio);

  std::vector<double> ours;
  std::vector<double> reference;
  {
    MixerScreen screen(mixer, fakes.clock);
    screen.resize(1920, 1080);
    screen.show();
    runFor(1500);  // first frames, fonts, the first query
    for (int round = 0; round < 3; ++round) ours.push_back(idlePercent(kRoundMs));
  }
  {
    QWidget bare;  // the reference: an empty window of the same size
    bare.resize(1920, 1080);
    bare.show();
    runFor(1500);
    for (int round = 0; round < 3; ++round) reference.push_back(idlePercent(kRoundMs));
  }
  const double oursPct = bench::median(ours);
  const double refPct = bench::median(reference);
  std::printf(
      "bench_ui_panel_idle: idle main screen with the metronome panel (1920x1080, median of 3 x %d s): "
      "%.4f %% of a core on the UI thread\n",
      kRoundMs / 1000, oursPct);
  std::printf("bench_ui_panel_idle: reference, a bare window of the same size: %.4f %%\n", refPct);
  std::printf("bench_ui_panel_idle: difference %.4f %% of a core, ratio %.2f (budget 0.1 %% of a core)\n",
              oursPct - refPct, refPct > 0 ? oursPct / refPct : 0.0);

  const QString folder = known_folders::applicationSupport();
  FolderFreeSpace space([&] { return folder; });
  const double query = queryMicros(space, 201);
  const double df = dfMicros(folder, 21);
  std::printf("bench_ui_panel_idle: one free-space query: %.1f us (median of 201)\n", query);
  if (query < 0) return 1;
  if (df > 0) {
    std::printf("bench_ui_panel_idle: reference, launching `df` for it: %.1f us (median of 21)\n", df);
    std::printf("bench_ui_panel_idle: ratio %.4f (lower is better)\n", query / df);
  } else {
    std::printf("bench_ui_panel_idle: reference `df` could not be run\n");
  }
  return 0;
}
