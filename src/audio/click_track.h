#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "audio/beat_grid.h"
#include "audio/sound.h"

namespace ostinel::audio {

// What may change while the metronome's clicks run; it holds from the next beat that has not
// started sounding.
struct ClickSettings {
  int bpm = 120;
  int beatsPerBar = 4;  // the first beat of every bar is accented, unless a bar has one beat
  double volume = 0.6;  // linear gain of every click
  bool audible = true;  // false: the beats pass in silence (the beat light goes on)
};

// The metronome's beats as output frames: beat 0 on `beatZeroFrame` (for the song's grid it
// may lie in the past), the others whole beats away at the tempo. Beats before
// `audibleFrom` stay silent; with `beats`, only beats 0 ... beats - 1 sound (a count-in).
// With `loop`, beat 0 is the song's start and the song's range repeats (see SongLoop): the
// grid jumps with it on the frame the song reaches the loop's out point.
struct ClickGrid {
  std::int64_t beatZeroFrame = 0;
  std::int64_t audibleFrom = std::numeric_limits<std::int64_t>::min();
  std::optional<long long> beats;
  ClickSettings settings;
  std::optional<SongLoop> loop;
};

// The metronome's clicks, rendered by the audio thread itself: each click starts exactly on
// its beat's frame however late the control side is, because nobody hands beats over one by
// one. A click still sounding at the end of a block goes on in the next; a new beat takes
// over from a click still sounding. Clicks are centred and never metered.
//
// Everything here belongs to the thread that renders (the control side reaches it through
// MixerControl's queue). It never allocates, frees or blocks: the sounds are only pointed
// at, and whoever sends them keeps them alive until told they are no longer used.
class ClickTrack {
 public:
  explicit ClickTrack(int sampleRate) : sampleRate_(sampleRate) {}

  // A new grid, from the frame that renders next (`nextFrame`) on. A beat whose frame has
  // passed, but whose click would still be sounding, is heard from where it would be now.
  // A click of a sound other than `accent` and `normal` still sounding is cut.
  void start(const ClickGrid& grid, const Sound* accent, const Sound* normal, std::int64_t nextFrame);
  // A new tempo anchors the grid on the first beat not yet started: that beat and those
  // before it stay where they are.
  void change(const ClickSettings& settings);
  // No further beat sounds; a click already sounding rings out.
  void stop();
  // The sound is no longer used: its click, if sounding, is cut.
  void release(const Sound* sound);
  // Whether a beat may still sound or a click is sounding.
  bool advancing() const { return running_ || ringing_.sound != nullptr; }

  // Adds the clicks of output frames [firstFrame, firstFrame + frames) to `out` (stereo).
  void render(float* out, std::size_t frames, std::int64_t firstFrame);

 private:
  struct Ringing {
    const Sound* sound = nullptr;
    std::size_t position = 0;
    float gain = 0.0f;
  };
  void startBeat(std::int64_t lateBy);
  void ring(float* out, std::size_t frames);

  int sampleRate_;
  const Sound* accent_ = nullptr;
  const Sound* normal_ = nullptr;
  bool running_ = false;
  ClickSettings settings_;
  BeatGrid grid_;
  std::optional<long long> limit_;
  std::int64_t audibleFrom_ = 0;
  long long next_ = 0;  // the first beat that has not started
  std::optional<SongLoop> loop_;
  std::int64_t songStart_ = 0;  // with a loop: the output frame of the song's start in this pass
  Ringing ringing_;
};

}  // namespace ostinel::audio
