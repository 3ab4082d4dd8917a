/*
 * Estimates the pitch of one buffer of 16-bit mono samples at 44100 Hz. analyzeWith decodes the
 * bytes and drops quiet buffers. It builds the difference function over a window of half the
 * samples, using either the direct or the FFT-based routine, then normalises it. It picks and
 * refines a period, and maps sample rate ÷ period to the nearest note. The two public entry points
 * differ only in which difference routine they pass.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/fft_correlation_p.h"
#include "dsp/note_table.h"
#include "dsp/pitch_analysis_p.h"

namespace ostinel::dsp::detail {
namespace {

constexpr double kSampleRate = 44100.0;
// Compared with the RMS on the ±1 scale; 0.005 is about 164 in raw 16-bit units.
constexpr double kSilenceRms = 0.005;
constexpr std::size_t kMinPeriod = 22;  // 44100 / 22 Hz lies just below the 2100 Hz limit
constexpr double kThreshold = 0.15;
constexpr double kLowestFrequency = 7.0;
constexpr double kHighestFrequency = 2100.0;

using DifferenceFunction = std::vector<double> (*)(std::span<const std::int16_t>, std::size_t);

// The mean divides by the sample count, so an empty span must not reach here; analyzeWith tests
// emptiness first and short-circuits.
bool tooQuiet(std::span<const std::int16_t> samples) {
  double sum = 0.0;
  for (const std::int16_t s : samples) {
    const double x = s / 32768.0;
    sum += x * x;
  }
  return std::sqrt(sum / static_cast<double>(samples.size())) < kSilenceRms;
}

std::optional<PitchReading> analyzeWith(std::span<const std::uint8_t> bytes, DifferenceFunction difference) {
  const std::vector<std::int16_t> samples = decodeSamples(bytes);
  if (samples.empty() || tooQuiet(samples)) return std::nullopt;
  // W is half the sample count (bytes ÷ 2 samples, then ÷ 2), so the 2W−1 samples the difference
  // routines read always exist; e.g. 4096 bytes give 2048 samples and W = 1024.
  const std::size_t w = bytes.size() / 4;
  const std::vector<double> d = difference(samples, w);
  const std::optional<double> period = pickPeriod(normalisedDifference(d));
  if (!period) return std::nullopt;
  return readingFor(kSampleRate / *period);
}

}  // namespace

std::vector<std::int16_t> decodeSamples(std::span<const std::uint8_t> bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Low byte first; e.g. 0x00, 0x80 gives 0x8000, read as −32768. An odd trailing byte is
    // ignored.
    samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

std::vector<double> differenceDirect(std::span<const std::int16_t> samples, std::size_t w) {
  std::vector<double> d(w, 0.0);
  for (std::size_t tau = 1; tau < w; ++tau) {
    double sum = 0.0;
    for (std::size_t k = 0; k < w; ++k) {
      // k + τ reaches at most 2W−2, inside the 2W−1 samples this needs.
      const double delta = samples[k] / 32768.0 - samples[k + tau] / 32768.0;
      sum += delta * delta;
    }
    d[tau] = sum;
  }
  return d;
}

std::vector<double> differenceFast(std::span<const std::int16_t> samples, std::size_t w) {
  std::vector<double> d(w, 0.0);
  if (w < 2) return d;
  // d[τ]·2^30 = Ea + Eb(τ) − 2·r(τ), all integers: Ea the energy of the first W samples,
  // Eb(τ) that of samples τ..τ+W−1 (from prefix sums), r(τ) the cross-correlation.
  const std::span<const std::int16_t> used = samples.first(2 * w - 1);
  // prefix[k] is the integer sum of squares of the first k samples, so any window's energy is one
  // subtraction.
  std::vector<std::int64_t> prefix(used.size() + 1, 0);
  for (std::size_t k = 0; k < used.size(); ++k) {
    prefix[k + 1] = prefix[k] + static_cast<std::int64_t>(used[k]) * used[k];
  }
  const std::int64_t ea = prefix[w];
  const std::vector<double> r = crossCorrelation(used.first(w), used, w);
  for (std::size_t tau = 1; tau < w; ++tau) {
    const double nearest = std::nearbyint(r[tau]);
    std::int64_t cross = static_cast<std::int64_t>(nearest);
    if (std::fabs(r[tau] - nearest) > 0.25) {  // never seen; recompute rather than guess
      cross = 0;
      for (std::size_t k = 0; k < w; ++k) cross += static_cast<std::int64_t>(used[k]) * used[k + tau];
    }
    // Samples τ..τ+W−1 have energy prefix[τ+W] − prefix[τ]; τ+W ≤ 2W−1 stays inside prefix.
    const std::int64_t sum = ea + (prefix[tau + w] - prefix[tau]) - 2 * cross;
    d[tau] = static_cast<double>(sum) * 0x1p-30;  // exact: a power of two
  }
  return d;
}

std::vector<double> normalisedDifference(std::span<const double> d) {
  std::vector<double> dPrime(d.size(), 0.0);
  if (d.empty()) return dPrime;
  dPrime[0] = 1.0;
  double runningSum = 0.0;
  for (std::size_t tau = 1; tau < d.size(); ++tau) {
    runningSum += d[tau];
    // Dividing by the running mean (runningSum ÷ τ) keeps values near 1 except at a real period;
    // e.g. d[1] = 2, d[2] = 4 give dPrime[1] = 1 and dPrime[2] = 8 ÷ 6 ≈ 1.33.
    dPrime[tau] = d[tau] * static_cast<double>(tau) / runningSum;
  }
  return dPrime;
}

std::optional<double> pickPeriod(std::span<const double> dPrime) {
  const std::size_t w = dPrime.size();
  std::optional<std::size_t> found;
  for (std::size_t tau = kMinPeriod; tau < w; ++tau) {
    // After the first value below the threshold, the scan walks on while values keep falling, so
    // the bottom of that dip is taken rather than its first point below threshold.
    if (dPrime[tau] < kThreshold) {
      while (tau + 1 < w && dPrime[tau + 1] < dPrime[tau]) ++tau;
      found = tau;
      break;
    }
  }
  // With no value below the threshold, the lowest value under 1.0 from kMinPeriod on wins; if none
  // is under 1.0, there is no period.
  if (!found) {
    double best = 1.0;
    for (std::size_t tau = kMinPeriod; tau < w; ++tau) {
      if (dPrime[tau] < best) {
        best = dPrime[tau];
        found = tau;
      }
    }
  }
  if (!found || *found == 0) return std::nullopt;
  const std::size_t tau = *found;
  // The last lag has no right neighbour and is returned unrefined; tau ≥ kMinPeriod keeps tau − 1
  // in range.
  if (tau + 1 >= w) return static_cast<double>(tau);
  const double a = dPrime[tau - 1];
  const double b = dPrime[tau];
  const double c = dPrime[tau + 1];
  // Vertex of the parabola through the three points; e.g. a = 0.3, b = 0.1, c = 0.2 give −0.1 ÷
  // −0.6 ≈ +0.17, leaning toward the lower neighbour.
  return static_cast<double>(tau) + (c - a) / (2.0 * (2.0 * b - c - a));
}

std::optional<PitchReading> readingFor(double frequency) {
  // Written as a negated conjunction so that a NaN frequency is rejected too.
  if (!(frequency > kLowestFrequency && frequency < kHighestFrequency)) return std::nullopt;
  const Note* best = nullptr;
  double bestDistance = std::numeric_limits<double>::infinity();
  const double logFrequency = std::log(frequency);
  for (const Note& note : noteTable()) {
    // Distance in log frequency compares notes by ratio; the strict < keeps the earlier table
    // entry on a tie.
    const double distance = std::fabs(logFrequency - std::log(note.frequency));
    if (distance < bestDistance) {
      bestDistance = distance;
      best = &note;
    }
  }
  // 1200·log2(f ÷ note); e.g. 445 Hz against a 440 Hz note gives about +19.6 cents.
  const double cents = 1200.0 * std::log(frequency / best->frequency) / std::log(2.0);
  return PitchReading{frequency, best->name, std::clamp(cents, -50.0, 50.0)};
}

std::optional<PitchReading> analyzePitch(std::span<const std::uint8_t> bytes) {
  return analyzeWith(bytes, &differenceFast);
}

std::optional<PitchReading> analyzePitchDirect(std::span<const std::uint8_t> bytes) {
  return analyzeWith(bytes, &differenceDirect);
}

}  // namespace ostinel::dsp::detail
