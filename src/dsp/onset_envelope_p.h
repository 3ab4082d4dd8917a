#pragma once

// The onset strength that tempo detection looks for a pulse in: how much new sound each short
// frame brings, band by band.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ostinel::dsp::detail {

// One frame every `hop` samples, `window` samples long, for as long as a whole window fits
// (start + window < size, the framing of the level envelope). Each value is the log-compressed
// spectral flux: the rise of each bin's log magnitude over the previous frame (above 2.5 kHz,
// of eight bins' mean), rises only, averaged per band and weighed so that kicks (below 200 Hz)
// and snares (up to 2.5 kHz) count fully and cymbals above only a quarter. Hats on every 8th or 16th note would otherwise give
// the fastest pulse and pull the tempo toward double. The first frame has nothing to rise over
// and is 0. `window` is a power of two.
std::vector<double> spectralFlux(std::span<const double> samples, std::uint32_t sampleRate,
                                 std::size_t window, std::size_t hop);

// The envelope less its mean over `radius` frames either side, negative values cut to 0: what
// stands out of the sound's steady swell. The same length as `envelope`.
std::vector<double> onsetPeaks(std::span<const double> envelope, std::size_t radius);

}  // namespace ostinel::dsp::detail
