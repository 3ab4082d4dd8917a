#pragma once

// The offline mixer's and the latency measurement's WAV reader. Internal to the audio
// processing: playback decodes files on its own, the tempo detector has its own scan.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostinel::dsp::detail {

struct WavHeader {
  int audioFormat = 1;  // 1 integer PCM, 3 float; an extensible file's sub-format code
  int numChannels = 1;
  int sampleRate = 44100;
  int bitsPerSample = 16;
  std::int64_t dataOffset = 0;  // first sample byte, from the start of the file
  std::uint32_t dataSize = 0;   // as the data chunk declares it
  bool operator==(const WavHeader&) const = default;
};

// Walks the chunks of a whole file's bytes. Never throws and never reads out of bounds;
// everything it reports goes to the console ("Mixer: ..."). None when the file is unusable.
std::optional<WavHeader> parseWavHeader(std::span<const std::uint8_t> bytes);

// A copy of the data chunk's bytes. Throws std::out_of_range when the declared size runs
// past the end of the file.
std::vector<std::uint8_t> extractPcmData(std::span<const std::uint8_t> bytes, const WavHeader& header);

}  // namespace ostinel::dsp::detail
