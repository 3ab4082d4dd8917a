#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ostinel::dsp::detail {

// Interleaved samples brought from one rate to another, the way every reader of audio
// files does it (libsoxr, high quality, without dither, so the same input always gives the
// same output). Throws std::runtime_error when the resampler fails.
std::vector<std::int16_t> resample(std::span<const std::int16_t> in, int channels, int fromRate, int toRate);
std::vector<float> resample(std::span<const float> in, int channels, int fromRate, int toRate);

}  // namespace ostinel::dsp::detail
