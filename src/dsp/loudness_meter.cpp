#include "dsp/loudness_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace ostinel::dsp {

struct LoudnessMeter::State {
  ebur128_state* meter = nullptr;
  ~State() {
    if (meter) ebur128_destroy(&meter);
  }
};

LoudnessMeter::LoudnessMeter(int sampleRate) : state_(std::make_unique<State>()) {
  state_->meter = ebur128_init(2, static_cast<unsigned long>(sampleRate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
  if (!state_->meter) throw std::bad_alloc();
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const float* left, const float* right, std::size_t frames) {
  interleaved_.resize(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    interleaved_[2 * i] = left[i];
    interleaved_[2 * i + 1] = right[i];
  }
  if (ebur128_add_frames_float(state_->meter, interleaved_.data(), frames) != EBUR128_SUCCESS)
    throw std::bad_alloc();  // its only failure is memory for the gating blocks
}

double LoudnessMeter::integratedLufs() const {
  double lufs = 0.0;
  if (ebur128_loudness_global(state_->meter, &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs))
    return -std::numeric_limits<double>::infinity();
  return lufs;
}

double LoudnessMeter::truePeakDb() const {
  double peak = 0.0;
  for (unsigned channel = 0; channel < 2; ++channel) {
    double p = 0.0;
    if (ebur128_true_peak(state_->meter, channel, &p) == EBUR128_SUCCESS) peak = std::max(peak, p);
  }
  return peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
}

}  // namespace ostinel::dsp
