/*
 * Fills the fixed 44-byte header field by field at its standard offsets, always as 16-bit integer
 * PCM.
 */
#include "dsp/wav_format.h"

#include <cstring>

#include "dsp/little_endian.h"

namespace ostinel::dsp {

std::array<std::uint8_t, kWavHeaderSize> canonicalWavHeader(std::uint32_t dataSize,
                                                            std::uint32_t sampleRate,
                                                            std::uint16_t channels) {
  constexpr std::uint16_t kBitsPerSample = 16;
  const auto blockAlign = static_cast<std::uint16_t>(channels * (kBitsPerSample / 8));
  std::array<std::uint8_t, kWavHeaderSize> h{};
  std::memcpy(&h[0], "RIFF", 4);
  // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus the
  // data.
  le::putU32(&h[4], dataSize + 36);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  le::putU32(&h[16], 16);
  le::putU16(&h[20], 1);
  le::putU16(&h[22], channels);
  le::putU32(&h[24], sampleRate);
  // The byte rate: stereo at 44100 Hz gives blockAlign 4 and 176400 bytes per second.
  le::putU32(&h[28], sampleRate * blockAlign);
  le::putU16(&h[32], blockAlign);
  le::putU16(&h[34], kBitsPerSample);
  std::memcpy(&h[36], "data", 4);
  le::putU32(&h[40], dataSize);
  return h;
}

}  // namespace ostinel::dsp
