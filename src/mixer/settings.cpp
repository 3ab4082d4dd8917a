// Metronome settings, the input device and the global latency correction.
#include "base/async.h"
#include "base/console.h"
#include "mixer/mixer_notifier.h"

namespace ostinel {

void MixerNotifier::setBpm(int bpm) {
  install(state_.copyWith({.bpm = bpm}));
  services_.metronome.setBpm(bpm);
}

void MixerNotifier::setBeatsPerBar(int beats) {
  services_.metronome.setBeatsPerBar(beats);
  install(state_.copyWith({.beatsPerBar = beats}));
}

void MixerNotifier::cycleTimeSignature() {
  switch (state_.beatsPerBar) {
    case 1: setBeatsPerBar(2); break;
    case 2: setBeatsPerBar(3); break;
    case 3: setBeatsPerBar(4); break;
    case 4: setBeatsPerBar(6); break;
    default: setBeatsPerBar(1); break;
  }
}

void MixerNotifier::setCountInBeats(int beats) {
  install(state_.copyWith({.countInBeats = beats}));
}

void MixerNotifier::cycleCountIn() {
  switch (state_.countInBeats) {
    case 0: setCountInBeats(2); break;
    case 2: setCountInBeats(3); break;
    case 3: setCountInBeats(4); break;
    default: setCountInBeats(0); break;
  }
}

void MixerNotifier::setMetronomeMode(MetronomeMode mode) {
  install(state_.copyWith({.metronomeMode = mode}));
  if (mode == MetronomeMode::disabled) {
    services_.metronome.stop();
    return;
  }
  services_.metronome.setVisualOnly(mode == MetronomeMode::visual);
  if (state_.isPlaying || state_.isRecording) services_.metronome.start();
}

void MixerNotifier::setMetronomeVolume(double volume) {
  services_.metronome.setVolume(volume);
  install(state_.copyWith({.metronomeVolume = volume}));
}

void MixerNotifier::setInputDevice(std::optional<AudioInputDevice> device) {
  install(state_.withSelectedInputDevice(std::move(device)));
}

QCoro::Task<std::vector<AudioInputDevice>> MixerNotifier::listInputDevices() {
  std::vector<AudioInputDevice> devices;
  try {
    const std::vector<recorder::InputDevice> listed = co_await services_.recorder.listInputDevices();
    for (const recorder::InputDevice& d : listed) devices.push_back({d.id, d.label});
  } catch (...) {
    console::printLine("Error listing input devices: " + async::describe(std::current_exception()));
    devices.clear();
  }
  co_return devices;
}

QCoro::Task<> MixerNotifier::setGlobalLatencyCorrection(int ms) {
  install(state_.copyWith({.globalLatencyCorrection = ms}));
  services_.preferences.setInt(kLatencyCorrectionKey, ms);
  co_return;
}

}  // namespace ostinel
