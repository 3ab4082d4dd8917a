/*
 * Wraps one libsoxr stream per Resampler. The constructor fixes sample type, channel count and
 * rates. process feeds interleaved input and appends whatever output comes, and the destructor
 * frees the stream. A final empty process call flushes what the stream still holds.
 */
#include <soxr.h>

#include <stdexcept>
#include <string>
#include <type_traits>

#include "dsp/resampler_p.h"

namespace ostinel::dsp::detail {
namespace {

[[noreturn]] void fail(soxr_error_t error) {
  throw std::runtime_error(std::string("resampling failed: ") + error);
}

}  // namespace

template <typename T>
Resampler<T>::Resampler(int channels, int fromRate, int toRate)
    : channels_(static_cast<std::size_t>(channels)) {
  // int16 maps to soxr's interleaved 16-bit format; float maps to interleaved 32-bit float.
  const soxr_datatype_t type = std::is_same_v<T, std::int16_t> ? SOXR_INT16_I : SOXR_FLOAT32_I;
  soxr_io_spec_t io = soxr_io_spec(type, type);
  io.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t error = nullptr;
  soxr_ = soxr_create(fromRate, toRate, static_cast<unsigned>(channels), &error, &io, &quality, nullptr);
  // A creation failure throws std::runtime_error carrying soxr's message.
  if (error != nullptr) fail(error);
}

template <typename T>
Resampler<T>::~Resampler() {
  soxr_delete(soxr_);
}

template <typename T>
void Resampler<T>::process(std::span<const T> in, LargeBuffer<T>& out) {
  constexpr std::size_t kRoomFrames = 16384;
  // Output passes through a scratch of kRoomFrames frames, so one soxr_process call yields at most
  // that many.
  scratch_.resize(kRoomFrames * channels_);
  const std::size_t inFrames = in.size() / channels_;
  std::size_t consumed = 0;
  for (;;) {
    std::size_t used = 0;
    std::size_t made = 0;
    // A null input pointer tells soxr the input has ended, which starts the flush.
    const T* from = inFrames == 0 ? nullptr : in.data() + consumed * channels_;
    const soxr_error_t error =
        soxr_process(soxr_, from, inFrames - consumed, &used, scratch_.data(), kRoomFrames, &made);
    if (error != nullptr) fail(error);
    // Only the made frames are copied, and they are appended after what out already holds.
    out.insert(out.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(made * channels_));
    consumed += used;
    // Input left over waits for room; at the end, the flush runs until nothing more comes.
    if (inFrames == 0 ? made == 0 : consumed == inFrames && made < kRoomFrames) return;
  }
}

// Explicit instantiations for the two sample types the template supports.
template class Resampler<std::int16_t>;
template class Resampler<float>;

}  // namespace ostinel::dsp::detail
