#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <cstddef>
#include <optional>

#include "audio/sound_types.h"

namespace ostinel::audio {

// The frames [start, end) that a tone repeats; an empty region (end 0) repeats the whole sound.
struct LoopFrames {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const LoopFrames&) const = default;
};

// The slice of the engine that the tuner's reference tones need: load a file fully into
// memory, play it in a loop at a volume, change the volume, stop it, release the sound.
// The engine backs it; tests use a fake.
class TonePlayer {
 public:
  virtual ~TonePlayer() = default;
  // None when the file cannot be loaded.
  virtual QCoro::Task<SoundRef> loadFile(const QString& path) = 0;
  // Plays `sound` from its start, then repeats `loop` until stopped. 0: no voice started.
  virtual VoiceHandle play(const SoundRef& sound, double volume, LoopFrames loop) = 0;
  virtual void setVolume(VoiceHandle handle, double volume) = 0;
  virtual void stop(VoiceHandle handle) = 0;
  virtual void release(const SoundRef& sound) = 0;
};

}  // namespace ostinel::audio
