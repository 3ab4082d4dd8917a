#pragma once

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <chrono>
#include <functional>

#include "audio/audio_service.h"
#include "audio/metronome_service.h"
#include "mixer/fakes.h"
#include "mixer/mixer_notifier.h"
#include "mixer/output_clock.h"
#include "recorder/recorder_service.h"

namespace ostinel::testing {

// Turns the event loop until `done` answers true, for `limit` at most; answers `done`.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  using namespace std::chrono_literals;
  for (auto waited = 0ms; waited < limit; waited += 50ms) {
    if (done()) return true;
    QCoro::waitFor(QCoro::sleepFor(50ms));
  }
  return done();
}

// The controller over the program's own engine, recorder and metronome (started as the
// program starts them), on the wall clock; only the file picker and the projects are fakes.
struct RealMixer {
  RealMixer() {
    recorder.setOutputClock(outputClockOf(audio::Engine::instance()));
    QCoro::waitFor(playback.init());
    QCoro::waitFor(recorder.init());
    QCoro::waitFor(metronome.init());
    QObject::connect(&mixer, &MixerNotifier::autosaveEnded, [this] { ++autosaves; });
  }
  ~RealMixer() { QCoro::waitFor(recorder.closeInput()); }  // no capture thread outlives the test

  // Waits (5 s at most) for the session autosave that a change (a take landing on its track)
  // scheduled a second later: a write still under way when the controller goes is left
  // hanging.
  void awaitAutosave() {
    using namespace std::chrono_literals;
    const int seen = autosaves;
    waitUntil([&] { return autosaves > seen; }, 5000ms);
  }

  audio::AudioService& playback = audio::AudioService::instance();
  recorder::RecorderService& recorder = recorder::RecorderService::instance();
  audio::MetronomeService& metronome = audio::MetronomeService::instance();
  QtScheduler scheduler;
  FakeFilePicker picker;
  FakeProjectService projects;
  MixerNotifier mixer{
      MixerServices{playback, metronome, recorder, scheduler, picker, projects, {}, [](int) {}}};
  int autosaves = 0;
};

}  // namespace ostinel::testing
