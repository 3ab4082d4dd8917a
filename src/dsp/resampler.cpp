#include <soxr.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "dsp/resampler_p.h"

namespace ostinel::dsp::detail {
namespace {

template <typename T>
std::vector<T> resampleAs(std::span<const T> in, int channels, int fromRate, int toRate) {
  const std::size_t inFrames = in.size() / static_cast<std::size_t>(channels);
  const auto capacity =
      static_cast<std::size_t>(std::ceil(static_cast<double>(inFrames) * toRate / fromRate)) + 16;
  std::vector<T> out(capacity * static_cast<std::size_t>(channels));
  const soxr_datatype_t type = std::is_same_v<T, std::int16_t> ? SOXR_INT16_I : SOXR_FLOAT32_I;
  soxr_io_spec_t io = soxr_io_spec(type, type);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  std::size_t produced = 0;
  const soxr_error_t error =
      soxr_oneshot(fromRate, toRate, static_cast<unsigned>(channels), in.data(), inFrames, nullptr,
                   out.data(), capacity, &produced, &io, &quality, nullptr);
  if (error != nullptr) throw std::runtime_error(std::string("resampling failed: ") + error);
  out.resize(produced * static_cast<std::size_t>(channels));
  out.shrink_to_fit();
  return out;
}

}  // namespace

std::vector<std::int16_t> resample(std::span<const std::int16_t> in, int channels, int fromRate, int toRate) {
  return resampleAs(in, channels, fromRate, toRate);
}

std::vector<float> resample(std::span<const float> in, int channels, int fromRate, int toRate) {
  return resampleAs(in, channels, fromRate, toRate);
}

}  // namespace ostinel::dsp::detail
