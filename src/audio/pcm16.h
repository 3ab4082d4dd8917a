#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace ostinel::audio {

// The export's conversion, so that what is heard is what is exported: clamp, scale by 32767,
// round halves away from zero; NaN becomes silence.
inline void toPcm16(const float* in, std::int16_t* out, std::size_t samples) {
  for (std::size_t i = 0; i < samples; ++i) {
    const float v = (in[i] == in[i] ? std::clamp(in[i], -1.0f, 1.0f) : 0.0f) * 32767.0f;
    out[i] = static_cast<std::int16_t>(v >= 0 ? v + 0.5f : v - 0.5f);
  }
}

}  // namespace ostinel::audio
