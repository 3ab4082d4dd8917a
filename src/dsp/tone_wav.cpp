/*
 * Writes the tuner's 2-second, 44100 Hz mono reference tone and finds a loop region in it.
 * toneLoop relies on the same kRate and kFrames the file is written with, so its frames match the
 * samples.
 */
#include <cmath>
#include <cstdio>
#include <numbers>

#include "dsp/little_endian.h"
#include "dsp/tone_wav_p.h"
#include "dsp/wav_format.h"

namespace ostinel::dsp::detail {
namespace {
constexpr std::uint32_t kRate = 44100;
constexpr std::uint32_t kFrames = 2 * kRate;
}  // namespace

std::vector<std::uint8_t> sineToneWav(double frequency) {
  const auto header = canonicalWavHeader(kFrames * 2, kRate, 1);
  std::vector<std::uint8_t> file(header.begin(), header.end());
  file.resize(header.size() + kFrames * 2);
  const double radiansPerSecond = frequency * (2.0 * std::numbers::pi);
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    const double value = 32767.0 * std::sin((i / static_cast<double>(kRate)) * radiansPerSecond);
    // A non-finite frequency gives non-finite values, which are written as silence.
    const auto sample = std::isfinite(value) ? static_cast<std::int16_t>(std::trunc(value)) : std::int16_t{0};
    le::putU16(&file[header.size() + 2 * i], static_cast<std::uint16_t>(sample));
  }
  return file;
}

ToneLoop toneLoop(double frequency) {
  const ToneLoop whole{0, kFrames};
  if (!(frequency > 0.0) || !std::isfinite(frequency)) return whole;
  const double period = kRate / frequency;  // frames
  const double start = std::round(period / 4.0);
  // k + 1 periods may still round down onto the last frame, so the search starts there.
  for (double k = std::floor((kFrames - start) / period) + 1.0; k >= 1.0; k -= 1.0) {
    // For example, 440 Hz has a period of 100.23 frames and starts at frame 25. k = 880 ends at
    // 88225, past 88200, so k = 879 gives [25, 88125).
    const double end = start + std::round(k * period);
    if (end <= kFrames) return {static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
  }
  return whole;
}

std::string toneFileName(double frequency) {
  std::string text(static_cast<std::size_t>(std::snprintf(nullptr, 0, "tone_%.2f.wav", frequency)), '\0');
  // The size of text.size() + 1 lets snprintf put its terminating null in the string's own
  // terminator slot, so every character fits.
  std::snprintf(text.data(), text.size() + 1, "tone_%.2f.wav", frequency);
  return text;
}

}  // namespace ostinel::dsp::detail
