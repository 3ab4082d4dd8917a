/*
 * Tests of the mixer's everyday controls, each run through the MixerTest fixture with fake
 * playback, metronome, recorder, scheduler, picker and projects. A test drives the mixer's takes,
 * mix, project and transport parts and then checks the store's state, what the fakes were asked to
 * do, and the console lines through printed. Tests of what survives a restart build a second
 * MixerNotifier on the same services and run init, so that only what was stored can come back.
 */
#include <QFile>

#include "mixer/mixer_fixture.h"

namespace ostinel::testing {
namespace {

using namespace std::chrono_literals;

class Controls : public MixerTest {};

// Gathers every track's rec-arm flag in track order, so that a whole state compares to one vector;
// the arming test expects eight entries.
std::vector<bool> armed(const MixerState& s) {
  std::vector<bool> flags;
  for (const Track& t : s.tracks) flags.push_back(t.isRecArmed);
  return flags;
}

// Arming track 4 and then track 2 must leave only track 2 armed, and arming the armed track again
// disarms it.
TEST_F(Controls, ArmingIsExclusiveAndTogglesOff) {
  mixer.takes().toggleRecArm(4);
  mixer.takes().toggleRecArm(2);
  EXPECT_EQ(armed(mixer.store().state()),
            (std::vector<bool>{false, false, true, false, false, false, false, false}));
  mixer.takes().toggleRecArm(2);
  EXPECT_EQ(armed(mixer.store().state()), std::vector<bool>(8, false));
}

TEST_F(Controls, ClearingAPlayingTrackStopsOnlyItsVoiceAndKeepsItsSettings) {
  const auto longSong = giveAudio(0, 9.0);
  const auto shortSong = giveAudio(1, 3.0);
  mixer.mix().updateVolume(0, 0.3);
  mixer.mix().updatePan(0, 0.5);
  mixer.mix().toggleMute(0);
  run(mixer.transport().togglePlay());
  // Clearing track 0 while both tracks play must stop only that track's voice, leaving the voice
  // of track 1 running.
  run(mixer.project().clearTrack(0));
  EXPECT_TRUE(playback.voiceOf(longSong)->stopped);
  EXPECT_FALSE(playback.voiceOf(shortSong)->stopped);
  const Track& t = track(0);
  EXPECT_EQ(t.name, QStringLiteral("Track 1"));
  EXPECT_FALSE(t.audioFilePath || t.source || t.handle);
  EXPECT_EQ(t.volume, 0.3);
  EXPECT_EQ(t.pan, 0.5);
  EXPECT_TRUE(t.isMuted);
  // The longest remaining track now sets the duration: track 0's 9 s is gone, so track 1's 3 s is
  // left.
  EXPECT_EQ(mixer.store().state().maxDuration, 3s);
}

TEST_F(Controls, LoadingAFileNamesTheTrackAfterItAndRefusalsChangeNothing) {
  const auto take = playback.addSound(QStringLiteral("/home/me/music/take.wav"), 2s);
  // The take gives slot 5 a correction of 25 ms, and the file loaded over that slot afterwards
  // must keep it.
  recordTake(5, 1.0, 25);
  picker.answer = QStringLiteral("/home/me/music/take.wav");
  run(mixer.project().loadTrackFile(5));
  EXPECT_EQ(track(5).name, QStringLiteral("take.wav"));
  EXPECT_EQ(track(5).source, take);
  EXPECT_EQ(track(5).latencyCorrection, 25) << "the correction stays with the slot";

  // The state is taken before three refusals: a cancelled pick, a file the engine cannot decode,
  // and a picker that fails. After all three the state must still equal this snapshot, and only
  // the decode failure may raise a notice.
  const MixerState before = mixer.store().state();
  std::vector<QString> notices;
  QObject::connect(&mixer.store(), &MixerStore::notice,
                   [&](const QString& text) { notices.push_back(text); });
  picker.answer = std::nullopt;  // cancelled
  run(mixer.project().loadTrackFile(6));
  EXPECT_TRUE(notices.empty());
  picker.answer = QStringLiteral("/home/me/voice.m4a");  // the engine cannot decode it
  playback.failReasons[*picker.answer] = "not an audio file Ostinel can play";
  run(mixer.project().loadTrackFile(6));
  EXPECT_EQ(notices, std::vector<QString>{"Could not load voice.m4a: not an audio file Ostinel can play"})
      << "said to the musician, not only on the console";
  EXPECT_TRUE(printed("Could not load voice.m4a: not an audio file Ostinel can play"));
  // With fail set, the picker itself reports an error, which appears on the console and nowhere
  // else.
  picker.fail = true;
  run(mixer.project().loadTrackFile(6));
  EXPECT_EQ(mixer.store().state(), before);
  EXPECT_TRUE(printed("File picker error: portal unavailable"));
}

TEST_F(Controls, AFileBeingDecodedShowsHowFarOnItsTrackUntilItIsLoadedOrFails) {
  const auto song = playback.addSound(QStringLiteral("/music/song.mp3"), 60s);
  playback.decodePercents[QStringLiteral("/music/song.mp3")] = {0, 40, 100};
  playback.decodePercents[QStringLiteral("/music/broken.mp3")] = {0, 10};  // then it fails
  std::vector<std::optional<int>> shown;
  // Each state change records track 3's load percent, so the test sees the whole run of values
  // shown during a load.
  QObject::connect(&mixer.store(), &MixerStore::stateChanged,
                   [&] { shown.push_back(mixer.store().state().loadPercent(3)); });
  for (const char* file : {"/music/song.mp3", "/music/broken.mp3"}) {
    shown.clear();
    run(mixer.project().loadTrackFile(3, QString::fromLatin1(file)));
    ASSERT_FALSE(shown.empty()) << file;
    // The last change clears the percent. It is popped, and only as many of the values before it
    // as are expected are compared, so any further changes do not count; for song.mp3 the run is
    // 0, 40, 100.
    EXPECT_EQ(shown.back(), std::nullopt) << file;  // gone once the load has answered
    shown.pop_back();
    const std::vector<std::optional<int>> expected = file == std::string("/music/song.mp3")
                                                         ? std::vector<std::optional<int>>{0, 40, 100}
                                                         : std::vector<std::optional<int>>{0, 10};
    EXPECT_EQ(std::vector<std::optional<int>>(shown.begin(),
                                              shown.begin() + std::min(shown.size(), expected.size())),
              expected)
        << file;
  }
  // broken.mp3 fails after 10 %, so track 3 must still hold song.mp3, and no load percent may be
  // left for any track.
  EXPECT_EQ(track(3).source, song);  // the failure left the track as it was
  EXPECT_TRUE(mixer.store().state().trackLoadPercent.empty());
}

// Everything of the song goes back to its start; the latency correction, which belongs to
// the system, stays: a take after the reset is shifted by it as before.
TEST_F(Controls, ResetStopsEverythingAndRestoresTheStartingMixerAndMetronomeButKeepsTheLatency) {
  giveAudio(0, 5.0);
  mixer.project().setBpm(90);
  mixer.project().setBeatsPerBar(3);
  mixer.project().setMetronomeVolume(0.2);
  run(mixer.takes().setGlobalLatencyCorrection(30));
  run(mixer.transport().togglePlay());
  run(mixer.project().resetAll());
  // Apart from the 30 ms correction, the state must equal the initial one, and the metronome must
  // be back at 120 bpm, 4 beats and volume 0.6.
  MixerState expected = MixerState::initial();
  expected.globalLatencyCorrection = 30;
  EXPECT_EQ(mixer.store().state(), expected);
  EXPECT_EQ(metronome.bpm_, 120);
  EXPECT_EQ(metronome.beats_, 4);
  EXPECT_EQ(metronome.volume_, 0.6);
  EXPECT_EQ(Preferences().intValue(QStringLiteral("latencyCorrection")), 30) << "the stored value is kept";

  // A take recorded after the reset must still be given the 30 ms correction.
  mixer.takes().toggleRecArm(2);
  run(mixer.takes().toggleRecord());
  run(mixer.takes().toggleRecord());
  EXPECT_EQ(track(2).latencyCorrection, 30) << "the take after the reset";
}

TEST_F(Controls, CyclesOfTimeSignatureAndCountIn) {
  // The cycle runs 1, 2, 3, 4, 6 and back to 1; 5 and 16 are outside it and go to 1.
  const std::pair<int, int> signatures[] = {{1, 2}, {2, 3}, {3, 4}, {4, 6}, {6, 1}, {5, 1}, {16, 1}};
  for (auto [from, to] : signatures) {
    mixer.project().setBeatsPerBar(from);
    mixer.project().cycleTimeSignature();
    EXPECT_EQ(mixer.store().state().beatsPerBar, to) << from;
    EXPECT_EQ(metronome.beats_, to);
  }
  // Beats, then bars: {beats, bars} before and after.
  const std::pair<std::pair<int, int>, std::pair<int, int>> countIns[] = {
      {{0, 0}, {2, 0}}, {{2, 0}, {3, 0}}, {{3, 0}, {4, 0}}, {{4, 0}, {0, 1}},
      {{0, 1}, {0, 2}}, {{0, 2}, {0, 0}}, {{1, 0}, {0, 0}}, {{0, 3}, {0, 0}}};
  // The count-in steps from off to 2, 3 and 4 beats, then to 1 and 2 bars, and then back to off. A
  // value outside that cycle, such as 1 beat or 3 bars, goes straight to off. A case with a bar
  // count is set as bars, any other case as beats.
  for (auto [from, to] : countIns) {
    if (from.second > 0) {
      mixer.project().setCountInBars(from.second);
    } else {
      mixer.project().setCountInBeats(from.first);
    }
    mixer.project().cycleCountIn();
    EXPECT_EQ(std::pair(mixer.store().state().countInBeats, mixer.store().state().countInBars), to)
        << from.first << " beats, " << from.second << " bars";
  }
}

// While playing, visual mode keeps the metronome running with sound off, and disabled stops it.
// Once the transport is stopped, choosing audio mode must not start the metronome again.
TEST_F(Controls, MetronomeModeFollowsTransport) {
  giveAudio(0, 5.0);
  run(mixer.transport().togglePlay());
  mixer.project().setMetronomeMode(MetronomeMode::visual);
  EXPECT_TRUE(metronome.running);
  EXPECT_TRUE(metronome.visualOnly);
  mixer.project().setMetronomeMode(MetronomeMode::disabled);
  EXPECT_FALSE(metronome.running);
  run(mixer.transport().stop());
  mixer.project().setMetronomeMode(MetronomeMode::audio);
  EXPECT_FALSE(metronome.running);
  EXPECT_FALSE(metronome.visualOnly);
  mixer.project().setBpm(400);  // out of range stays in the state; the metronome clamps its own copy
  EXPECT_EQ(mixer.store().state().bpm, 400);
}

TEST_F(Controls, DevicesAndTheStoredCorrectionSurviveARestart) {
  recorder.devices = {{QStringLiteral("a"), QStringLiteral("Mic A")}};
  std::optional<std::vector<AudioInputDevice>> devices;
  // Listing the devices returns the recorder's devices. When the listing fails, the result is an
  // empty list and a console line, not a missing value.
  runInto(mixer.takes().listInputDevices(), devices);
  EXPECT_EQ(devices, (std::vector<AudioInputDevice>{{QStringLiteral("a"), QStringLiteral("Mic A")}}));
  recorder.failListing = true;
  runInto(mixer.takes().listInputDevices(), devices);
  EXPECT_EQ(devices, std::vector<AudioInputDevice>{});
  EXPECT_TRUE(printed("Error listing input devices: no audio server"));

  mixer.takes().setInputDevice(AudioInputDevice{QStringLiteral("a"), QStringLiteral("Mic A")});
  mixer.takes().setInputDevice(std::nullopt);
  EXPECT_FALSE(mixer.store().state().selectedInputDevice);

  run(mixer.takes().setGlobalLatencyCorrection(42));
  // The new notifier shares only the services with the first one, so the 42 it reads must come
  // from the stored preference.
  MixerNotifier restarted(MixerServices{playback, metronome, recorder, scheduler, picker, projects});
  run(restarted.init());
  EXPECT_EQ(restarted.store().state().globalLatencyCorrection, 42);
}

// The chosen input comes back after a restart: by its id, by its label when the id has
// changed, and not at all (one console line, the system default) when it is not connected.
TEST_F(Controls, TheChosenInputIsRememberedAcrossRestarts) {
  recorder.devices = {{"usb-1", "USB In"}};
  mixer.takes().setInputDevice(AudioInputDevice{"usb-1", "USB In"});
  // An id that is still listed keeps the device. If the id has changed but the label matches, the
  // device is taken under its new id, usb-7. If neither matches, the system default (nullopt) is
  // used and the console line below is printed.
  const struct {
    std::vector<recorder::InputDevice> listed;
    std::optional<AudioInputDevice> expected;
  } cases[] = {
      {{{"mic", "Mic"}, {"usb-1", "USB In"}}, AudioInputDevice{"usb-1", "USB In"}},
      {{{"usb-7", "USB In"}}, AudioInputDevice{"usb-7", "USB In"}},
      {{{"mic", "Mic"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    recorder.devices = c.listed;
    MixerNotifier restarted(MixerServices{playback, metronome, recorder, scheduler, picker, projects});
    run(restarted.init());
    EXPECT_EQ(restarted.store().state().selectedInputDevice, c.expected);
  }
  EXPECT_TRUE(printed("Remembered input device USB In is not connected: using the system default"));
  // Once the choice is cleared, a restart must also come back with no input chosen.
  mixer.takes().setInputDevice(std::nullopt);
  MixerNotifier restarted(MixerServices{playback, metronome, recorder, scheduler, picker, projects});
  run(restarted.init());
  EXPECT_EQ(restarted.store().state().selectedInputDevice, std::nullopt);
}

}  // namespace
}  // namespace ostinel::testing
