// Any bytes at all through the engine's memory loader (the path the metronome's bank
// entries take): it either refuses them with std::runtime_error or gives a well-formed
// sound at the engine's rate, every sample of which can be read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "audio/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const auto sound = ostinel::audio::decodeMemory(std::span<const std::uint8_t>(data, size), "fuzz", 44100);
    if (sound->sampleRate() != 44100 || (sound->channels() != 1 && sound->channels() != 2) || sound->frames() == 0) {
      __builtin_trap();
    }
    const std::size_t samples = sound->frames() * static_cast<std::size_t>(sound->channels());
    volatile double sink = 0;  // reads every sample, so the sanitizer sees any overrun
    for (std::size_t i = 0; i < samples; ++i) {
      sink = sink + (sound->isInt16() ? sound->int16Samples()[i] : static_cast<double>(sound->floatSamples()[i]));
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
