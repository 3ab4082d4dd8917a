#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dsp/audio_mixer.h"

namespace ostinel::dsp {

// The tracks of one mixdown after the loading pass, ready to be rendered block by block in
// any order and from several threads at once, so an export can write or encode the mix as
// it is produced instead of holding every intermediate buffer.
//
// Loading, in list order: a track is skipped when muted or when its volume is not above
// 0.0, when its file is missing ("Mixer: File not found: "), when it is neither a usable
// WAV nor a file the sound decoder understands ("Mixer: Failed to parse WAV header for "),
// or when its WAV format code is neither 1 nor 3 ("Mixer: Unsupported format "). The mix
// takes the sample rate of the last kept track and is never resampled. A latency
// correction of c >= 1 ms drops the first round(c / 1000 x rate) frames of the track.
//
// Rendering: each track is panned by the balance law (unity at the centre), scaled by its
// volume and summed in 32-bit floats (each addition done in double precision); the sum is
// clamped to -1 .. +1 and scaled by 32767 with halves rounded away from zero. WAV samples
// other than 16-bit integer and 32-bit float contribute silence but still count towards
// the mix length.
class MixPlan {
 public:
  static MixPlan load(const std::vector<TrackData>& tracks);

  MixPlan(MixPlan&&) noexcept;
  MixPlan& operator=(MixPlan&&) noexcept;
  ~MixPlan();

  std::int64_t frameCount() const { return frameCount_; }
  int sampleRate() const { return sampleRate_; }
  std::size_t trackCount() const;

  // Frames [begin, end) of the mix; sample j goes to left[j * stride] and right[j * stride]
  // (stride 1 for separate channels, 2 for an interleaved stereo buffer).
  void render(std::int64_t begin, std::int64_t end, std::int16_t* left, std::int16_t* right,
              std::size_t stride) const;

  // The whole mix, split into blocks over `threads` threads.
  void renderAll(std::int16_t* left, std::int16_t* right, std::size_t stride, int threads) const;

 private:
  struct Track;
  MixPlan();
  std::vector<Track> tracks_;
  std::int64_t frameCount_ = 0;
  int sampleRate_ = 44100;
};

}  // namespace ostinel::dsp
