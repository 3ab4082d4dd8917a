/*
 * Checks a new controller's starting state, the copyWith rules of Track and MixerState, and how
 * init reads the stored latency correction. The starting-state test reads the fixture's controller
 * through mixer.store().state(). The copyWith tests build values directly and need no controller.
 * The init test builds a fresh controller per case inside its own sandbox, so no case sees
 * another's stored preference.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "mixer/mixer_fixture.h"

namespace ostinel {
namespace {

// Adds nothing to MixerTest; it only gives these tests their own suite name.
class NewController : public testing::MixerTest {};

TEST_F(NewController, HoldsEightEmptyTracksAndTheStartingSettings) {
  const MixerState& s = mixer.store().state();
  ASSERT_EQ(s.tracks.size(), 8u);
  for (int id = 0; id < 8; ++id) {
    const Track& t = s.tracks[static_cast<std::size_t>(id)];
    EXPECT_EQ(t.id, id);
    EXPECT_EQ(t.name, QStringLiteral("Track %1").arg(id + 1));
    EXPECT_EQ(t.volume, 1.0);
    EXPECT_EQ(t.pan, 0.0);
    // A fresh track has no sound, no file path and no handle, and every flag is off.
    EXPECT_FALSE(t.isMuted || t.isSoloed || t.isRecArmed || t.hasAudio() || t.audioFilePath || t.handle);
    EXPECT_EQ(t.latencyCorrection, 0);
  }
  EXPECT_FALSE(s.isPlaying || s.isRecording || s.isCountInActive);
  EXPECT_EQ(s.metronomeMode, MetronomeMode::disabled);
  EXPECT_EQ(s.bpm, 120);
  EXPECT_EQ(s.beatsPerBar, 4);
  EXPECT_EQ(s.metronomeVolume, 0.6);
  EXPECT_EQ(s.countInBeats, 0);
  // With no track holding audio, the mix has no length, and the playhead is at zero.
  EXPECT_EQ(s.maxDuration, Micros(0));
  EXPECT_EQ(s.currentPosition, Micros(0));
  EXPECT_EQ(s.masterVolume, 1.0);
  EXPECT_FALSE(s.selectedInputDevice);
  EXPECT_EQ(s.globalLatencyCorrection, 0);
}

// Fields not given to copyWith keep the base value; a clear flag empties its field even when a new
// value is passed with it.
TEST(TrackCopyWith, KeepsWhatIsNotGivenAndClearFlagsWin) {
  const Track base = Track::empty(3).copyWith(
      {.volume = 0.5, .audioFilePath = QStringLiteral("/takes/a.wav"), .handle = 7, .latencyCorrection = 12});

  EXPECT_EQ(base.copyWith({}), base);
  // Passing std::nullopt for handle counts as "not given", so the 7 stays; only clearHandle can
  // empty it.
  EXPECT_EQ(base.copyWith({.handle = std::nullopt}).handle, 7u);  // none keeps the value

  // Both a new value and the clear flag are given here: the flags win, so path and handle end
  // empty although "/other.wav" and 9 were passed.
  const Track cleared = base.copyWith({.audioFilePath = QStringLiteral("/other.wav"),
                                       .handle = 9,
                                       .clearAudioFilePath = true,
                                       .clearHandle = true});
  EXPECT_EQ(cleared.id, 3);
  EXPECT_FALSE(cleared.audioFilePath);
  EXPECT_FALSE(cleared.handle);
  EXPECT_EQ(cleared.volume, 0.5);
  EXPECT_EQ(cleared.latencyCorrection, 12);

  const Track renamed = base.copyWith({.name = QStringLiteral("Rec: 3:7"), .pan = -0.25, .isMuted = true});
  EXPECT_EQ(renamed.name, QStringLiteral("Rec: 3:7"));
  EXPECT_EQ(renamed.pan, -0.25);
  EXPECT_TRUE(renamed.isMuted);
  EXPECT_EQ(renamed.audioFilePath, base.audioFilePath);
}

TEST(MixerStateCopyWith, ChangesOnlyWhatIsGivenAndTheDeviceCanBeSetBackToNone) {
  const MixerState s = MixerState::initial();
  const MixerState changed = s.copyWith({.bpm = 90, .masterVolume = 0.5});
  EXPECT_EQ(changed.bpm, 90);
  EXPECT_EQ(changed.masterVolume, 0.5);
  // Setting both fields back to their starting values gives a state equal to initial(), so
  // equality compares the values alone.
  EXPECT_EQ(changed.copyWith({.bpm = 120, .masterVolume = 1.0}), s);

  const AudioInputDevice mic{QStringLiteral("hw:1"), QStringLiteral("USB Mic")};
  const MixerState chosen = s.copyWith({.selectedInputDevice = mic});
  EXPECT_EQ(chosen.copyWith({}).selectedInputDevice, mic);
  // An empty copyWith keeps the chosen device; going back to no device uses
  // withSelectedInputDevice.
  EXPECT_FALSE(chosen.withSelectedInputDevice(std::nullopt).selectedInputDevice);
}

TEST_F(NewController, InitReadsTheStoredLatencyCorrectionAndAlwaysNotifies) {
  struct Case {
    std::optional<int> stored;
    int expected;
  };
  // No stored value reads as 0; a positive and a negative stored value come back unchanged.
  for (const Case c : {Case{std::nullopt, 0}, Case{35, 35}, Case{-12, -12}}) {
    testing::SandboxedFolders sandbox;
    if (c.stored) Preferences().setInt(QStringLiteral("latencyCorrection"), *c.stored);
    // Built over the fixture's fakes but without the exit-code callback the fixture's own
    // controller gets.
    MixerNotifier fresh(MixerServices{playback, metronome, recorder, scheduler, picker, projects});
    QSignalSpy spy(&fresh.store(), &MixerStore::stateChanged);
    // The constructor does not read preferences; only init does.
    EXPECT_EQ(fresh.store().state().globalLatencyCorrection, 0);
    QCoro::waitFor(fresh.init());
    EXPECT_EQ(fresh.store().state().globalLatencyCorrection, c.expected);
    // In the first case 0 stays 0, yet one stateChanged is still emitted.
    EXPECT_EQ(spy.count(), 1);  // even when the value did not change
  }
}

}  // namespace
}  // namespace ostinel
