#pragma once

#include "audio/audio_service.h"
#include "audio/tone_player.h"

namespace ostinel::audio {

// The tuner's tones on the playback service and its engine. A handle of 0 means no voice
// was started (the service has logged why).
class EngineTonePlayer final : public TonePlayer {
 public:
  explicit EngineTonePlayer(AudioService& service) : service_(service) {}

  QCoro::Task<SoundRef> loadFile(const QString& path) override;
  VoiceHandle play(const SoundRef& sound, double volume, LoopFrames loop) override;
  void setVolume(VoiceHandle handle, double volume) override;
  void stop(VoiceHandle handle) override;
  void release(const SoundRef& sound) override;

 private:
  AudioService& service_;
};

}  // namespace ostinel::audio
