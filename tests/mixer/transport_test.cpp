#include "mixer/mixer_fixture.h"

namespace ostinel::testing {
namespace {

using std::chrono::microseconds;
using namespace std::chrono_literals;

class Transport : public MixerTest {};

TEST_F(Transport, PlayWithoutAudioDoesNothing) {
  run(mixer.togglePlay());
  EXPECT_FALSE(mixer.state().isPlaying);
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
  EXPECT_TRUE(playback.voices.empty());
}

TEST_F(Transport, PlaybackStopsByItselfAfterTheLongestTrackPlus200Ms) {
  giveAudio(0, 10.0);
  giveAudio(1, 4.0);
  EXPECT_EQ(mixer.state().maxDuration, 10s);
  run(mixer.togglePlay());
  ASSERT_TRUE(mixer.state().isPlaying);
  EXPECT_TRUE(track(0).handle && track(1).handle);
  for (const auto& [handle, voice] : playback.voices) EXPECT_FALSE(voice.paused);

  scheduler.advance(10199ms);
  EXPECT_TRUE(mixer.state().isPlaying);
  scheduler.advance(1ms);
  EXPECT_FALSE(mixer.state().isPlaying);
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
  run(mixer.togglePlay());
  EXPECT_EQ(playback.voiceOf(late)->seekedTo, microseconds(35000));
  EXPECT_EQ(playback.voiceOf(early)->seekedTo, std::nullopt) << "a target not above zero starts at the beginning";

  mixer.seek(0.5);
  EXPECT_EQ(mixer.state().currentPosition, 2500ms);
  EXPECT_EQ(playback.voiceOf(late)->seekedTo, microseconds(2'535'000));
  EXPECT_EQ(playback.voiceOf(early)->seekedTo, microseconds(2'480'000));
}

TEST_F(Transport, SeekWithoutAudioChangesNothing) {
  mixer.seek(0.5);
  EXPECT_EQ(mixer.state().currentPosition, 0us);
}

TEST_F(Transport, VoicesStartAtTheirEffectiveGainTimesTheMaster) {
  const auto a = giveAudio(0, 3.0);
  const auto b = giveAudio(1, 3.0);
  const auto c = giveAudio(2, 3.0);
  mixer.toggleSolo(1);
  mixer.toggleMute(1);  // solo wins over mute
  mixer.toggleMute(2);
  mixer.updateVolume(1, 0.8);
  mixer.setMasterVolume(0.5);
  mixer.setMetronomeMode(MetronomeMode::audio);
  playback.frame = 1'000'000;
  run(mixer.togglePlay());
  const std::int64_t start = 1'000'000 + MixerNotifier::framesOf(MixerNotifier::kStartLead);
  for (const auto& sound : {a, b, c})
    EXPECT_EQ(playback.voiceOf(sound)->startFrame, start) << "together, ahead";
  EXPECT_EQ(metronome.firstBeat, start) << "the first beat on the playback's first frame";
  EXPECT_EQ(metronome.beatLimit, std::nullopt);
  EXPECT_EQ(playback.voiceOf(a)->volume, 0.0);
  EXPECT_DOUBLE_EQ(playback.voiceOf(b)->volume, 0.4);
  EXPECT_EQ(playback.voiceOf(c)->volume, 0.0);

  mixer.toggleSolo(1);  // without solo: unmuted tracks return, muted ones stay silent
  EXPECT_DOUBLE_EQ(playback.voiceOf(a)->volume, 0.5);
  EXPECT_EQ(playback.voiceOf(b)->volume, 0.0);
  EXPECT_EQ(playback.voiceOf(c)->volume, 0.0);
  mixer.setMasterVolume(1.0);
  EXPECT_DOUBLE_EQ(playback.voiceOf(a)->volume, 1.0);
  mixer.updatePan(0, -0.75);
  EXPECT_EQ(playback.voiceOf(a)->pan, -0.75);
}

// Beat 1 lies on the song's start: playing from 10.32 s, beat 0 is that far before the
// playback's first frame (in the past) and the clicks are heard from that frame on. Switched
// on while the song plays, the metronome keeps the same grid.
TEST_F(Transport, TheMetronomesGridIsAnchoredToTheSongsStart) {
  giveAudio(0, 20.0);
  mixer.setMetronomeMode(MetronomeMode::audio);
  mixer.seek(10.32 / 20.0);
  ASSERT_EQ(mixer.state().currentPosition, 10'320'000us);
  playback.frame = 1'000'000;
  run(mixer.togglePlay());
  const std::int64_t start = 1'000'000 + MixerNotifier::framesOf(MixerNotifier::kStartLead);
  EXPECT_EQ(metronome.firstBeat, start - 455'112);  // 10.32 s at 44.1 kHz
  EXPECT_EQ(metronome.audibleFrom, start);

  mixer.setMetronomeMode(MetronomeMode::disabled);
  playback.frame = 1'100'000;
  mixer.setMetronomeMode(MetronomeMode::audio);
  EXPECT_EQ(metronome.firstBeat, start - 455'112);
  EXPECT_EQ(metronome.audibleFrom, 1'100'000 + MixerNotifier::framesOf(MixerNotifier::kStartLead));
}

TEST_F(Transport, MetersShowWhatTheEngineMeasuredAfterEachFaderAndTheMasterMix) {
  giveAudio(0, 60.0);
  giveAudio(3, 60.0);
  mixer.updateVolume(0, 0.5);
  mixer.toggleMute(3);
  mixer.setMasterVolume(0.5);
  run(mixer.togglePlay());
  // The engine's peaks of the voices (after pan, before their volume) and of the whole mix.
  playback.voicePeaks[*track(0).handle] = 1.0;
  playback.voicePeaks[*track(3).handle] = 0.9;
  playback.masterPeak = 0.25;
  scheduler.advance(100ms);
  EXPECT_DOUBLE_EQ(mixer.state().trackAmplitude(0), 0.5) << "full scale at fader 0.5: -6 dB, master apart";
  EXPECT_EQ(mixer.state().trackAmplitude(3), 0.0) << "muted";
  EXPECT_EQ(mixer.state().trackAmplitude(5), 0.0) << "no audio";
  EXPECT_EQ(mixer.state().masterAmplitude, 0.25);
  scheduler.advance(100ms);  // nothing measured since: a silent or ended track shows nothing
  EXPECT_EQ(mixer.state().trackAmplitude(0), 0.0);
  EXPECT_EQ(mixer.state().masterAmplitude, 0.0);
  playback.voicePeaks[*track(0).handle] = 0.8;
  run(mixer.stop());
  EXPECT_EQ(mixer.state().trackAmplitude(0), 0.0);
  EXPECT_EQ(mixer.state().masterAmplitude, 0.0);
}

TEST_F(Transport, AVoiceThatCannotStartIsLeftOutAndTheMetronomeFollowsTheMode) {
  giveAudio(0, 2.0);
  playback.refusePlay = true;
  mixer.setMetronomeMode(MetronomeMode::audio);
  EXPECT_FALSE(metronome.running) << "starts with the next playback, not before";
  run(mixer.togglePlay());
  EXPECT_TRUE(mixer.state().isPlaying);
  EXPECT_FALSE(track(0).handle);
  EXPECT_TRUE(metronome.running);
  run(mixer.togglePlay());
  EXPECT_FALSE(metronome.running);
}

}  // namespace
}  // namespace ostinel::testing
