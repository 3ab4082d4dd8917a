#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dsp/large_buffer_p.h"

struct soxr;

namespace ostinel::dsp::detail {

// Interleaved samples brought from one rate to another as they come, the way every reader of
// audio files does it (libsoxr, high quality, without dither, so the same input always gives
// the same output). Fed a piece at a time, so a long file never sits in memory twice.
template <typename T>  // std::int16_t or float
class Resampler {
 public:
  Resampler(int channels, int fromRate, int toRate);  // throws std::runtime_error
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Appends to `out` what `in` brings; an empty `in` ends the stream and flushes the rest.
  void process(std::span<const T> in, LargeBuffer<T>& out);

 private:
  soxr* soxr_ = nullptr;
  std::size_t channels_;
  std::vector<T> scratch_;  // what one call of the resampler gives
};

}  // namespace ostinel::dsp::detail
