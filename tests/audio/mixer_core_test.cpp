#include "audio/mixer_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace ostinel::audio {
namespace {

constexpr int kRate = 44100;

SoundRef sound16(std::vector<std::int16_t> samples, int channels = 1, int rate = kRate) {
  return std::make_shared<const Sound>("test", rate, channels, std::move(samples));
}

std::vector<float> render(MixerCore& core, std::size_t frames) {
  std::vector<float> out(frames * 2, 0.0f);
  core.render(out.data(), frames);
  return out;
}

std::vector<float> lefts(const std::vector<float>& stereo) {
  std::vector<float> out;
  for (std::size_t i = 0; i < stereo.size(); i += 2) out.push_back(stereo[i]);
  return out;
}

TEST(MixerCore, VolumeAndPanFollowTheMixdownsBalanceLaw) {
  struct Case {
    double volume, pan;
    float left, right;
  };
  const Case cases[] = {
      {1.0, 0.0, 0.5f, 0.5f},    // unity at the centre
      {1.0, 1.0, 0.0f, 0.5f},    // far side silent
      {0.8, -0.5, 0.4f, 0.2f},   // far side halved, near side untouched
      {1.0, 1.7, 0.0f, 0.5f},    // clamped to full right
      {0.0, 0.0, 0.0f, 0.0f},
      {std::nan(""), 0.0, 0.0f, 0.0f},  // a broken gain is silence, not a poisoned mix
      {1.0, std::nan(""), 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    MixerCore core(kRate);
    ASSERT_TRUE(core.play(sound16({16384, 16384}), c.volume, c.pan, false));
    const auto out = render(core, 1);
    EXPECT_FLOAT_EQ(out[0], c.left) << "volume " << c.volume << " pan " << c.pan;
    EXPECT_FLOAT_EQ(out[1], c.right) << "volume " << c.volume << " pan " << c.pan;
  }
}

TEST(MixerCore, StereoFeedsEachSideFromItsOwnChannelAndVoicesAdd) {
  MixerCore core(kRate);
  core.play(sound16({8192, -16384}, 2), 1.0, -1.0, false);  // full left: right side silent
  core.play(sound16({8192}), 1.0, 0.0, false);
  const auto out = render(core, 1);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 0.25f);
}

TEST(MixerCore, APausedVoiceIsSilentAndResumesWhereItWasSoughtTo) {
  MixerCore core(kRate);
  std::vector<std::int16_t> ramp(100);
  for (int i = 0; i < 100; ++i) ramp[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i * 100);
  const auto handle = core.play(sound16(ramp), 1.0, 0.0, true);
  ASSERT_TRUE(handle);
  EXPECT_EQ(lefts(render(core, 3)), std::vector<float>(3, 0.0f));
  ASSERT_TRUE(core.seek(*handle, 10.0 / kRate));
  EXPECT_EQ(core.info(*handle)->positionFrames, 10u);
  core.setPause(*handle, false);
  const auto out = lefts(render(core, 2));
  EXPECT_FLOAT_EQ(out[0], 1000.0f / 32768);
  EXPECT_FLOAT_EQ(out[1], 1100.0f / 32768);
  EXPECT_TRUE(core.seek(*handle, -0.5));  // before the start: the start
  EXPECT_EQ(core.info(*handle)->positionFrames, 0u);
}

TEST(MixerCore, AVoiceEndsAtItsLastFrameAndItsHandleNeverComesBack) {
  MixerCore core(kRate);
  const SoundRef sound = sound16({1000, 1000, 1000});
  const auto first = core.play(sound, 1.0, 0.0, false);
  const auto out = lefts(render(core, 5));
  EXPECT_EQ(out, (std::vector<float>{1000.0f / 32768, 1000.0f / 32768, 1000.0f / 32768, 0, 0}));
  EXPECT_FALSE(core.isValid(*first));
  EXPECT_FALSE(core.setVolume(*first, 0.5));
  EXPECT_FALSE(core.setPause(*first, false));

  std::vector<SoundRef> graveyard;
  core.collectEnded(graveyard);
  ASSERT_EQ(graveyard.size(), 1u);
  EXPECT_EQ(graveyard[0], sound);  // handed back, not dropped by the mix
  const auto second = core.play(sound, 1.0, 0.0, false);
  EXPECT_GT(*second, *first);
  EXPECT_FALSE(core.isValid(*first));
  EXPECT_TRUE(core.isValid(*second));
}

TEST(MixerCore, LoopingWrapsWithoutAGapAndSeeksWrapToo) {
  MixerCore core(kRate);
  const auto handle = core.play(sound16({3276, 6553, 9830}), 1.0, 0.0, false);
  core.setLooping(*handle, true);
  const auto out = lefts(render(core, 7));
  const float a = 3276.0f / 32768, b = 6553.0f / 32768, c = 9830.0f / 32768;
  EXPECT_EQ(out, (std::vector<float>{a, b, c, a, b, c, a}));
  core.seek(*handle, 5.0 / kRate);  // past the end of a 3-frame loop: frame 2
  EXPECT_EQ(core.info(*handle)->positionFrames, 2u);
  EXPECT_TRUE(core.isValid(*handle));
  core.seek(*handle, std::numeric_limits<double>::infinity());
  EXPECT_LT(core.info(*handle)->positionFrames, 3u);
}

TEST(MixerCore, StopSeekPastTheEndAndReleaseEndVoices) {
  MixerCore core(kRate);
  const SoundRef sound = sound16(std::vector<std::int16_t>(10, 100));
  const auto stopped = core.play(sound, 1.0, 0.0, false);
  const auto sought = core.play(sound, 1.0, 0.0, true);
  const auto other = core.play(sound16({5}), 1.0, 0.0, true);
  EXPECT_TRUE(core.stop(*stopped));
  EXPECT_FALSE(core.isValid(*stopped));
  EXPECT_FALSE(core.stop(*stopped));
  core.seek(*sought, 1.0);
  EXPECT_FALSE(core.isValid(*sought));
  const auto third = core.play(sound, 1.0, 0.0, true);
  EXPECT_EQ(core.activeVoices(), 2u);
  core.stopSound(sound.get());  // releasing a sound ends its voices, only its own
  EXPECT_FALSE(core.isValid(*third));
  EXPECT_TRUE(core.isValid(*other));
}

TEST(MixerCore, RefusesForeignRatesAndRunsOutOfVoicesPolitely) {
  MixerCore core(kRate);
  EXPECT_FALSE(core.play(sound16({1}, 1, 48000), 1.0, 0.0, false));
  EXPECT_FALSE(core.play(nullptr, 1.0, 0.0, false));
  const SoundRef sound = sound16({1});
  for (std::size_t i = 0; i < MixerCore::kMaxVoices; ++i) ASSERT_TRUE(core.play(sound, 1.0, 0.0, true));
  EXPECT_FALSE(core.play(sound, 1.0, 0.0, true));
  core.stopSound(sound.get());
  EXPECT_EQ(core.activeVoices(), 0u);
  std::vector<SoundRef> graveyard;
  core.collectEnded(graveyard);
  EXPECT_TRUE(core.play(sound, 1.0, 0.0, true));
}

}  // namespace
}  // namespace ostinel::audio

