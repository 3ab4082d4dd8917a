#pragma once

#include "audio/playback.h"
#include "mixer/mixer_store.h"

namespace ostinel {

// The mixer's controls: each track's mute, solo, volume and pan, and the master, applied at
// once to what plays. Every move is a step of the history, a drag's moves one step.
class MixControls {
 public:
  MixControls(MixerStore& store, audio::Playback& playback) : store_(store), playback_(playback) {}

  void toggleMute(int trackId);
  void toggleSolo(int trackId);
  void updateVolume(int trackId, double volume);
  void updatePan(int trackId, double pan);
  void setMasterVolume(double volume);
  // Every playing voice takes its track's gain as the state gives it now.
  void recalculateVolumes();

 private:
  const MixerState& state() const { return store_.state(); }

  MixerStore& store_;
  audio::Playback& playback_;
};

}  // namespace ostinel
