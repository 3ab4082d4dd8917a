#pragma once

#include <functional>
#include <memory>
#include <string>

#include "audio/engine.h"
#include "audio/playback.h"
#include "base/preferences.h"

namespace ostinel::audio {

// The one place the program talks to the engine for playback. Before init() (and after a
// failed start) every operation returns its neutral result; every engine failure is caught
// and logged at SEVERE on the "AudioService" log.
class AudioService final : public Playback {
 public:
  // Where the chosen output is remembered between runs: the platform's id of the device and
  // its name, for when the id has changed. Absent: the system default.
  static inline const QString kOutputDeviceKey = QStringLiteral("outputDevice");
  static inline const QString kOutputDeviceNameKey = QStringLiteral("outputDeviceName");
  static inline const QString kSystemDefaultName = QStringLiteral("System Default");

  // The process-wide service; it follows the system's outputs as they come and go.
  static AudioService& instance();
  // A service over an engine of the test's own (usually one without a device).
  static std::unique_ptr<AudioService> createForTests(Engine& engine);

  // The engine once init() has fetched it, else null. The metronome and the tuner reach the
  // engine through here and check it the same way.
  Engine* engine() const { return engine_; }

  QCoro::Task<> init() override;
  QCoro::Task<> dispose() override;
  bool hasEngine() const override { return engine_ != nullptr; }

  QCoro::Task<std::vector<OutputDevice>> listOutputDevices() override;
  QCoro::Task<bool> changeOutputDevice(OutputDevice device) override;
  int currentOutputDevice() const override;
  // The system's outputs changed: playback follows (Engine::followOutputs), and a device
  // lost on the way is reported.
  void followOutputs();

  std::optional<AudioIo::Kind> chosenBackend() const override;
  AudioIo::Kind backendInUse() const override;
  QCoro::Task<bool> changeBackend(std::optional<AudioIo::Kind> backend) override;
  std::size_t bufferFrames() const override;
  QCoro::Task<bool> changeBufferFrames(std::size_t frames) override;

  QCoro::Task<SoundRef> loadFile(QString path, std::function<void(int percent)> onProgress = {}) override;
  std::chrono::microseconds soundLength(const SoundRef& sound) const override;

  std::int64_t outputFrame() const override { return engine_ ? engine_->nextFrame() : 0; }
  QCoro::Task<std::optional<VoiceHandle>> play(SoundRef sound, PlayOptions options = {}) override;
  void setPause(VoiceHandle handle, bool paused,
                std::optional<std::int64_t> startFrame = std::nullopt) override;
  void seek(VoiceHandle handle, std::chrono::microseconds position) override;
  QCoro::Task<> stop(VoiceHandle handle) override;
  void stopAt(VoiceHandle handle, std::int64_t frame) override;
  QCoro::Task<> setVolume(VoiceHandle handle, double volume) override;
  QCoro::Task<> setPan(VoiceHandle handle, double pan) override;
  void setLooping(VoiceHandle handle, bool looping) override;
  void loopFrames(VoiceHandle handle, std::optional<std::pair<std::int64_t, std::int64_t>> region) override;
  double takeVoicePeak(VoiceHandle handle) override;
  double takeMasterPeak() override;

  QCoro::Task<QString> generateClick() override;

 private:
  explicit AudioService(Engine& engine) : source_(engine) {}
  QCoro::Task<> restoreOutputDevice();
  void readAudioSettings();
  // Awaits a reopening of the output; true once it plays (or there was nothing to reopen).
  QCoro::Task<bool> reopened(std::optional<QFuture<AudioOutput::Opened>> reopening, std::string failurePrefix);
  // Each write rewrites the settings file, which takes milliseconds: not on the UI thread.
  QCoro::Task<> remember(std::function<void(Preferences&)> write);

  Engine& source_;
  Engine* engine_ = nullptr;
  Preferences preferences_;
};

}  // namespace ostinel::audio
