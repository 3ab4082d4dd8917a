#pragma once

// The tempo detector's analysis: its own lenient walk over a WAV file's chunks, and the
// autocorrelation of the onset strength. Both report every step on the console ("BPM Analysis...").

#include <cstdint>
#include <span>

namespace ostinel::dsp::detail {

// The tempo of a whole WAV file's bytes, from the first channel of its first 20 seconds.
// 120.0 for every file it cannot use. Throws TruncatedChunkError when a "fmt " chunk is cut
// off by the end of the file.
double analyzeWavTempo(std::span<const std::uint8_t> bytes);

// Beats per minute from one channel of samples in −1..+1; 120.0 when the signal is silent,
// too short or shows no beat.
double analyzeBpm(std::span<const double> samples, std::uint32_t sampleRate);

}  // namespace ostinel::dsp::detail
