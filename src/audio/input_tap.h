#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "audio/spsc_queue.h"

namespace ostinel::audio {

// What a duplex back end captured, handed from the audio thread to whoever records it: every
// frame in order, each numbered on the output's clock (the input frame captured in the same
// cycle as output frame F is numbered F). Lock-free and allocation-free on the audio thread;
// one reader. When the reader falls more than a few seconds behind, what does not fit is
// counted as lost rather than blocking the audio thread.
class InputTap {
 public:
  static constexpr std::size_t kBlockFrames = 512;
  struct Block {
    std::int64_t firstFrame = 0;
    std::uint32_t frames = 0;
    std::array<std::int16_t, kBlockFrames * 2> samples{};  // interleaved stereo
  };

  // Audio thread: `frames` interleaved stereo frames from output frame `firstFrame` on.
  void push(const float* stereo, std::size_t frames, std::int64_t firstFrame) noexcept;
  // The reader: the next block, in order.
  std::optional<Block> pop() { return blocks_.pop(); }
  // Frames the reader was too late for (any thread).
  std::uint64_t lostFrames() const { return lost_.load(std::memory_order_relaxed); }

 private:
  SpscQueue<Block, 512> blocks_;  // about six seconds
  std::atomic<std::uint64_t> lost_{0};
};

}  // namespace ostinel::audio
