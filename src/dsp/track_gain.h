#pragma once

namespace ostinel::dsp {

// A track's gain before the master, the one rule of playback, the meters and the export:
// with any track soloed, a soloed track sounds at its volume (muted or not) and every other
// is silent; with none soloed, a muted track is silent.
inline double trackGain(double volume, bool muted, bool soloed, bool anySoloed) {
  if (anySoloed) return soloed ? volume : 0.0;
  return muted ? 0.0 : volume;
}

}  // namespace ostinel::dsp
