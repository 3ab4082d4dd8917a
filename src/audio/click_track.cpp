/*
 * Renders the metronome's clicks inside the audio callback, each starting on the exact output
 * frame of its beat. start() filters the sounds and places a BeatGrid with beat 0 on the grid's
 * frame, and change() re-anchors that grid when the tempo changes. render() walks each block from
 * one beat frame (or loop out point) to the next, playing out the ringing click in between and
 * starting a new one on each beat. At most one click rings at a time: startBeat replaces it, and
 * ring() carries it across blocks and clears it once finished.
 */
#include "audio/click_track.h"

#include <algorithm>
#include <cmath>

#include "audio/mix_run.h"

namespace ostinel::audio {

void ClickTrack::start(const ClickGrid& grid, const Sound* accent, const Sound* normal,
                       std::int64_t nextFrame) {
  // A sound at another rate or with no frames counts as absent, so the beats meant for it pass in
  // silence.
  const auto usable = [this](const Sound* sound) {
    return sound != nullptr && sound->sampleRate() == sampleRate_ && sound->frames() > 0 ? sound : nullptr;
  };
  accent_ = usable(accent);
  normal_ = usable(normal);
  // A click still ringing survives the restart only if its sound is one of the new ones.
  if (ringing_.sound != accent_ && ringing_.sound != normal_) ringing_ = {};
  settings_ = grid.settings;
  grid_ = BeatGrid{grid.beatZeroFrame, 0, settings_.bpm, sampleRate_};
  limit_ = grid.beats;
  audibleFrom_ = grid.audibleFrom;
  songStart_ = grid.beatZeroFrame;
  // A loop whose out point has passed already does not repeat (playback began beyond it).
  const bool loops = grid.loop && grid.loop->length() > 0 && songStart_ + grid.loop->out > nextFrame;
  loop_ = loops ? grid.loop : std::nullopt;
  // The beat sounding now at the earliest: no run of late beats is walked through.
  const std::int64_t from = std::max(audibleFrom_, grid.beatZeroFrame);
  // The beat just before nextFrame is kept so its click can be joined midway. At 120 bpm and 44100
  // Hz (22050 frames a beat), with beat 0 on frame 0 and nextFrame 50000, firstFrom gives 3, so
  // next_ is 2 (frame 44100) and it starts 5900 frames late. `from` keeps this off beats before
  // audibleFrom or beat 0.
  next_ = std::max(grid_.firstFrom(from, 0), grid_.firstFrom(nextFrame, 0) - 1);
  running_ = true;
}

void ClickTrack::change(const ClickSettings& settings) {
  if (settings.bpm != settings_.bpm) grid_ = grid_.reanchored(next_, settings.bpm);
  settings_ = settings;
}

void ClickTrack::stop() {
  running_ = false;
}

void ClickTrack::release(const Sound* sound) {
  if (ringing_.sound == sound) ringing_ = {};
  if (accent_ == sound) accent_ = nullptr;
  if (normal_ == sound) normal_ = nullptr;
}

void ClickTrack::render(float* out, std::size_t frames, std::int64_t firstFrame) {
  const std::int64_t end = firstFrame + static_cast<std::int64_t>(frames);
  std::int64_t done = firstFrame;  // the frames before it are mixed
  for (;;) {
    // A count-in stops once beat `limit_` is reached, and its last click still rings out.
    if (running_ && limit_ && next_ >= *limit_) running_ = false;
    const std::int64_t jump = running_ && loop_ ? songStart_ + loop_->out : end;
    const std::int64_t beat = running_ ? std::min(grid_.frameOf(next_), jump) : end;
    // Clamping to `done` makes a late beat ring zero frames here before it starts late.
    const std::int64_t until = std::clamp(beat, done, end);
    ring(out + 2 * (done - firstFrame), static_cast<std::size_t>(until - done));
    done = until;
    if (beat >= end) break;
    if (beat == jump) {  // the song's out point: on from its in point, on the song's beats
      const LoopPass pass = nextPass(songStart_, *loop_, settings_.bpm, sampleRate_);
      songStart_ = pass.songStart;
      grid_ = pass.grid;
      next_ = pass.nextBeat;
      continue;
    }
    // The lateness is 0 for a beat inside the block; it is positive only for the late beat that
    // start() kept.
    startBeat(done - beat);
    ++next_;
  }
}

void ClickTrack::startBeat(std::int64_t lateBy) {
  if (!settings_.audible || grid_.frameOf(next_) < audibleFrom_) return;
  // Beats count from the grid's beat 0, which lies on a bar line, so every multiple of beatsPerBar
  // is a downbeat.
  const bool accent = settings_.beatsPerBar != 1 && next_ % settings_.beatsPerBar == 0;
  const Sound* sound = accent ? accent_ : normal_;
  if (sound == nullptr) return;
  const auto position = static_cast<std::size_t>(lateBy);
  // A NaN or infinite volume gives silence instead of reaching the mix.
  const double gain = std::isfinite(settings_.volume) ? std::clamp(settings_.volume, 0.0, 1.0) : 0.0;
  // A late start past the click's end leaves nothing ringing; otherwise the previous click is cut.
  ringing_ = position < sound->frames() ? Ringing{sound, position, static_cast<float>(gain)} : Ringing{};
}

void ClickTrack::ring(float* out, std::size_t frames) {
  if (ringing_.sound == nullptr || frames == 0) return;
  const Sound& sound = *ringing_.sound;
  const Sound::Reading reading(sound);
  while (frames > 0 && ringing_.position < sound.frames()) {
    const Sound::Run run = sound.run(ringing_.position, std::min(frames, sound.frames() - ringing_.position));
    if (run.frames == 0) break;
    // The same gain goes to both sides, so the click sits in the centre.
    detail::mixSoundRun(sound, run, out, ringing_.gain, ringing_.gain);
    ringing_.position += run.frames;
    out += 2 * run.frames;
    frames -= run.frames;
  }
  if (ringing_.position >= sound.frames()) ringing_ = {};
}

}  // namespace ostinel::audio
