#pragma once

#include <memory>

#include "audio/engine.h"
#include "audio/playback.h"

namespace ostinel::audio {

// The one place the program talks to the engine for playback. Before init() (and after a
// failed start) every operation returns its neutral result; every engine failure is caught
// and logged at SEVERE on the "AudioService" log.
class AudioService final : public Playback {
 public:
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

  QCoro::Task<SoundRef> loadFile(QString path) override;
  std::chrono::microseconds soundLength(const SoundRef& sound) const override;

  std::int64_t outputFrame() const override { return engine_ ? engine_->nextFrame() : 0; }
  QCoro::Task<std::optional<VoiceHandle>> play(SoundRef sound, PlayOptions options = {}) override;
  void setPause(VoiceHandle handle, bool paused,
                std::optional<std::int64_t> startFrame = std::nullopt) override;
  void seek(VoiceHandle handle, std::chrono::microseconds position) override;
  QCoro::Task<> stop(VoiceHandle handle) override;
  QCoro::Task<> setVolume(VoiceHandle handle, double volume) override;
  QCoro::Task<> setPan(VoiceHandle handle, double pan) override;
  void setLooping(VoiceHandle handle, bool looping) override;
  double takeVoicePeak(VoiceHandle handle) override;
  double takeMasterPeak() override;

  QCoro::Task<QString> generateClick() override;

 private:
  explicit AudioService(Engine& engine) : source_(engine) {}

  Engine& source_;
  Engine* engine_ = nullptr;
};

}  // namespace ostinel::audio
