#include "dsp/loudness_meter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/audio_source.h"

namespace ostinel::dsp {
namespace {

// A sine on both channels, measured block by block as an export feeds it.
struct Sine {
  double hz;
  double peakDb;
  double phase = 0.0;  // radians at frame 0
  double seconds = 20.0;
};

LoudnessMeter& feed(LoudnessMeter& meter, const Sine& sine, std::size_t block = 4096) {
  const double amplitude = std::pow(10.0, sine.peakDb / 20.0);
  const auto frames = static_cast<std::size_t>(sine.seconds * kMixRate);
  std::vector<float> samples(block);
  for (std::size_t at = 0; at < frames; at += block) {
    const std::size_t count = std::min(block, frames - at);
    for (std::size_t i = 0; i < count; ++i) {
      const double t = static_cast<double>(at + i) / kMixRate;
      samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * sine.hz * t + sine.phase));
    }
    meter.add(samples.data(), samples.data(), count);
  }
  return meter;
}

TEST(LoudnessMeter, ReadsTheReferenceSignalsAsTheStandardDoes) {
  const struct {
    Sine sine;
    double lufs;
    double truePeakDb;
    double peakTolerance;
  } cases[] = {
      // The calibration signal: 1 kHz at -23 dBFS on both channels is -23 LUFS.
      {{.hz = 1000, .peakDb = -23}, -23.0, -23.0, 0.2},
      {{.hz = 1000, .peakDb = -14}, -14.0, -14.0, 0.2},
      {{.hz = 997, .peakDb = 0}, 0.0, 0.0, 0.2},
      // A quarter of the rate, 45 degrees off: every sample lies at 0.707 (-3 dB), the wave
      // between them reaches full scale, which only a true-peak reading sees.
      {{.hz = kMixRate / 4.0, .peakDb = 0, .phase = std::numbers::pi / 4, .seconds = 2}, NAN, 0.0, 0.3},
  };
  for (const auto& c : cases) {
    LoudnessMeter meter(kMixRate);
    feed(meter, c.sine);
    if (!std::isnan(c.lufs)) {
      EXPECT_NEAR(meter.integratedLufs(), c.lufs, 0.1) << c.sine.hz << " Hz " << c.sine.peakDb;
    }
    EXPECT_NEAR(meter.truePeakDb(), c.truePeakDb, c.peakTolerance) << c.sine.hz << " Hz " << c.sine.peakDb;
  }
}

TEST(LoudnessMeter, TheBlockSizeChangesNothing) {
  LoudnessMeter whole(kMixRate);
  LoudnessMeter pieces(kMixRate);
  feed(whole, {.hz = 440, .peakDb = -12, .seconds = 5}, 1 << 20);
  feed(pieces, {.hz = 440, .peakDb = -12, .seconds = 5}, 333);
  EXPECT_DOUBLE_EQ(whole.integratedLufs(), pieces.integratedLufs());
  EXPECT_DOUBLE_EQ(whole.truePeakDb(), pieces.truePeakDb());
}

TEST(LoudnessMeter, SilenceAndATooShortSignalHaveNoLoudness) {
  LoudnessMeter silent(kMixRate);
  std::vector<float> zeros(kMixRate);
  silent.add(zeros.data(), zeros.data(), zeros.size());
  EXPECT_EQ(silent.integratedLufs(), -INFINITY);
  EXPECT_EQ(silent.truePeakDb(), -INFINITY);

  LoudnessMeter nothing(kMixRate);
  EXPECT_EQ(nothing.integratedLufs(), -INFINITY);
  LoudnessMeter brief(kMixRate);
  feed(brief, {.hz = 1000, .peakDb = -6, .seconds = 0.3});  // under one 400 ms gating block
  EXPECT_EQ(brief.integratedLufs(), -INFINITY);
  EXPECT_NEAR(brief.truePeakDb(), -6.0, 0.2);
}

}  // namespace
}  // namespace ostinel::dsp
