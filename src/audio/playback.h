#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "audio/audio_io.h"
#include "audio/output_device.h"
#include "audio/sound_types.h"

namespace ostinel::audio {

struct PlayOptions {
  double volume = 1.0;
  double pan = 0.0;
  bool paused = false;
  // The output frame (see Playback::outputFrame) an unpaused voice is heard from; none: the
  // next frame the engine renders.
  std::optional<std::int64_t> startFrame = std::nullopt;
};

// Everything the mixer controller and the dialogs ask of playback. Every operation is
// defensive: failures are logged by the implementation and come back as the neutral result
// (none, false, an empty list, nothing); only generateClick() throws (file errors).
class Playback : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~Playback() override = default;

  virtual QCoro::Task<> init() = 0;
  virtual QCoro::Task<> dispose() = 0;
  // Whether the engine is there (set by init); a sound's length counts as zero without it.
  virtual bool hasEngine() const = 0;

  virtual QCoro::Task<std::vector<OutputDevice>> listOutputDevices() = 0;
  // Moves playback to the device, or back to the system's default output (and to follow it)
  // for the id OutputDevice::kSystemDefault. True once it plays there.
  virtual QCoro::Task<bool> changeOutputDevice(OutputDevice device) = 0;
  // The output in use: a device's id, or OutputDevice::kSystemDefault.
  virtual int currentOutputDevice() const = 0;

  // The sound server's API: the one chosen (none: automatic, JACK whenever a server answers)
  // and the one playing now (silent while none). Changing it reopens the output on the new
  // one's system default; changing the buffer size reopens it on the device in use. Voices go
  // on either way. Both answer true once it plays so, and are remembered for the next start;
  // false: the output in use plays on, and the choice is neither kept nor remembered.
  virtual std::optional<AudioIo::Kind> chosenBackend() const = 0;
  virtual AudioIo::Kind backendInUse() const = 0;
  virtual QCoro::Task<bool> changeBackend(std::optional<AudioIo::Kind> backend) = 0;
  // Frames the device holds ahead (see AudioSettings for the sizes offered and their latency).
  virtual std::size_t bufferFrames() const = 0;
  virtual QCoro::Task<bool> changeBufferFrames(std::size_t frames) = 0;

  // Null when it cannot be loaded (loadFailed says why). A file that must be decoded first tells `onProgress`
  // how far it has come (whole percents, on the event loop's thread, while loadFile waits).
  virtual QCoro::Task<SoundRef> loadFile(QString path, std::function<void(int percent)> onProgress = {}) = 0;
  virtual std::chrono::microseconds soundLength(const SoundRef& sound) const = 0;

  // The output stream's clock: the frame the engine renders next, counted from its start at
  // the mixing rate (dsp::kMixRate). Voices start on such frames; whatever is placed on them
  // keeps its distance to the sample on the sound card's own clock. 0 without an engine.
  virtual std::int64_t outputFrame() const = 0;

  virtual QCoro::Task<std::optional<VoiceHandle>> play(SoundRef sound, PlayOptions options = {}) = 0;
  // Resuming with `startFrame` starts the sound on that output frame (see PlayOptions).
  virtual void setPause(VoiceHandle handle, bool paused, std::optional<std::int64_t> startFrame) = 0;
  virtual void seek(VoiceHandle handle, std::chrono::microseconds position) = 0;
  virtual QCoro::Task<> stop(VoiceHandle handle) = 0;
  // The voice ends on output frame `frame`: it is heard up to the frame before and not from
  // it on, so another voice started on that frame follows it without a gap or an overlap.
  virtual void stopAt(VoiceHandle handle, std::int64_t frame) = 0;
  virtual QCoro::Task<> setVolume(VoiceHandle handle, double volume) = 0;
  virtual QCoro::Task<> setPan(VoiceHandle handle, double pan) = 0;
  virtual void setLooping(VoiceHandle handle, bool looping) = 0;
  // Loops the frames [start, end) of the voice's sound (none: no loop). The region may reach
  // past the sound's end, where it is silent, so that voices of different lengths loop one
  // range of a song together; frames are those of the mixing rate.
  virtual void loopFrames(VoiceHandle handle,
                          std::optional<std::pair<std::int64_t, std::int64_t>> region) = 0;

  // The levels the engine measured while it mixed, linear (1.0 full scale), each the highest
  // since the previous call. A voice's is of its signal after pan and before its volume (the
  // caller applies the fader), 0 once it has ended; the master's is of the sum of every
  // voice started here, after their volumes. Cheap and lock-free: for the meters' timer.
  virtual double takeVoicePeak(VoiceHandle handle) = 0;
  virtual double takeMasterPeak() = 0;

  // Writes the latency calibration's click and returns its path.
  virtual QCoro::Task<QString> generateClick() = 0;

 signals:
  // The system's outputs changed (one came or went, or the default moved).
  void outputDevicesChanged();
  // The output in use has gone; playback went on through the system default.
  void outputDeviceLost(const QString& name);
  // `path` could not be loaded, for `reason` (words for the musician), just before loadFile
  // answers with no sound.
  void loadFailed(const QString& path, const QString& reason);
};

// The output device worth preferring among `devices` (built-in outputs, then display
// outputs, then anything that is not an input), or none.
std::optional<OutputDevice> preferredOutputDevice(const std::vector<OutputDevice>& devices);

}  // namespace ostinel::audio
