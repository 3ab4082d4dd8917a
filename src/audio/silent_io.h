#pragma once

#include <array>
#include <atomic>
#include <cstddef>

#include "audio/audio_io.h"

namespace ostinel::audio {

// Renders in real time with no device, on the steady clock: voices still start, advance and
// end as they would with sound. Also what a back end falls back on once its device is gone,
// so that the mix runs out and ends while nothing can be heard.
class SilentClock {
 public:
  static constexpr std::size_t kBlockFrames = 256;
  // Renders until `stopping` is set; its blocks are thrown away.
  static void run(IoClient& client, int sampleRate, const std::atomic<bool>& stopping);
};

}  // namespace ostinel::audio
