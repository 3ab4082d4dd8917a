#include "mixer/mixer_fixture.h"

namespace ostinel::testing {
namespace {

using std::chrono::microseconds;
using namespace std::chrono_literals;

class Transport : public MixerTest {};

TEST_F(Transport, PlayWithoutAudioDoesNothing) {
  run(mixer.transport().togglePlay());
  EXPECT_FALSE(mixer.store().state().isPlaying);
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
  EXPECT_TRUE(playback.voices.empty());
}

TEST_F(Transport, PlaybackStopsByItselfAfterTheLongestTrackPlus200Ms) {
  giveAudio(0, 10.0);
  giveAudio(1, 4.0);
  EXPECT_EQ(mixer.store().state().maxDuration, 10s);
  run(mixer.transport().togglePlay());
  ASSERT_TRUE(mixer.store().state().isPlaying);
  EXPECT_TRUE(track(0).handle && track(1).handle);
  for (const auto& [handle, voice] : playback.voices) EXPECT_FALSE(voice.paused);

  scheduler.advance(10199ms);
  EXPECT_TRUE(mixer.store().state().isPlaying);
  scheduler.advance(1ms);
  EXPECT_FALSE(mixer.store().state().isPlaying);
  EXPECT_TRUE(printed("Auto-stopping playback after 0:00:10.000000"));
  EXPECT_FALSE(track(0).handle || track(1).handle);
  for (const auto& [handle, voice] : playback.voices) EXPECT_TRUE(voice.stopped);
  EXPECT_EQ(scheduler.pendingTimers(), 0u) << "meters and auto-stop are gone";
}

TEST_F(Transport, EachTrackStartsShiftedByItsLatencyCorrection) {
  const auto late = recordTake(0, 5.0, 35);
  const auto early = recordTake(1, 5.0, -20);
  EXPECT_EQ(track(0).latencyCorrection, 35);
  EXPECT_EQ(track(1).latencyCorrection, -20);
  run(mixer.transport().togglePlay());
  // 35 ms is 1543.5 frames: the engine's rounding, 1544, whose position lands on that frame.
  EXPECT_EQ(playback.voiceOf(late)->seekedTo, microseconds(35011));
  EXPECT_EQ(playback.voiceOf(early)->seekedTo, std::nullopt) << "a target not above zero starts at the beginning";

  mixer.transport().seek(0.5);  // while playing: new voices go on from there
  EXPECT_EQ(mixer.store().state().currentPosition, 2500ms);
  EXPECT_EQ(playback.voiceOf(late)->seekedTo, microseconds(2'535'011));
  EXPECT_EQ(playback.voiceOf(early)->seekedTo, microseconds(2'480'000));
}

constexpr std::int64_t kLead = ostinel::Transport::framesOf(ostinel::Transport::kStartLead);

// Every voice ends on one output frame ahead of the press, the song frame there is kept, and
// the resumed voices start on one output frame from exactly that song frame, each shifted by
// its own latency correction (to the frame: a position round-trips through the engine).
TEST_F(Transport, SpacePausesAndResumesOnTheSongFrameWhereItPaused) {
  const auto late = recordTake(0, 5.0, 35);
  const auto plain = giveAudio(1, 5.0);
  playback.frame = 100'000;
  run(mixer.transport().togglePlay());
  const std::int64_t started = 100'000 + kLead;
  ASSERT_EQ(playback.voiceOf(plain)->startFrame, started);
  playback.frame = 150'000;
  EXPECT_EQ(mixer.transport().songFrameNow(), 150'000 - started);
  const auto* first = playback.voiceOf(late);
  const auto* second = playback.voiceOf(plain);

  run(mixer.transport().togglePlay());
  const std::int64_t pausedOn = 150'000 + kLead;
  const std::int64_t song = pausedOn - started;
  EXPECT_FALSE(mixer.store().state().isPlaying);
  EXPECT_EQ(first->stopFrame, pausedOn);
  EXPECT_EQ(second->stopFrame, pausedOn);
  EXPECT_EQ(ostinel::Transport::framesAt(mixer.store().state().currentPosition), song);
  playback.frame = 400'000;
  EXPECT_EQ(mixer.transport().songFrameNow(), song) << "a paused song stands still";

  run(mixer.transport().togglePlay());
  EXPECT_TRUE(mixer.store().state().isPlaying);
  for (const auto& [sound, shift] : {std::pair{plain, 0}, std::pair{late, 1544}}) {
    const auto* voice = playback.voiceOf(sound);
    ASSERT_NE(voice, first);
    ASSERT_NE(voice, second);
    ASSERT_TRUE(voice->seekedTo);
    EXPECT_EQ(ostinel::Transport::framesAt(*voice->seekedTo), song + shift);
    EXPECT_EQ(voice->startFrame, 400'000 + kLead);
  }
  EXPECT_EQ(mixer.transport().songFrameNow(), song);
  playback.frame = 400'000 + kLead + 10;
  EXPECT_EQ(mixer.transport().songFrameNow(), song + 10);
}

TEST_F(Transport, StopAndHomeReturnToTheStart) {
  const auto sound = giveAudio(0, 10.0);
  mixer.transport().seek(0.5);
  mixer.transport().returnToStart();
  EXPECT_EQ(mixer.store().state().currentPosition, 0us);

  mixer.transport().seek(0.5);
  run(mixer.transport().togglePlay());
  const auto* fromMiddle = playback.voiceOf(sound);
  playback.frame = 50'000;
  mixer.transport().returnToStart();  // playing: on from the start, without a gap
  EXPECT_TRUE(mixer.store().state().isPlaying);
  EXPECT_EQ(mixer.store().state().currentPosition, 0us);
  EXPECT_EQ(fromMiddle->stopFrame, 50'000 + kLead);
  EXPECT_EQ(playback.voiceOf(sound)->startFrame, 50'000 + kLead);
  EXPECT_EQ(playback.voiceOf(sound)->seekedTo, std::nullopt);

  playback.frame = 90'000;
  run(mixer.transport().togglePlay());  // paused, then stopped
  EXPECT_GT(mixer.store().state().currentPosition, 0us);
  run(mixer.transport().stop());
  EXPECT_EQ(mixer.store().state().currentPosition, 0us);
  mixer.transport().seek(0.5);
  run(mixer.transport().togglePlay());
  run(mixer.transport().stop());  // while playing
  EXPECT_FALSE(mixer.store().state().isPlaying);
  EXPECT_TRUE(playback.voiceOf(sound)->stopped);
  EXPECT_EQ(mixer.store().state().currentPosition, 0us);
}

// A take is never paused: Space ends it as Stop does, and neither a seek nor Home moves the
// backing under it.
TEST_F(Transport, DuringATakeSpaceEndsItAndTheBackingStaysPut) {
  const auto backing = giveAudio(1, 10.0);
  mixer.takes().toggleRecArm(0);
  run(mixer.takes().toggleRecord());
  ASSERT_TRUE(mixer.store().state().isRecording);
  const auto* voice = playback.voiceOf(backing);
  mixer.transport().seek(0.5);
  mixer.transport().returnToStart();
  EXPECT_EQ(playback.voiceOf(backing), voice);
  EXPECT_EQ(voice->stopFrame, std::nullopt);
  EXPECT_EQ(mixer.store().state().currentPosition, 0us);
  run(mixer.transport().togglePlay());
  EXPECT_FALSE(mixer.store().state().isRecording);
  EXPECT_FALSE(mixer.store().state().isPlaying);
  EXPECT_TRUE(track(0).audioFilePath) << "the take landed on its track";
}

TEST_F(Transport, TheLoopsInAndOutPointsAreSetWhereTheSongStands) {
  giveAudio(0, 10.0);
  const auto range = [&] { return mixer.store().state().loopRange; };
  mixer.transport().seek(0.2);
  mixer.transport().setLoopIn();
  EXPECT_EQ(range(), FrameRange(88'200, 441'000)) << "no out point yet: the song's end";
  mixer.transport().seek(0.5);
  mixer.transport().setLoopOut();
  EXPECT_EQ(range(), FrameRange(88'200, 220'500));
  mixer.transport().seek(0.1);
  mixer.transport().setLoopOut();
  EXPECT_EQ(range(), FrameRange(0, 44'100)) << "an out point before the in point: in from the start";
  mixer.transport().setLoopIn();
  EXPECT_EQ(range(), FrameRange(44'100, 441'000)) << "an in point on the out point: out at the end";
  mixer.transport().setLoopRange(FrameRange{500, 100});
  EXPECT_EQ(range(), FrameRange(100, 500));
  mixer.transport().setLoopRange(FrameRange{5, 5});
  EXPECT_EQ(range(), std::nullopt);
}

// Each track loops the range shifted by its latency correction (one that would begin before
// the track's first frame loops from its first frame, as long), the metronome gets the same
// range, and the position jumps from the out frame's one before to the in frame. A playback
// that starts beyond the out point starts from the in point; a looping song never auto-stops.
TEST_F(Transport, LoopPlaysTheRangeOnEveryTrackAndTheMetronome) {
  const auto late = recordTake(0, 5.0, 35);
  const auto early = recordTake(1, 5.0, -20);
  mixer.project().setMetronomeMode(MetronomeMode::audio);
  mixer.transport().setLoopRange(FrameRange{441, 44'100});
  mixer.transport().setLoopOn(true);
  mixer.transport().seek(0.5);
  playback.frame = 10'000;
  run(mixer.transport().togglePlay());
  const std::int64_t start = 10'000 + kLead;
  EXPECT_EQ(ostinel::Transport::framesAt(mixer.store().state().currentPosition), 441);
  EXPECT_EQ(playback.voiceOf(late)->loop, FrameRange(441 + 1544, 44'100 + 1544));
  EXPECT_EQ(ostinel::Transport::framesAt(*playback.voiceOf(late)->seekedTo), 441 + 1544);
  EXPECT_EQ(playback.voiceOf(early)->loop, FrameRange(0, 44'100 - 441));
  EXPECT_EQ(playback.voiceOf(early)->startFrame, start);
  EXPECT_EQ(metronome.loop, (audio::SongLoop{441, 44'100}));
  EXPECT_EQ(metronome.firstBeat, start - 441);

  playback.frame = start + (44'100 - 441) - 1;
  EXPECT_EQ(mixer.transport().songFrameNow(), 44'099);
  playback.frame += 1;
  EXPECT_EQ(mixer.transport().songFrameNow(), 441);
  scheduler.advance(60s);
  EXPECT_TRUE(mixer.store().state().isPlaying);

  // A new range while looping: the song goes on from where it stands, under the new range.
  const auto* before = playback.voiceOf(late);
  playback.frame = start + 2 * (44'100 - 441) + 1000;  // song frame 1441, in the third pass
  mixer.transport().setLoopRange(FrameRange{0, 22'050});
  const std::int64_t switchAt = playback.frame + kLead;
  EXPECT_EQ(before->stopFrame, switchAt);
  EXPECT_EQ(playback.voiceOf(late)->startFrame, switchAt);
  EXPECT_EQ(ostinel::Transport::framesAt(*playback.voiceOf(late)->seekedTo), 1441 + kLead + 1544);
  EXPECT_EQ(metronome.loop, (audio::SongLoop{0, 22'050}));
  EXPECT_EQ(metronome.firstBeat, switchAt - (1441 + kLead));

  mixer.transport().setLoopOn(false);
  EXPECT_EQ(playback.voiceOf(late)->loop, std::nullopt);
  EXPECT_EQ(metronome.loop, std::nullopt);
}

TEST_F(Transport, SeekWithoutAudioChangesNothing) {
  mixer.transport().seek(0.5);
  EXPECT_EQ(mixer.store().state().currentPosition, 0us);
}

TEST_F(Transport, VoicesStartAtTheirEffectiveGainTimesTheMaster) {
  const auto a = giveAudio(0, 3.0);
  const auto b = giveAudio(1, 3.0);
  const auto c = giveAudio(2, 3.0);
  mixer.mix().toggleSolo(1);
  mixer.mix().toggleMute(1);  // solo wins over mute
  mixer.mix().toggleMute(2);
  mixer.mix().updateVolume(1, 0.8);
  mixer.mix().setMasterVolume(0.5);
  mixer.project().setMetronomeMode(MetronomeMode::audio);
  playback.frame = 1'000'000;
  run(mixer.transport().togglePlay());
  const std::int64_t start = 1'000'000 + ostinel::Transport::framesOf(ostinel::Transport::kStartLead);
  for (const auto& sound : {a, b, c})
    EXPECT_EQ(playback.voiceOf(sound)->startFrame, start) << "together, ahead";
  EXPECT_EQ(metronome.firstBeat, start) << "the first beat on the playback's first frame";
  EXPECT_EQ(metronome.beatLimit, std::nullopt);
  EXPECT_EQ(playback.voiceOf(a)->volume, 0.0);
  EXPECT_DOUBLE_EQ(playback.voiceOf(b)->volume, 0.4);
  EXPECT_EQ(playback.voiceOf(c)->volume, 0.0);

  mixer.mix().toggleSolo(1);  // without solo: unmuted tracks return, muted ones stay silent
  EXPECT_DOUBLE_EQ(playback.voiceOf(a)->volume, 0.5);
  EXPECT_EQ(playback.voiceOf(b)->volume, 0.0);
  EXPECT_EQ(playback.voiceOf(c)->volume, 0.0);
  mixer.mix().setMasterVolume(1.0);
  EXPECT_DOUBLE_EQ(playback.voiceOf(a)->volume, 1.0);
  mixer.mix().updatePan(0, -0.75);
  EXPECT_EQ(playback.voiceOf(a)->pan, -0.75);
}

// Beat 1 lies on the song's start: playing from 10.32 s, beat 0 is that far before the
// playback's first frame (in the past) and the clicks are heard from that frame on. Switched
// on while the song plays, the metronome keeps the same grid.
TEST_F(Transport, TheMetronomesGridIsAnchoredToTheSongsStart) {
  giveAudio(0, 20.0);
  mixer.project().setMetronomeMode(MetronomeMode::audio);
  mixer.transport().seek(10.32 / 20.0);
  ASSERT_EQ(mixer.store().state().currentPosition, 10'320'000us);
  playback.frame = 1'000'000;
  run(mixer.transport().togglePlay());
  const std::int64_t start = 1'000'000 + ostinel::Transport::framesOf(ostinel::Transport::kStartLead);
  EXPECT_EQ(metronome.firstBeat, start - 455'112);  // 10.32 s at 44.1 kHz
  EXPECT_EQ(metronome.audibleFrom, start);

  mixer.project().setMetronomeMode(MetronomeMode::disabled);
  playback.frame = 1'100'000;
  mixer.project().setMetronomeMode(MetronomeMode::audio);
  EXPECT_EQ(metronome.firstBeat, start - 455'112);
  EXPECT_EQ(metronome.audibleFrom, 1'100'000 + ostinel::Transport::framesOf(ostinel::Transport::kStartLead));
}

TEST_F(Transport, MetersShowWhatTheEngineMeasuredAfterEachFaderAndTheMasterMix) {
  giveAudio(0, 60.0);
  giveAudio(3, 60.0);
  mixer.mix().updateVolume(0, 0.5);
  mixer.mix().toggleMute(3);
  mixer.mix().setMasterVolume(0.5);
  run(mixer.transport().togglePlay());
  // The engine's peaks of the voices (after pan, before their volume) and of the whole mix.
  playback.voicePeaks[*track(0).handle] = 1.0;
  playback.voicePeaks[*track(3).handle] = 0.9;
  playback.masterPeak = 0.25;
  // The levels go out on their own signal: a meter tick installs no state.
  int installs = 0;
  std::vector<MeterLevels> sent;
  QObject::connect(&mixer.store(), &MixerStore::stateChanged, [&] { ++installs; });
  QObject::connect(&mixer.transport(), &ostinel::Transport::levelsChanged,
                   [&](const MeterLevels& l) { sent.push_back(l); });
  scheduler.advance(100ms);
  EXPECT_EQ(installs, 0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.back(), mixer.transport().levels());
  EXPECT_DOUBLE_EQ(mixer.transport().levels().track(0), 0.5)
      << "full scale at fader 0.5: -6 dB, master apart";
  EXPECT_EQ(mixer.transport().levels().track(3), 0.0) << "muted";
  EXPECT_EQ(mixer.transport().levels().track(5), 0.0) << "no audio";
  EXPECT_EQ(mixer.transport().levels().master, 0.25);
  scheduler.advance(100ms);  // nothing measured since: a silent or ended track shows nothing
  EXPECT_EQ(installs, 0);
  EXPECT_EQ(mixer.transport().levels().track(0), 0.0);
  EXPECT_EQ(mixer.transport().levels().master, 0.0);
  playback.voicePeaks[*track(0).handle] = 0.8;
  scheduler.advance(100ms);
  EXPECT_EQ(mixer.transport().levels().track(0), 0.8 * 0.5);
  run(mixer.transport().stop());
  EXPECT_EQ(mixer.transport().levels().track(0), 0.0) << "a stop leaves the meters at rest";
  EXPECT_EQ(mixer.transport().levels().master, 0.0);
  EXPECT_EQ(sent.back(), mixer.transport().levels());
}

TEST_F(Transport, AVoiceThatCannotStartIsLeftOutAndTheMetronomeFollowsTheMode) {
  giveAudio(0, 2.0);
  playback.refusePlay = true;
  mixer.project().setMetronomeMode(MetronomeMode::audio);
  EXPECT_FALSE(metronome.running) << "starts with the next playback, not before";
  run(mixer.transport().togglePlay());
  EXPECT_TRUE(mixer.store().state().isPlaying);
  EXPECT_FALSE(track(0).handle);
  EXPECT_TRUE(metronome.running);
  run(mixer.transport().togglePlay());
  EXPECT_FALSE(metronome.running);
}

}  // namespace
}  // namespace ostinel::testing
