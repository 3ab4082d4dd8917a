#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/sound.h"

namespace ostinel::audio::detail {

template <typename T, int Channels>
void mixRun(const T* samples, std::size_t count, float* out, float left, float right) {
  for (std::size_t i = 0; i < count; ++i) {
    const float a = static_cast<float>(samples[i * Channels]);
    const float b = Channels == 2 ? static_cast<float>(samples[i * Channels + 1]) : a;
    out[2 * i] += a * left;
    out[2 * i + 1] += b * right;
  }
}

// Adds a run of `sound` (see Sound::run) to the stereo `out` with the channel gains given.
// Integer samples take the reader's divisor, so a 16-bit file plays as the mixdown reads it.
// A run not read from disk yet adds nothing. Safe on the audio thread.
inline void mixSoundRun(const Sound& sound, const Sound::Run& run, float* out, float left, float right) {
  if (run.samples == nullptr) return;
  if (sound.isInt16()) {
    const auto* samples = static_cast<const std::int16_t*>(run.samples);
    left /= 32768.0f;
    right /= 32768.0f;
    if (sound.channels() == 2)
      mixRun<std::int16_t, 2>(samples, run.frames, out, left, right);
    else
      mixRun<std::int16_t, 1>(samples, run.frames, out, left, right);
  } else {
    const auto* samples = static_cast<const float*>(run.samples);
    if (sound.channels() == 2)
      mixRun<float, 2>(samples, run.frames, out, left, right);
    else
      mixRun<float, 1>(samples, run.frames, out, left, right);
  }
}

}  // namespace ostinel::audio::detail
