#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostinel::audio {

// Where a click asset keeps its format and its samples. The format is read at the fixed
// offsets of the canonical layout (channels at 22, rate at 24, bits at 34).
struct ClickLayout {
  int channels = 0;
  int sampleRate = 0;
  int bitsPerSample = 0;
  std::size_t dataHeader = 0;  // where the "data" chunk's 8-byte header starts
  std::size_t dataBytes = 0;   // the samples actually present (a longer declared size is cut)
};

// None when no "data" chunk is found walking from offset 12. Throws std::out_of_range when
// the file is too short for the fixed offsets or a chunk header is cut off.
std::optional<ClickLayout> findClickLayout(std::span<const std::uint8_t> wav);

// Bank entry `delayMs`: the asset's bytes up to its samples, floor(delayMs × rate ÷ 1000)
// frames of silence, then the click; RIFF and data sizes rewritten, later chunks dropped.
std::vector<std::uint8_t> bankEntry(std::span<const std::uint8_t> wav, const ClickLayout& layout, int delayMs);

}  // namespace ostinel::audio
