#pragma once

// Small audio files for the mixer and export tests, written into a test's own folder.

#include <QFile>
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ostinel::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put(Bytes& out, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline Bytes pcm16(const std::vector<std::int16_t>& samples) {
  Bytes out;
  for (const auto s : samples) put(out, static_cast<std::uint16_t>(s), 2);
  return out;
}

inline Bytes float32(const std::vector<float>& samples) {
  Bytes out;
  for (const float s : samples) {
    std::uint32_t bits;
    std::memcpy(&bits, &s, 4);
    put(out, bits, 4);
  }
  return out;
}

struct WavFormat {
  int format = 1;
  int channels = 1;
  int rate = 44100;
  int bits = 16;
};

// A plain RIFF/WAVE file: a 16-byte fmt chunk and the data chunk, declaring
// `declaredSize` bytes when given (more than the data to make a damaged file).
inline Bytes wavFile(WavFormat f, const Bytes& data, std::int64_t declaredSize = -1) {
  Bytes out;
  const auto size =
      static_cast<std::uint32_t>(declaredSize < 0 ? static_cast<std::int64_t>(data.size()) : declaredSize);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put(out, size + 36, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(out, 16, 4);
  put(out, static_cast<std::uint32_t>(f.format), 2);
  put(out, static_cast<std::uint32_t>(f.channels), 2);
  put(out, static_cast<std::uint32_t>(f.rate), 4);
  put(out, static_cast<std::uint32_t>(f.rate * f.channels * f.bits / 8), 4);
  put(out, static_cast<std::uint32_t>(f.channels * f.bits / 8), 2);
  put(out, static_cast<std::uint32_t>(f.bits), 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put(out, size, 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

inline QString writeFile(const QString& path, const Bytes& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  return path;
}

// `frames` frames of a sine at `hz`, amplitude 0.5, as 16-bit samples.
inline std::vector<std::int16_t> sine(int frames, double hz, int rate) {
  std::vector<std::int16_t> out(static_cast<std::size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    out[static_cast<std::size_t>(i)] =
        static_cast<std::int16_t>(std::lround(16383.0 * std::sin(2 * M_PI * hz * i / rate)));
  }
  return out;
}

}  // namespace ostinel::testing
