#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace ostinel::dsp {

// The loudness of one stereo signal as EBU R 128 measures it (through libebur128), fed block
// by block as the signal is made: the integrated loudness (gated, in LUFS) and the true
// peak (the signal between its samples too, in dBTP). Not for the audio thread: it
// allocates as it is fed.
//
// The true peak costs most (the signal oversampled four times), so each channel is
// oversampled only where it could rise: between samples the oversampling filter never goes
// further from a stretch's middle value than its gain bounds allow, so a stretch whose bound
// stays under the peak found so far changes nothing and is left out. The readings are those
// of the whole signal oversampled.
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

  // The share of the samples that were oversampled, 0 .. 1: what the skipping left.
  double oversampledShare() const;

 private:
  struct State;
  class PeakChannel;

  std::unique_ptr<State> state_;
  std::unique_ptr<PeakChannel> peaks_[2];
  std::vector<float> interleaved_;
};

}  // namespace ostinel::dsp
