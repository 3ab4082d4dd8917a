#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/sound_types.h"
#include "dsp/audio_source.h"

namespace ostinel::audio {

// A sound in memory at the engine's sample rate, mono or stereo (interleaved), so the audio
// thread never waits for a disk. Sixteen-bit sources keep their 16-bit samples, so a loaded
// file costs its PCM size; every other source is held as 32-bit float. Immutable once built.
//
// It also keeps the peak of each side for every stretch of kPeakFrames frames, made once
// when it is built: the meters read these while the audio thread mixes, so measuring costs
// the mix nothing per sample.
class Sound {
 public:
  static constexpr std::size_t kPeakFrames = 256;
  struct Peaks {
    float left = 0.0f;  // magnitudes, 1.0 full scale; a mono sound's two are the same
    float right = 0.0f;
  };

  Sound(std::string name, int sampleRate, int channels, std::vector<std::int16_t> samples);
  Sound(std::string name, int sampleRate, int channels, std::vector<float> samples);
  // The frames of `source` (opened at `sampleRate`): shared with it when it holds them in
  // memory, else read once. The sound keeps the source, so the two go together.
  Sound(std::string name, int sampleRate, dsp::AudioSourceRef source);

  const std::string& name() const { return name_; }
  int sampleRate() const { return sampleRate_; }
  int channels() const { return channels_; }
  std::size_t frames() const { return frames_; }
  double lengthSeconds() const { return static_cast<double>(frames_) / sampleRate_; }

  bool isInt16() const { return isInt16_; }
  const std::int16_t* int16Samples() const { return int16_; }
  const float* floatSamples() const { return float_; }
  std::size_t sampleBytes() const {
    return frames_ * static_cast<std::size_t>(channels_) * (isInt16_ ? 2 : 4);
  }

  // The highest magnitudes of frames [first, first + count) (count > 0), give or take the
  // rest of the stretches of kPeakFrames they fall in. Cheap; safe on the audio thread.
  Peaks peaks(std::size_t first, std::size_t count) const;

 private:
  void measurePeaks();

  std::string name_;
  int sampleRate_;
  int channels_;
  std::size_t frames_;
  bool isInt16_;
  dsp::AudioSourceRef source_;
  std::vector<std::int16_t> ownInt16_;
  std::vector<float> ownFloat_;
  const std::int16_t* int16_ = nullptr;
  const float* float_ = nullptr;
  std::vector<Peaks> peaks_;  // one a stretch of kPeakFrames
};

}  // namespace ostinel::audio
