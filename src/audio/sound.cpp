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
      int16_(std::move(samples)) {}

Sound::Sound(std::string name, int sampleRate, int channels, std::vector<float> samples)
    : name_(std::move(name)),
      sampleRate_(sampleRate),
      channels_(checkedChannels(channels)),
      frames_(samples.size() / static_cast<std::size_t>(channels)),
      float_(std::move(samples)) {}

}  // namespace ostinel::audio
