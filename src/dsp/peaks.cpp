/*
 * Builds a multi-level waveform summary of an audio source. Base peaks hold the low and high of
 * each channel over every kBaseFrames frames, read in blocks. Each coarser level merges kFactor
 * peaks of the level below, until at most kCoarsestPeaks remain. Values are stored as signed bytes
 * on a square-root scale by peakValue and turned back into levels by peakLevel. levelFor picks the
 * level to draw at a given zoom.
 */
#include "dsp/peaks.h"

#include <algorithm>
#include <cmath>

namespace ostinel::dsp {
namespace {

// Frames read at a time: a whole number of base peaks, a quarter of a megabyte of stereo.
constexpr std::int64_t kBlockFrames = Peaks::kBaseFrames * 256;

int sampleOf(std::int16_t s) {
  return s;
}
int sampleOf(float s) {
  // NaN compares unequal to itself and is drawn as silence.
  if (!(s == s)) return 0;  // NaN
  // Full-scale floats map onto the 16-bit range: 1.0 gives 32768, which is clamped to 32767, and
  // -1.0 gives -32768.
  return static_cast<int>(std::clamp(std::lround(static_cast<double>(s) * 32768.0), -32768L, 32767L));
}

// The base peaks of `frames` interleaved frames of `Channels` channels, appended to `out`.
// The extremes are found in the sample type (whole vectors at a time) and only then made full
// scale integers, which keeps their order.
template <int Channels, typename T>
void appendBasePeaks(const T* samples, std::int64_t frames, std::vector<std::int8_t>& out) {
  for (std::int64_t first = 0; first < frames; first += Peaks::kBaseFrames) {
    // The last run of a block can be shorter than kBaseFrames.
    const std::int64_t end = std::min(frames, first + Peaks::kBaseFrames);
    T low[Channels];
    T high[Channels];
    for (int c = 0; c < Channels; ++c) low[c] = high[c] = samples[first * Channels + c];
    for (std::int64_t f = first; f < end; ++f) {
      for (int c = 0; c < Channels; ++c) {
        const T s = samples[f * Channels + c];
        low[c] = std::min(low[c], s);
        high[c] = std::max(high[c], s);
      }
    }
    for (int c = 0; c < Channels; ++c) {
      // Each peak is written as low then high for each channel, channel 0 first, which is the
      // layout coarserLevel and levelBytes expect.
      out.push_back(peakValue(sampleOf(low[c])));
      out.push_back(peakValue(sampleOf(high[c])));
    }
  }
}

template <typename T>
std::vector<std::int8_t> basePeaks(const AudioSource& source) {
  const int channels = source.format().channels;
  const std::int64_t frames = source.format().frames;
  std::vector<std::int8_t> out;
  out.reserve(static_cast<std::size_t>(peakLevelCounts(frames).front() * 2 * channels));
  // kBlockFrames is a whole number of base peaks, so only the source's last block can end with a
  // short peak.
  std::vector<T> block(static_cast<std::size_t>(kBlockFrames * channels));
  for (std::int64_t done = 0; done < frames;) {
    const std::int64_t n = std::min(kBlockFrames, frames - done);
    source.read(done, n, block.data());
    if (channels == 2) {
      appendBasePeaks<2>(block.data(), n, out);
    } else {
      appendBasePeaks<1>(block.data(), n, out);
    }
    done += n;
  }
  return out;
}

// The level above `finer`: every kFactor peaks in one.
std::vector<std::int8_t> coarserLevel(const std::vector<std::int8_t>& finer, int channels,
                                      std::int64_t count) {
  const std::int64_t finerCount = static_cast<std::int64_t>(finer.size()) / (2 * channels);
  std::vector<std::int8_t> out(static_cast<std::size_t>(count * 2 * channels));
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t from = i * Peaks::kFactor;
    // The last group can hold fewer than kFactor finer peaks.
    const std::int64_t to = std::min(finerCount, from + Peaks::kFactor);
    for (int c = 0; c < channels; ++c) {
      // Starts from the opposite extremes so that the first finer peak always replaces them.
      std::int8_t low = 127;
      std::int8_t high = -127;
      for (std::int64_t j = from; j < to; ++j) {
        low = std::min(low, finer[static_cast<std::size_t>((j * channels + c) * 2)]);
        high = std::max(high, finer[static_cast<std::size_t>((j * channels + c) * 2 + 1)]);
      }
      out[static_cast<std::size_t>((i * channels + c) * 2)] = low;
      out[static_cast<std::size_t>((i * channels + c) * 2 + 1)] = high;
    }
  }
  return out;
}

}  // namespace

