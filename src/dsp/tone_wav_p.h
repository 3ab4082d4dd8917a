#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostinel::dsp::detail {

// The tuner's reference tone: 2 s of a sine at `frequency` Hz, 44100 Hz mono 16-bit, the
// canonical header then the samples 32767·sin(i/44100 · f·2π) truncated toward zero. No
// fades: the voice loops it.
std::vector<std::uint8_t> sineToneWav(double frequency);

// "tone_" + frequency with exactly two decimals + ".wav" ("tone_110.00.wav").
std::string toneFileName(double frequency);

}  // namespace ostinel::dsp::detail
