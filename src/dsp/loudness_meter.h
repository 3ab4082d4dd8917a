#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace ostinel::dsp {

// The loudness of one stereo signal as EBU R 128 measures it (through libebur128), fed block
// by block as the signal is made: the integrated loudness (gated, in LUFS) and the true
// peak (the signal between its samples too, in dBTP). Not for the audio thread: it
// allocates as it is fed.
class LoudnessMeter {
 public:
  explicit LoudnessMeter(int sampleRate);
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  // The next `frames` frames of both channels, full scale at +-1.
  void add(const float* left, const float* right, std::size_t frames);

  // -inf for silence and for a signal shorter than one 400 ms gating block.
  double integratedLufs() const;
  // The higher of the two channels; -inf for silence.
  double truePeakDb() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::vector<float> interleaved_;
};

}  // namespace ostinel::dsp
