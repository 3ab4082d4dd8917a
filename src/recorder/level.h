#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ostinel::recorder {

// Largest magnitude among the 16-bit samples of a block (32768 for a full negative swing).
inline int peakOf(const char* data, std::size_t bytes) {
  int peak = 0;
  for (std::size_t i = 0; i + 1 < bytes; i += 2) {
    std::int16_t sample;
    std::memcpy(&sample, data + i, 2);  // the machine is little-endian, like the PCM
    peak = std::max(peak, std::abs(static_cast<int>(sample)));
  }
  return peak;
}

// A peak as dBFS: 0 at full scale, -160.0 for digital silence.
inline double peakDbfs(int peak) {
  return peak <= 0 ? -160.0 : 20.0 * std::log10(peak / 32768.0);
}

}  // namespace ostinel::recorder
