// The UI-thread time per display frame while eight one-hour tracks play, on the main screen
// at 1920 x 1080: with the timeline collapsed, open (the playhead moving over eight
// waveforms), and open with the whole timeline repainted every frame (as while scrolling or
// zooming). Budget: 4 ms a frame.

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>

#include "../bench_support.h"
#include "base/async.h"
#include "base/known_folders.h"
#include "ui/frame_ticker_p.h"
#include "ui/mixer_screen.h"
#include "ui/timeline_pane_p.h"
#include "ui/timeline_splitter_p.h"
#include "ui_bench_support.h"

namespace {

using namespace ostinel;

// UI-thread CPU per display frame over `ms`, with `each` done on every frame first.
double perFrameMs(int ms, const std::function<void()>& each = {}) {
  int frames = 0;
  ui::FrameTicker ticker([&] {
    ++frames;
    if (each) each();
  });
  ticker.start();
  const double start = bench::threadCpuMs();
  bench::runFor(ms);
  const double spent = bench::threadCpuMs() - start;
  return frames > 0 ? spent / frames : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  namespace fs = std::filesystem;
  const fs::path dir = bench::scratchDir();
  const fs::path wav = dir / "one_hour.wav";
  if (!fs::exists(wav) || fs::file_size(wav) != dsp::kWavHeaderSize + 44100ull * 3600 * 4) {
    std::printf("writing a one-hour stereo WAV (635 MB) into %s ...\n", dir.c_str());
    bench::writeTestWav(wav, 3600);
  }

  QTemporaryDir settings;  // never the user's own preferences or folders
  Preferences::redirectForTests(settings.path());
  known_folders::redirectForTests(settings.path());
  Preferences().setBool(MixerScreen::kWelcomeSeenKey, true);

  bench::FakeMixer fakes;
  MixerNotifier& mixer = fakes.mixer;
  for (int k = 0; k < MixerState::kTrackCount; ++k) {
    const QString path = settings.filePath(QStringLiteral("track%1.wav").arg(k));
    fs::create_symlink(wav, path.toStdString());  // eight tracks, one file's bytes
    fakes.playback.addSound(path, std::chrono::hours(1));
    fakes.picker.answer = path;
    async::detach(mixer.project().loadTrackFile(k));
  }
  MixerScreen screen(mixer, fakes.clock);
  screen.resize(1920, 1080);
  screen.show();
  ui::TimelinePane& timeline = *screen.timeline();
  for (int waited = 0; waited < 60000; waited += 100) {
    bool all = true;
    for (int k = 0; k < timeline.laneCount(); ++k) all = all && timeline.laneHasWaveform(k);
    if (all) break;
    bench::runFor(100);
  }
  async::detach(mixer.transport().togglePlay());
  bench::runFor(500);  // warm up: fonts, gradients, first glides

  std::vector<double> collapsed, open, whole;
  for (int round = 0; round < 3; ++round) {
    screen.timelineSplitter()->setCollapsed(true);
    collapsed.push_back(perFrameMs(2000));
    screen.timelineSplitter()->setCollapsed(false);
    open.push_back(perFrameMs(2000));
    whole.push_back(perFrameMs(2000, [&] { timeline.update(); }));
  }
  const double c = bench::median(collapsed);
  const double o = bench::median(open);
  const double w = bench::median(whole);
  std::printf(
      "bench_ui_timeline: 8 one-hour tracks playing, UI-thread CPU per display frame (median of 3):\n");
  std::printf("  timeline collapsed %.3f ms; open %.3f ms; open and wholly repainted every frame %.3f ms\n",
              c, o, w);
  std::printf("  budget 4 ms a frame: %s\n", std::max({c, o, w}) <= 4.0 ? "met" : "MISSED");
  async::detach(mixer.transport().stop());
  return 0;
}
