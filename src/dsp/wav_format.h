#pragma once

#include <array>
#include <cstdint>

namespace ostinel::dsp {

inline constexpr std::size_t kWavHeaderSize = 44;

// The one header every WAV writer of the program produces: RIFF/WAVE, a 16-byte "fmt "
// chunk for 16-bit integer PCM, then "data" with `dataSize` sample bytes to follow. No
// other chunks, nothing after the data.
std::array<std::uint8_t, kWavHeaderSize> canonicalWavHeader(std::uint32_t dataSize,
                                                            std::uint32_t sampleRate,
                                                            std::uint16_t channels);

}  // namespace ostinel::dsp
