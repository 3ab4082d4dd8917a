#include "dsp/loudness_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace ostinel::dsp {
namespace {

// More input samples than the oversampling filter looks back over (12 at 4x): what a stretch
// needs before it for the filter to hold the signal it would have held, and what its bound
// looks at besides its own samples.
constexpr std::size_t kLeadIn = 16;
// Stretches of this many samples are oversampled or left out as a whole.
constexpr std::size_t kStretch = 32;
constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

struct Ebur128 {
  ebur128_state* state = nullptr;
  Ebur128(unsigned channels, int rate, int mode)
      : state(ebur128_init(channels, static_cast<unsigned long>(rate), mode)) {
    if (!state) throw std::bad_alloc();
  }
  ~Ebur128() { ebur128_destroy(&state); }
  Ebur128(const Ebur128&) = delete;
  Ebur128& operator=(const Ebur128&) = delete;
  void add(const float* frames, std::size_t count) {
    if (ebur128_add_frames_float(state, frames, count) != EBUR128_SUCCESS)
      throw std::bad_alloc();  // its only failure is memory for the gating blocks
  }
  // The highest value of the last add, sample or between samples.
  double lastPeak(unsigned channel) const {
    double peak = 0.0;
    ebur128_prev_true_peak(state, channel, &peak);
    return peak;
  }
};

// What the library's oversampling filter can make of the samples it looks at, read from its
// own responses: an output never differs from the samples' middle value m by more than
// `spread` x their largest distance from m, plus `level` x |m|.
struct FilterBounds {
  double spread = 1.0;  // the sum of its taps' magnitudes, at most
  double level = 1.0;   // the gain it gives a constant, at most

  explicit FilterBounds(int sampleRate) {
    // One sample, then one delay a call: the largest magnitude at each delay. The first call
    // holds the sample itself, which hides the response at delay 0; the filter is
    // symmetric, so that response is the one at its last delays, counted in its place.
    Ebur128 impulse(1, sampleRate, EBUR128_MODE_TRUE_PEAK);
    const float one = 1.0f;
    const float zero = 0.0f;
    impulse.add(&one, 1);
    std::vector<double> atDelay;
    for (int delay = 1; delay < 64; ++delay) {
      impulse.add(&zero, 1);
      atDelay.push_back(impulse.lastPeak(0));
    }
    while (!atDelay.empty() && atDelay.back() == 0.0) atDelay.pop_back();
    if (atDelay.empty()) return;  // no oversampling at this rate: the samples are the peak
    double sum = 0.0;
    for (const double m : atDelay) sum += m;
    const double edge =
        atDelay.size() >= 2 ? std::max(atDelay.back(), atDelay[atDelay.size() - 2]) : atDelay.back();
    // A margin for the rounding of the library's float sums.
    spread = (sum + edge) * 1.001;
    // A constant long past the filter's length: its outputs are the gains of the phases.
    Ebur128 constant(1, sampleRate, EBUR128_MODE_TRUE_PEAK);
    const std::vector<float> ones(128, 1.0f);
    constant.add(ones.data(), ones.size());
    constant.add(ones.data(), ones.size());
    level = constant.lastPeak(0) * 1.001;
  }
};

}  // namespace

struct LoudnessMeter::State {
  explicit State(int rate) : loudness(2, rate, EBUR128_MODE_I), bounds(rate) {}
  Ebur128 loudness;
  FilterBounds bounds;
};

// One channel's true peak, oversampled only where it could rise.
class LoudnessMeter::PeakChannel {
 public:
  PeakChannel(int rate, const FilterBounds& bounds)
      : state_(1, rate, EBUR128_MODE_TRUE_PEAK), bounds_(bounds) {}

  void add(const float* interleaved, std::size_t frames) {
    // The last samples of the block before lead into this one.
    const std::size_t before = samples_.size();
    const std::size_t kept = std::min(before, kLeadIn);
    std::copy(samples_.end() - static_cast<std::ptrdiff_t>(kept), samples_.end(), samples_.begin());
    samples_.resize(kept + frames);
    fedUpTo_ =
        fedUpTo_ == before ? kept : kNowhere;  // the state stands at the block's start if it fed the end
    for (std::size_t i = 0; i < frames; ++i) samples_[kept + i] = interleaved[2 * i];
    for (std::size_t begin = kept; begin < kept + frames; begin += kStretch) {
      const std::size_t end = std::min(begin + kStretch, kept + frames);
      // The signal's first samples have no lead-in before them: they are always oversampled.
      const bool first = added_ + (begin - kept) < kLeadIn;
      if (first || mayRise(begin >= kLeadIn ? begin - kLeadIn : 0, end)) oversample(begin, end);
    }
    added_ += frames;
  }

  double peak() const { return peak_; }
  std::size_t oversampled() const { return oversampled_; }
  std::size_t added() const { return added_; }

 private:
  bool mayRise(std::size_t from, std::size_t end) const {
    const auto [low, high] = std::minmax_element(samples_.begin() + static_cast<std::ptrdiff_t>(from),
                                                 samples_.begin() + static_cast<std::ptrdiff_t>(end));
    const double middle = (static_cast<double>(*low) + *high) / 2;
    const double reach = (static_cast<double>(*high) - *low) / 2;
    // A NaN compares false: such a stretch is oversampled, as the library would see it.
    return !(bounds_.level * std::fabs(middle) + bounds_.spread * reach <= peak_);
  }

  void oversample(std::size_t begin, std::size_t end) {
    if (fedUpTo_ != begin) {
      // The filter's history: the samples just before, whose own outputs are no part of the
      // reading (they mix in what the filter held before them).
      const std::size_t from = begin - kLeadIn;
      state_.add(samples_.data() + from, kLeadIn);
    }
    state_.add(samples_.data() + begin, end - begin);
    peak_ = std::max(peak_, state_.lastPeak(0));
    fedUpTo_ = end;
    oversampled_ += end - begin;
  }

  Ebur128 state_;
  const FilterBounds& bounds_;
  std::vector<float> samples_;  // the last samples of the block before, then this block
  std::size_t fedUpTo_ = 0;     // in samples_: where the state stands
  double peak_ = 0.0;
  std::size_t oversampled_ = 0;
  std::size_t added_ = 0;
};

LoudnessMeter::LoudnessMeter(int sampleRate) : state_(std::make_unique<State>(sampleRate)) {
  for (auto& channel : peaks_) channel = std::make_unique<PeakChannel>(sampleRate, state_->bounds);
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const float* left, const float* right, std::size_t frames) {
  if (frames == 0) return;
  interleaved_.resize(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    interleaved_[2 * i] = left[i];
    interleaved_[2 * i + 1] = right[i];
  }
  state_->loudness.add(interleaved_.data(), frames);
  peaks_[0]->add(interleaved_.data(), frames);
  peaks_[1]->add(interleaved_.data() + 1, frames);
}

double LoudnessMeter::integratedLufs() const {
  double lufs = 0.0;
  if (ebur128_loudness_global(state_->loudness.state, &lufs) != EBUR128_SUCCESS || !std::isfinite(lufs))
    return -std::numeric_limits<double>::infinity();
  return lufs;
}

double LoudnessMeter::truePeakDb() const {
  const double peak = std::max(peaks_[0]->peak(), peaks_[1]->peak());
  return peak > 0.0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
}

double LoudnessMeter::oversampledShare() const {
  const std::size_t added = peaks_[0]->added() + peaks_[1]->added();
  return added == 0 ? 0.0 : static_cast<double>(peaks_[0]->oversampled() + peaks_[1]->oversampled()) / added;
}

}  // namespace ostinel::dsp
