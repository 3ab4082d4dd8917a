#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>

#include "base/async.h"
#include "mixer/fakes.h"
#include "mixer/mixer_notifier.h"
#include "support/manual_scheduler.h"
#include "support/test_support.h"

namespace ostinel::testing {

// A controller over fakes, with time in the test's hands. Operations run eagerly: a fake
// never suspends, so only the scheduler's waits (count-in, calibration) need advance().
class MixerTest : public ::testing::Test {
 protected:
  MixerTest()
      : mixer(MixerServices{playback, metronome, recorder, scheduler, picker, projects, {}, [this](int code) {
                              exitCodes.push_back(code);
                            }}) {}

  // Starts an operation without waiting for it, as the views do.
  static void run(QCoro::Task<> task) { async::detach(std::move(task)); }

  // Runs an operation that waits for a worker thread (a save's copy) to its end.
  static void runToEnd(QCoro::Task<> task) {
    bool done = false;
    async::detach(markDone(std::move(task), done));
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(done) << "the operation did not end";
  }

  // Starts an operation that answers; `out` receives the answer when it arrives.
  template <typename T>
  static void runInto(QCoro::Task<T> task, std::optional<T>& out) {
    async::detach(store(std::move(task), out));
  }

 private:
  static QCoro::Task<> markDone(QCoro::Task<> task, bool& done) {
    co_await std::move(task);
    done = true;
  }

  template <typename T>
  static QCoro::Task<> store(QCoro::Task<T> task, std::optional<T>& out) {
    out = co_await std::move(task);
  }

 protected:

  // Puts a sound of `seconds` on track `id`, as a loaded file would.
  audio::SoundRef giveAudio(int id, double seconds) {
    const QString path = QStringLiteral("/music/track%1.wav").arg(id);
    const auto sound = playback.addSound(path, std::chrono::microseconds(static_cast<long long>(seconds * 1e6)));
    picker.answer = path;
    run(mixer.project().loadTrackFile(id));
    return sound;
  }

  // Records a take of `seconds` onto track `id` with the global correction `correction`,
  // the way a musician would: arm, record, stop. Returns the take's sound.
  audio::SoundRef recordTake(int id, double seconds, int correction = 0) {
    scheduler.advance(std::chrono::milliseconds(1000));  // every take gets its own file name
    audio::SoundRef sound;
    recorder.onStop = [&](const QString& path) {
      sound = playback.addSound(path, std::chrono::microseconds(static_cast<long long>(seconds * 1e6)));
    };
    run(mixer.takes().setGlobalLatencyCorrection(correction));
    if (!track(id).isRecArmed) mixer.takes().toggleRecArm(id);
    run(mixer.takes().toggleRecord());
    run(mixer.takes().toggleRecord());
    recorder.onStop = nullptr;
    return sound;
  }

  const Track& track(int id) const { return mixer.store().state().tracks.at(static_cast<std::size_t>(id)); }
  bool printed(const std::string& line) const {
    const auto lines = console.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  SandboxedFolders folders;
  ConsoleCapture console;
  FakePlayback playback;
  FakeMetronome metronome;
  FakeRecorder recorder;
  FakeFilePicker picker;
  FakeProjectService projects;
  ManualScheduler scheduler;
  std::vector<int> exitCodes;
  MixerNotifier mixer;
};

}  // namespace ostinel::testing
