/*
 * Tests the control side of the mixer. Queries answer at once with the effect of the last call,
 * while changes reach the audio thread at its next render. Ended or stopped voices free their
 * slots and give their sounds back. The helpers build constant mono tones and render interleaved
 * stereo blocks. AudioThread renders continuously, so the tests can check waiting, back-pressure
 * and concurrent use.
 */
#include "audio/mixer_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ostinel::audio {
namespace {

// Sounds are made at this rate, because the core refuses a sound whose rate differs from the
// mixer's.
constexpr int kRate = 44100;
constexpr std::size_t kBlock = 256;

// A mono sound of `frames` equal samples. The default 16384 is half of 32768, so at volume 1 and
// centre pan each side reads 0.5.
SoundRef tone(std::size_t frames, std::int16_t value = 16384) {
  return std::make_shared<const Sound>("test", kRate, 1, std::vector<std::int16_t>(frames, value));
}

std::vector<float> renderBlock(MixerControl& mixer, std::size_t frames = kBlock) {
  // Two floats per frame, starting at zero, since the voices add into the buffer.
  std::vector<float> out(frames * 2, 0.0f);
  mixer.render(out.data(), frames);
  return out;
}

// Renders in real time on its own thread, as the output does, until destroyed.
class AudioThread {
 public:
  explicit AudioThread(MixerControl& mixer)
      : thread_([this, &mixer] {
          // The buffer is allocated once, outside the loop, and cleared before every render.
          std::vector<float> out(kBlock * 2);
          while (!stop_) {
            std::fill(out.begin(), out.end(), 0.0f);
            mixer.render(out.data(), kBlock);
            blocks_.fetch_add(1);
            // The short sleep keeps the loop from spinning while still rendering far faster than
            // real time.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }) {}
  ~AudioThread() {
    stop_ = true;
    thread_.join();
  }
  std::int64_t blocks() const { return blocks_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> blocks_{0};
  // Declared last, so stop_ and blocks_ exist before the thread body first reads them.
  std::thread thread_;
};

TEST(MixerControl, AQueryRightAfterACallSeesItsEffectBeforeTheAudioThreadDoes) {
  MixerControl mixer(kRate);
  const SoundRef sound = tone(kRate);  // one second
  const VoiceHandle voice = *mixer.play(sound, 0.5, 3.0, true, std::nullopt, false);
  ASSERT_TRUE(mixer.isValid(voice));
  auto info = mixer.info(voice);
  EXPECT_EQ(info->volume, 0.5);
  // A requested pan of 3.0 is reported as 1.0.
  EXPECT_EQ(info->pan, 1.0) << "clamped as the mix clamps it";
  EXPECT_TRUE(info->paused);

  mixer.seek(voice, 0.5);
  mixer.setVolume(voice, std::nan(""));
  mixer.setPause(voice, false, std::nullopt);
  info = mixer.info(voice);
  // 0.5 s at 44100 Hz is 22050 frames, seen before any render.
  EXPECT_EQ(info->positionFrames, 22050u) << "the seek, not yet mixed";
  EXPECT_EQ(info->volume, 0.0);
  EXPECT_FALSE(info->paused);

  renderBlock(mixer);
  // One 256-frame block moves the voice from 22050 to 22306.
  EXPECT_EQ(mixer.info(voice)->positionFrames, 22050u + kBlock) << "the audio thread's position once mixed";

  mixer.setLooping(voice, true);
  mixer.seek(voice, 1.25);
  // A seek to 1.25 s is 55125 frames, which wraps on a 44100-frame sound to 55125 − 44100 = 11025.
  EXPECT_EQ(mixer.info(voice)->positionFrames, 11025u) << "a looping voice wraps";
  EXPECT_FALSE(mixer.setLoopFrames(voice, 100, kRate + 1)) << "past the sound's end";
  EXPECT_TRUE(mixer.setLoopFrames(voice, 100, 200));

  mixer.setLooping(voice, false);
  mixer.seek(voice, 2.0);
  EXPECT_FALSE(mixer.isValid(voice)) << "a seek past the end ends the voice at once";

  const VoiceHandle other = *mixer.play(sound, 1.0, 0.0, false, std::nullopt, false);
  mixer.stop(other);
  EXPECT_FALSE(mixer.isValid(other));
  EXPECT_FALSE(mixer.info(other));
  mixer.setVolume(other, 1.0);  // ignored, as on any invalid handle
}

TEST(MixerControl, ChangesReachTheNextBlockAndAStartKeepsItsExactFrame) {
  MixerControl mixer(kRate);
  // Starts at frame 296. That is past the whole first block (frames 0–255) and at offset 40 in the
  // second.
  const VoiceHandle voice = *mixer.play(tone(4 * kBlock), 1.0, 0.0, false, kBlock + 40, false);
  auto out = renderBlock(mixer);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
  out = renderBlock(mixer);
  EXPECT_EQ(out[2 * 39], 0.0f);
  // Index 2 × 40 is the left sample of frame 296. The tone at volume 1 and centre pan gives 0.5.
  EXPECT_FLOAT_EQ(out[2 * 40], 0.5f) << "heard from its frame, inside the block";

  mixer.setVolume(voice, 0.5);
  out = renderBlock(mixer);
  // Half volume takes effect from the first frame of the next block: 0.5 × 0.5 = 0.25.
  EXPECT_FLOAT_EQ(out[0], 0.25f);
}

TEST(MixerControl, EndedVoicesComeBackWithTheirSoundsAndFreeTheirSlots) {
  MixerControl mixer(kRate);
  const SoundRef sound = tone(100);
  std::vector<VoiceHandle> voices;
  for (std::size_t i = 0; i < MixerCore::kMaxVoices; ++i)
    voices.push_back(*mixer.play(sound, 1.0, 0.0, true, std::nullopt, false));
  EXPECT_FALSE(mixer.play(sound, 1.0, 0.0, true, std::nullopt, false)) << "every voice is in use";

  // A voice that runs out is invalid after the block it ended in.
  mixer.setPause(voices[0], false, std::nullopt);
  // The 100-frame tone runs out inside this 256-frame block.
  renderBlock(mixer);
  EXPECT_FALSE(mixer.isValid(voices[0]));
  EXPECT_TRUE(mixer.play(sound, 1.0, 0.0, true, std::nullopt, false)) << "its slot is free again";

  // Stopped voices come back with the audio thread's next block; a play waits for that.
  for (const VoiceHandle voice : voices) mixer.stop(voice);
  {
    AudioThread audio(mixer);
    // No slot is free until the running audio thread takes back the stopped voices, so this play
    // must wait rather than fail.
    EXPECT_TRUE(mixer.play(sound, 1.0, 0.0, true, std::nullopt, false));
    mixer.stopSound(sound.get());
    // A use count of 1 means only the test's own reference remains.
    EXPECT_EQ(sound.use_count(), 1) << "once stopped, no reference is left on the audio side";
  }
}

TEST(MixerControl, AFullQueueWaitsForTheAudioThreadAndFailsCleanlyWhenItNeverComes) {
  MixerControl mixer(kRate);
  const VoiceHandle voice = *mixer.play(tone(kRate), 1.0, 0.0, true, std::nullopt, false);
  // The play already queued one change, so counting starts at 1.
  int sent = 1;
  try {
    // Nothing renders here, so no queued change is ever taken and the queue must fill.
    for (; sent < 4096; ++sent) mixer.setVolume(voice, 0.25);
    FAIL() << "the queue never filled";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "the audio thread is not taking changes");
  }
  EXPECT_GE(sent, 1000);
  EXPECT_THROW(mixer.setPan(voice, 0.5), std::runtime_error);
  EXPECT_EQ(mixer.info(voice)->pan, 0.0) << "a refused change changes nothing";

  // Once blocks are rendered, changes are taken from the queue, so 4096 more fit without throwing.
  AudioThread audio(mixer);  // comes back: the next change waits for room instead of failing
  for (int i = 0; i < 4096; ++i) mixer.setPan(voice, 0.5);
  EXPECT_EQ(mixer.info(voice)->pan, 0.5);
}

// The control side is stopped in the middle of a call (inside the hook it calls once a
// change is queued); the audio thread must go on mixing meanwhile. An engine whose control
// calls hold a lock that render() also takes never gets here: render() waits, and so does
// the stuck call.
TEST(MixerControl, TheAudioThreadGoesOnWhileAControlCallIsHeldHalfWay) {
  std::atomic<bool> holding{false};
  std::promise<void> released;
  std::shared_future<void> release = released.get_future().share();
  // The hook blocks only on the first call after `holding` is set, because exchange clears the
  // flag. It waits up to ten seconds for the release.
  MixerControl mixer(kRate, [&] {
    if (holding.exchange(false)) release.wait_for(std::chrono::seconds(10));
  });
  const VoiceHandle voice = *mixer.play(tone(kRate), 1.0, 0.0, false, std::nullopt, true);
  AudioThread audio(mixer);

  holding = true;
  std::thread control([&] { mixer.setVolume(voice, 0.5); });
  while (holding.load()) std::this_thread::yield();  // the call is inside the hook now
  const std::int64_t before = audio.blocks();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (audio.blocks() < before + 20 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_GE(audio.blocks(), before + 20) << "render waited for the control side";
  EXPECT_GT(mixer.takeVoicePeak(voice), 0.0) << "the meters too are read while the call is held";
  released.set_value();
  control.join();
}

// Every control call against a running audio thread: under the sanitizers, a sound dropped
// on the wrong side or a slot read while it changes shows here.
TEST(MixerControl, ControlCallsAndRenderingRunTogether) {
  MixerControl mixer(kRate);
  std::vector<SoundRef> sounds{tone(300), tone(5000), tone(kRate)};
  {
    AudioThread audio(mixer);
    // A fixed seed repeats the same choices, though their timing against the renders varies.
    std::mt19937 random(18);
    std::vector<VoiceHandle> voices;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
      const SoundRef& sound = sounds[random() % sounds.size()];
      // With no voices yet, handle 0 is passed to each call.
      const VoiceHandle voice = voices.empty() ? 0 : voices[random() % voices.size()];
      switch (random() % 10) {
        case 0:
        case 1:
          // Starts 100 frames past the next frame to render, so a start always lands in a later
          // block.
          if (const auto made = mixer.play(sound, 0.5, 0.0, random() % 2 == 0, mixer.nextFrame() + 100, true))
            voices.push_back(*made);
          break;
        case 2: mixer.setPause(voice, random() % 2 == 0, std::nullopt); break;
        case 3: mixer.seek(voice, (random() % 1000) / 1000.0); break;
        case 4: mixer.stop(voice); break;
        case 5: mixer.setLooping(voice, random() % 2 == 0); break;
        case 6: mixer.setLoopFrames(voice, 10, 200); break;
        case 7:
          mixer.info(voice);
          mixer.takeVoicePeak(voice);
          break;
        case 8:
          mixer.setVolume(voice, 0.3);
          mixer.setPan(voice, -0.3);
          break;
        case 9:
          if (random() % 50 == 0) mixer.stopSound(sound.get());
          break;
      }
      // Drops handles that have ended, so later picks favour live voices.
      std::erase_if(voices, [&](VoiceHandle v) { return !mixer.isValid(v); });
    }
    // After every sound is stopped with the audio thread still running, each use count must fall
    // back to the vector's single reference.
    for (const SoundRef& sound : sounds) mixer.stopSound(sound.get());
    for (const SoundRef& sound : sounds) EXPECT_EQ(sound.use_count(), 1);
  }
}

}  // namespace
}  // namespace ostinel::audio
