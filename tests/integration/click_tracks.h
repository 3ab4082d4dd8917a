#pragma once

// Click tracks written for the timing tests and benchmarks on the private audio server, and
// the onsets found in what came back.
#include <QFile>
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "dsp/wav_format.h"
#include "dsp/wav_reader_p.h"
#include "integration/monitor.h"

namespace ostinel::testing {

constexpr int kRate = 44100;

constexpr int kFirstClickMs = 100;
constexpr int kClickEveryMs = 500;

// Stereo clicks: 3 ms of a decaying 2 kHz tone every half second.
inline QString writeClickTrack(const QString& path, int seconds) {
  const int frames = seconds * kRate;
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * 2, 0);
  for (int start = kFirstClickMs * kRate / 1000; start < frames; start += kClickEveryMs * kRate / 1000) {
    for (int i = 0; i < kRate * 3 / 1000 && start + i < frames; ++i) {
      const double v = 0.8 * std::exp(-i / 40.0) * std::sin(2 * M_PI * 2000.0 * i / kRate);
      const auto s = static_cast<std::int16_t>(v * 32767);
      samples[static_cast<std::size_t>(start + i) * 2] = s;
      samples[static_cast<std::size_t>(start + i) * 2 + 1] = s;
    }
  }
  const auto header = dsp::canonicalWavHeader(static_cast<std::uint32_t>(samples.size() * 2), kRate, 2);
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(reinterpret_cast<const char*>(header.data()), 44);
  file.write(reinterpret_cast<const char*>(samples.data()), static_cast<qint64>(samples.size() * 2));
  return path;
}

// Onsets (in ms from the start of the file) of the clicks in a recorded take: the first
// frame above a threshold after at least 200 ms of quiet (or the first loud frame).
inline std::vector<double> clickOnsets(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const auto header = dsp::detail::parseWavHeader(data);
  if (!header || header->bitsPerSample != 16) return {};
  const auto pcm = dsp::detail::extractPcmData(data, *header);
  const std::size_t channels = static_cast<std::size_t>(header->numChannels);
  const std::size_t frames = pcm.size() / (2 * channels);
  std::vector<double> onsets;
  std::optional<std::size_t> lastLoud;
  for (std::size_t f = 0; f < frames; ++f) {
    int peak = 0;
    for (std::size_t c = 0; c < channels; ++c) {
      const std::size_t at = (f * channels + c) * 2;
      peak =
          std::max(peak, std::abs(static_cast<int>(static_cast<std::int16_t>(pcm[at] | (pcm[at + 1] << 8)))));
    }
    if (peak > 3000) {
      if (!lastLoud || f - *lastLoud > static_cast<std::size_t>(kRate / 5)) {
        onsets.push_back(static_cast<double>(f) * 1000.0 / static_cast<double>(header->sampleRate));
      }
      lastLoud = f;
    }
  }
  return onsets;
}

// A backing of short 3 kHz clicks on the left channel, one every `beatFrames` from frame 0,
// each starting at its full level so that its onset is its first frame.
inline QString writeLeftClicks(const QString& path, double seconds, double beatFrames) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<std::int16_t> samples(frames * 2, 0);
  for (double start = 0; start < static_cast<double>(frames); start += beatFrames) {
    const auto first = static_cast<std::size_t>(std::llround(start));
    for (std::size_t i = 0; i < 132 && first + i < frames; ++i) {
      const double v = 0.3 * std::exp(-static_cast<double>(i) / 40.0) *
                       std::cos(2 * M_PI * 3000.0 * static_cast<double>(i) / kRate);
      samples[(first + i) * 2] = static_cast<std::int16_t>(v * 32767);
    }
  }
  const auto header = dsp::canonicalWavHeader(static_cast<std::uint32_t>(samples.size() * 2), kRate, 2);
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(reinterpret_cast<const char*>(header.data()), static_cast<qint64>(header.size()));
  file.write(reinterpret_cast<const char*>(samples.data()), static_cast<qint64>(samples.size() * 2));
  return path;
}

struct Heard {
  std::vector<double> clicks;  // the metronome's onsets, frames of the recording
  std::vector<double> beats;   // the backing's
};

inline Heard split(const std::vector<std::int16_t>& samples) {
  const std::size_t frames = samples.size() / 2;
  Heard heard;
  heard.clicks = onsets(frames, [&](std::size_t f) { return static_cast<int>(samples[2 * f + 1]); });
  heard.beats = onsets(frames, [&](std::size_t f) {
    return static_cast<int>(samples[2 * f]) - static_cast<int>(samples[2 * f + 1]);
  });
  return heard;
}

}  // namespace ostinel::testing
