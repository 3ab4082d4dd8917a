// When the output's frames are heard, from candidates that are never early and often late by
// a few milliseconds (the device reports its fill in steps), with the sound card's clock
// drifting against the steady clock, the audio thread now and then held up, and gaps: the
// thread was late (it waited longer than usual before the block after the gap), and the
// device may or may not have told that it ran dry.
#include "audio/timing_estimate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>

namespace ostinel::audio {
namespace {

constexpr std::int64_t kBlock = 256;
constexpr double kRate = 44100;

// Feeds `blocks` blocks heard at `originNs` (plus the clock's drift) with their lateness, a gap
// of `gapNs` before block `gapAt`; answers the timing published after each block.
struct Output {
  std::int64_t originNs = 1'000'000'000'000;
  double drift = 285e-6;  // the test server's sink runs this much fast
  std::int64_t gapAt = -1;
  std::int64_t gapNs = 0;
  bool gapDrained = false;  // the block after the gap was written to a dry device
  std::mt19937 random{7};

  std::int64_t heardNs(std::int64_t block) const {
    const double seconds = static_cast<double>(block * kBlock) / kRate;
    return originNs - static_cast<std::int64_t>(seconds * drift * 1e9) +
           (gapAt >= 0 && block >= gapAt ? gapNs : 0);
  }
  std::int64_t lateness() {
    std::uniform_int_distribution<std::int64_t> step(0, 6'000'000);
    std::uniform_int_distribution<int> held(0, 49);
    return step(random) + (held(random) == 0 ? 30'000'000 : 0);
  }
  // Blocks are written about as they are played, 20 ms ahead; the one after a gap later than
  // the device's buffer of 46 ms lasts.
  std::int64_t writtenNs(std::int64_t block) {
    std::uniform_int_distribution<std::int64_t> jitter(0, 3'000'000);
    const auto playedNs = static_cast<std::int64_t>(static_cast<double>(block * kBlock) / kRate * 1e9);
    return heardNs(block) + playedNs - 20'000'000 + jitter(random) + (block == gapAt ? 40'000'000 : 0);
  }
  void feed(TimingEstimate& timing, std::int64_t from, std::int64_t to) {
    for (std::int64_t block = from; block < to; ++block) {
      const bool drained = gapDrained && block == gapAt;
      timing.note({.candidateNs = heardNs(block) + (drained ? -2'000'000 : lateness()),
                   .firstFrame = block * kBlock,
                   .writtenNs = writtenNs(block),
                   .drained = drained});
    }
  }
};

TEST(TimingEstimate, FollowsTheClocksDriftWithoutBreakingThroughNoiseAndHeldUpBlocks) {
  TimingEstimate timing;
  Output run;
  run.feed(timing, 0, TimingEstimate::kFirstBlocks - 1);
  EXPECT_FALSE(timing.published()) << "not measured yet";
  run.feed(timing, TimingEstimate::kFirstBlocks - 1, 2 * TimingEstimate::kWindowBlocks);
  const auto whole = timing.published();
  ASSERT_TRUE(whole);
  EXPECT_LE(whole->epoch, 2u) << "the first blocks' measure is measured again once, over a whole window";
  EXPECT_EQ(whole->fromFrame, 0);
  run.feed(timing, 2 * TimingEstimate::kWindowBlocks, 60 * 172);  // a minute
  const auto last = timing.published();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->epoch, whole->epoch) << "noise and held-up blocks are no gap";
  // The lowest of the last half second: as old as that, and the lowest lateness of a window.
  EXPECT_NEAR(static_cast<double>(last->originNs), static_cast<double>(run.heardNs(60 * 172)), 300'000);
}

TEST(TimingEstimate, AGapStartsANewEpochWhereItWasHeard) {
  struct Case {
    std::int64_t gapNs;
    bool drained;
    std::int64_t fromFrameSlackBlocks;  // how precisely it is found
  };
  for (const Case c : {Case{20'000'000, true, 0}, Case{20'000'000, false, 0}, Case{80'000'000, false, 0},
                       Case{2'500'000, false, 0}, Case{2'500'000, true, 0}, Case{-3'000'000, false, 90},
                       // Smaller than the lowest wanders by itself, found as the thread was late.
                       Case{1'000'000, false, 0}, Case{1'000'000, true, 0}}) {
    SCOPED_TRACE(testing::Message() << c.gapNs << (c.drained ? " drained" : ""));
    TimingEstimate timing;
    Output run;
    run.gapAt = 1000;
    run.gapNs = c.gapNs;
    run.gapDrained = c.drained;
    run.feed(timing, 0, 1000);
    const auto before = timing.published();
    ASSERT_TRUE(before);
    run.feed(timing, 1000, 1000 + 2 * TimingEstimate::kWindowBlocks + 1);
    const auto after = timing.published();
    ASSERT_TRUE(after);
    EXPECT_GT(after->epoch, before->epoch);
    EXPECT_NEAR(static_cast<double>(after->originNs),
                static_cast<double>(run.heardNs(1000 + 2 * TimingEstimate::kWindowBlocks)), 300'000);
    EXPECT_LE(after->fromFrame, 1000 * kBlock + c.fromFrameSlackBlocks * kBlock);
    EXPECT_GE(after->fromFrame, 1000 * kBlock - c.fromFrameSlackBlocks * kBlock);
    // The gap's length is how far the moment moved: what a take leaves out there.
    EXPECT_NEAR(static_cast<double>(after->originNs - before->originNs),
                static_cast<double>(run.heardNs(1000 + 2 * TimingEstimate::kWindowBlocks) - run.heardNs(999)),
                300'000);
    // Until it is found, the gap is suspected and not settled.
    if (c.gapNs > 0) EXPECT_EQ(before->suspectFrame < 1000 * kBlock, true);
    if (c.gapNs > 0) EXPECT_EQ(after->suspectFrame, 1000 * kBlock);
    EXPECT_GT(after->settledFrame, 1000 * kBlock);
    run.feed(timing, 1000 + 2 * TimingEstimate::kWindowBlocks + 1, 3000);
    EXPECT_EQ(timing.published()->epoch, after->epoch) << "one gap, one new relation";
  }
}

TEST(TimingEstimate, ARestartIsMeasuredAfreshFromTheNextBlock) {
  TimingEstimate timing;
  Output run;
  run.feed(timing, 0, 500);
  const std::uint64_t epoch = timing.published()->epoch;
  timing.restart();
  EXPECT_FALSE(timing.published());
  run.originNs += 50'000'000;  // another device
  run.feed(timing, 500, 500 + TimingEstimate::kFirstBlocks);
  const auto fresh = timing.published();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->epoch, epoch + 1);
  EXPECT_EQ(fresh->fromFrame, 500 * kBlock);
  EXPECT_NEAR(static_cast<double>(fresh->originNs), static_cast<double>(run.heardNs(500)), 500'000);
}

}  // namespace
}  // namespace ostinel::audio
