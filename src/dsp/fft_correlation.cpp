#include "dsp/fft_correlation_p.h"

#include <fftw3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace ostinel::dsp::detail {
namespace {

// The smallest 2^a·3^b·5^c at least n: sizes FFTW transforms fastest.
std::size_t smoothSize(std::size_t n) {
  for (std::size_t m = std::max<std::size_t>(n, 2);; ++m) {
    std::size_t rest = m;
    for (const std::size_t f : {2, 3, 5}) {
      while (rest % f == 0) rest /= f;
    }
    if (rest == 1) return m;
  }
}

// One transform size: its two plans and the buffers they run on.
class Transform {
 public:
  explicit Transform(std::size_t n)
      : n_(n),
        time_(fftw_alloc_real(n)),
        spectrumA_(fftw_alloc_complex(n / 2 + 1)),
        spectrumB_(fftw_alloc_complex(n / 2 + 1)) {
    const int size = static_cast<int>(n);
    forward_ = fftw_plan_dft_r2c_1d(size, time_, spectrumA_, FFTW_ESTIMATE);
    backward_ = fftw_plan_dft_c2r_1d(size, spectrumA_, time_, FFTW_ESTIMATE);
  }
  ~Transform() {
    fftw_destroy_plan(forward_);
    fftw_destroy_plan(backward_);
    fftw_free(time_);
    fftw_free(spectrumA_);
    fftw_free(spectrumB_);
  }
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  std::vector<double> correlate(std::span<const std::int16_t> a, std::span<const std::int16_t> b,
                                std::size_t lags) {
    load(a);
    fftw_execute_dft_r2c(forward_, time_, spectrumA_);
    load(b);
    fftw_execute_dft_r2c(forward_, time_, spectrumB_);
    // conj(A)·B is the spectrum of the correlation; the inverse is unnormalised (× n).
    for (std::size_t i = 0; i <= n_ / 2; ++i) {
      const double re = spectrumA_[i][0] * spectrumB_[i][0] + spectrumA_[i][1] * spectrumB_[i][1];
      const double im = spectrumA_[i][0] * spectrumB_[i][1] - spectrumA_[i][1] * spectrumB_[i][0];
      spectrumA_[i][0] = re;
      spectrumA_[i][1] = im;
    }
    fftw_execute_dft_c2r(backward_, spectrumA_, time_);
    std::vector<double> r(lags);
    const double scale = 1.0 / static_cast<double>(n_);
    for (std::size_t t = 0; t < lags; ++t) r[t] = time_[t] * scale;
    return r;
  }

 private:
  void load(std::span<const std::int16_t> x) {
    std::fill(time_, time_ + n_, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i) time_[i] = x[i];
  }

  std::size_t n_;
  double* time_;
  fftw_complex* spectrumA_;
  fftw_complex* spectrumB_;
  fftw_plan forward_ = nullptr;
  fftw_plan backward_ = nullptr;
};

}  // namespace

std::mutex& fftwPlannerMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<double> crossCorrelation(std::span<const std::int16_t> a, std::span<const std::int16_t> b,
                                     std::size_t lags) {
  if (a.empty() || lags == 0) return std::vector<double>(lags, 0.0);
  // No wrap-around for the lags asked: every index k+τ stays below n.
  const std::size_t n = smoothSize(std::max(b.size(), a.size() + lags - 1));
  // The planner's lock also guards the cache, and one size's buffers serve one call at a time.
  static std::map<std::size_t, std::unique_ptr<Transform>> transforms;
  std::lock_guard lock(fftwPlannerMutex());
  auto& transform = transforms[n];
  if (!transform) transform = std::make_unique<Transform>(n);
  return transform->correlate(a, b.first(std::min(b.size(), n)), lags);
}

}  // namespace ostinel::dsp::detail
