#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "mixer/track.h"

namespace ostinel {

enum class MetronomeMode { disabled, audio, visual };

// An input device as the capture facility lists it.
struct AudioInputDevice {
  QString id;
  QString label;
  bool operator==(const AudioInputDevice&) const = default;
};

using Micros = std::chrono::microseconds;
// A range of the song, [first, second) in frames from its start at the mixing rate.
using FrameRange = std::pair<std::int64_t, std::int64_t>;

// What `MixerState::copyWith` changes; a field left empty keeps the current value.
struct MixerStateChanges {
  std::optional<std::vector<Track>> tracks;
  std::optional<bool> isPlaying;
  std::optional<bool> isRecording;
  std::optional<MetronomeMode> metronomeMode;
  std::optional<int> bpm;
  std::optional<int> beatsPerBar;
  std::optional<double> metronomeVolume;
  std::optional<Micros> maxDuration;
  std::optional<Micros> currentPosition;
  std::optional<int> countInBeats;
  std::optional<int> countInBars;
  std::optional<bool> isCountInActive;
  std::optional<double> masterVolume;
  std::optional<AudioInputDevice> selectedInputDevice;
  std::optional<int> globalLatencyCorrection;
  std::optional<std::map<int, int>> trackLoadPercent;
  std::optional<bool> isLoopOn;
};

// Everything the main screen shows: one snapshot, replaced whole on every change.
struct MixerState {
  static constexpr int kTrackCount = 8;

  std::vector<Track> tracks;
  bool isPlaying = false;  // also true while a take runs (the other tracks play along)
  bool isRecording = false;
  MetronomeMode metronomeMode = MetronomeMode::disabled;
  int bpm = 120;
  int beatsPerBar = 4;
  double metronomeVolume = 0.6;
  Micros maxDuration{0};      // length of the longest loaded track
  // Where the next playback starts (where a pause left the song), and while playing where
  // this playback started: not advanced while playing (Transport::songFrameNow is).
  Micros currentPosition{0};
  // The count-in: `countInBars` whole bars of the time signature when set, else
  // `countInBeats` beats (0: none). Either way it ends on a bar line (see audio::planCountIn).
  int countInBeats = 0;
  int countInBars = 0;
  int countInClicks() const { return countInBars > 0 ? countInBars * beatsPerBar : countInBeats; }
  bool isCountInActive = false;
  double masterVolume = 1.0;
  std::optional<AudioInputDevice> selectedInputDevice;  // none: the system default input
  int globalLatencyCorrection = 0;                      // ms given to each new take
  std::map<int, int> trackLoadPercent;  // the tracks whose file is being decoded: how far, 0 .. 100
  // The song's range that playback repeats while the loop is on (never during a take).
  std::optional<FrameRange> loopRange;
  bool isLoopOn = false;

  // Eight empty tracks and every setting at its starting value.
  static MixerState initial();

  MixerState copyWith(const MixerStateChanges& changes) const;
  // copyWith cannot empty a field; the input device is the one that is set back to none.
  MixerState withSelectedInputDevice(std::optional<AudioInputDevice> device) const;
  MixerState withLoopRange(std::optional<FrameRange> range) const;

  std::optional<int> loadPercent(int trackId) const;  // none: not decoding
  bool operator==(const MixerState&) const = default;
};

}  // namespace ostinel