std::int8_t peakValue(int sample) {
  // The square-root scale gives quiet parts more of the byte's range. For example, 8192 is a
  // quarter of full scale; its root is 0.5, and 127 times that rounds to 64. -32768 gives -127.
  const double magnitude = std::sqrt(std::min(std::abs(sample), 32768) / 32768.0);
  const auto v = static_cast<int>(std::lround(127.0 * magnitude));
  return static_cast<std::int8_t>(sample < 0 ? -v : v);
}

double peakLevel(std::int8_t value) {
  // Squaring undoes peakValue's root and keeps the sign, so 64 gives about 0.254 of full scale.
  const double m = value / 127.0;
  return m < 0 ? -m * m : m * m;
}

std::vector<std::int64_t> peakLevelCounts(std::int64_t frames) {
  // Frames are taken as at least 1, so even an empty file has one base peak; the count rounds up.
  std::vector<std::int64_t> counts{(std::max<std::int64_t>(frames, 1) + Peaks::kBaseFrames - 1) /
                                   Peaks::kBaseFrames};
  // Each coarser level rounds up too, and levels stop once one fits within kCoarsestPeaks.
  while (counts.back() > Peaks::kCoarsestPeaks)
    counts.push_back((counts.back() + Peaks::kFactor - 1) / Peaks::kFactor);
  return counts;
}

const Peaks::Level& Peaks::levelFor(double framesPerPixel) const {
  const Level* chosen = &levels.front();
  for (const Level& level : levels) {
    // Levels grow wider as they go, so the last one no wider than a pixel wins: the coarsest that
    // still gives a peak per pixel. A zoom finer than the base level gets the base level.
    if (static_cast<double>(level.framesPerPeak) <= framesPerPixel) chosen = &level;
  }
  return *chosen;
}

std::size_t Peaks::byteSize() const {
  std::size_t bytes = 0;
  for (const Level& level : levels) bytes += level.values.size();
  return bytes;
}

Peaks computePeaks(const AudioSource& source) {
  Peaks peaks{.channels = source.format().channels, .frames = source.format().frames, .levels = {}};
  const std::vector<std::int64_t> counts = peakLevelCounts(peaks.frames);
  std::vector<std::int8_t> base = source.format().sampleType == SampleType::int16
                                      ? basePeaks<std::int16_t>(source)
                                      : basePeaks<float>(source);
  // Padding bytes are zero, which is peakValue(0), so the padded peak draws as silence.
  base.resize(
      static_cast<std::size_t>(counts.front() * 2 * peaks.channels));  // an empty file: one silent peak
  peaks.levels.push_back({.framesPerPeak = Peaks::kBaseFrames, .values = std::move(base)});
  for (std::size_t i = 1; i < counts.size(); ++i) {
    const Peaks::Level& finer = peaks.levels.back();
    // Built in full before it is pushed, because push_back can reallocate and leave `finer`
    // dangling.
    Peaks::Level next{.framesPerPeak = finer.framesPerPeak * Peaks::kFactor,
                      .values = coarserLevel(finer.values, peaks.channels, counts[i])};
    peaks.levels.push_back(std::move(next));
  }
  return peaks;
}

}  // namespace ostinel::dsp
