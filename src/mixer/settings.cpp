// Metronome settings, the input device and the global latency correction.
#include <algorithm>

#include "base/async.h"
#include "base/console.h"
#include "mixer/mixer_notifier.h"

namespace ostinel {

void MixerNotifier::setBpm(int bpm) {
  const ProjectSnapshot before = ProjectSnapshot::of(state_);
  install(state_.copyWith({.bpm = bpm}));
  services_.metronome.setBpm(bpm);
  recordStep(before, QStringLiteral("Tempo"), Gesture{Gesture::Kind::bpm});
}

void MixerNotifier::setBeatsPerBar(int beats) {
  const ProjectSnapshot before = ProjectSnapshot::of(state_);
  services_.metronome.setBeatsPerBar(beats);
  install(state_.copyWith({.beatsPerBar = beats}));
  recordStep(before, QStringLiteral("Time signature"));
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
  const ProjectSnapshot before = ProjectSnapshot::of(state_);
  install(state_.copyWith({.countInBeats = beats, .countInBars = 0}));
  recordStep(before, QStringLiteral("Count-in"));
}

void MixerNotifier::setCountInBars(int bars) {
  const ProjectSnapshot before = ProjectSnapshot::of(state_);
  install(state_.copyWith({.countInBeats = 0, .countInBars = bars}));
  recordStep(before, QStringLiteral("Count-in"));
}

void MixerNotifier::cycleCountIn() {
  if (state_.countInBars > 0) {
    if (state_.countInBars == 1) {
      setCountInBars(2);
    } else {
      setCountInBeats(0);
    }
    return;
  }
  switch (state_.countInBeats) {
    case 0: setCountInBeats(2); break;
    case 2: setCountInBeats(3); break;
    case 3: setCountInBeats(4); break;
    case 4: setCountInBars(1); break;
    default: setCountInBeats(0); break;
  }
}

void MixerNotifier::setMetronomeMode(MetronomeMode mode) {
  const ProjectSnapshot before = ProjectSnapshot::of(state_);
  install(state_.copyWith({.metronomeMode = mode}));
  followMetronomeMode();
  recordStep(before, QStringLiteral("Metronome mode"));
}

void MixerNotifier::followMetronomeMode() {
  const MetronomeMode mode = state_.metronomeMode;
  if (mode == MetronomeMode::disabled) {
    services_.metronome.stop();
    return;
  }
  services_.metronome.setVisualOnly(mode == MetronomeMode::visual);
  // Switched on while the song plays: on the song's beats, from shortly after now.
  // Its grid is that of the song's pass playing then, and follows the loop from there.
  if (state_.isPlaying || state_.isRecording) {
    const std::int64_t from = services_.playback.outputFrame() + framesOf(kStartLead);
    services_.metronome.startAt(songClock_.songStartAt(from), std::nullopt, from, songClock_.loop);
  }
}

void MixerNotifier::setMetronomeVolume(double volume) {
  const ProjectSnapshot before = ProjectSnapshot::of(state_);
  services_.metronome.setVolume(volume);
  install(state_.copyWith({.metronomeVolume = volume}));
  recordStep(before, QStringLiteral("Metronome volume"), Gesture{Gesture::Kind::metronomeVolume});
}

void MixerNotifier::setInputDevice(std::optional<AudioInputDevice> device) {
  if (device) {
    services_.preferences.setString(kInputDeviceKey, device->id);
    services_.preferences.setString(kInputDeviceLabelKey, device->label);
  } else {
    services_.preferences.remove(kInputDeviceKey);
    services_.preferences.remove(kInputDeviceLabelKey);
  }
  selectedInputMissing_ = false;
  install(state_.withSelectedInputDevice(std::move(device)));
}

// The input chosen in an earlier run, found by its id or else by its label; when neither is
// listed the system default stays in use.
QCoro::Task<> MixerNotifier::restoreInputDevice() {
  const std::optional<QString> id = services_.preferences.stringValue(kInputDeviceKey);
  if (!id || id->isEmpty()) co_return;
  const QString label = services_.preferences.stringValue(kInputDeviceLabelKey).value_or(*id);
  const std::vector<AudioInputDevice> listed = co_await listInputDevices();
  auto found = std::find_if(listed.begin(), listed.end(), [&](const AudioInputDevice& d) { return d.id == *id; });
  if (found == listed.end()) {
    found = std::find_if(listed.begin(), listed.end(), [&](const AudioInputDevice& d) { return d.label == label; });
  }
  if (found == listed.end()) {
    console::printLine("Remembered input device " + label.toStdString() + " is not connected: using the system default");
    co_return;
  }
  install(state_.withSelectedInputDevice(*found));
}

// The system's inputs changed: a selected input that is no longer listed is reported once
// (it stays selected, so it is used again when it comes back).
QCoro::Task<> MixerNotifier::followInputs() {
  const std::vector<AudioInputDevice> listed = co_await listInputDevices();
  const std::optional<AudioInputDevice> selected = state_.selectedInputDevice;
  if (selected) {
    const bool present =
        std::any_of(listed.begin(), listed.end(), [&](const AudioInputDevice& d) { return d.id == selected->id; });
    if (!present && !selectedInputMissing_) {
      console::printLine("Input device lost: " + selected->label.toStdString() + "; recording from the system default");
      emit inputDeviceLost(selected->label);
    }
    selectedInputMissing_ = !present;
  }
  emit inputDevicesChanged();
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
