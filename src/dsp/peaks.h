#pragma once

#include <cstdint>
#include <vector>

#include "dsp/audio_source.h"

namespace ostinel::dsp {

// A file's waveform in brief: for every run of frames, each channel's lowest and highest
// sample, at several resolutions, so that a view at any zoom reads a handful of peaks per
// pixel whatever the file's length. The finest level holds one peak per kBaseFrames frames,
// each coarser one a peak per kFactor peaks of the level below; the coarsest has no more than
// kCoarsestPeaks. A value is a sample companded into one signed byte (sqrt law), so that a
// quiet take still shows and the whole stays near half a percent of the audio.
struct Peaks {
  static constexpr int kBaseFrames = 256;
  static constexpr int kFactor = 4;
  static constexpr std::int64_t kCoarsestPeaks = 64;

  struct Level {
    std::int64_t framesPerPeak = 0;
    // Per peak, per channel: the lowest, then the highest value.
    std::vector<std::int8_t> values;
    bool operator==(const Level&) const = default;
  };

  int channels = 0;
  std::int64_t frames = 0;
  std::vector<Level> levels;  // finest first

  std::int64_t peakCount(const Level& level) const {
    return static_cast<std::int64_t>(level.values.size()) / (2 * channels);
  }
  // The coarsest level with no more than `framesPerPixel` frames a peak (the finest when
  // zoomed in further): a pixel then spans fewer than kFactor peaks of it.
  const Level& levelFor(double framesPerPixel) const;
  std::size_t byteSize() const;
  bool operator==(const Peaks&) const = default;
};

// A sample (full scale 32768) as a peak value, -127 .. 127; never decreasing, so the peak of
// a run is the value of its extreme sample.
std::int8_t peakValue(int sample);
// A peak value back on the sample scale, -1.0 .. 1.0.
double peakLevel(std::int8_t value);

// The level sizes that `frames` frames give: how many peaks each level holds, finest first.
std::vector<std::int64_t> peakLevelCounts(std::int64_t frames);

// Every frame of `source` read block by block (never whole) into its peaks. Throws what the
// source throws (a file cut short while it is read).
Peaks computePeaks(const AudioSource& source);

}  // namespace ostinel::dsp
