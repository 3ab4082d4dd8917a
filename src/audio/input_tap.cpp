/*
 * Cuts each push into blocks of up to kBlockFrames frames (1200 frames from F become blocks at F,
 * F+512 and F+1024, of 512, 512 and 176 frames), converts them to 16-bit and queues them.
 */
#include "audio/input_tap.h"

#include <algorithm>

#include "audio/pcm16.h"

namespace ostinel::audio {

void InputTap::push(const float* stereo, std::size_t frames, std::int64_t firstFrame) noexcept {
  Block block;
  for (std::size_t done = 0; done < frames;) {
    const std::size_t piece = std::min(kBlockFrames, frames - done);
    block.firstFrame = firstFrame + static_cast<std::int64_t>(done);
    block.frames = static_cast<std::uint32_t>(piece);
    toPcm16(stereo + 2 * done, block.samples.data(), 2 * piece);
    // A full queue drops this piece, and its frames are counted as lost.
    if (!blocks_.push(block)) lost_.fetch_add(piece, std::memory_order_relaxed);
    done += piece;
  }
}

}  // namespace ostinel::audio
