#pragma once

#include <QString>
#include <optional>

#include "audio/sound_types.h"

namespace ostinel {

// What `Track::copyWith` changes. A field left empty keeps the current value; only the
// three clear flags empty a field, and a clear flag wins over a value given for it.
struct TrackChanges {
  std::optional<QString> name;
  std::optional<double> volume;
  std::optional<double> pan;
  std::optional<bool> isMuted;
  std::optional<bool> isSoloed;
  std::optional<bool> isRecArmed;
  std::optional<QString> audioFilePath;
  audio::SoundRef source;  // null: not given
  std::optional<audio::VoiceHandle> handle;
  std::optional<int> latencyCorrection;
  bool clearAudioFilePath = false;
  bool clearSource = false;
  bool clearHandle = false;
};

// One track slot. A value: every change is a new Track made by copyWith.
struct Track {
  int id = 0;  // the slot's identity; copyWith never changes it
  QString name;
  double volume = 1.0;  // linear gain 0..1
  double pan = 0.0;     // -1 left .. +1 right
  bool isMuted = false;
  bool isSoloed = false;
  bool isRecArmed = false;  // at most one track is armed at a time
  std::optional<QString> audioFilePath;
  audio::SoundRef source;                   // the track has audio exactly when this is set
  std::optional<audio::VoiceHandle> handle;  // only while playback runs
  int latencyCorrection = 0;                // ms into the file at which playback starts

  // Slot `id` as a new mixer holds it: "Track 1" for slot 0, no audio.
  static Track empty(int id);

  bool hasAudio() const { return source != nullptr; }
  Track copyWith(const TrackChanges& changes) const;
  bool operator==(const Track&) const = default;
};

}  // namespace ostinel
