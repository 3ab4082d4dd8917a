#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>

#include "audio/engine.h"
#include "audio/input_tap.h"
#include "audio/jack_server.h"
#include "audio_fixtures.h"

namespace ostinel::audio {
namespace {

using namespace std::chrono_literals;

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define OSTINEL_RACE_CHECKED 1
#endif
#endif
#ifdef OSTINEL_RACE_CHECKED
constexpr bool kRaceChecked = true;  // slowed down many times: the server skips periods
#else
constexpr bool kRaceChecked = false;
#endif

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds within) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > within.count()) return false;
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

SoundRef impulse(Engine& engine) {
  std::vector<std::int16_t> samples(2 * 4410, 0);
  samples[0] = samples[1] = 16000;
  const auto bytes = testing::wav16(samples, Engine::kSampleRate, 2);
  return engine.loadMemory(bytes, "impulse");
}

class JackOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.running()) GTEST_SKIP() << "jackd is not installed or did not start";
  }
  testing::JackServer server_{QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())};
};

// Where the server says our frame is heard is where the engine says so, to the sample: the
// frame a voice starts on arrives downstream in the very period and place the timing names.
// A period the server skips (an xrun on a busy machine) moves both clocks apart for good and
// restarts the engine's timing: such a round says nothing, and is played again. The server's
// own reading of when a frame is heard wanders by tens of microseconds while the machine is
// busy, so up to three undisturbed rounds are measured and the closest counts. A fault in the
// timing shows in every round.
TEST_F(JackOutput, AVoiceArrivesOnItsFrameAndTheTimingAgreesWithTheServer) {
  if (kRaceChecked) GTEST_SKIP() << "timing to the sample is for the builds that run at speed";
  Engine engine({.backend = AudioIo::Kind::jack});
  engine.init();
  ASSERT_EQ(engine.backend(), AudioIo::Kind::jack);
  ASSERT_TRUE(engine.isOnDevice());
  const SoundRef sound = impulse(engine);
  const auto steadyUs = [] {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  constexpr double kWithinNs = 1e9 / Engine::kSampleRate + 2000;  // a sample, and JACK's microseconds
  std::optional<double> apartNs;  // the closest of the rounds no skipped period disturbed
  int measured = 0;
  for (int round = 0; round < 10 && measured < 3 && !(apartNs && *apartNs <= kWithinNs); ++round) {
    testing::JackListener listener;
    ASSERT_TRUE(listener.ok());
    ASSERT_TRUE(listener.listenTo("^Ostinel[^:]*:out_left$"));
    ASSERT_TRUE(waitUntil([&] { return engine.outputTiming().has_value(); }, 5s)) << "the timing is published";
    const std::uint64_t epoch = engine.outputTiming()->epoch;
    const std::int64_t start = engine.nextFrame() + Engine::kSampleRate / 5;
    engine.play(sound, 1.0, 0.0, false, start);
    ASSERT_TRUE(waitUntil([&] { return listener.firstSoundFrame() >= 0; }, 5s)) << "the listener heard it";

    // The listener runs after us in the same period: its frame is the server's frame our
    // block was rendered into, heard the port's playback latency later.
    const auto timing = engine.outputTiming();
    if (!timing || timing->epoch != epoch || listener.xruns() != 0) continue;
    const std::int64_t latency = engine.outputLatencyFrames();
    EXPECT_EQ(latency, 512) << "the dummy driver's two periods of playback latency";
    const auto heardJackUs = static_cast<std::int64_t>(jack_frames_to_time(
        listener.client(), static_cast<jack_nframes_t>(listener.firstSoundFrame())));
    // The two clocks' offset, from the reading taken between the closest pair of steady ones
    // (a busy machine may preempt the test between any two calls).
    std::int64_t offsetUs = 0;
    std::int64_t closest = std::numeric_limits<std::int64_t>::max();
    for (int i = 0; i < 50; ++i) {
      const std::int64_t before = steadyUs();
      const auto jackUs = static_cast<std::int64_t>(jack_get_time());
      const std::int64_t after = steadyUs();
      if (after - before < closest) {
        closest = after - before;
        offsetUs = (before + after) / 2 - jackUs;
      }
    }
    if (listener.xruns() != 0) continue;
    const auto serverSays =
        static_cast<double>(heardJackUs + offsetUs) * 1e3 + static_cast<double>(latency) * 1e9 / Engine::kSampleRate;
    const auto engineSays =
        static_cast<double>(timing->originNs) + static_cast<double>(start) * 1e9 / Engine::kSampleRate;
    const double apart = std::abs(serverSays - engineSays);
    apartNs = apartNs ? std::min(*apartNs, apart) : apart;
    ++measured;
  }
  ASSERT_TRUE(apartNs) << "every round was disturbed by a skipped period";
  EXPECT_LE(*apartNs, kWithinNs) << "within a sample (and the microseconds JACK counts in), in "
                                 << measured << " undisturbed rounds";
}

// What the input captures reaches the tap whole and in order, each frame numbered on the
// output's clock: the ramp a client plays in goes on without a step for seconds, and the
// offset to the output is the ports' capture and playback latencies.
TEST_F(JackOutput, TheInputArrivesWholeAndNumberedOnTheOutputsFrames) {
  Engine engine({.backend = AudioIo::Kind::jack});
  engine.init();
  ASSERT_TRUE(engine.isOnDevice());
  testing::JackRamp ramp;
  ASSERT_TRUE(ramp.ok());
  ASSERT_TRUE(ramp.feed("^Ostinel[^:]*:in_"));
  ASSERT_TRUE(waitUntil([&] { return engine.inputOffsetFrames().has_value(); }, 5s));
  EXPECT_EQ(*engine.inputOffsetFrames(), 512 + 256) << "the dummy driver's playback and capture latencies";

  InputTap& tap = *engine.inputTap();
  std::optional<std::int64_t> shift;  // ramp frame minus our frame, once the ramp arrives
  std::int64_t next = -1;
  std::int64_t checked = 0;
  int skips = 0;
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 3000) {
    ASSERT_TRUE(engine.inputOffsetFrames()) << "asked as a recorder does: the output stays awake";
    while (std::optional<InputTap::Block> block = tap.pop()) {
      if (next >= 0) ASSERT_EQ(block->firstFrame, next) << "blocks follow each other";
      next = block->firstFrame + block->frames;
      for (std::uint32_t i = 0; i < block->frames; ++i) {
        const std::int16_t left = block->samples[2 * i];
        if (!shift) {
          if (left == 0 || block->samples[2 * i + 1] == 0) continue;  // before the ramp was connected to both
          shift = (left - block->firstFrame - i) % testing::JackRamp::kRampLength;
        }
        const std::int64_t frame = block->firstFrame + i;
        const std::int16_t expected = testing::JackRamp::sampleAt(
            ((frame + *shift) % testing::JackRamp::kRampLength + testing::JackRamp::kRampLength));
        if (left != expected && i == 0) {
          // A period the server skipped for us (an xrun on a loaded machine) was skipped by our
          // output too: both go on in step from the next one, which is all a take needs.
          const std::int64_t skipped = ((left - expected) % testing::JackRamp::kRampLength +
                                        testing::JackRamp::kRampLength) % testing::JackRamp::kRampLength;
          ASSERT_EQ(skipped % 256, 0) << "only whole periods go missing, at frame " << frame;
          *shift += skipped;
          ++skips;
          continue;
        }
        ASSERT_EQ(left, expected) << "frame " << frame;
        ASSERT_EQ(block->samples[2 * i + 1], left) << "both sides";
        ++checked;
      }
    }
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GT(checked, Engine::kSampleRate * 2) << "seconds of input, every frame in its place";
  EXPECT_LE(skips, 3) << "periods the server skipped";
  EXPECT_EQ(tap.lostFrames(), 0u);
}

// The server dying mid-play leaves the mix running silently: voices go on and end, and the
// engine says it is off the device.
TEST(JackServerLoss, LosingTheServerKeepsTheMixGoing) {
  if (kRaceChecked) GTEST_SKIP() << "starting a server of its own forks, which the race checker cannot follow";
  testing::JackServer server(QStringLiteral("loss"), testing::JackServer::Kind::own);
  if (!server.running()) GTEST_SKIP() << "jackd is not installed or did not start";
  Engine engine({.backend = AudioIo::Kind::jack});
  engine.init();
  ASSERT_TRUE(engine.isOnDevice());
  const SoundRef sound = impulse(engine);
  const VoiceHandle voice = engine.play(sound, 1.0, 0.0, false);
  server.stop();
  ASSERT_TRUE(waitUntil([&] { return !engine.isOnDevice(); }, 5s));
  const std::int64_t before = engine.nextFrame();
  EXPECT_TRUE(waitUntil([&] { return engine.nextFrame() > before + Engine::kSampleRate / 10; }, 2s))
      << "the frames run on without the server";
  EXPECT_TRUE(waitUntil([&] { return !engine.isValidVoiceHandle(voice); }, 2s)) << "the voice ran out and ended";
}

}  // namespace
}  // namespace ostinel::audio
