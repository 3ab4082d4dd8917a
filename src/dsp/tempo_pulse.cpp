/*
 * Turns an onset envelope into what a tempo search compares. lagProducts gets every lag's sum of
 * products from one FFT pair, and autocorrelation centres and normalises them. pulseStrength and
 * offbeatRatio read the result at fractional lags through sampleAt, and peakNear with
 * parabolicPeak locate a maximum to a fraction of a frame. The only shared state is FFTW's
 * planner, used under fftwPlannerMutex.
 */
#include "dsp/tempo_pulse_p.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "dsp/fft_correlation_p.h"

namespace ostinel::dsp::detail {
namespace {

// Σ_j x[j]·x[j+L] for L = 0..lags−1 through one zero-padded real transform and its inverse
// (no wrap-around: the padding is at least as long as x).
std::vector<double> lagProducts(std::span<const double> x, std::size_t lags) {
  // n is the smallest power of two, at least 2, with n ≥ 2·x.size(): 300 samples give 1024, so no
  // lag below 300 meets the wrapped copy.
  std::size_t n = 2;
  while (n < 2 * x.size()) n *= 2;
  double* time = fftw_alloc_real(n);
  fftw_complex* spectrum = fftw_alloc_complex(n / 2 + 1);
  fftw_plan forward, backward;
  {
    // FFTW's planner is not thread-safe, so making and destroying plans share one lock; executing
    // them needs none.
    std::lock_guard lock(fftwPlannerMutex());
    forward = fftw_plan_dft_r2c_1d(static_cast<int>(n), time, spectrum, FFTW_ESTIMATE);
    backward = fftw_plan_dft_c2r_1d(static_cast<int>(n), spectrum, time, FFTW_ESTIMATE);
  }
  std::fill(time, time + n, 0.0);
  std::copy(x.begin(), x.end(), time);
  fftw_execute(forward);
  for (std::size_t k = 0; k <= n / 2; ++k) {
    // The squared magnitude with zero phase, whose inverse is the circular autocorrelation of the
    // zero-padded input.
    spectrum[k][0] = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
    spectrum[k][1] = 0.0;
  }
  fftw_execute(backward);  // unnormalised: × n
  std::vector<double> products(lags);
  for (std::size_t lag = 0; lag < lags; ++lag) products[lag] = time[lag] / static_cast<double>(n);
  {
    std::lock_guard lock(fftwPlannerMutex());
    fftw_destroy_plan(forward);
    fftw_destroy_plan(backward);
  }
  fftw_free(time);
  fftw_free(spectrum);
  return products;
}

}  // namespace

std::vector<double> autocorrelation(std::span<const double> envelope, std::size_t lags) {
  std::vector<double> r(lags, 0.0);
  const std::size_t n = envelope.size();
  if (n == 0) return r;
  double mean = 0.0;
  for (const double v : envelope) mean += v;
  mean /= static_cast<double>(n);
  std::vector<double> centred(envelope.begin(), envelope.end());
  double variance = 0.0;
  for (double& v : centred) {
    v -= mean;
    variance += v * v;
  }
  variance /= static_cast<double>(n);
  // A constant envelope leaves only rounding behind its mean: no pulse.
  if (variance <= 1e-24 * std::max(1.0, mean * mean)) return r;
  // Capping at n keeps n − lag ≥ 1 in the division below; lags from n on stay 0.
  const std::vector<double> products = lagProducts(centred, std::min(lags, n));
  for (std::size_t lag = 0; lag < products.size(); ++lag) {
    // Dividing by the n − lag pairs gives a mean product, and dividing by the variance makes r[0]
    // = 1.
    r[lag] = products[lag] / static_cast<double>(n - lag) / variance;
  }
  return r;
}

double tempoPrior(double bpm) {
  constexpr double kCentre = 120.0;
  constexpr double kOctaves = 1.5;
  if (!(bpm > 0.0)) return 0.0;
  // For example, 30 BPM lies two octaves below 120, which is 1.33 widths, so the weight is
  // exp(−0.89) ≈ 0.41.
  const double octaves = std::log2(bpm / kCentre) / kOctaves;
  return std::exp(-0.5 * octaves * octaves);
}

double sampleAt(std::span<const double> y, double position) {
  if (!(position >= 0.0) || position > static_cast<double>(y.size() - 1) || y.empty()) return 0.0;
  const auto i = static_cast<std::size_t>(position);
  if (i + 1 >= y.size()) return y[i];
  const double f = position - static_cast<double>(i);
  return y[i] + f * (y[i + 1] - y[i]);
}

double pulseStrength(std::span<const double> acf, double lag) {
  if (!(lag > 0.0)) return 0.0;
  double sum = 0.0;
  int terms = 0;
  // The bound k·lag + 1 < size keeps the interpolation's right neighbour inside acf.
  for (int k = 1; k <= 4 && k * lag + 1.0 < static_cast<double>(acf.size()); ++k, ++terms) {
    sum += sampleAt(acf, k * lag);
  }
  return terms == 0 ? 0.0 : sum / terms;
}

double offbeatRatio(std::span<const double> acf, double lag) {
  const double beats = pulseStrength(acf, lag);
  if (!(beats > 0.0)) return 0.0;
  double sum = 0.0;
  int terms = 0;
  for (int k = 1; k <= 4 && k * lag + 1.0 < static_cast<double>(acf.size()); ++k, ++terms) {
    // Samples at 0.5, 1.5, 2.5 and 3.5 lags under the same bound as pulseStrength, so terms is
    // never 0 once beats > 0.
    sum += sampleAt(acf, (k - 0.5) * lag);
  }
  return std::max(0.0, sum / terms) / beats;
}

std::size_t peakNear(std::span<const double> y, double centre, double tolerance) {
  if (y.empty()) return 0;
  const double last = static_cast<double>(y.size() - 1);
  const auto from = static_cast<std::size_t>(std::clamp(std::ceil(centre * (1.0 - tolerance)), 0.0, last));
  const auto to = static_cast<std::size_t>(std::clamp(std::floor(centre * (1.0 + tolerance)), 0.0, last));
  // For example, centre 0.4 with tolerance 0.1 gives from = 1 > to = 0, so index 0 is returned.
  if (from > to) return static_cast<std::size_t>(std::clamp(std::round(centre), 0.0, last));
  std::size_t best = from;
  for (std::size_t i = from; i <= to; ++i) {
    if (y[i] > y[best]) best = i;
  }
  return best;
}

double parabolicPeak(std::span<const double> y, std::size_t i) {
  if (i == 0 || i + 1 >= y.size()) return static_cast<double>(i);
  const double a = y[i - 1], b = y[i], c = y[i + 1];
  const double curvature = a - 2.0 * b + c;
  if (curvature >= 0.0 || b < a || b < c) return static_cast<double>(i);
  // For example, 0.5, 1 and 0.7 give curvature −0.8 and an offset of 0.125 toward the larger
  // neighbour. The clamp keeps the offset within half an index.
  return static_cast<double>(i) + std::clamp(0.5 * (a - c) / curvature, -0.5, 0.5);
}

}  // namespace ostinel::dsp::detail
