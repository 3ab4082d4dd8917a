#pragma once

// Decoding of compressed audio files (MP3, Ogg, FLAC ...) for the offline mixer, through
// the same library the playback engine decodes with, so a track that plays also mixes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ostinel::dsp::detail {

struct DecodedSound {
  std::vector<float> samples;  // interleaved, -1 .. +1
  int channels = 0;
  int sampleRate = 0;
};

// None when the bytes are not a file the decoder understands (or hold no frames).
std::optional<DecodedSound> decodeSound(std::span<const std::uint8_t> bytes);

}  // namespace ostinel::dsp::detail
