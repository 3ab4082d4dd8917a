#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ostinel::audio {

// How many output frames `beats` beats at `bpm` span, rounded once for the whole span (never
// beat by beat), so a grid of beats keeps its tempo to the sample however long it runs.
inline std::int64_t beatsToFrames(long long beats, int bpm, int sampleRate) {
  return std::llround(static_cast<double>(beats) * 60.0 * sampleRate / bpm);
}

// Beats on the output stream's frames: beat `anchorBeat` lies on `anchorFrame`, every other
// one a whole number of beats away at `bpm`. A tempo change anchors a new grid on a beat of
// the old one, so the beats before it stay where they were.
struct BeatGrid {
  std::int64_t anchorFrame = 0;
  long long anchorBeat = 0;
  int bpm = 120;
  int sampleRate = 44100;

  std::int64_t frameOf(long long beat) const {
    return anchorFrame + beatsToFrames(beat - anchorBeat, bpm, sampleRate);
  }
  // The first beat, not below `lowest`, that lies on `frame` or after it.
  long long firstFrom(std::int64_t frame, long long lowest) const {
    const double beats = static_cast<double>(frame - anchorFrame) * bpm / (60.0 * sampleRate);
    long long beat = std::max(lowest, anchorBeat + static_cast<long long>(std::ceil(beats)));
    while (beat > lowest && frameOf(beat - 1) >= frame) --beat;
    while (frameOf(beat) < frame) ++beat;
    return beat;
  }
  // The same beats up to `beat`, and from there on at `newBpm`.
  BeatGrid reanchored(long long beat, int newBpm) const { return {frameOf(beat), beat, newBpm, sampleRate}; }
};

}  // namespace ostinel::audio
