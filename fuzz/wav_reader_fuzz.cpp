// Any bytes at all: the reader must never crash or read out of bounds, and whatever it
// accepts must extract or throw std::out_of_range, nothing else.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "base/console.h"
#include "dsp/wav_reader_p.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    ostinel::console::setSink([](std::string_view) {});
    return true;
  }();
  (void)quiet;
  const std::span<const std::uint8_t> bytes(data, size);
  if (const auto header = ostinel::dsp::detail::parseWavHeader(bytes)) {
    try {
      const auto pcm = ostinel::dsp::detail::extractPcmData(bytes, *header);
      if (pcm.size() != header->dataSize) __builtin_trap();
    } catch (const std::out_of_range&) {
    }
  }
  return 0;
}
