#pragma once

#include <QFile>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "dsp/wav_reader_p.h"

namespace ostinel::recorder::testing {

// A WAV file read back through the program's own reader: the header and the samples the
// header declares (interleaved 16-bit).
struct WavFile {
  dsp::detail::WavHeader header;
  std::vector<std::uint8_t> bytes;  // the whole file
  std::vector<std::int16_t> samples;

  std::uint32_t riffSize() const {
    return static_cast<std::uint32_t>(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24);
  }
  std::size_t frames() const { return samples.size() / static_cast<std::size_t>(header.numChannels); }
};

inline std::optional<WavFile> readWav(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray all = file.readAll();
  WavFile wav;
  wav.bytes.assign(all.begin(), all.end());
  const auto header = dsp::detail::parseWavHeader(wav.bytes);
  if (!header) return std::nullopt;
  wav.header = *header;
  const std::vector<std::uint8_t> pcm = dsp::detail::extractPcmData(wav.bytes, *header);
  wav.samples.resize(pcm.size() / 2);
  for (std::size_t i = 0; i < wav.samples.size(); ++i) {
    wav.samples[i] = static_cast<std::int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
  }
  return wav;
}

}  // namespace ostinel::recorder::testing
