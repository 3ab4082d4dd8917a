#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ostinel::dsp::detail {

// The tuner's reference tone: 2 s of a sine at `frequency` Hz, 44100 Hz mono 16-bit, the
// canonical header then the samples 32767·sin(i/44100 · f·2π) truncated toward zero. No
// fades: the voice loops it.
std::vector<std::uint8_t> sineToneWav(double frequency);

// The frames [start, end) of the tone file that repeat without a click. Looping the whole
// file jumps in phase whenever 2·f is not a whole number; this region holds a whole number k
// of periods (the largest k that fits) to within half a sample. It begins on the first crest,
// where the sine is flattest, so what phase error remains makes no step at the loop point.
// Frequencies too low for one period give the whole file.
struct ToneLoop {
  std::size_t start = 0;
  std::size_t end = 0;
};
ToneLoop toneLoop(double frequency);

// "tone_" + frequency with exactly two decimals + ".wav" ("tone_110.00.wav").
std::string toneFileName(double frequency);

}  // namespace ostinel::dsp::detail
