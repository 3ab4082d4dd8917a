// The metronome's clicks as the audio thread renders them, offline: every frame counted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/mixer_control.h"
#include "audio/mixer_core.h"

namespace ostinel::audio {
namespace {

constexpr int kRate = 44100;
constexpr std::size_t kClickFrames = 300;

// A click whose every sample is nonzero, so its first one marks the frame it starts on; the
// accent is louder than the normal click.
SoundRef click(std::int16_t level) {
  return std::make_shared<const Sound>("click", kRate, 1, std::vector<std::int16_t>(kClickFrames, level));
}

// Where clicks started (a nonzero frame after a silent one) and how loud, over every block
// rendered. Clicks are centred: both channels must carry the same.
struct Heard {
  std::vector<std::int64_t> onsets;
  std::vector<float> levels;
  std::int64_t soundingFrames = 0;
  bool centred = true;
  float previous = 0.0f;

  void take(const std::vector<float>& out, std::int64_t first) {
    for (std::size_t i = 0; i < out.size() / 2; ++i) {
      const float left = out[2 * i];
      centred = centred && left == out[2 * i + 1];
      if (left != 0.0f) ++soundingFrames;
      if (left != 0.0f && previous == 0.0f) {
        onsets.push_back(first + static_cast<std::int64_t>(i));
        levels.push_back(left);
      }
      previous = left;
    }
  }
};

template <typename Mixer>
void renderBlocks(Mixer& mixer, Heard& heard, std::int64_t frames, std::size_t block) {
  std::vector<float> out(2 * block);
  for (std::int64_t done = 0; done < frames; done += static_cast<std::int64_t>(block)) {
    std::fill(out.begin(), out.end(), 0.0f);
    heard.take(out, mixer.render(out.data(), block));
  }
}

std::vector<std::int64_t> gridFrames(std::int64_t zero, int bpm, long long from, long long to) {
  std::vector<std::int64_t> frames;
  for (long long beat = from; beat < to; ++beat) frames.push_back(zero + beatsToFrames(beat, bpm, kRate));
  return frames;
}

class Clicks : public ::testing::Test {
 protected:
  const SoundRef accent = click(16384);  // 0.5 at full volume
  const SoundRef normal = click(8192);   // 0.25
  static ClickGrid grid(std::int64_t zero, int bpm, int beatsPerBar = 4, double volume = 1.0) {
    return ClickGrid{
        zero, std::numeric_limits<std::int64_t>::min(), std::nullopt, {bpm, beatsPerBar, volume, true}};
  }
};

// Ten minutes at 137 BPM in blocks of an odd size: every click starts exactly on the frame its
// beat has when the whole span is rounded once, the last as well as the first, accented on
// beat 0 of each bar, and no meter sees them.
TEST_F(Clicks, TenMinutesAt137BpmLandEveryClickOnItsFrameAcrossBlocks) {
  MixerCore core(kRate);
  const std::int64_t zero = 1234;
  core.startClicks(grid(zero, 137), accent.get(), normal.get());
  Heard heard;
  renderBlocks(core, heard, 600LL * kRate, 509);
  const std::vector<std::int64_t> expected = gridFrames(zero, 137, 0, 1370);
  ASSERT_EQ(heard.onsets.size(), expected.size());
  EXPECT_EQ(heard.onsets.back(), zero + 26'440'686) << "beat 1369: 1369 × 60 × 44100 / 137, rounded";
  EXPECT_EQ(heard.onsets, expected);
  for (std::size_t beat = 0; beat < heard.levels.size(); ++beat)
    ASSERT_FLOAT_EQ(heard.levels[beat], beat % 4 == 0 ? 0.5f : 0.25f) << "beat " << beat;
  EXPECT_EQ(heard.soundingFrames, 1370 * static_cast<std::int64_t>(kClickFrames)) << "every click whole";
  EXPECT_TRUE(heard.centred);
  EXPECT_EQ(core.takeMasterPeak(), 0.0);
}

// The grid's settings by case: beats before the first audible frame stay silent (the song's
// grid may begin in the past), a count-in plays its beats only, one beat per bar is never
// accented, the visual-only mode and a missing sound play nothing, and the volume scales.
TEST_F(Clicks, TheGridsSettingsDecideWhichBeatsSoundAndHow) {
  struct Case {
    const char* name;
    ClickGrid grid;
    bool withAccent;
    std::vector<std::int64_t> onsets;
    std::vector<float> levels;
  };
  const int beat = 22050;  // 120 BPM
  auto countIn = grid(1000, 120);
  countIn.beats = 3;
  auto song = grid(-455'112 + 5000, 120);  // playing from 10.32 s, heard from frame 5000
  song.audibleFrom = 5000;
  auto silent = grid(1000, 120);
  silent.settings.audible = false;
  const Case cases[] = {
      {"count-in", countIn, true, {1000, 1000 + beat, 1000 + 2 * beat}, {0.5f, 0.25f, 0.25f}},
      {"song from 10.32 s",
       song,
       true,
       gridFrames(-455'112 + 5000, 120, 21, 25),
       {0.25f, 0.25f, 0.25f, 0.5f}},
      {"one beat per bar",
       grid(1000, 120, 1),
       true,
       gridFrames(1000, 120, 0, 4),
       {0.25f, 0.25f, 0.25f, 0.25f}},
      {"visual only", silent, true, {}, {}},
      {"no accent sound",
       grid(1000, 120),
       false,
       {1000 + beat, 1000 + 2 * beat, 1000 + 3 * beat},
       {0.25f, 0.25f, 0.25f}},
      {"volume", grid(1000, 120, 4, 0.5), true, gridFrames(1000, 120, 0, 4), {0.25f, 0.125f, 0.125f, 0.125f}},
  };
  for (const Case& c : cases) {
    MixerCore core(kRate);
    core.startClicks(c.grid, c.withAccent ? accent.get() : nullptr, normal.get());
    Heard heard;
    renderBlocks(core, heard, 4 * beat, 256);
    EXPECT_EQ(heard.onsets, c.onsets) << c.name;
    EXPECT_EQ(heard.levels, c.levels) << c.name;
  }
}

// Through the control side's queue while blocks are rendered: a tempo change keeps the beats
// already started and moves the grid from the first beat not yet started; stop silences the
// beats to come and lets the click sounding ring out.
TEST_F(Clicks, ATempoChangeReanchorsOnTheNextBeatAndStopLetsTheLastClickRingOut) {
  MixerControl mixer(kRate);
  mixer.startClicks(grid(2000, 120), accent, normal);
  Heard heard;
  // Beats 0 ... 2 started (the last at 46100); beat 3 (68150) not yet.
  renderBlocks(mixer, heard, 50'000, 1000);
  mixer.changeClicks({90, 4, 1.0, true});
  renderBlocks(mixer, heard, 110'000, 1000);
  const std::int64_t beat3 = 2000 + 3 * 22050;
  std::vector<std::int64_t> expected = gridFrames(2000, 120, 0, 4);
  for (long long n = 1; n <= 3; ++n) expected.push_back(beat3 + beatsToFrames(n, 90, kRate));
  ASSERT_EQ(heard.onsets, expected);

  // Stop 100 frames into the click on beat 7: it sounds whole, and nothing follows.
  const std::int64_t beat7 = expected.back() + beatsToFrames(1, 90, kRate);
  renderBlocks(mixer, heard, beat7 + 100 - mixer.nextFrame(), 1);
  mixer.stopClicks();
  const std::int64_t sounding = heard.soundingFrames;
  renderBlocks(mixer, heard, 200'000, 1000);
  EXPECT_EQ(heard.onsets.back(), beat7);
  EXPECT_EQ(heard.onsets.size(), expected.size() + 1);
  EXPECT_EQ(heard.soundingFrames, sounding + static_cast<std::int64_t>(kClickFrames) - 100);
  EXPECT_TRUE(mixer.idle()) << "nothing plays or waits: the output may rest";
}

// A grid that reaches the audio thread after its beat's frame keeps the click on the grid
// (the frames it missed are skipped), a sound let go of is cut and no longer held, and the
// control side holds the clicks' sounds only while the audio thread may use them.
TEST_F(Clicks, LateGridsStayOnTheGridAndSoundsAreHeldOnlyWhileInUse) {
  MixerCore core(kRate);
  std::vector<float> out(2 * 1000);
  core.render(out.data(), 1000);
  core.startClicks(grid(900, 120), accent.get(), normal.get());  // beat 0 100 frames ago
  std::fill(out.begin(), out.end(), 0.0f);
  core.render(out.data(), 1000);
  const auto heard = std::count_if(out.begin(), out.end(), [](float s) { return s != 0.0f; });
  EXPECT_EQ(heard, 2 * static_cast<long>(kClickFrames - 100));
  EXPECT_EQ(out[0], 0.5f);
  core.stopSound(normal.get());
  Heard rest;
  renderBlocks(core, rest, 3 * 22050, 1000);
  EXPECT_TRUE(rest.onsets.empty()) << "the normal beats have no sound left";

  MixerControl mixer(kRate);
  mixer.startClicks(grid(0, 120), accent, normal);
  EXPECT_EQ(normal.use_count(), 2);
  const SoundRef other = click(100);
  mixer.startClicks(grid(0, 120), other, other);
  EXPECT_EQ(normal.use_count(), 2) << "until the audio thread has the new grid";
  std::fill(out.begin(), out.end(), 0.0f);
  mixer.render(out.data(), 1000);
  mixer.changeClicks({120, 4, 1.0, true});  // any later call lets go
  EXPECT_EQ(normal.use_count(), 1);
  EXPECT_EQ(accent.use_count(), 1);
}

}  // namespace
}  // namespace ostinel::audio
