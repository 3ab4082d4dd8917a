#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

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

// A count-in of `clicks` beats that ends on a bar line, so that the take starts on the one
// whatever the count: the take starts on the first bar line at least `clicks` beats after
// the first click, and the clicks are the last `clicks` beats before it. A count that is not
// a whole number of bars (4 beats in 3/4) starts within a bar: the grid's beat 0, a bar line,
// then lies before the first click and stays silent, and the accents fall on the bar lines.
struct CountIn {
  BeatGrid grid;             // beat 0 on a bar line
  long long firstClick = 0;  // the first beat heard
  long long takeBeat = 0;    // the bar line the take starts on
  std::int64_t firstClickFrame() const { return grid.frameOf(firstClick); }
  std::int64_t takeFrame() const { return grid.frameOf(takeBeat); }
};
inline CountIn planCountIn(std::int64_t firstClickFrame, int clicks, int beatsPerBar, int bpm,
                           int sampleRate) {
  const long long bar = std::max(beatsPerBar, 1);
  const long long takeBeat = (std::max(clicks, 0) + bar - 1) / bar * bar;
  const long long firstClick = takeBeat - std::max(clicks, 0);
  return {BeatGrid{firstClickFrame - beatsToFrames(firstClick, bpm, sampleRate), 0, bpm, sampleRate},
          firstClick, takeBeat};
}

// A range of the song played over and over: song frames [in, out), counted from the song's
// start. On the output stream the song's start moves on by the loop's length at each jump,
// and the beats go on from the song's grid there (at the tempo then in force), so that they
// stay on the song's beats across every jump.
struct SongLoop {
  std::int64_t in = 0;
  std::int64_t out = 0;
  std::int64_t length() const { return out - in; }
  bool operator==(const SongLoop&) const = default;
};

// Where a grid anchored on the song's start (beat 0 on `songStart`) has come to at output
// frame `jump`, the loop's jump back to its in point: the song's start of the next pass,
// and the first beat from the jump on.
struct LoopPass {
  std::int64_t songStart = 0;
  BeatGrid grid;
  long long nextBeat = 0;
};
inline LoopPass nextPass(std::int64_t songStart, const SongLoop& loop, int bpm, int sampleRate) {
  const std::int64_t jump = songStart + loop.out;
  LoopPass pass{songStart + loop.length(), BeatGrid{songStart + loop.length(), 0, bpm, sampleRate}, 0};
  pass.nextBeat = pass.grid.firstFrom(jump, 0);
  return pass;
}

}  // namespace ostinel::audio
