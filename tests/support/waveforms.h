#pragma once

// Deterministic test signals for the pitch and tempo analysis (tests and benchmarks).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace ostinel::testing::waveforms {

// A small fixed-seed generator, so that every run sees the same "random" signals.
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
  double next() {  // uniform in -1..1
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / static_cast<double>(1ULL << 52) - 1.0;
  }

 private:
  std::uint64_t state_;
};

inline constexpr double kRate = 44100.0;

inline std::vector<double> sine(double frequency, std::size_t n, double amplitude = 0.5, double phase = 0.0) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / kRate + phase);
  }
  return x;
}

// A plucked-string-like tone: six harmonics falling off with their number, the upper ones
// decaying faster, under an overall decay.
inline std::vector<double> harmonicTone(double frequency, std::size_t n, double amplitude = 0.4) {
  std::vector<double> x(n, 0.0);
  for (int h = 1; h <= 6; ++h) {
    const double weight = 1.0 / h;
    const double decay = 1.5 * h;  // per second
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / kRate;
      x[i] += weight * std::exp(-decay * t) * std::sin(2.0 * std::numbers::pi * h * frequency * t + 0.3 * h);
    }
  }
  double peak = 0.0;
  for (const double v : x) peak = std::max(peak, std::fabs(v));
  for (double& v : x) v *= amplitude / peak;
  return x;
}

inline std::vector<double> noise(std::size_t n, double amplitude, std::uint64_t seed) {
  Noise g(seed);
  std::vector<double> x(n);
  for (double& v : x) v = amplitude * g.next();
  return x;
}

// A linear sweep from f0 to f1 Hz over the buffer.
inline std::vector<double> chirp(double f0, double f1, std::size_t n, double amplitude = 0.5) {
  std::vector<double> x(n);
  const double duration = static_cast<double>(n) / kRate;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    x[i] = amplitude * std::sin(2.0 * std::numbers::pi * (f0 * t + (f1 - f0) * t * t / (2.0 * duration)));
  }
  return x;
}

// Little-endian 16-bit bytes, rounded and clipped.
inline std::vector<std::uint8_t> pcm16(const std::vector<double>& x) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(2 * x.size());
  for (const double v : x) {
    const auto s = static_cast<std::int16_t>(std::lround(std::clamp(v * 32768.0, -32768.0, 32767.0)));
    bytes.push_back(static_cast<std::uint8_t>(s & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((static_cast<std::uint16_t>(s) >> 8) & 0xFF));
  }
  return bytes;
}

// A click track: a short decaying 1 kHz burst on every beat.
inline std::vector<double> clickTrack(double bpm, double seconds, double rate = kRate) {
  std::vector<double> x(static_cast<std::size_t>(seconds * rate), 0.0);
  const double beat = 60.0 / bpm * rate;
  for (double start = 0.0; start < static_cast<double>(x.size()); start += beat) {
    const auto at = static_cast<std::size_t>(start);
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.02 * rate) && at + i < x.size(); ++i) {
      const double t = static_cast<double>(i) / rate;
      x[at + i] += 0.8 * std::exp(-t * 250.0) * std::sin(2.0 * std::numbers::pi * 1000.0 * t);
    }
  }
  return x;
}

// A rock beat: kick on 1 and 3, snare on 2 and 4, closed hi-hat on every eighth note.
inline std::vector<double> drumPattern(double bpm, double seconds, std::uint64_t seed = 7) {
  std::vector<double> x(static_cast<std::size_t>(seconds * kRate), 0.0);
  Noise g(seed);
  const double eighth = 30.0 / bpm * kRate;
  int step = 0;
  for (double start = 0.0; start < static_cast<double>(x.size()); start += eighth, ++step) {
    const auto at = static_cast<std::size_t>(start);
    const bool kick = step % 4 == 0;
    const bool snare = step % 4 == 2;
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.15 * kRate) && at + i < x.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      double v = 0.1 * std::exp(-t * 120.0) * g.next();  // hi-hat
      if (kick)
        v += 0.6 * std::exp(-t * 30.0) *
             std::sin(2.0 * std::numbers::pi * (60.0 * t + 400.0 * t * std::exp(-t * 40.0)));
      if (snare)
        v +=
            0.4 * std::exp(-t * 40.0) * (0.6 * g.next() + 0.4 * std::sin(2.0 * std::numbers::pi * 190.0 * t));
      x[at + i] += v;
    }
  }
  return x;
}

}  // namespace ostinel::testing::waveforms
