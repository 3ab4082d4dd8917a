#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostinel::dsp {

// One track to be mixed.
struct TrackData {
  std::string audioFilePath;  // UTF-8
  double volume = 1.0;        // linear gain, 1.0 = unchanged
  double pan = 0.0;           // -1 full left .. +1 full right; not clamped
  bool isMuted = false;       // left out of the mix when set
  int latencyCorrection = 0;  // ms the track moves earlier; only values >= 1 count
};

// A stereo mix: one 16-bit value per frame and channel.
struct MixedAudioData {
  std::vector<std::int16_t> left;
  std::vector<std::int16_t> right;  // same length as left
  int sampleRate = 44100;
  bool operator==(const MixedAudioData&) const = default;
};

// The offline audio functions over whole files. Stateless: every call stands alone.
class AudioMixer {
 public:
  // Renders the unmuted, audible tracks into one stereo signal at the mix rate, each scaled
  // by its volume and by `masterVolume` (see MixPlan for the rules). Reports on the console
  // only. Throws AudioFileError on a damaged or unreadable file; the exports catch that.
  static MixedAudioData mix(const std::vector<TrackData>& tracks, double masterVolume = 1.0);
};

}  // namespace ostinel::dsp
