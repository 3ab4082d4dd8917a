/*
 * Converts between the mixer's live state and the project document, in both directions.
 * `documentOf` and `projectTracksOf` turn state into a document for saving or for comparing with
 * the last save, while `tracksOf` and `withDocument` rebuild tracks and state from a loaded
 * document. The two private helpers translate the metronome mode between the two enums.
 */
#include "mixer/project_mapping.h"

namespace ostinel {
namespace {

// The disabled case and any value outside the listed ones both reach the return of disabled.
project::MetronomeSetting settingOf(MetronomeMode mode) {
  switch (mode) {
    case MetronomeMode::audio: return project::MetronomeSetting::audio;
    case MetronomeMode::visual: return project::MetronomeSetting::visual;
    case MetronomeMode::disabled: break;
  }
  return project::MetronomeSetting::disabled;
}

// Mirrors `settingOf`: an unlisted setting also comes back as disabled.
MetronomeMode modeOf(project::MetronomeSetting setting) {
  switch (setting) {
    case project::MetronomeSetting::audio: return MetronomeMode::audio;
    case project::MetronomeSetting::visual: return MetronomeMode::visual;
    case project::MetronomeSetting::disabled: break;
  }
  return MetronomeMode::disabled;
}

}  // namespace

// Only the fields a project stores are copied, so a track's sound source and its arming never
// reach the document.
std::vector<project::ProjectTrack> projectTracksOf(const std::vector<Track>& tracks) {
  std::vector<project::ProjectTrack> result;
  for (const Track& t : tracks) {
    result.push_back(
        {t.id, t.name, t.volume, t.pan, t.isMuted, t.isSoloed, t.audioFilePath, t.latencyCorrection});
  }
  return result;
}

// The loop is written only while a range exists; with no range, `isLoopOn` is not kept.
project::ProjectDocument documentOf(const MixerState& state) {
  return {.bpm = state.bpm,
          .tracks = projectTracksOf(state.tracks),
          .masterVolume = state.masterVolume,
          .beatsPerBar = state.beatsPerBar,
          .countInBeats = state.countInBeats,
          .countInBars = state.countInBars,
          .metronomeMode = settingOf(state.metronomeMode),
          .metronomeVolume = state.metronomeVolume,
          .loop = state.loopRange ? std::optional(project::ProjectLoop{
                                        state.loopRange->first, state.loopRange->second, state.isLoopOn})
                                  : std::nullopt};
}

// Each track starts as a default `Track`, so every field not copied here keeps its default value.
std::vector<Track> tracksOf(const project::ProjectDocument& document) {
  std::vector<Track> tracks;
  for (const project::ProjectTrack& p : document.tracks) {
    Track t;
    t.id = p.id;
    t.name = p.name;
    t.volume = p.volume;
    t.pan = p.pan;
    t.isMuted = p.isMuted;
    t.isSoloed = p.isSoloed;
    t.audioFilePath = p.audioFilePath;
    t.latencyCorrection = p.latencyCorrection;
    tracks.push_back(std::move(t));
  }
  return tracks;
}

// `withLoopRange` runs after `copyWith`, so a document without a loop clears any existing range,
// and `isLoopOn` is true only when the document has a loop that is on.
MixerState withDocument(const MixerState& state, const project::ProjectDocument& document,
                        std::vector<Track> tracks) {
  return state
      .copyWith({.tracks = std::move(tracks),
                 .metronomeMode = modeOf(document.metronomeMode),
                 .bpm = document.bpm,
                 .beatsPerBar = document.beatsPerBar,
                 .metronomeVolume = document.metronomeVolume,
                 .countInBeats = document.countInBeats,
                 .countInBars = document.countInBars,
                 .masterVolume = document.masterVolume,
                 .isLoopOn = document.loop && document.loop->on})
      .withLoopRange(document.loop ? std::optional(FrameRange{document.loop->in, document.loop->out})
                                   : std::nullopt);
}

}  // namespace ostinel
