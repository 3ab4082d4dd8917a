// Writes the metronome's two click sounds: assets/tick_high.wav (the accent) and
// assets/tick_low.wav. Each is 30 ms of a sine that starts at full level on the first
// sample and dies away exponentially, mono, 16-bit, 44100 Hz, in the canonical 44-byte
// layout. Run from the repository root:  make_clicks assets
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/little_endian.h"
#include "dsp/wav_format.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFrames = kRate * 30 / 1000;

bool writeClick(const std::string& path, double frequency, double peak) {
  std::vector<std::uint8_t> bytes(ostinel::dsp::kWavHeaderSize + kFrames * 2);
  const auto header = ostinel::dsp::canonicalWavHeader(kFrames * 2, kRate, 1);
  std::copy(header.begin(), header.end(), bytes.begin());
  for (int i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double envelope = std::exp(-t / 0.006);                  // -72 dB after 30 ms
    const double fadeOut = i >= kFrames - 64 ? (kFrames - i) / 64.0 : 1.0;  // no step at the end
    // A cosine starts at its peak, so the click begins on its first sample.
    const double v = peak * envelope * fadeOut * std::cos(2 * std::numbers::pi * frequency * t);
    const auto sample = static_cast<std::int16_t>(std::lround(v * 32767));
    ostinel::dsp::le::putU16(&bytes[ostinel::dsp::kWavHeaderSize + 2 * static_cast<std::size_t>(i)],
                             static_cast<std::uint16_t>(sample));
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "assets";
  if (!writeClick(dir + "/tick_high.wav", 1500.0, 0.9) || !writeClick(dir + "/tick_low.wav", 1000.0, 0.7)) {
    std::cerr << "could not write the clicks into " << dir << "\n";
    return 1;
  }
  std::cout << "wrote " << dir << "/tick_high.wav and " << dir << "/tick_low.wav\n";
  return 0;
}
