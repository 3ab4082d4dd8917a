#pragma once

#include <cstdint>

namespace ostinel::dsp {

// A sample of the float mix as the export writes it: hard clipped to -1 .. +1 (a NaN as
// silence), then scaled to the integer range with halves rounded away from zero.
inline double clampedMixSample(float sum) {
  return sum >= -1.0f && sum <= 1.0f ? static_cast<double>(sum)
         : sum > 1.0f                ? 1.0
         : sum < -1.0f               ? -1.0
                                     : 0.0;
}

// Over full scale: what the clip above changes.
inline bool isOverFullScale(float sum) {
  return sum > 1.0f || sum < -1.0f;
}

inline std::int16_t pcm16FromMix(float sum) {
  // Exact: a float times 32767 fits a double's mantissa.
  const double scaled = clampedMixSample(sum) * 32767.0;
  return static_cast<std::int16_t>(scaled < 0.0 ? scaled - 0.5 : scaled + 0.5);
}

inline std::int32_t pcm24FromMix(float sum) {
  const double scaled = clampedMixSample(sum) * 8388607.0;
  return static_cast<std::int32_t>(scaled < 0.0 ? scaled - 0.5 : scaled + 0.5);
}

}  // namespace ostinel::dsp
