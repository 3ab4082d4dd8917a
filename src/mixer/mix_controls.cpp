// Mute, solo, levels and pan of the tracks, and the master.
#include "mixer/mix_controls.h"

#include "base/async.h"
#include "mixer/transport.h"

namespace ostinel {

void MixControls::toggleMute(int trackId) {
  // Taken before the change so that recordStep can compare it with the state after.
  const ProjectSnapshot before = ProjectSnapshot::of(state());
  store_.installTracks(
      store_.tracksWith(trackId, [](const Track& t) { return t.copyWith({.isMuted = !t.isMuted}); }));
  // Every voice is updated, not just this track's, because the effective gain of the other tracks
  // is also computed from their mute and solo flags.
  recalculateVolumes();
  const bool muted = trackId >= 0 && trackId < static_cast<int>(state().tracks.size()) &&
                     state().tracks[static_cast<std::size_t>(trackId)].isMuted;
  store_.recordStep(
      before, (muted ? QStringLiteral("Mute Track %1") : QStringLiteral("Unmute Track %1")).arg(trackId + 1));
}

void MixControls::toggleSolo(int trackId) {
  const ProjectSnapshot before = ProjectSnapshot::of(state());
  store_.installTracks(
      store_.tracksWith(trackId, [](const Track& t) { return t.copyWith({.isSoloed = !t.isSoloed}); }));
  // Soloing one track silences the unsoloed ones through effectiveGain, so all gains are
  // recomputed.
  recalculateVolumes();
  const bool soloed = trackId >= 0 && trackId < static_cast<int>(state().tracks.size()) &&
                      state().tracks[static_cast<std::size_t>(trackId)].isSoloed;
  store_.recordStep(
      before,
      (soloed ? QStringLiteral("Solo Track %1") : QStringLiteral("Unsolo Track %1")).arg(trackId + 1));
}

void MixControls::updateVolume(int trackId, double volume) {
  const ProjectSnapshot before = ProjectSnapshot::of(state());
  store_.installTracks(
      store_.tracksWith(trackId, [volume](const Track& t) { return t.copyWith({.volume = volume}); }));
  recalculateVolumes();
  // The gesture makes a fader drag one undo step: each move extends the previous step of the same
  // track's volume.
  store_.recordStep(before, QStringLiteral("Volume of Track %1").arg(trackId + 1),
                    Gesture{Gesture::Kind::volume, trackId});
}

void MixControls::updatePan(int trackId, double pan) {
  const ProjectSnapshot before = ProjectSnapshot::of(state());
  store_.installTracks(
      store_.tracksWith(trackId, [pan](const Track& t) { return t.copyWith({.pan = pan}); }));
  for (const Track& t : state().tracks) {
    // Pan goes only to this track's playing voice. A track with no handle is not playing, and the
    // stored pan is applied later.
    if (t.id == trackId && t.handle) async::detach(playback_.setPan(*t.handle, pan));
  }
  store_.recordStep(before, QStringLiteral("Pan of Track %1").arg(trackId + 1),
                    Gesture{Gesture::Kind::pan, trackId});
}

void MixControls::setMasterVolume(double volume) {
  const ProjectSnapshot before = ProjectSnapshot::of(state());
  // The master has no voice of its own; it scales every track in recalculateVolumes.
  store_.install(state().copyWith({.masterVolume = volume}));
  recalculateVolumes();
  store_.recordStep(before, QStringLiteral("Master volume"), Gesture{Gesture::Kind::masterVolume});
}

void MixControls::recalculateVolumes() {
  const bool soloActive = anySoloed(state().tracks);
  for (const Track& t : state().tracks) {
    if (!t.handle) continue;
    // Sent gain is the track's effective gain times the master: a track at 0.5 under a master of
    // 0.8 plays at 0.4. The calls are detached and not awaited.
    async::detach(playback_.setVolume(*t.handle, effectiveGain(t, soloActive) * state().masterVolume));
  }
}

}  // namespace ostinel
