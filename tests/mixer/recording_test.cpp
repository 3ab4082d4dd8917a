/*
 * Tests the mixer's recording flow against fake playback, metronome, recorder and a manual
 * scheduler that the MixerTest fixture wires together. Each test drives the controller through
 * `mixer.takes()`, `mixer.project()` and `mixer.transport()`, lets `run` finish the returned work,
 * and then checks the store's state, the fakes' recorded calls and the console lines seen through
 * `printed`. The count-in tests build a fresh MixerNotifier per case, with its own metronome,
 * recorder and clock. The playback fake stays shared, and its frame counter sets where clicks and
 * the backing track land. A take's file is registered with the fake playback from
 * `recorder.onStop`, so that loading it succeeds.
 */
#include <QDir>
#include <QFileInfo>
#include <ctime>
#include <functional>

#include "audio/click_track.h"
#include "base/known_folders.h"
#include "mixer/mixer_fixture.h"

namespace ostinel::testing {
namespace {

using namespace std::chrono_literals;

// Adds nothing to MixerTest. It only groups these tests under one name.
class Recording : public MixerTest {};

TEST_F(Recording, WithoutAnArmedTrackNothingHappens) {
  // With no track armed, toggleRecord must refuse before the recorder is started or the transport
  // changes.
  run(mixer.takes().toggleRecord());
  EXPECT_TRUE(printed("Cannot start recording: No tracks armed."));
  EXPECT_TRUE(recorder.starts.empty());
  EXPECT_FALSE(mixer.store().state().isRecording);
}

TEST_F(Recording, ATakeLandsOnTheArmedTrackWithTheCorrectionInForceAtTheStop) {
  // Track 0 gets 30 s of audio, longer than the 3 s take, so the mix's maxDuration should still be
  // 30 s after the stop.
  const auto other = giveAudio(0, 30.0);
  mixer.takes().toggleRecArm(2);
  // Registers the stopped take's file as a 3 s sound, so the engine can load it and the track ends
  // up with audio.
  recorder.onStop = [&](const QString& path) { playback.addSound(path, 3s); };
  run(mixer.takes().toggleRecord());

  ASSERT_TRUE(mixer.store().state().isRecording);
  EXPECT_TRUE(mixer.store().state().isPlaying);
  ASSERT_EQ(recorder.starts.size(), 1u);
  const QString path = recorder.starts[0].first;
  EXPECT_EQ(QFileInfo(path).path(), known_folders::applicationSupport());
  // The manual scheduler has not advanced yet, so its epoch milliseconds give the exact name
  // expected for the file.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.now().time_since_epoch()).count();
  EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("rec_%1.wav").arg(millis));
  EXPECT_FALSE(recorder.starts[0].second) << "no device chosen: the system default";
  EXPECT_TRUE(playback.voiceOf(other)) << "the other tracks play along";
  EXPECT_EQ(playback.voices.size(), 1u) << "the armed track is not played back";
  // A single pending timer means the take has no scheduled end. Only the meter polling runs.
  EXPECT_EQ(scheduler.pendingTimers(), 1u) << "meters only: no auto-stop during a take";

