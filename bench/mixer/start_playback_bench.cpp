// UI-thread time of starting playback of eight loaded tracks (budget: 5 ms), on the real
// engine (rendering silently, so the figure holds on a machine without sound).
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "audio/audio_service.h"
#include "bench_support.h"
#include "mixer/fakes.h"
#include "mixer/mixer_notifier.h"

// Times how long the UI thread takes to start playback of eight loaded tracks on the real engine,
// with no output device, through the mixer notifier wired to fakes. Each track loads from a
// freshly written WAV that the fake picker is told to answer before that load. Playback is then
// toggled on and stopped 25 times, and the worst time is held to a 5 ms budget.
int main(int argc, char** argv) {
  using namespace ostinel;
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  audio::Engine engine(audio::Engine::Options{.useDevice = false});
  const auto playback = audio::AudioService::createForTests(engine);
  QCoro::waitFor(playback->init());
  testing::FakeMetronome metronome;
  testing::FakeRecorder recorder;
  testing::FakeFilePicker picker;
  testing::FakeProjectService projects;
  QtScheduler scheduler;
  MixerNotifier mixer(MixerServices{*playback, metronome, recorder, scheduler, picker, projects});
  for (int id = 0; id < 8; ++id) {
    const QString path = dir.path() + QStringLiteral("/track%1.wav").arg(id);
    bench::writeTestWav(path.toStdString(), 30);
    picker.answer = path;
    QCoro::waitFor(mixer.project().loadTrackFile(id));
  }
  int loaded = 0;
  for (const Track& t : mixer.store().state().tracks) loaded += t.hasAudio() ? 1 : 0;
  // All eight must hold audio, or the timing would measure starting fewer tracks.
  if (loaded != 8) {
    std::printf("start playback: only %d of 8 tracks loaded\n", loaded);
    return 1;
  }
  std::vector<double> times;
  for (int run = 0; run < 25; ++run) {
    const auto start = std::chrono::steady_clock::now();
    QCoro::waitFor(mixer.transport().togglePlay());
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!mixer.store().state().isPlaying) {
      std::printf("start playback: did not start\n");
      return 1;
    }
    // Stopping after each run makes the next togglePlay start playback again rather than stop it.
    QCoro::waitFor(mixer.transport().stop());
  }
  // Once sorted, index 12 of the 25 times is the median and the last is the worst.
  std::sort(times.begin(), times.end());
  std::printf("start playback of 8 tracks, UI-thread time: median %.3f ms, worst %.3f ms (budget 5 ms): %s\n",
              times[times.size() / 2], times.back(), times.back() <= 5.0 ? "met" : "NOT met");
  QCoro::waitFor(playback->dispose());
  return 0;
}
