#pragma once

#include <chrono>
#include <cstdint>

namespace ostinel {

// The clock every moment of the audio path is told in (it never jumps), in nanoseconds.
inline std::int64_t steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A moment another process read from the wall clock, told on the steady one. Both are read
// here side by side; the wall clock's slewing between the two readings is far below a sample.
inline std::int64_t steadyFromWallNs(std::int64_t wallNs) {
  const std::int64_t wallNow =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return steadyNowNs() - (wallNow - wallNs);
}

}  // namespace ostinel
