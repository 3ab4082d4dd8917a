/*
 * Builds tracks: a blank one named by its id counted from 1, and a copy changing only the fields
 * the change sets.
 */
#include "mixer/track.h"

namespace ostinel {

Track Track::empty(int id) {
  Track track;
  track.id = id;
  // Id 0 is named "Track 1".
  track.name = QStringLiteral("Track %1").arg(id + 1);
  return track;
}

Track Track::copyWith(const TrackChanges& c) const {
  Track t = *this;
  if (c.name) t.name = *c.name;
  if (c.volume) t.volume = *c.volume;
  if (c.pan) t.pan = *c.pan;
  if (c.isMuted) t.isMuted = *c.isMuted;
  if (c.isSoloed) t.isSoloed = *c.isSoloed;
  if (c.isRecArmed) t.isRecArmed = *c.isRecArmed;
  if (c.audioFilePath) t.audioFilePath = c.audioFilePath;
  if (c.source) t.source = c.source;
  if (c.handle) t.handle = c.handle;
  if (c.latencyCorrection) t.latencyCorrection = *c.latencyCorrection;
  // The clears come last, so a clear wins over a value set in the same change.
  if (c.clearAudioFilePath) t.audioFilePath.reset();
  if (c.clearSource) t.source.reset();
  if (c.clearHandle) t.handle.reset();
  return t;
}

}  // namespace ostinel
