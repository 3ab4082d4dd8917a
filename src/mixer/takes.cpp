// Arming, the input takes are recorded from and the global latency correction.
#include "mixer/takes.h"

#include <algorithm>

#include "base/async.h"
#include "base/console.h"

namespace ostinel {

Takes::Takes(MixerStore& store, Transport& transport, RunFiles& files, recorder::Recorder& recorder,
             audio::Playback& playback, audio::Metronome& metronome, Scheduler& scheduler,
             Preferences& preferences)
    : store_(store),
      transport_(transport),
      files_(files),
      recorder_(recorder),
      playback_(playback),
      metronome_(metronome),
      scheduler_(scheduler),
      preferences_(preferences) {
  connect(&recorder_, &recorder::Recorder::interrupted, this, [this](bool diskFull, const QString& reason) {
    async::detach(onTakeInterrupted(diskFull, reason));
  });
  connect(&recorder_, &recorder::Recorder::inputDevicesChanged, this,
          [this] { async::detach(followInputs()); });
}

Takes::~Takes() {
  QObject::disconnect(amplitudeSubscription_);
}

QCoro::Task<> Takes::init() {
  const int stored = preferences_.intValue(kLatencyCorrectionKey).value_or(0);
  calibratedFrames_ = preferences_.intValue(kCalibratedFramesKey);
  store_.install(state().copyWith({.globalLatencyCorrection = stored}));
  co_await restoreInputDevice();
}

// The input stays open while a track is armed (on the chosen input) or a calibration runs (on
// the default one), and only then: takes are cut from one running stream whose frames are
// related to the output's once, and the microphone is closed when nothing needs it.
void Takes::syncInput() {
  const bool armed =
      std::any_of(state().tracks.begin(), state().tracks.end(), [](const Track& t) { return t.isRecArmed; });
  std::optional<std::optional<AudioInputDevice>> wanted;
  if (armed) {
    wanted = state().selectedInputDevice;
  } else if (calibrating_) {
    wanted = std::optional<AudioInputDevice>();
  }
  if (wanted == inputKeptOpen_) return;
  inputKeptOpen_ = wanted;
  if (!wanted) {
    async::detach(recorder_.closeInput());
    return;
  }
  std::optional<recorder::InputDevice> device;
  if (*wanted) device = recorder::InputDevice{(*wanted)->id, (*wanted)->label};
  async::detach(recorder_.openInput(device));
}

void Takes::toggleRecArm(int trackId) {
  // A take's track is fixed when it starts: a stray key must not move it onto another track.
  if (state().isRecording || state().isCountInActive) {
    console::printLine("Arming ignored during a take (track " + std::to_string(trackId) + ")");
    emit store_.notice(QStringLiteral("Arming is locked while a take runs"));
    return;
  }
  std::vector<Track> tracks = state().tracks;
  for (Track& t : tracks) t = t.copyWith({.isRecArmed = t.id == trackId ? !t.isRecArmed : false});
  store_.installTracks(std::move(tracks));
}

void Takes::setInputDevice(std::optional<AudioInputDevice> device) {
  if (device) {
    preferences_.setString(kInputDeviceKey, device->id);
    preferences_.setString(kInputDeviceLabelKey, device->label);
  } else {
    preferences_.remove(kInputDeviceKey);
    preferences_.remove(kInputDeviceLabelKey);
  }
  selectedInputMissing_ = false;
  store_.install(state().withSelectedInputDevice(std::move(device)));
}

// The input chosen in an earlier run, found by its id or else by its label; when neither is
// listed the system default stays in use.
QCoro::Task<> Takes::restoreInputDevice() {
  const std::optional<QString> id = preferences_.stringValue(kInputDeviceKey);
  if (!id || id->isEmpty()) co_return;
  const QString label = preferences_.stringValue(kInputDeviceLabelKey).value_or(*id);
  const std::vector<AudioInputDevice> listed = co_await listInputDevices();
  auto found =
      std::find_if(listed.begin(), listed.end(), [&](const AudioInputDevice& d) { return d.id == *id; });
  if (found == listed.end()) {
    found = std::find_if(listed.begin(), listed.end(),
                         [&](const AudioInputDevice& d) { return d.label == label; });
  }
  if (found == listed.end()) {
    console::printLine("Remembered input device " + label.toStdString() +
                       " is not connected: using the system default");
    co_return;
  }
  store_.install(state().withSelectedInputDevice(*found));
}

// The system's inputs changed: a selected input that is no longer listed is reported once
// (it stays selected, so it is used again when it comes back).
QCoro::Task<> Takes::followInputs() {
  const std::vector<AudioInputDevice> listed = co_await listInputDevices();
  const std::optional<AudioInputDevice> selected = state().selectedInputDevice;
  if (selected) {
    const bool present = std::any_of(listed.begin(), listed.end(),
                                     [&](const AudioInputDevice& d) { return d.id == selected->id; });
    if (!present && !selectedInputMissing_) {
      console::printLine("Input device lost: " + selected->label.toStdString() +
                         "; recording from the system default");
      emit inputDeviceLost(selected->label);
    }
    selectedInputMissing_ = !present;
  }
  emit inputDevicesChanged();
}

QCoro::Task<std::vector<AudioInputDevice>> Takes::listInputDevices() {
  std::vector<AudioInputDevice> devices;
  try {
    const std::vector<recorder::InputDevice> listed = co_await recorder_.listInputDevices();
    for (const recorder::InputDevice& d : listed) devices.push_back({d.id, d.label});
  } catch (...) {
    console::printLine("Error listing input devices: " + async::describe(std::current_exception()));
    devices.clear();
  }
  co_return devices;
}

QCoro::Task<> Takes::setGlobalLatencyCorrection(int ms) {
  store_.install(state().copyWith({.globalLatencyCorrection = ms}));
  preferences_.setInt(kLatencyCorrectionKey, ms);
  co_return;
}

}  // namespace ostinel
