/*
 * Builds and derives the mixer's snapshots: initial fills the track list, copyWith copies the
 * whole state and overwrites only the fields a change sets, and the two with-functions set fields
 * that copyWith cannot empty. Each returns a new value and leaves the receiver as it was.
 */
#include "mixer/mixer_state.h"

namespace ostinel {

MixerState MixerState::initial() {
  MixerState state;
  // With kTrackCount 8 the tracks get ids 0 to 7, each id equal to its index.
  for (int id = 0; id < kTrackCount; ++id) {
    state.tracks.push_back(Track::empty(id));
  }
  return state;
}

MixerState MixerState::copyWith(const MixerStateChanges& c) const {
  MixerState s = *this;
  // The list is replaced whole, not merged by id.
  if (c.tracks) s.tracks = *c.tracks;
  if (c.isPlaying) s.isPlaying = *c.isPlaying;
  if (c.isRecording) s.isRecording = *c.isRecording;
  if (c.metronomeMode) s.metronomeMode = *c.metronomeMode;
  if (c.bpm) s.bpm = *c.bpm;
  if (c.beatsPerBar) s.beatsPerBar = *c.beatsPerBar;
  if (c.metronomeVolume) s.metronomeVolume = *c.metronomeVolume;
  if (c.maxDuration) s.maxDuration = *c.maxDuration;
  if (c.currentPosition) s.currentPosition = *c.currentPosition;
  if (c.countInBeats) s.countInBeats = *c.countInBeats;
  if (c.countInBars) s.countInBars = *c.countInBars;
  if (c.isCountInActive) s.isCountInActive = *c.isCountInActive;
  if (c.masterVolume) s.masterVolume = *c.masterVolume;
  // Set only when the change holds a device, so a copyWith never resets the input to the system
  // default; withSelectedInputDevice does.
  if (c.selectedInputDevice) s.selectedInputDevice = c.selectedInputDevice;
  if (c.globalLatencyCorrection) s.globalLatencyCorrection = *c.globalLatencyCorrection;
  // Replaced whole: dropping one track's entry means passing a map without it.
  if (c.trackLoadPercent) s.trackLoadPercent = *c.trackLoadPercent;
  if (c.isLoopOn) s.isLoopOn = *c.isLoopOn;
  return s;
}

MixerState MixerState::withSelectedInputDevice(std::optional<AudioInputDevice> device) const {
  MixerState s = *this;
  s.selectedInputDevice = std::move(device);
  return s;
}

MixerState MixerState::withLoopRange(std::optional<FrameRange> range) const {
  MixerState s = *this;
  // The loop range has no field in MixerStateChanges; an empty optional here clears it.
  s.loopRange = range;
  return s;
}

std::optional<int> MixerState::loadPercent(int trackId) const {
  // With {2: 40}, track 2 gives 40 and track 3 none.
  const auto it = trackLoadPercent.find(trackId);
  if (it == trackLoadPercent.end()) return std::nullopt;
  return it->second;
}

}  // namespace ostinel
