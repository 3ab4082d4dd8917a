/*
 * Builds WAV file bytes in memory for the audio tests and writes them to disk. wavBytes lays out
 * the 44-byte canonical header around raw sample bytes. wav16 and wavFloat first turn 16-bit
 * integer or 32-bit float samples into those bytes.
 */
#pragma once

#include <QFile>
#include <QString>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "dsp/little_endian.h"

namespace ostinel::testing {

// A WAV file's bytes: RIFF/WAVE, a 16-byte "fmt " chunk, then "data" with `samples`.
inline std::vector<std::uint8_t> wavBytes(std::span<const std::uint8_t> samples, int rate, int channels,
                                          int bits = 16, int format = 1) {
  std::vector<std::uint8_t> out(44);
  std::memcpy(out.data(), "RIFF", 4);
  // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus the
  // data.
  dsp::le::putU32(&out[4], static_cast<std::uint32_t>(36 + samples.size()));
  std::memcpy(&out[8], "WAVEfmt ", 8);
  dsp::le::putU32(&out[16], 16);
  dsp::le::putU16(&out[20], static_cast<std::uint16_t>(format));
  dsp::le::putU16(&out[22], static_cast<std::uint16_t>(channels));
  dsp::le::putU32(&out[24], static_cast<std::uint32_t>(rate));
  // This is the byte rate, followed by the block align. For example, 44100 Hz stereo at 16 bits
  // gives 176400 bytes a second and 4 bytes a frame.
  dsp::le::putU32(&out[28], static_cast<std::uint32_t>(rate * channels * bits / 8));
  dsp::le::putU16(&out[32], static_cast<std::uint16_t>(channels * bits / 8));
  dsp::le::putU16(&out[34], static_cast<std::uint16_t>(bits));
  std::memcpy(&out[36], "data", 4);
  dsp::le::putU32(&out[40], static_cast<std::uint32_t>(samples.size()));
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

inline std::vector<std::uint8_t> wav16(const std::vector<std::int16_t>& samples, int rate, int channels) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  // Each sample is written as its two's-complement bits, low byte first.
  for (std::size_t i = 0; i < samples.size(); ++i) dsp::le::putU16(&bytes[2 * i], static_cast<std::uint16_t>(samples[i]));
  return wavBytes(bytes, rate, channels);
}

inline std::vector<std::uint8_t> wavFloat(const std::vector<float>& samples, int rate, int channels) {
  std::vector<std::uint8_t> bytes(samples.size() * 4);
  std::memcpy(bytes.data(), samples.data(), bytes.size());  // the test machines are little-endian
  // Format 3 marks IEEE float samples, 32 bits each.
  return wavBytes(bytes, rate, channels, 32, 3);
}

inline void writeFile(const QString& path, std::span<const std::uint8_t> bytes) {
  QFile file(path);
  file.open(QIODevice::WriteOnly | QIODevice::Truncate);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

}  // namespace ostinel::testing
