// Any bytes at all as a WAV file for the tempo detector: the chunk walk and the analysis must
// never crash, read out of bounds or raise anything but TruncatedChunkError, and the tempo
// they give is a positive finite number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/console.h"
#include "dsp/tempo_analysis_p.h"
#include "dsp/truncated_chunk_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    ostinel::console::setSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  try {
    const double bpm = ostinel::dsp::detail::analyzeWavTempo(std::span<const std::uint8_t>(data, size));
    if (!std::isfinite(bpm) || bpm <= 0.0) __builtin_trap();
  } catch (const ostinel::dsp::TruncatedChunkError&) {
  }
  return 0;
}
