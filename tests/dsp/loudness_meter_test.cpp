#include "dsp/loudness_meter.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/audio_source.h"
#include "dsp/background_loudness.h"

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

// The true peak of the whole signal, oversampled sample by sample by the library itself.
double libraryTruePeakDb(const std::vector<float>& left, const std::vector<float>& right) {
  ebur128_state* state = ebur128_init(2, kMixRate, EBUR128_MODE_TRUE_PEAK);
  std::vector<float> interleaved(2 * left.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    interleaved[2 * i] = left[i];
    interleaved[2 * i + 1] = right[i];
  }
  ebur128_add_frames_float(state, interleaved.data(), left.size());
  double peak = 0.0;
  for (unsigned c = 0; c < 2; ++c) {
    double p = 0.0;
    ebur128_true_peak(state, c, &p);
    peak = std::max(peak, p);
  }
  ebur128_destroy(&state);
  return 20 * std::log10(peak);
}

// Only the stretches that can raise the true peak are oversampled, and the reading is the
// same to the last bit: a loud start, long quiet passages, and later peaks between samples
// (a quarter of the rate, 45 degrees off) a little over the start, each on one channel.
TEST(LoudnessMeter, LeavingOutWhatCannotRaiseThePeakChangesNoReading) {
  const std::size_t frames = 20 * kMixRate;
  std::vector<float> left(frames);
  std::vector<float> right(frames);
  std::uint32_t noise = 1;
  for (std::size_t i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / kMixRate;
    const double envelope = 0.6 * std::exp(-t) + 0.01;
    left[i] = static_cast<float>(envelope * ((noise >> 8) / 16777216.0 - 0.5));
    right[i] = static_cast<float>(envelope * std::sin(2 * std::numbers::pi * 220 * t));
  }
  const struct {
    std::size_t at;
    std::vector<float>* channel;
  } peaks[] = {{8 * kMixRate + 3, &right}, {15 * kMixRate + 100, &left}, {15 * kMixRate + 200, &right}};
  float height = 0.62f;
  for (const auto& p : peaks) {
    for (std::size_t i = 0; i < 8; ++i) {
      (*p.channel)[p.at + i] =
          static_cast<float>(height * std::sin(std::numbers::pi / 2 * i + std::numbers::pi / 4));
    }
    height += 0.01f;
  }
  const double expected = libraryTruePeakDb(left, right);
  for (const std::size_t block : {std::size_t{100}, std::size_t{4096}, std::size_t{65536}}) {
    LoudnessMeter meter(kMixRate);
    for (std::size_t at = 0; at < frames; at += block) {
      meter.add(left.data() + at, right.data() + at, std::min(block, frames - at));
    }
    EXPECT_DOUBLE_EQ(meter.truePeakDb(), expected) << block;
    EXPECT_LT(meter.oversampledShare(), 0.25) << block;
  }
}

// Measured on its own thread, the readings are the meter's own, however the blocks queue.
TEST(LoudnessMeter, MeasuredInTheBackgroundReadsTheSame) {
  LoudnessMeter direct(kMixRate);
  feed(direct, {.hz = 1000, .peakDb = -23, .seconds = 5}, 777);
  for (const std::size_t depth : {std::size_t{1}, std::size_t{4}}) {
    BackgroundLoudness background(kMixRate, depth);
    std::vector<float> samples(777);
    const auto frames = static_cast<std::size_t>(5 * kMixRate);
    for (std::size_t at = 0; at < frames; at += samples.size()) {
      const std::size_t count = std::min(samples.size(), frames - at);
      for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(at + i) / kMixRate;
        samples[i] =
            static_cast<float>(std::pow(10.0, -23 / 20.0) * std::sin(2 * std::numbers::pi * 1000 * t));
      }
      background.add(samples.data(), samples.data(), count);
    }
    const LoudnessMeter& read = background.finish();
    EXPECT_DOUBLE_EQ(read.integratedLufs(), direct.integratedLufs()) << depth;
    EXPECT_DOUBLE_EQ(read.truePeakDb(), direct.truePeakDb()) << depth;
  }
}

}  // namespace
}  // namespace ostinel::dsp
