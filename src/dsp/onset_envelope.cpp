#include "dsp/onset_envelope_p.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <numbers>

#include "dsp/fft_correlation_p.h"

namespace ostinel::dsp::detail {
namespace {

struct Band {
  double upToHz;
  double weight;
  std::size_t binsPerCell;  // bins summed before the logarithm, the costly step
};
// Cymbals are broadband: their bins are taken eight at a time, which costs them nothing and
// saves most of the logarithms.
constexpr std::array<Band, 3> kBands{{{200.0, 1.0, 1}, {2500.0, 1.0, 1}, {1e12, 0.25, 8}}};

// One real transform of a window's size, planned under the shared planner lock; the buffers
// are this call's own, so running it needs no lock.
class FrameTransform {
 public:
  explicit FrameTransform(std::size_t n)
      : n_(n), time_(fftw_alloc_real(n)), spectrum_(fftw_alloc_complex(n / 2 + 1)) {
    std::lock_guard lock(fftwPlannerMutex());
    plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(n), time_, spectrum_, FFTW_ESTIMATE);
  }
  ~FrameTransform() {
    {
      std::lock_guard lock(fftwPlannerMutex());
      fftw_destroy_plan(plan_);
    }
    fftw_free(time_);
    fftw_free(spectrum_);
  }
  FrameTransform(const FrameTransform&) = delete;
  FrameTransform& operator=(const FrameTransform&) = delete;

  double* input() { return time_; }
  // |X[k]| for k = 0..n/2 of what input() holds.
  void magnitudes(std::vector<double>& out) {
    fftw_execute(plan_);
    out.resize(n_ / 2 + 1);
    double* magnitude = out.data();
    for (std::size_t k = 0; k <= n_ / 2; ++k) {
      magnitude[k] = std::sqrt(spectrum_[k][0] * spectrum_[k][0] + spectrum_[k][1] * spectrum_[k][1]);
    }
  }

 private:
  std::size_t n_;
  double* time_;
  fftw_complex* spectrum_;
  fftw_plan plan_ = nullptr;
};

}  // namespace

std::vector<double> spectralFlux(std::span<const double> samples, std::uint32_t sampleRate,
                                 std::size_t window, std::size_t hop) {
  std::vector<double> flux;
  if (window < 2 || hop == 0 || sampleRate == 0) return flux;
  FrameTransform transform(window);
  std::vector<double> hann(window);
  for (std::size_t i = 0; i < window; ++i) {
    hann[i] =
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(window));
  }
  // The last bin of each band; a band narrower than one bin still keeps one.
  const std::size_t bins = window / 2 + 1;
  std::array<std::size_t, kBands.size()> bandEnd{};
  for (std::size_t b = 0; b < kBands.size(); ++b) {
    const double last = kBands[b].upToHz * static_cast<double>(window) / sampleRate;
    bandEnd[b] = std::clamp<std::size_t>(static_cast<std::size_t>(std::min(last, 1e9)), 1, bins - 1) + 1;
    if (b > 0) bandEnd[b] = std::max(bandEnd[b], bandEnd[b - 1]);
  }
  bandEnd.back() = bins;

  // The cells the rise is measured on: single bins, or groups of a band's binsPerCell, each
  // with its band (the DC bin carries no onset and is left out).
  std::vector<std::size_t> cellStart, cellBand;
  std::array<std::size_t, kBands.size()> cellsInBand{};
  for (std::size_t b = 0, k = 1; b < kBands.size(); ++b) {
    for (; k < bandEnd[b]; k += kBands[b].binsPerCell) {
      cellStart.push_back(k);
      cellBand.push_back(b);
      ++cellsInBand[b];
    }
  }
  cellStart.push_back(bins);
  const std::size_t cells = cellBand.size();

  std::vector<double> magnitude, previous, current(cells);
  for (std::size_t start = 0; start + window < samples.size(); start += hop) {
    // Raw pointers in the per-sample and per-bin loops keep an unoptimised build fast enough.
    double* frame = transform.input();
    const double* in = samples.data() + start;
    const double* taper = hann.data();
    for (std::size_t i = 0; i < window; ++i) frame[i] = in[i] * taper[i];
    transform.magnitudes(magnitude);
    // Log compression of each cell's mean magnitude: a soft hit rises as clearly as a loud one.
    double* now = current.data();
    const double* level = magnitude.data();
    for (std::size_t c = 0; c < cells; ++c) {
      const std::size_t from = cellStart[c], to = std::min(cellStart[c + 1], bandEnd[cellBand[c]]);
      double sum = 0.0;
      for (std::size_t k = from; k < to; ++k) sum += level[k];
      now[c] = std::log1p(sum / static_cast<double>(to - from));
    }
    double value = 0.0;
    if (!previous.empty()) {
      const double* before = previous.data();
      std::array<double, kBands.size()> rise{};
      for (std::size_t c = 0; c < cells; ++c)
        rise[cellBand[c]] += now[c] > before[c] ? now[c] - before[c] : 0.0;
      for (std::size_t b = 0; b < kBands.size(); ++b) {
        if (cellsInBand[b] > 0) value += kBands[b].weight * rise[b] / static_cast<double>(cellsInBand[b]);
      }
    }
    flux.push_back(value);
    previous.swap(current);
    current.resize(cells);
  }
  return flux;
}

std::vector<double> onsetPeaks(std::span<const double> envelope, std::size_t radius) {
  const std::size_t n = envelope.size();
  std::vector<double> prefix(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + envelope[i];
  std::vector<double> peaks(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t from = i > radius ? i - radius : 0;
    const std::size_t to = std::min(n, i + radius + 1);
    const double mean = (prefix[to] - prefix[from]) / static_cast<double>(to - from);
    peaks[i] = std::max(0.0, envelope[i] - mean);
  }
  return peaks;
}

}  // namespace ostinel::dsp::detail
