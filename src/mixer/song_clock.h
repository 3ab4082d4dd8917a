#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "audio/beat_grid.h"

namespace ostinel {

// Where the song stands on the engine's output stream while it plays: song frame `fromSong`
// (frames from the song's start) on output frame `startFrame`, one frame on per output
// frame, and, with a loop that the playback reaches, back from the loop's out point to its
// in point each time. The voices and the metronome's clicks follow the same mapping, so it
// tells exactly which frame of the song any output frame carries.
struct SongClock {
  std::int64_t startFrame = 0;
  std::int64_t fromSong = 0;
  std::optional<audio::SongLoop> loop;

  // An output frame before the start counts as the start.
  std::int64_t songFrameAt(std::int64_t outputFrame) const {
    const std::int64_t song = fromSong + std::max<std::int64_t>(0, outputFrame - startFrame);
    if (!loop || loop->length() <= 0 || fromSong >= loop->out || song < loop->out) return song;
    return loop->in + (song - loop->out) % loop->length();
  }
  // The output frame of the song's start in the pass that plays `outputFrame` (the beats'
  // anchor there).
  std::int64_t songStartAt(std::int64_t outputFrame) const {
    return std::max(outputFrame, startFrame) - songFrameAt(outputFrame);
  }
};

// A song frame as bar and beat (both from 1) at `bpm` with `beatsPerBar` beats to the bar,
// on the metronome's grid: beat n begins on the frame where its click sounds.
struct BarBeat {
  long long bar = 1;
  int beat = 1;
  bool operator==(const BarBeat&) const = default;
};
inline BarBeat barBeatAt(std::int64_t songFrame, int bpm, int beatsPerBar, int sampleRate) {
  if (bpm <= 0 || beatsPerBar <= 0 || songFrame < 0) return {};
  const audio::BeatGrid grid{0, 0, bpm, sampleRate};
  const long long beat = grid.firstFrom(songFrame + 1, 0) - 1;  // the last beat on or before it
  return {beat / beatsPerBar + 1, static_cast<int>(beat % beatsPerBar) + 1};
}

}  // namespace ostinel
