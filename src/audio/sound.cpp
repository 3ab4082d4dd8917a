#include "audio/sound.h"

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
      int16_(ownInt16_.data()) {}

Sound::Sound(std::string name, int sampleRate, int channels, std::vector<float> samples)
    : name_(std::move(name)),
      sampleRate_(sampleRate),
      channels_(checkedChannels(channels)),
      frames_(samples.size() / static_cast<std::size_t>(channels)),
      isInt16_(false),
      ownFloat_(std::move(samples)),
      float_(ownFloat_.data()) {}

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
}

}  // namespace ostinel::audio