namespace ostinel::audio {
namespace {

// A voice placed on an output frame starts on exactly that frame, in whatever block it
// falls; one whose frame has passed sounds as if it had started on time.
TEST(MixerCore, AVoiceStartsOnItsOutputFrameOrCatchesUpWhenLate) {
  constexpr std::int64_t kNow = 1000;  // frames rendered before the voice is started
  struct Case {
    std::optional<std::int64_t> startFrame;
    std::size_t firstLoudFrame;  // within two 64-frame blocks; 128: not yet
    std::int16_t firstSample;    // which frame of the sound comes first (its value is index + 1)
  };
  const Case cases[] = {
      {std::nullopt, 0, 1},    // no frame: the next one
      {kNow + 10, 10, 1},      // inside the first block
      {kNow + 70, 70, 1},      // in the next block
      {kNow + 44100, 128, 0},  // a second away
      {kNow - 5, 0, 6},        // five frames late: its first five are skipped
  };
  std::vector<std::int16_t> ramp(1000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i + 1);
  for (const Case& c : cases) {
    MixerCore core(kRate);
    std::vector<float> out(kNow * 2, 0.0f);
    EXPECT_EQ(core.render(out.data(), kNow), 0);
    EXPECT_EQ(core.nextFrame(), kNow);
    core.play(sound16(ramp), 1.0, 0.0, false, c.startFrame);
    out.assign(128 * 2, 0.0f);
    EXPECT_EQ(core.render(out.data(), 64), kNow);
    core.render(out.data() + 128, 64);
    const auto left = lefts(out);
    const auto loud = std::find_if(left.begin(), left.end(), [](float v) { return v != 0.0f; });
    const auto first = static_cast<std::size_t>(loud - left.begin());
    EXPECT_EQ(first, c.firstLoudFrame) << c.startFrame.value_or(-1);
    if (first < 128) EXPECT_EQ(std::lround(*loud * 32768.0f), c.firstSample) << c.startFrame.value_or(-1);
  }
  MixerCore core(kRate);
  std::vector<float> out(kNow * 2, 0.0f);
  core.render(out.data(), kNow);
  const auto late = core.play(sound16(std::vector<std::int16_t>(10, 100)), 1.0, 0.0, false, kNow - 20);
  core.render(out.data(), 64);
  EXPECT_FALSE(core.isValid(*late)) << "over before its first block";
  EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 128, [](float v) { return v == 0.0f; }));
}

