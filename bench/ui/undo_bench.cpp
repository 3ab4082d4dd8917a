// Undo and redo of a take on the main screen over eight one-hour tracks, on the real engine
// (rendering silently): the UI thread's time for the undo and for the redo (budget 50 ms
// each), beside the time of the same change made by loading the replaced file afresh, as a
// program that kept no sounds in its history would have to.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>

#include "../bench_support.h"
#include "audio/audio_service.h"
#include "base/async.h"
#include "base/known_folders.h"
#include "ui/mixer_screen.h"
#include "ui_bench_support.h"

namespace {

using namespace ostinel;
namespace fs = std::filesystem;

constexpr int kHour = 3600;

// A one-hour stereo WAV, written in an instant: the header, a second of tone every ten
// minutes, and holes of silence between (sparse on disk).
void writeSparseHour(const fs::path& path) {
  const std::uint64_t frames = 44100ull * kHour;
  const auto size = dsp::kWavHeaderSize + frames * 4;
  if (fs::exists(path) && fs::file_size(path) == size) return;
  const fs::path second = path.parent_path() / "one_second.wav";
  bench::writeTestWav(second, 1);
  QFile tone(QString::fromStdString(second.string()));
  tone.open(QIODevice::ReadOnly);
  const QByteArray bytes = tone.readAll();
  QFile out(QString::fromStdString(path.string()));
  out.open(QIODevice::WriteOnly | QIODevice::Truncate);
  const auto header = dsp::canonicalWavHeader(static_cast<std::uint32_t>(frames * 4), 44100, 2);
  out.write(reinterpret_cast<const char*>(header.data()), dsp::kWavHeaderSize);
  for (int minute = 0; minute < 60; minute += 10) {
    out.seek(static_cast<qint64>(dsp::kWavHeaderSize + 44100ull * 60 * minute * 4));
    out.write(bytes.mid(dsp::kWavHeaderSize));
  }
  out.resize(static_cast<qint64>(size));
}

// Wall time of `work` with the events it leaves for the screen (its repaint), in ms.
double uiMs(const std::function<void()>& work) {
  QElapsedTimer clock;
  clock.start();
  work();
  QApplication::processEvents();
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const fs::path dir = bench::scratchDir() / "undo";
  fs::create_directories(dir);
  std::vector<QString> files;
  for (int k = 0; k <= MixerState::kTrackCount; ++k) {  // eight tracks and the take
    const fs::path path = dir / ("hour" + std::to_string(k) + ".wav");
    writeSparseHour(path);
    files.push_back(QString::fromStdString(path.string()));
  }

  QTemporaryDir settings;  // never the user's own preferences or folders
  Preferences::redirectForTests(settings.path());
  known_folders::redirectForTests(settings.path());
  Preferences().setBool(MixerScreen::kWelcomeSeenKey, true);

  audio::Engine engine(audio::Engine::Options{.useDevice = false});
  const auto playback = audio::AudioService::createForTests(engine);
  QCoro::waitFor(playback->init());
  testing::FakeMetronome metronome;
  testing::FakeRecorder recorder;
  testing::FakeFilePicker picker;
  testing::FakeProjectService projects;
  QtScheduler clock;
  MixerNotifier mixer(MixerServices{*playback, metronome, recorder, clock, picker, projects, {}, [](int) {}});
  for (int k = 0; k < MixerState::kTrackCount; ++k)
    QCoro::waitFor(mixer.project().loadTrackFile(k, files[static_cast<std::size_t>(k)]));
  MixerScreen screen(mixer, clock);
  screen.resize(1920, 1080);
  screen.show();

  // The take: an hour recorded over track 1 (the recorder's file is the ninth hour).
  recorder.onStop = [&](const QString& path) {
    QFile::remove(path);  // the stand-in recorder's few bytes
    QFile::link(files.back(), path);
  };
  mixer.takes().toggleRecArm(0);
  QCoro::waitFor(mixer.takes().toggleRecord());
  QCoro::waitFor(mixer.takes().toggleRecord());
  if (mixer.store().history().undoLabel() != QStringLiteral("Record take on Track 1") ||
      !mixer.store().state().tracks[0].hasAudio()) {
    std::printf("bench_ui_undo: the take did not land on track 1\n");
    return 1;
  }
  async::detach(mixer.transport().togglePlay());
  bench::runFor(500);  // warm up: fonts, the first waveforms, the voices

  std::vector<double> undos, redos, loads;
  for (int round = 0; round < 5; ++round) {
    undos.push_back(uiMs([&] { mixer.undo(); }));
    redos.push_back(uiMs([&] { mixer.redo(); }));
    bench::runFor(200);
    // The reference: the replaced file loaded afresh onto the track, under a name never
    // loaded before (a path the engine has not opened yet), as undo without sounds would.
    const QString fresh = settings.filePath(QStringLiteral("afresh%1.wav").arg(round));
    QFile::link(files[0], fresh);
    loads.push_back(uiMs([&] { QCoro::waitFor(mixer.project().loadTrackFile(0, fresh)); }));
    mixer.undo();  // the take is back on track 1 for the next round
    bench::runFor(200);
  }
  const double u = bench::median(undos);
  const double r = bench::median(redos);
  const double l = bench::median(loads);
  std::printf("bench_ui_undo: a take over 8 one-hour tracks, while playing (median of 5):\n");
  std::printf(
      "  undo %.3f ms, redo %.3f ms; the same change by loading the file afresh %.3f ms (%.1fx undo)\n", u, r,
      l, u > 0 ? l / u : 0.0);
  std::printf("  budget 50 ms for undo and redo: %s\n", std::max(u, r) <= 50.0 ? "met" : "MISSED");
  QCoro::waitFor(mixer.transport().stop());
  QCoro::waitFor(playback->dispose());
  return 0;
}
