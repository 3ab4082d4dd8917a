// A voice that loops a region of its sound, and the tuner's tones looped that way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "audio/mixer_core.h"
#include "dsp/little_endian.h"
#include "dsp/tone_wav_p.h"

namespace ostinel::audio {
namespace {

constexpr int kRate = 44100;

SoundRef sound16(std::vector<std::int16_t> samples) {
  return std::make_shared<const Sound>("test", kRate, 1, std::move(samples));
}

std::vector<float> renderLeft(MixerCore& core, std::size_t frames) {
  std::vector<float> out(frames * 2, 0.0f);
  core.render(out.data(), frames);
  std::vector<float> left;
  for (std::size_t i = 0; i < out.size(); i += 2) left.push_back(out[i] * 32768.0f);
  return left;
}

TEST(LoopRegion, PlaysIntoTheRegionThenRepeatsItOnlyWhileLooping) {
  const SoundRef ramp = sound16({0, 1, 2, 3, 4});
  MixerCore core(kRate);
  const auto looped = core.play(ramp, 1.0, 0.0, false);
  ASSERT_TRUE(core.setLooping(*looped, true));
  ASSERT_TRUE(core.setLoopFrames(*looped, 1, 3));
  EXPECT_EQ(renderLeft(core, 8), (std::vector<float>{0, 1, 2, 1, 2, 1, 2, 1}));
  ASSERT_TRUE(core.setLoopFrames(*looped, 2, 5));  // a wider region takes over where the voice is
  EXPECT_EQ(renderLeft(core, 5), (std::vector<float>{2, 3, 4, 2, 3}));

  MixerCore once(kRate);
  const auto plain = once.play(ramp, 1.0, 0.0, false);
  ASSERT_TRUE(once.setLoopFrames(*plain, 1, 3));  // kept, but only a looping voice repeats it
  EXPECT_EQ(renderLeft(once, 6), (std::vector<float>{0, 1, 2, 3, 4, 0}));
  EXPECT_FALSE(once.isValid(*plain));

  for (const auto& [start, end] : {std::pair{3u, 3u}, std::pair{4u, 2u}, std::pair{0u, 6u}}) {
    EXPECT_FALSE(core.setLoopFrames(*looped, start, end)) << start << ".." << end;
  }
  EXPECT_FALSE(core.setLoopFrames(*plain, 0, 2)) << "an ended voice";
}

// The reference tones as the engine plays them, looped over their click-free region: over
// three loop points no step between neighbouring frames is larger than the sine's own
// largest step. Looping the whole file instead (the check that this test sees the fault)
// jumps by far more wherever 2·f is not a whole number.
TEST(LoopRegion, ReferenceTonesLoopWithoutAStep) {
  for (const double f : {82.41, 110.0, 146.83, 196.0, 246.94, 329.63}) {
    const std::vector<std::uint8_t> file = dsp::detail::sineToneWav(f);
    std::vector<std::int16_t> samples((file.size() - 44) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<std::int16_t>(dsp::le::u16(file, 44 + 2 * i));
    }
    float ownLargestStep = 0.0f;
    for (std::size_t i = 1; i < samples.size(); ++i) {
      ownLargestStep = std::max(ownLargestStep, static_cast<float>(std::abs(samples[i] - samples[i - 1])));
    }
    const SoundRef tone = sound16(samples);
    const auto largestStep = [&](std::optional<dsp::detail::ToneLoop> region) {
      MixerCore core(kRate);
      const auto voice = core.play(tone, 1.0, 0.0, false);
      core.setLooping(*voice, true);
      if (region) EXPECT_TRUE(core.setLoopFrames(*voice, region->start, region->end));
      const std::vector<float> out = renderLeft(core, samples.size() * 3);
      float largest = 0.0f;
      for (std::size_t i = 1; i < out.size(); ++i) largest = std::max(largest, std::abs(out[i] - out[i - 1]));
      return largest;
    };

    const dsp::detail::ToneLoop region = dsp::detail::toneLoop(f);
    const double period = kRate / f;
    const double periods = static_cast<double>(region.end - region.start) / period;
    EXPECT_LT(std::abs(periods - std::round(periods)) * period, 0.5) << f << " Hz: phase error in samples";
    EXPECT_GT(static_cast<double>(region.end) + period, static_cast<double>(samples.size()))
        << f << " Hz: one more period would not fit";
    EXPECT_LE(largestStep(region), ownLargestStep) << f << " Hz";
    if (std::abs(2.0 * f - std::round(2.0 * f)) > 1e-9) {
      EXPECT_GT(largestStep(std::nullopt), 10.0f * ownLargestStep) << f << " Hz, whole file";
    }
  }
}

}  // namespace
}  // namespace ostinel::audio
