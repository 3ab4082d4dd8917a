#pragma once

#include <cstdint>
#include <functional>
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
// 0.0, when its file is missing ("Mixer: File not found: "), or when the audio reader
// refuses it as no usable audio ("Mixer: Failed to parse WAV header for ") or as a WAV
// format no decoder reads ("Mixer: Unsupported format "). A damaged file (a data chunk that
// runs past the end, frames of no size) or an unreadable one ends the mix. Every file is read
// at the mix rate, as playback reads it: a 16-bit WAV at that rate as it stands, any other
// file decoded and resampled. A latency correction of c >= 1 ms drops the first
// round(c / 1000 x rate) frames of the track.
//
// Rendering: each track is panned by the balance law (unity at the centre), scaled by its
// volume and the master volume and summed in 32-bit floats (each addition done in double
// precision); the sum is clamped to -1 .. +1 and scaled by 32767 with halves rounded away
// from zero.
class MixPlan {
 public:
  static MixPlan load(const std::vector<TrackData>& tracks, double masterVolume = 1.0);

  MixPlan(MixPlan&&) noexcept;
  MixPlan& operator=(MixPlan&&) noexcept;
  ~MixPlan();

  std::int64_t frameCount() const { return frameCount_; }
  int sampleRate() const { return sampleRate_; }
  std::size_t trackCount() const;

  // Frames [begin, end) of the mix; sample j goes to left[j * stride] and right[j * stride]
  // (stride 1 for separate channels, 2 for an interleaved stereo buffer). Throws
  // AudioFileError when a file can no longer be read (another program cut it short).
  void render(std::int64_t begin, std::int64_t end, std::int16_t* left, std::int16_t* right,
              std::size_t stride) const;

  // The same frames before the clip and the conversion: the sums as 32-bit floats, full
  // scale at +-1, into separate buffers that hold just that range.
  void renderFloat(std::int64_t begin, std::int64_t end, float* left, float* right) const;
  void renderFloatRange(std::int64_t begin, std::int64_t end, float* left, float* right, int threads) const;

  // No sample of the mix is higher: the sum of the tracks' gains (a pan lowers only one
  // side) when every source is of 16 bits, which never pass full scale; infinite when any is
  // decoded to floats, which may.
  double peakBound() const;

  // Scales every track by `gain` from now on (the master of an export that lowers or
  // normalizes the mix); 1.0 changes nothing.
  void applyGain(double gain);

  // The whole mix, split into blocks over `threads` threads; throws as render() does.
  void renderAll(std::int16_t* left, std::int16_t* right, std::size_t stride, int threads) const;
  // Frames [begin, end) the same way, into buffers that hold just that range.
  void renderRange(std::int64_t begin, std::int64_t end, std::int16_t* left, std::int16_t* right,
                   std::size_t stride, int threads) const;

 private:
  struct Track;
  MixPlan();
  // Frames [begin, end) in chunks over `threads` threads; the first failure ends them all
  // and is thrown.
  static void inParallel(std::int64_t begin, std::int64_t end, int threads,
                         const std::function<void(std::int64_t, std::int64_t)>& renderChunk);
  std::vector<Track> tracks_;
  std::int64_t frameCount_ = 0;
  int sampleRate_ = 44100;
};

}  // namespace ostinel::dsp
