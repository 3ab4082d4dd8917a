#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

#include "audio/sound_types.h"

namespace ostinel::audio {

// The slice of the engine that the tuner's reference tones need: load a file fully into
// memory, play it (looping) at a volume, change the volume, stop it, release the sound.
// The engine backs it; tests use a fake.
class TonePlayer {
 public:
  virtual ~TonePlayer() = default;
  // None when the file cannot be loaded.
  virtual QCoro::Task<SoundRef> loadFile(const QString& path) = 0;
  virtual VoiceHandle play(const SoundRef& sound, double volume, bool looping) = 0;
  virtual void setVolume(VoiceHandle handle, double volume) = 0;
  virtual void stop(VoiceHandle handle) = 0;
  virtual void release(const SoundRef& sound) = 0;
};

}  // namespace ostinel::audio
