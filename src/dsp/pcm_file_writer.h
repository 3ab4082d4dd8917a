#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ostinel::dsp {

enum class PcmContainer { wav, flac };

// A stereo PCM file (WAV or FLAC, 16 or 24 bit) written through libsndfile into an open
// file descriptor, frames in order; the descriptor stays the caller's, which syncs and
// closes it. Throws std::runtime_error with libsndfile's reason.
class PcmFileWriter {
 public:
  PcmFileWriter(int descriptor, PcmContainer container, int bits, int sampleRate);
  ~PcmFileWriter();
  PcmFileWriter(const PcmFileWriter&) = delete;
  PcmFileWriter& operator=(const PcmFileWriter&) = delete;

  // Interleaved frames: 16-bit values, or 24-bit values (-2^23 .. 2^23 - 1) in 32-bit
  // integers, as `bits` says.
  void write16(std::span<const std::int16_t> interleaved);
  void write24(std::span<const std::int32_t> interleaved);
  // Completes the file (the header's sizes, FLAC's stream info); throws when that fails.
  void finish();

 private:
  void* file_ = nullptr;  // SNDFILE, kept out of this header
  std::vector<int> shifted_;
};

}  // namespace ostinel::dsp
