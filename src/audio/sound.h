#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/sound_types.h"

namespace ostinel::audio {

// A sound decoded in full at load time, at the engine's sample rate, mono or stereo
// (interleaved). Sixteen-bit sources keep their 16-bit samples, so a loaded file costs its
// PCM size; every other source is held as 32-bit float. Immutable once built.
class Sound {
 public:
  Sound(std::string name, int sampleRate, int channels, std::vector<std::int16_t> samples);
  Sound(std::string name, int sampleRate, int channels, std::vector<float> samples);

  const std::string& name() const { return name_; }
  int sampleRate() const { return sampleRate_; }
  int channels() const { return channels_; }
  std::size_t frames() const { return frames_; }
  double lengthSeconds() const { return static_cast<double>(frames_) / sampleRate_; }

  bool isInt16() const { return !int16_.empty() || float_.empty(); }
  const std::int16_t* int16Samples() const { return int16_.data(); }
  const float* floatSamples() const { return float_.data(); }
  std::size_t sampleBytes() const { return int16_.size() * 2 + float_.size() * 4; }

 private:
  std::string name_;
  int sampleRate_;
  int channels_;
  std::size_t frames_;
  std::vector<std::int16_t> int16_;
  std::vector<float> float_;
};

}  // namespace ostinel::audio
