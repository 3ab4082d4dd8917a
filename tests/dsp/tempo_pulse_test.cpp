#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/onset_envelope_p.h"
#include "dsp/tempo_pulse_p.h"
#include "support/waveforms.h"

namespace ostinel::dsp::detail {
namespace {

namespace sig = testing::waveforms;

// A pulse of 1s every `period` frames, starting at `offset`, over `n` frames.
std::vector<double> pulses(std::size_t n, std::size_t period, std::size_t offset = 0) {
  std::vector<double> x(n, 0.0);
  for (std::size_t i = offset; i < n; i += period) x[i] = 1.0;
  return x;
}

TEST(OnsetEnvelope, AHitRisesInItsFrameAndASteadyToneDoesNot) {
  // A second of silence, then a steady 440 Hz tone: one rise where it starts, and after it
  // only the window's leakage (under 2 %).
  std::vector<double> x(44100, 0.0);
  const auto tone = sig::sine(440.0, 44100);
  x.insert(x.end(), tone.begin(), tone.end());
  const auto flux = spectralFlux(x, 44100, 1024, 256);
  ASSERT_EQ(flux.size(), (x.size() - 1024 - 1) / 256 + 1);  // the level envelope's framing
  EXPECT_EQ(flux[0], 0.0);
  std::size_t loudest = 0;
  for (std::size_t i = 0; i < flux.size(); ++i) {
    if (flux[i] > flux[loudest]) loudest = i;
  }
  EXPECT_NEAR(static_cast<double>(loudest) * 256.0, 44100.0 - 512.0, 512.0);
  for (std::size_t i = 44100 / 256 + 4; i < flux.size(); ++i) EXPECT_LT(flux[i], 0.02 * flux[loudest]) << i;
}

TEST(OnsetEnvelope, CymbalsCountLessThanKicksAndSnares) {
  // The same noise burst, once low (lowpassed by a running mean) and once high (differenced):
  // the high one's rise is weighed a quarter.
  auto burst = sig::noise(4096, 0.5, 5);
  std::vector<double> low(8192, 0.0), high(8192, 0.0);
  double mean = 0.0;
  for (std::size_t i = 0; i < burst.size(); ++i) {
    mean += (burst[i] - mean) * 0.02;
    low[4096 + i] = 20.0 * mean;
    high[4096 + i] = i > 0 ? burst[i] - burst[i - 1] : 0.0;
  }
  const auto peak = [](const std::vector<double>& f) { return *std::max_element(f.begin(), f.end()); };
  EXPECT_GT(peak(spectralFlux(low, 44100, 1024, 256)), 2.0 * peak(spectralFlux(high, 44100, 1024, 256)));
}

TEST(OnsetEnvelope, PeaksStandOutOfTheLocalMean) {
  std::vector<double> ramp(40);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = 0.1 * static_cast<double>(i);
  ramp[20] += 5.0;
  const auto peaks = onsetPeaks(ramp, 3);
  ASSERT_EQ(peaks.size(), ramp.size());
  EXPECT_NEAR(peaks[20], 5.0 * 6.0 / 7.0, 1e-9);  // the spike less its share of the mean
  EXPECT_EQ(peaks[10], 0.0);                      // a steady ramp is its own mean
  for (const double v : peaks) EXPECT_GE(v, 0.0);
}

TEST(TempoPulse, AutocorrelationPeaksOnThePeriodAndIsZeroWhereNothingPairs) {
  const auto r = autocorrelation(pulses(400, 20), 500);
  ASSERT_EQ(r.size(), 500u);
  EXPECT_NEAR(r[0], 1.0, 1e-9);
  EXPECT_NEAR(r[20], 1.0, 1e-9);
  EXPECT_LT(r[10], 0.0);
  EXPECT_EQ(r[450], 0.0);
  const auto flat = autocorrelation(std::vector<double>(100, 0.7), 10);
  for (const double v : flat) EXPECT_EQ(v, 0.0);
}

TEST(TempoPulse, ThePriorPrefers120MildlyAndSymmetricallyInOctaves) {
  EXPECT_DOUBLE_EQ(tempoPrior(120.0), 1.0);
  EXPECT_NEAR(tempoPrior(60.0), tempoPrior(240.0), 1e-12);
  EXPECT_GT(tempoPrior(60.0), 0.75);
  EXPECT_GT(tempoPrior(100.0), tempoPrior(200.0));
  EXPECT_EQ(tempoPrior(0.0), 0.0);
}

// The beat's own offbeats decide between octaves: a click on every beat has none, a loop of
// strong beats with weak hats between has weak ones, and its slower double finds the beats
// between as strong as its own.
TEST(TempoPulse, OffbeatsTellTheBeatFromItsHalfAndDouble) {
  std::vector<double> x = pulses(2000, 40);
  for (std::size_t i = 20; i < x.size(); i += 40) x[i] = 0.2;  // hats
  const auto r = autocorrelation(x, 800);
  EXPECT_LT(offbeatRatio(r, 40.0), 0.5);  // the beat: its hats are weak
  EXPECT_GT(offbeatRatio(r, 80.0), 0.9);  // two beats: the beat between is as strong
  EXPECT_GT(pulseStrength(r, 40.0), pulseStrength(r, 20.0));
  EXPECT_EQ(pulseStrength(r, 900.0), 0.0);  // no multiple inside r
}

TEST(TempoPulse, ParabolicPeakFindsTheVertexBetweenFrames) {
  // y = −(x − 5.3)²: the vertex lies 0.3 past index 5.
  std::vector<double> y(10);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = -std::pow(static_cast<double>(i) - 5.3, 2.0);
  EXPECT_NEAR(parabolicPeak(y, 5), 5.3, 1e-9);
  EXPECT_EQ(parabolicPeak(y, 0), 0.0);  // an end has no neighbour
  EXPECT_EQ(parabolicPeak(y, 8), 8.0);  // not a peak
  EXPECT_EQ(peakNear(y, 6.0, 0.2), 5u);
  EXPECT_NEAR(sampleAt(y, 5.5), (y[5] + y[6]) / 2.0, 1e-12);
  EXPECT_EQ(sampleAt(y, 20.0), 0.0);
}

}  // namespace
}  // namespace ostinel::dsp::detail
