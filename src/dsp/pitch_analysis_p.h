#pragma once

// The tuner's pitch estimator: the cumulative mean normalised difference of one buffer of
// 16-bit mono samples at 44100 Hz, an absolute threshold, parabolic refinement, and the
// nearest note of the equal-tempered scale.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ostinel::dsp::detail {

struct PitchReading {
  double frequency = 0.0;  // Hz, as measured (not clamped)
  std::string_view note;   // name from noteTable()
  double cents = 0.0;      // deviation from the note, clamped to -50..+50
  bool operator==(const PitchReading&) const = default;
};

// The whole estimation of one buffer of little-endian signed 16-bit samples. None means
// "leave the display as it is": too quiet, no period found, or a frequency outside 7..2100 Hz.
// Computes the difference function through FFT autocorrelation, exactly (see differenceFast).
std::optional<PitchReading> analyzePitch(std::span<const std::uint8_t> bytes);
// The same estimation with the difference function summed term by term (W² operations);
// the reference the fast path is checked against.
std::optional<PitchReading> analyzePitchDirect(std::span<const std::uint8_t> bytes);

// The stages, exposed for the tests and the benchmark. `samples` are the raw 16-bit values.
std::vector<std::int16_t> decodeSamples(std::span<const std::uint8_t> bytes);
// d[τ] = Σ_{k<W} (x[k] − x[k+τ])² for τ = 0..W−1, with x = s ÷ 32768, needs 2W−1 samples.
std::vector<double> differenceDirect(std::span<const std::int16_t> samples, std::size_t w);
// The same values, bit for bit: the sums are integers times 2^-30, so the cross term is
// taken from an FFT correlation rounded to the nearest integer (and recomputed directly in
// the unlikely case that the rounding is not clear-cut).
std::vector<double> differenceFast(std::span<const std::int16_t> samples, std::size_t w);
// d′ from d: d′[0] = 1, d′[τ] = d[τ]·τ ÷ Σ_{j=1..τ} d[j].
std::vector<double> normalisedDifference(std::span<const double> d);
// The refined period τ* in samples, or none.
std::optional<double> pickPeriod(std::span<const double> dPrime);
// The nearest note to `frequency` (ties to the lower) and the clamped deviation; none outside
// 7..2100 Hz.
std::optional<PitchReading> readingFor(double frequency);

}  // namespace ostinel::dsp::detail
