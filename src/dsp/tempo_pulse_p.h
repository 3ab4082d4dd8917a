#pragma once

// The small steps from an onset envelope to a tempo: the envelope's autocorrelation, a mild
// preference for common tempos, the strength of a pulse at a given period, and a peak's
// position between two frames.

#include <cstddef>
#include <span>
#include <vector>

namespace ostinel::dsp::detail {

// r[L] for L = 0..lags−1: the mean product of the envelope (less its mean) with itself L
// frames later, over its variance (so r[0] = 1). Lags without a pair are 0; all of r is 0 for
// a constant envelope.
std::vector<double> autocorrelation(std::span<const double> envelope, std::size_t lags);

// A log-Gaussian weight around 120 BPM, one and a half octaves wide: 1 at 120, 0.8 at 60 and
// 240, 0.9 at 80 and 180. Mild on purpose: it settles a tie between two octaves, and a clearly
// stronger pulse still wins.
double tempoPrior(double bpm);

// y at a fractional position, linearly interpolated; 0 outside y.
double sampleAt(std::span<const double> y, double position);

// How strongly the envelope pulses with period `lag` (frames, may be fractional): the mean of
// its autocorrelation at the first four multiples of the lag. Multiples past the end of r are
// left out; 0 when none is left.
double pulseStrength(std::span<const double> acf, double lag);

// The pulse halfway between the beats of period `lag` over the pulse on them (0 when there is
// no pulse on them, negative correlation counted as 0). Near 1 when the offbeats are as strong
// as the beats, so that the true beat is twice as fast; small when the beats stand out, as a
// backbeat does over its hats.
double offbeatRatio(std::span<const double> acf, double lag);

// The index of the largest y within ±tolerance (a fraction) of `centre`, clipped to y; centre
// rounded when the window holds no index.
std::size_t peakNear(std::span<const double> y, double centre, double tolerance);

// The position of the peak at index i to a fraction of an index: the vertex of the parabola
// through y[i−1], y[i], y[i+1]. i itself at either end of y or when the three do not make a
// peak.
double parabolicPeak(std::span<const double> y, std::size_t i);

}  // namespace ostinel::dsp::detail
