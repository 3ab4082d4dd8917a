#include "audio/sound.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ostinel::audio {
namespace {

int checkedChannels(int channels) {
  if (channels != 1 && channels != 2) throw std::invalid_argument("a sound is mono or stereo");
  return channels;
}

}  // namespace

Sound::Sound(std::string name, int sampleRate, int channels, std::vector<std::int16_t> samples)
    : name_(std::move(name)),
      sampleRate_(sampleRate),
      channels_(checkedChannels(channels)),
      frames_(samples.size() / static_cast<std::size_t>(channels)),
      isInt16_(true),
      ownInt16_(std::move(samples)),
      int16_(ownInt16_.data()) {
  measurePeaks();
}

Sound::Sound(std::string name, int sampleRate, int channels, std::vector<float> samples)
    : name_(std::move(name)),
      sampleRate_(sampleRate),
      channels_(checkedChannels(channels)),
      frames_(samples.size() / static_cast<std::size_t>(channels)),
      isInt16_(false),
      ownFloat_(std::move(samples)),
      float_(ownFloat_.data()) {
  measurePeaks();
}

Sound::Sound(std::string name, int sampleRate, dsp::AudioSourceRef source)
    : name_(std::move(name)),
      sampleRate_(sampleRate),
      channels_(checkedChannels(source->format().channels)),
      frames_(static_cast<std::size_t>(source->format().frames)),
      isInt16_(source->format().sampleType == dsp::SampleType::int16),
      source_(std::move(source)) {
  const std::size_t samples = frames_ * static_cast<std::size_t>(channels_);
  const auto frames = static_cast<std::int64_t>(frames_);
  if (isInt16_) {
    int16_ = source_->int16InMemory().data();
    if (int16_ == nullptr) {
      ownInt16_.resize(samples);
      source_->read(0, frames, ownInt16_.data());
      int16_ = ownInt16_.data();
    }
  } else {
    float_ = source_->floatInMemory().data();
    if (float_ == nullptr) {
      ownFloat_.resize(samples);
      source_->read(0, frames, ownFloat_.data());
      float_ = ownFloat_.data();
    }
  }
  measurePeaks();
}

Sound::Peaks Sound::peaks(std::size_t first, std::size_t count) const {
  Peaks highest;
  const std::size_t last = std::min(peaks_.size(), (first + count - 1) / kPeakFrames + 1);
  for (std::size_t i = first / kPeakFrames; i < last; ++i) {
    highest.left = std::max(highest.left, peaks_[i].left);
    highest.right = std::max(highest.right, peaks_[i].right);
  }
  return highest;
}

void Sound::measurePeaks() {
  const auto channels = static_cast<std::size_t>(channels_);
  const float scale = isInt16_ ? 1.0f / 32768.0f : 1.0f;
  peaks_.resize((frames_ + kPeakFrames - 1) / kPeakFrames);
  for (std::size_t stretch = 0; stretch < peaks_.size(); ++stretch) {
    const std::size_t begin = stretch * kPeakFrames * channels;
    const std::size_t end = std::min(frames_, (stretch + 1) * kPeakFrames) * channels;
    float high[2] = {0.0f, 0.0f};
    for (std::size_t i = begin; i < end; ++i) {
      const float value = isInt16_ ? static_cast<float>(int16_[i]) : float_[i];
      float& side = high[(i - begin) % channels];
      side = std::max(side, std::fabs(value));
    }
    peaks_[stretch] = {high[0] * scale, (channels == 2 ? high[1] : high[0]) * scale};
  }
}

}  // namespace ostinel::audio