TEST(MixerCore, ResumingWaitsForItsFrameAndPausingForgetsIt) {
  MixerCore core(kRate);
  const auto handle = core.play(sound16(std::vector<std::int16_t>(1000, 16384)), 1.0, 0.0, true);
  ASSERT_TRUE(core.setPause(*handle, false, 100));
  std::vector<float> out(64 * 2, 0.0f);
  core.render(out.data(), 64);
  EXPECT_EQ(core.info(*handle)->positionFrames, 0u) << "not due yet";
  core.setPause(*handle, true);
  core.setPause(*handle, false);  // resumed without a frame: at once
  core.render(out.data(), 64);
  EXPECT_EQ(core.info(*handle)->positionFrames, 64u);
}

double decibels(double peak) {
  return 20.0 * std::log10(std::max(peak, 1e-12));
}

// One second of a 1 kHz sine at full scale (16-bit), as a mono sound.
SoundRef fullScaleSine() {
  std::vector<std::int16_t> samples(kRate);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(
        std::lround(32767 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / kRate)));
  }
  return sound16(std::move(samples));
}

// 100 ms (a meter tick) in the audio thread's blocks.
void renderTick(MixerCore& core) {
  std::vector<float> out(2 * 256);
  for (int block = 0; block < 4410 / 256 + 1; ++block) {
    std::fill(out.begin(), out.end(), 0.0f);
    core.render(out.data(), 256);
  }
}

TEST(MixerCoreMeters, TracksAreMeasuredAfterTheirPanAndTheMixAfterTheirVolumes) {
  struct Case {
    const char* name;
    double volume;  // the fader times the master, as the controller sets it
    double pan;
    bool silent;
    double trackDb;  // before the voice's volume: the controller applies the track's fader
    double masterDb;
  };
  const Case cases[] = {
      {"full-scale sine", 1.0, 0.0, false, 0.0, 0.0},
      {"fader at 0.5", 0.5, 0.0, false, 0.0, -6.02},
      {"panned half right: the louder side counts", 1.0, 0.5, false, 0.0, 0.0},
      {"silence", 1.0, 0.0, true, -240.0, -240.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MixerCore core(kRate);
    const SoundRef sound = c.silent ? sound16(std::vector<std::int16_t>(kRate)) : fullScaleSine();
    const auto voice = core.play(sound, c.volume, c.pan, false, 0, /*metered=*/true);
    ASSERT_TRUE(voice);
    renderTick(core);
    const double track = decibels(core.takeVoicePeak(*voice));
    const double master = decibels(core.takeMasterPeak());
    if (c.silent) {
      EXPECT_LT(track, -60.0);
      EXPECT_LT(master, -60.0);
    } else {
      EXPECT_NEAR(track, c.trackDb, 0.1);
      EXPECT_NEAR(master, c.masterDb, 0.1);
    }
    EXPECT_EQ(core.takeVoicePeak(*voice), 0.0) << "a peak is taken once";
  }
}

TEST(MixerCoreMeters, AnEndedVoiceReadsZeroAndUnmeteredVoicesStayOutOfTheMaster) {
  MixerCore core(kRate);
  const auto track = core.play(sound16(std::vector<std::int16_t>(1000, 16384)), 1.0, 0.0, false, 0, true);
  const auto click = core.play(fullScaleSine(), 1.0, 0.0, false);  // a metronome click, say
  renderTick(core);
  EXPECT_FLOAT_EQ(core.takeVoicePeak(*track), 0.5f);
  EXPECT_FLOAT_EQ(core.takeMasterPeak(), 0.5f) << "the click is heard but not metered";
  EXPECT_EQ(core.takeVoicePeak(*click), 0.0);
  renderTick(core);  // the track has ended
  EXPECT_EQ(core.takeVoicePeak(*track), 0.0);
  EXPECT_EQ(core.takeMasterPeak(), 0.0);
}

}  // namespace
}  // namespace ostinel::audio
