/*
 * Drives TunerService against FakeTonePlayer and checks what reaches the engine: the tone file's
 * name and exact bytes, looping at the set volume, and the outcome when loads fail, are refused or
 * overlap. Each TEST_F gets fresh sandboxed folders and a fresh fake player from the fixture.
 * playTone and stopTone return tasks that QCoro::waitFor drives to completion. With holdLoads set,
 * a test decides when each load finishes through releaseLoad, which is how the overlapping,
 * stop-while-loading and close-while-loading cases order their steps.
 */
#include "tuner/tuner_service.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QFile>
#include <cmath>
#include <numbers>

#include "base/known_folders.h"
#include "dsp/tone_wav_p.h"
#include "support/test_support.h"
#include "tuner/fake_tone_player.h"

namespace ostinel::tuner {
namespace {

// Returns an empty array when the file cannot be opened, so a tone file that was never written
// fails the size or content check instead of throwing.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class TunerServiceTest : public ::testing::Test {
 protected:
  // Declared before the player, so the sandbox exists before anything can write a tone file and is
  // destroyed after the player.
  testing::SandboxedFolders folders_;
  testing::FakeTonePlayer player_;
};

TEST_F(TunerServiceTest, ToneFilesAreNamedWithTwoDecimalsInTheTemporaryFolder) {
  // The name keeps two decimals even for whole frequencies: 110.0 becomes tone_110.00.wav.
  for (const auto& [frequency, name] :
       {std::pair{82.41, "tone_82.41.wav"}, std::pair{110.0, "tone_110.00.wav"},
        std::pair{196.0, "tone_196.00.wav"}, std::pair{329.63, "tone_329.63.wav"}}) {
    EXPECT_EQ(TunerService::tonePath(frequency), known_folders::temporary() + "/" + name);
  }
}

TEST_F(TunerServiceTest, TheToneFileByteForByte) {
  TunerService service(player_);
  QCoro::waitFor(service.playTone(110.0));
  const QByteArray file = readAll(known_folders::temporary() + "/tone_110.00.wav");
  // 88200 16-bit samples, two seconds at 44100 Hz mono, are 176400 bytes after the 44-byte header.
  ASSERT_EQ(file.size(), 44 + 176400);
  const unsigned char header[44] = {
      'R',  'I',  'F',  'F',  0x34, 0xB1, 0x02, 0x00, 'W',  'A',  'V',  'E',    // 176436
      'f',  'm',  't',  ' ',  16,   0,    0,    0,    1,    0,    1,    0,      // PCM, mono
      0x44, 0xAC, 0x00, 0x00, 0x88, 0x58, 0x01, 0x00,                           // 44100, 88200
      2,    0,    16,   0,    'd',  'a',  't',  'a',  0x10, 0xB1, 0x02, 0x00};  // 176400
  EXPECT_EQ(file.first(44), QByteArray(reinterpret_cast<const char*>(header), 44));
  const auto sample = [&](int i) {
    // Samples are little-endian; each byte goes through uint8_t first so a char above 0x7F does
    // not sign-extend into the high byte.
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(file[44 + 2 * i]) |
                                     (static_cast<std::uint8_t>(file[45 + 2 * i]) << 8));
  };
  EXPECT_EQ(sample(0), 0);
  // Sample 100 is 100/44100 × 110 = 0.2494 of a period, so the sine is about 0.999994 and 32767
  // times that is 32766.8, which truncation turns into 32766 where rounding would give 32767.
  EXPECT_EQ(sample(100), 32766) << "just under a quarter turn, truncated";
  int mismatches = 0;
  for (int i = 0; i < 88200; ++i) {
    // The expected value for each sample, truncated toward zero as the file's samples must be.
    const double value = 32767.0 * std::sin((i / 44100.0) * (110.0 * 2.0 * std::numbers::pi));
    mismatches += sample(i) != static_cast<std::int16_t>(std::trunc(value));
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(TunerServiceTest, PlayLoopsTheFileAtTheVolumeAndReusesAnExistingFile) {
  // A file already at the tone's path with text in it shows that playTone uses the existing file
  // as it is instead of writing the tone again.
  const QString path = known_folders::temporary() + "/tone_146.83.wav";
  QFile existing(path);
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("kept as it is");
  existing.close();

  TunerService service(player_);
  // The volume starts at 0.5; a value set before any play is the one the tone starts with.
  EXPECT_EQ(service.volume(), 0.5);
  service.setVolume(0.8);
  QCoro::waitFor(service.playTone(146.83));
  ASSERT_EQ(player_.sounding.size(), 1u);
  EXPECT_EQ(player_.sounding.begin()->second, 0.8);
  EXPECT_EQ(player_.soundOf[player_.played.back()], path);
  EXPECT_EQ(readAll(path), "kept as it is");
  EXPECT_EQ(service.voice(), player_.played.back());

  // Out-of-range values are clamped to 0..1 and passed on to the sounding voice.
  service.setVolume(1.7);
  EXPECT_EQ(service.volume(), 1.0);
  EXPECT_EQ(player_.sounding.begin()->second, 1.0);
  service.setVolume(-0.2);
  EXPECT_EQ(player_.sounding.begin()->second, 0.0);

  QCoro::waitFor(service.stopTone());
  EXPECT_TRUE(player_.sounding.empty());
  EXPECT_FALSE(service.voice());
  service.setVolume(0.3);  // nothing sounds: only stored
  EXPECT_EQ(service.volume(), 0.3);
  // stopTone stops the voice but does not release the loaded sound.
  EXPECT_EQ(player_.releases, 0) << "loaded tones stay with the engine";
}

TEST_F(TunerServiceTest, ChangingTheToneStopsTheOldOneFirst) {
  TunerService service(player_);
  QCoro::waitFor(service.playTone(82.41));
  QCoro::waitFor(service.playTone(110.0));
  ASSERT_EQ(player_.sounding.size(), 1u);
  EXPECT_TRUE(player_.soundOf[player_.sounding.begin()->first].endsWith("tone_110.00.wav"));
  // overlaps counts plays started while another voice sounded, so 0 means the 82.41 Hz voice was
  // stopped before the 110 Hz one began.
  EXPECT_EQ(player_.overlaps, 0);
  const dsp::detail::ToneLoop loop = dsp::detail::toneLoop(110.0);
  // The loop frames handed to play are exactly those toneLoop computes for the same frequency.
  EXPECT_EQ(player_.loops.back(), (audio::LoopFrames{loop.start, loop.end})) << "only whole periods loop";
}

TEST_F(TunerServiceTest, NoSoundWhenTheFileCannotBeLoadedOrTheEngineRefuses) {
  TunerService service(player_);
  player_.failLoads = true;
  QCoro::waitFor(service.playTone(110.0));
  // An empty SoundRef from a failed load means play is never called.
  EXPECT_TRUE(player_.played.empty());
  player_.failLoads = false;
  player_.refusePlay = true;
  QCoro::waitFor(service.playTone(110.0));
  // The fake returns handle 0 when it refuses, which leaves the service without a voice.
  EXPECT_FALSE(service.voice());
  QCoro::waitFor(service.stopTone());  // nothing to stop
}

// Requests overlap when the loads are slow: whatever order they finish in, the last request
// decides, and two tones never sound at once.
TEST_F(TunerServiceTest, OverlappingRequestsLeaveOnlyTheLatestOutcome) {
  struct Case {
    const char* name;
    bool releaseNewerFirst;
  };
  // Each case uses its own player, since held loads accumulate in the fake and each case needs
  // gate indexes starting at 0.
  for (const Case c : {Case{"older load finishes first", false}, Case{"newer load finishes first", true}}) {
    SCOPED_TRACE(c.name);
    testing::FakeTonePlayer player;
    player.holdLoads = true;
    TunerService service(player);
    auto older = service.playTone(82.41);
    auto newer = service.playTone(110.0);
    ASSERT_EQ(player.heldLoads(), 2u);
    player.releaseLoad(c.releaseNewerFirst ? 1 : 0);
    // Waiting for the first released task before opening the other gate fixes the order in which
    // the two loads complete.
    QCoro::waitFor(c.releaseNewerFirst ? newer : older);
    player.releaseLoad(c.releaseNewerFirst ? 0 : 1);
    QCoro::waitFor(older);
    QCoro::waitFor(newer);
    ASSERT_EQ(player.sounding.size(), 1u);
    EXPECT_TRUE(player.soundOf[player.sounding.begin()->first].endsWith("tone_110.00.wav"));
    // One play in total: the older request never starts a voice, even when its load completes
    // first.
    EXPECT_EQ(player.played.size(), 1u);
    EXPECT_EQ(player.overlaps, 0);
  }
}

TEST_F(TunerServiceTest, AStopWhileAStartIsLoadingLeavesSilence) {
  player_.holdLoads = true;
  TunerService service(player_);
  auto start = service.playTone(196.0);
  QCoro::waitFor(service.stopTone());
  player_.releaseLoad(0);
  QCoro::waitFor(start);
  EXPECT_TRUE(player_.played.empty());
  EXPECT_FALSE(service.voice());

  // A start after the stop counts again.
  auto again = service.playTone(196.0);
  // Gate 1: the first held load's gate stays in the fake's list after it opened, so the new load
  // is the second one.
  player_.releaseLoad(1);
  QCoro::waitFor(again);
  EXPECT_EQ(player_.sounding.size(), 1u);
}

TEST_F(TunerServiceTest, ANewStartSilencesTheSoundingToneAtOnce) {
  TunerService service(player_);
  QCoro::waitFor(service.playTone(82.41));
  player_.holdLoads = true;
  auto next = service.playTone(246.94);
  // Checked before the held load is released: the sounding tone is stopped before playTone waits
  // on its load.
  EXPECT_TRUE(player_.sounding.empty()) << "the old tone stops before the new one loads";
  player_.releaseLoad(0);
  QCoro::waitFor(next);
  EXPECT_EQ(player_.sounding.size(), 1u);
  EXPECT_EQ(player_.overlaps, 0);
}

TEST_F(TunerServiceTest, ClosingTheTunerSilencesItEvenWithAStartStillLoading) {
  // Declared outside the block so the task outlives the service and can still be awaited after the
  // service is destroyed.
  QCoro::Task<> pending;
  {
    TunerService service(player_);
    QCoro::waitFor(service.playTone(82.41));
    player_.holdLoads = true;
    pending = service.playTone(329.63);
  }
  // Destroying the service stops its voice even while a start is pending.
  EXPECT_TRUE(player_.sounding.empty());
  player_.releaseLoad(0);
  QCoro::waitFor(pending);
  EXPECT_TRUE(player_.sounding.empty());
  // The only play is the 82.41 Hz tone; the load completing after the service is gone starts
  // nothing.
  EXPECT_EQ(player_.played.size(), 1u);
}

}  // namespace
}  // namespace ostinel::tuner
