// Pausing, going on and looping a song's tracks and clicks, rendered offline through the
// mixer core: every frame checked against the song frame it must carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "audio/mixer_core.h"

namespace ostinel::audio {
namespace {

constexpr int kRate = 44100;

// A ramp whose frame i holds i + 1 (never 0), so a rendered sample names the frame it is.
SoundRef ramp(std::size_t frames) {
  std::vector<std::int16_t> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<std::int16_t>(i + 1);
  return std::make_shared<const Sound>("ramp", kRate, 1, std::move(samples));
}

// Frame f of each channel as the ramp frame it carries plus one (0: silence).
struct Rendered {
  std::vector<int> left;
  std::vector<int> right;
};
Rendered render(MixerCore& core, std::size_t frames, std::size_t block) {
  Rendered r;
  std::vector<float> out(2 * block);
  for (std::size_t done = 0; done < frames; done += block) {
    std::fill(out.begin(), out.end(), 0.0f);
    core.render(out.data(), block);
    for (std::size_t i = 0; i < block; ++i) {
      r.left.push_back(static_cast<int>(std::lround(out[2 * i] * 32768.0f)));
      r.right.push_back(static_cast<int>(std::lround(out[2 * i + 1] * 32768.0f)));
    }
  }
  return r;
}

// A track of the song: its sound, panned hard to one side, its frames `shift` later than the
// song's (a latency correction).
struct Track {
  SoundRef sound;
  double pan;
  std::int64_t shift;
};

// What the controller asks of each track to play from song frame `from` on output frame
// `at`, looping `loop` when given.
std::vector<VoiceHandle> start(MixerCore& core, const std::vector<Track>& tracks, std::int64_t from,
                               std::int64_t at, std::optional<SongLoop> loop = std::nullopt) {
  std::vector<VoiceHandle> voices;
  for (const Track& track : tracks) {
    const VoiceHandle voice = *core.play(track.sound, 1.0, track.pan, true, std::nullopt, true);
    if (loop) {
      EXPECT_TRUE(core.setLoopFrames(voice, static_cast<std::size_t>(loop->in + track.shift),
                                     static_cast<std::size_t>(loop->out + track.shift), true));
      core.setLooping(voice, true);
    }
    core.seek(voice, static_cast<double>(from + track.shift) / kRate);
    core.setPause(voice, false, at);
    voices.push_back(voice);
  }
  return voices;
}

// The sample a track carries at song frame `song`: its ramp's frame there, or silence past it.
int expected(const Track& track, std::int64_t song) {
  const std::int64_t frame = song + track.shift;
  return frame < static_cast<std::int64_t>(track.sound->frames()) ? static_cast<int>(frame + 1) : 0;
}

// Paused on one output frame and resumed on another, both inside a block: the first frame
// after the resume is the one after the last before the pause, on every track alike.
TEST(SongTransport, AResumedSongGoesOnFromTheFrameItPausedOn) {
  const std::vector<Track> tracks{{ramp(20000), -1.0, 0}, {ramp(20000), 1.0, 37}};
  MixerCore core(kRate);
  const auto playing = start(core, tracks, 1000, 50);
  const std::int64_t pause = 333;  // inside the sixth block of 64
  for (const VoiceHandle voice : playing) core.stopAt(voice, pause);
  const std::int64_t paused = 1000 + (pause - 50);
  start(core, tracks, paused, 1000);

  const Rendered r = render(core, 1600, 64);
  for (std::int64_t f = 0; f < 1600; ++f) {
    std::int64_t song = -1;  // silent
    if (f >= 50 && f < pause) song = 1000 + (f - 50);
    if (f >= 1000) song = paused + (f - 1000);
    EXPECT_EQ(r.left[f], song < 0 ? 0 : expected(tracks[0], song)) << "frame " << f;
    EXPECT_EQ(r.right[f], song < 0 ? 0 : expected(tracks[1], song)) << "frame " << f;
  }
  for (const VoiceHandle voice : playing) EXPECT_FALSE(core.isValid(voice));
}

TEST(SongTransport, AStopFrameAlreadyPassedEndsTheVoiceAtOnce) {
  MixerCore core(kRate);
  const VoiceHandle voice = *core.play(ramp(1000), 1.0, 0.0, false);
  render(core, 64, 64);
  core.stopAt(voice, 10);
  const Rendered r = render(core, 64, 64);
  EXPECT_TRUE(std::all_of(r.left.begin(), r.left.end(), [](int v) { return v == 0; }));
  EXPECT_FALSE(core.isValid(voice));
}

// Every track jumps from the out frame to the in frame on the same output frame, over several
// passes and blocks of an odd size: no gap, no frame twice. A track shorter than the range
// is silent past its end and comes back at the in point; one whose region reaches past its
// sound's end keeps the song's time there.
TEST(SongTransport, EveryTrackJumpsFromTheOutFrameToTheInFrameTogether) {
  const SongLoop loop{700, 1500};
  const std::vector<Track> tracks{{ramp(5000), -1.0, 0}, {ramp(1100), 1.0, 25}};
  MixerCore core(kRate);
  const std::int64_t from = 1200;
  const std::int64_t at = 100;
  start(core, tracks, from, at, loop);

  const Rendered r = render(core, 61 * 60, 61);
  for (std::int64_t f = at; f < 61 * 60; ++f) {
    std::int64_t song = from + (f - at);
    if (song >= loop.out) song = loop.in + (song - loop.out) % loop.length();
    ASSERT_EQ(r.left[f], expected(tracks[0], song)) << "frame " << f;
    ASSERT_EQ(r.right[f], expected(tracks[1], song)) << "frame " << f;
  }
  EXPECT_EQ(r.left[at + 299], 1500) << "the out point's frame before is heard";
  EXPECT_EQ(r.left[at + 300], 701) << "then the in point's";
}

// The clicks follow the song's beats across the jump: a beat on the in point sounds on the
// jump's frame, one on the out point never does, and bars go on as the song counts them.
TEST(SongTransport, ClicksFollowTheSongsBeatsAcrossTheJump) {
  constexpr int kBpm = 300;  // a beat every 8820 frames
  constexpr std::int64_t kBeat = 8820;
  const auto click = [](std::int16_t level) {
    return std::make_shared<const Sound>("click", kRate, 1, std::vector<std::int16_t>(300, level));
  };
  const SoundRef accent = click(20000);
  const SoundRef normal = click(10000);
  for (const SongLoop loop : {SongLoop{kBeat, 3 * kBeat}, SongLoop{kBeat + 4410, 5 * kBeat + 100}}) {
    MixerCore core(kRate);
    const std::int64_t at = 1000;
    ClickGrid grid{at, at, std::nullopt, ClickSettings{kBpm, 4, 1.0, true}, loop};
    core.startClicks(grid, accent.get(), normal.get());
    const Rendered r = render(core, 64 * 2000, 64);

    std::vector<std::pair<std::int64_t, bool>> heard;  // onset, accented
    for (std::size_t f = 1; f < r.left.size(); ++f) {
      if (r.left[f] != 0 && r.left[f - 1] == 0)
        heard.push_back({static_cast<std::int64_t>(f), r.left[f] > 15000});
    }
    std::vector<std::pair<std::int64_t, bool>> beats;
    for (std::int64_t f = at; f < static_cast<std::int64_t>(r.left.size()); ++f) {
      std::int64_t song = f - at;
      if (song >= loop.out) song = loop.in + (song - loop.out) % loop.length();
      if (song % kBeat == 0) beats.push_back({f, song / kBeat % 4 == 0});
    }
    EXPECT_EQ(heard, beats) << "loop " << loop.in << ".." << loop.out;
  }
}

}  // namespace
}  // namespace ostinel::audio