  recorder.emitAmplitude(-12.5);
  EXPECT_EQ(mixer.transport().levels().input, -12.5);
  run(mixer.takes().setGlobalLatencyCorrection(42));  // read at the stop, so it counts for this take
  // This runs far past the 30 s of track 0, so the take is still running when stop is pressed.
  scheduler.advance(65'000ms);
  run(mixer.transport().stop());

  // The track name uses the local minute and second of the stop time, with no zero padding: 5 min
  // 7 s gives "Rec: 5:7".
  const std::time_t t = WallClock::to_time_t(scheduler.now());
  std::tm local{};
  localtime_r(&t, &local);
  EXPECT_FALSE(mixer.store().state().isRecording || mixer.store().state().isPlaying);
  // After the stop the input level falls back to -160.0, even though -12.5 was the last amplitude
  // emitted.
  EXPECT_EQ(mixer.transport().levels().input, -160.0);
  EXPECT_EQ(track(2).audioFilePath, path);
  EXPECT_TRUE(track(2).hasAudio());
  EXPECT_FALSE(track(2).isRecArmed);
  EXPECT_EQ(track(2).latencyCorrection, 42);
  EXPECT_EQ(track(2).name, QStringLiteral("Rec: %1:%2").arg(local.tm_min).arg(local.tm_sec));
  EXPECT_EQ(mixer.store().state().maxDuration, 30s);
  recorder.emitAmplitude(-3.0);
  EXPECT_EQ(mixer.transport().levels().input, -160.0) << "no longer subscribed";
  for (const char* line : {"Stopping recording...", "Processing recording for track 2...",
                           "Saving track with latency correction: 42 ms", "Source loaded successfully set into track."}) {
    EXPECT_TRUE(printed(line)) << line;
  }
  EXPECT_TRUE(printed("Recording stopped. Path: " + path.toStdString()));
}

TEST_F(Recording, CountInWaitsItsBeatsWithTheMetronomeThenStopsItWhenDisabled) {
  // Each case gives a metronome mode, the count-in length and tempo, the timer wait the controller
  // should print and use, whether the metronome runs on into the take, and whether it is visual
  // only.
  struct Case {
    MetronomeMode mode;
    int beats;
    int bpm;
    int waitMs;
    bool keepsRunning;
    bool visualOnly;
  };
  for (const Case c : {Case{MetronomeMode::disabled, 4, 120, 2000, false, false},
                       Case{MetronomeMode::visual, 3, 70, 2571, true, true},
                       Case{MetronomeMode::audio, 2, 90, 1334, true, false}}) {
    SandboxedFolders sandbox;
    FakeMetronome metro;
    FakeRecorder rec;
    ManualScheduler clock;
    // This mixer uses its own metronome, recorder and clock, so each case starts from zero starts
    // and zero timers.
    MixerNotifier m(MixerServices{playback, metro, rec, clock, picker, projects});
    m.project().setMetronomeMode(c.mode);
    m.project().setBpm(c.bpm);
    m.project().setCountInBeats(c.beats);
    m.takes().toggleRecArm(0);
    const auto backing = playback.addSound(QStringLiteral("/music/backing.wav"), 10s);
    picker.answer = QStringLiteral("/music/backing.wav");
    run(m.project().loadTrackFile(1));
    // The current playback frame is moved by an arbitrary amount. The first audible click is
    // expected one start lead later.
    const std::int64_t firstBeat = (playback.frame += 123'456) + Transport::framesOf(Transport::kStartLead);
    console.clear();
    run(m.takes().toggleRecord());
    EXPECT_TRUE(m.store().state().isCountInActive);
    EXPECT_TRUE(metro.running);
    EXPECT_EQ(metro.visualOnly, c.visualOnly);
    // The clicks are the last beats of the bar (4/4) the take starts after: the first is
    // heard at once, the bar's beats before it stay silent.
    EXPECT_EQ(metro.audibleFrom, firstBeat);
    // The grid's beat 0 lies (4 - beats) beats before the first click. For 3 beats at 70 BPM that
    // is 1 × 60 × 44100 / 70 = 37800 frames earlier. For 4 beats it is 0.
    EXPECT_EQ(metro.firstBeat, firstBeat - std::llround((4 - c.beats) * 60.0 * 44100 / c.bpm));
    // Only the disabled mode caps the grid at 4 beats, so the metronome stops once the count-in's
    // bar has played.
    EXPECT_EQ(metro.beatLimit, c.keepsRunning ? std::nullopt : std::optional<long long>(4))
        << "off for the take: only the count-in's clicks";
    EXPECT_TRUE(printed("Count-In: Waiting " + std::to_string(c.waitMs) + " ms (" + std::to_string(c.beats) +
                        " beats at " + std::to_string(c.bpm) + " BPM)"));
    run(m.takes().toggleRecord());  // a second press while counting in is ignored
    // One millisecond short of the wait, the recorder must still be idle. The next millisecond
    // starts the take.
    clock.advance(Millis(c.waitMs - 1));
    EXPECT_TRUE(rec.starts.empty());
    clock.advance(1ms);
    EXPECT_FALSE(m.store().state().isCountInActive);
    EXPECT_TRUE(m.store().state().isRecording);
    EXPECT_EQ(rec.starts.size(), 1u);
    EXPECT_EQ(metro.running, c.keepsRunning);
    // The backing enters on the beat after the last click, the bar's first, to the frame,
    // however late the count-in's timer fired.
    ASSERT_TRUE(playback.voiceOf(backing));
    EXPECT_EQ(playback.voiceOf(backing)->startFrame,
              *metro.firstBeat + std::llround(4 * 60.0 * 44100 / c.bpm));
    run(m.takes().toggleRecord());
    EXPECT_FALSE(m.store().state().isRecording);
  }
}

// In 3/4 a count-in of 4 beats, 1 bar or 2 bars plays as many clicks, the last ones of the
// bars before the take, and the take starts on the one: its first frame is a bar line of the
// clicks' grid. The grid the controller hands the metronome is rendered here as the audio
// thread renders it, and its clicks counted.
TEST_F(Recording, ACountInEndsOnABarLineWithTheChosenClicks) {
  constexpr int kBpm = 100;
  constexpr int kRate = 44100;
  // The accent's samples are twice the normal click's, and the accent is the one the render check
  // expects to read as 0.5.
  const audio::SoundRef accent =
      std::make_shared<const audio::Sound>("a", kRate, 1, std::vector<std::int16_t>(300, 16384));
  const audio::SoundRef normal =
      std::make_shared<const audio::Sound>("n", kRate, 1, std::vector<std::int16_t>(300, 8192));
  const struct {
    const char* name;
    std::function<void(MixerNotifier&)> choose;
    int clicks;
    // Heard clicks are the last ones before the take's downbeat. With 4 beats in 3/4 that is beat
    // 3 of one bar, then beats 1, 2 and 3 of the next, so only the second click is accented.
    std::vector<bool> accents;  // of the clicks heard, in order
  } cases[] = {
      {"4 beats", [](MixerNotifier& m) { m.project().setCountInBeats(4); }, 4, {false, true, false, false}},
      {"1 bar", [](MixerNotifier& m) { m.project().setCountInBars(1); }, 3, {true, false, false}},
      {"2 bars",
       [](MixerNotifier& m) { m.project().setCountInBars(2); },
       6,
       {true, false, false, true, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxedFolders sandbox;
    FakeMetronome metro;
    FakeRecorder rec;
    ManualScheduler clock;
    MixerNotifier m(MixerServices{playback, metro, rec, clock, picker, projects});
    m.project().setBpm(kBpm);
    m.project().setBeatsPerBar(3);
    c.choose(m);
    m.takes().toggleRecArm(0);
    const auto backing = playback.addSound(QStringLiteral("/music/backing.wav"), 10s);
    picker.answer = QStringLiteral("/music/backing.wav");
    run(m.project().loadTrackFile(1));
    // The first click is expected one start lead after the moved playback frame.
    const std::int64_t firstClick = (playback.frame += 98'765) + Transport::framesOf(Transport::kStartLead);
    run(m.takes().toggleRecord());
    ASSERT_TRUE(metro.firstBeat && metro.beatLimit);
    // Waiting the whole count-in, clicks × 600 ms, fires the timer that starts the take.
    clock.advance(Millis(c.clicks * 600));  // a beat at 100 BPM
    ASSERT_TRUE(m.store().state().isRecording);
    ASSERT_TRUE(playback.voiceOf(backing) && playback.voiceOf(backing)->startFrame);
    const std::int64_t take = *playback.voiceOf(backing)->startFrame;

    // On a bar line of the grid: a whole number of bars from its beat 0.
    const std::int64_t zero = *metro.firstBeat;
    // Converts the take's offset from beat 0 into a whole beat count. One beat at 100 BPM and
    // 44100 Hz is 26460 frames.
    const long long beat = std::llround(static_cast<double>(take - zero) * kBpm / (60.0 * kRate));
    EXPECT_EQ(take, zero + audio::beatsToFrames(beat, kBpm, kRate));
    // A beat count divisible by 3 puts the take on a bar line in 3/4.
    EXPECT_EQ(beat % 3, 0) << beat;
    EXPECT_EQ(rec.starts.size(), 1u);

    audio::ClickTrack track(kRate);
    // The grid is rendered from its own beat 0, with the same audible start and beat limit the
    // controller handed the fake metronome.
    track.start(audio::ClickGrid{zero, metro.audibleFrom, metro.beatLimit, {kBpm, 3, 1.0, true}},
                accent.get(), normal.get(), zero);
    // The buffer is stereo, two floats per frame, and covers beat 0 to one second past the take,
    // so any click in the take would show up.
    std::vector<float> out(2 * static_cast<std::size_t>(take + kRate - zero));
    track.render(out.data(), out.size() / 2, zero);
    std::vector<std::int64_t> onsets;
    std::vector<bool> accents;
    for (std::size_t i = 0; i < out.size() / 2; ++i) {
      // An onset is a non-zero left sample after a zero one. The 300-sample clicks are far shorter
      // than a 26460-frame beat, so neighbouring clicks never merge.
      if (out[2 * i] != 0.0f && (i == 0 || out[2 * (i - 1)] == 0.0f)) {
        onsets.push_back(zero + static_cast<std::int64_t>(i));
        accents.push_back(out[2 * i] == 0.5f);
      }
    }
    ASSERT_EQ(onsets.size(), static_cast<std::size_t>(c.clicks)) << "and none from the take on";
    EXPECT_EQ(onsets.front(), firstClick) << "the first click at once";
    // The last click falls exactly one beat before the take's first frame.
    EXPECT_EQ(onsets.back(), zero + audio::beatsToFrames(beat - 1, kBpm, kRate))
        << "the beat before the take";
    EXPECT_EQ(accents, c.accents);
    run(m.takes().toggleRecord());
  }
}

TEST_F(Recording, FailuresLeaveTheStateAsItWas) {
  mixer.takes().toggleRecArm(1);
  // The fake recorder refuses to start, so the controller must report the failure and stay out of
  // recording.
  recorder.acceptStart = false;
  run(mixer.takes().toggleRecord());
  EXPECT_TRUE(printed("Recording FAILED to start."));
  EXPECT_FALSE(mixer.store().state().isRecording);

  // The engine cannot load the take: the file still lands on the track, without audio.
  recorder.acceptStart = true;
  run(mixer.takes().toggleRecord());
  // `running` holds the path of the take in progress.
  const QString path = *recorder.running;
  // No onStop registers this file with the playback fake, so loading the take fails.
  run(mixer.takes().toggleRecord());
  EXPECT_TRUE(printed("FAILED TO LOAD SOURCE from path: " + path.toStdString()));
  EXPECT_EQ(track(1).audioFilePath, path);
  EXPECT_FALSE(track(1).hasAudio());
}

// A stray key during a take (arm 8, record, press 3) once moved the take onto track 3 and
// silently replaced what was there. The take's track is fixed when it starts.
TEST_F(Recording, ArmingDuringATakeIsIgnoredAndSaidSo) {
  // Track 2's contents are snapshotted, so the test can prove the take never touched it.
  giveAudio(2, 10.0);
  const auto before = track(2);
  std::vector<QString> notices;
  QObject::connect(&mixer.store(), &MixerStore::notice,
                   [&](const QString& text) { notices.push_back(text); });
  // Track indices are zero-based: index 7 is key 8 and index 2 is key 3.
  mixer.takes().toggleRecArm(7);
  run(mixer.takes().toggleRecord());
  mixer.takes().toggleRecArm(2);  // key 3
  mixer.takes().toggleRecArm(7);  // key 8: not even a disarm
  EXPECT_TRUE(track(7).isRecArmed);
  EXPECT_FALSE(track(2).isRecArmed);
  // Each refused arm or disarm press raises its own notice, giving two identical notices.
  EXPECT_EQ(notices, std::vector<QString>(2, QStringLiteral("Arming is locked while a take runs")));
  const QString take = recorder.starts.back().first;
  run(mixer.takes().toggleRecord());
  EXPECT_EQ(track(7).audioFilePath, take);
  EXPECT_FALSE(track(7).isRecArmed);
  EXPECT_EQ(track(2), before);
}

// A full disk ended the capture but the screen kept showing the take until stop was pressed.
TEST_F(Recording, ATakeThatStopsByItselfEndsAsAStopAndTellsWhy) {
  std::vector<QString> notices;
  QObject::connect(&mixer.store(), &MixerStore::notice,
                   [&](const QString& text) { notices.push_back(text); });
  struct Case {
    bool diskFull;
    const char* reason;
    const char* notice;
  };
  // A full disk and any other interruption both end the take, but each raises a different notice.
  for (const Case c : {Case{true, "No space left on device", "DISK FULL - RECORDING STOPPED!"},
                       Case{false, "the audio input is no longer usable",
                            "Recording stopped: the audio input is no longer usable"}}) {
    SCOPED_TRACE(c.reason);
    // Notices are cleared per case, so each case expects exactly one.
    notices.clear();
    recorder.onStop = [&](const QString& path) { playback.addSound(path, 3s); };
    mixer.takes().toggleRecArm(1);
    run(mixer.takes().toggleRecord());
    const QString take = recorder.starts.back().first;
    // The recorder ends the take by itself, with no stop press. The controller must still save the
    // file to the track as if stop had been pressed.
    recorder.emitInterrupted(c.diskFull, QString::fromUtf8(c.reason));
    EXPECT_FALSE(mixer.store().state().isRecording || mixer.store().state().isPlaying);
    EXPECT_FALSE(recorder.running) << "the recorder was stopped to collect the file";
    EXPECT_EQ(track(1).audioFilePath, take);
    EXPECT_TRUE(track(1).hasAudio());
    EXPECT_EQ(notices, std::vector<QString>{QString::fromUtf8(c.notice)});
    recorder.emitInterrupted(c.diskFull, QString::fromUtf8(c.reason));  // late: nothing more happens
    EXPECT_EQ(notices.size(), 1u);
  }
}

TEST_F(Recording, RunningPlaybackStopsBeforeATakeAndTheChosenInputIsUsed) {
  // The song is 4 s long, so playback would have scheduled its own stop before the 5 s advance
  // below.
  const auto song = giveAudio(0, 4.0);
  run(mixer.transport().togglePlay());
  const auto firstVoice = *track(0).handle;
  // The chosen input must reach the recorder with the same id and name. With no choice, the
  // recorder gets the system default.
  mixer.takes().setInputDevice(AudioInputDevice{QStringLiteral("usb-1"), QStringLiteral("USB Interface")});
  mixer.takes().toggleRecArm(1);
  run(mixer.takes().toggleRecord());
  EXPECT_TRUE(playback.voices.at(firstVoice).stopped);
  EXPECT_EQ(recorder.starts.back().second, (recorder::InputDevice{QStringLiteral("usb-1"), QStringLiteral("USB Interface")}));
  // Passing the song's 4 s end shows that a timer left from the earlier playback does not end the
  // take.
  scheduler.advance(5000ms);
  EXPECT_TRUE(mixer.store().state().isRecording) << "the earlier playback's auto-stop must not end the take";
  run(mixer.takes().toggleRecord());
}

}  // namespace
}  // namespace ostinel::testing
