// Playing all tracks together, pausing and going on, the song's position, and the level meters.
#include <algorithm>
#include <cmath>
#include <map>

#include "base/async.h"
#include "base/console.h"
#include "base/number_format.h"
#include "dsp/track_gain.h"
#include "mixer/transport.h"

namespace ostinel {
namespace {
constexpr Millis kAutoStopGrace{200};
constexpr Millis kMeterPeriod{100};
}  // namespace

Transport::Transport(MixerStore& store, audio::Playback& playback, audio::Metronome& metronome,
                     Scheduler& scheduler)
    : store_(store), playback_(playback), metronome_(metronome), scheduler_(scheduler) {}

QCoro::Task<> Transport::togglePlay() {
  if (state().isRecording) {
    co_await stop();  // a take ends here as it always has: it is never paused half-way
  } else if (state().isPlaying) {
    pausePlayback();
  } else {
    co_await startPlayback();
  }
}

QCoro::Task<> Transport::stop() {
  if (state().isRecording) {
    co_await endTake_();
  } else {
    co_await stopPlayback();
  }
  store_.install(state().copyWith({.currentPosition = Micros(0)}));
}

void Transport::returnToStart() {
  if (!state().isRecording) relocate(0);
}

void Transport::seek(double fraction) {
  // A take's backing plays on as it began: the take lines up with it.
  if (state().maxDuration.count() == 0 || state().isRecording) return;
  const Micros position(std::llround(static_cast<double>(state().maxDuration.count()) * fraction));
  relocate(framesAt(position));
}

std::int64_t Transport::songFrameNow() const {
  if (!state().isPlaying) return framesAt(state().currentPosition);
  return songClock_.songFrameAt(playback_.outputFrame());
}

void Transport::seekToFrame(std::int64_t frame) {
  if (state().maxDuration.count() == 0 || state().isRecording) return;  // as seek()
  relocate(std::clamp<std::int64_t>(frame, 0, framesAt(state().maxDuration)));
}

void Transport::updateInputLevel(double dbfs) {
  MeterLevels next = levels_;
  next.input = dbfs;
  publishLevels(std::move(next));
}

void Transport::publishLevels(MeterLevels next) {
  levels_ = std::move(next);
  emit levelsChanged(levels_);
}

// The old voices end on the frame the new ones start on, so the song goes on from there
// without a gap and without a frame twice (beats due before that frame may go unheard).
void Transport::relocate(std::optional<std::int64_t> songFrame) {
  if (!state().isPlaying || state().isRecording) {
    if (songFrame)
      store_.install(
          state().copyWith({.currentPosition = positionOf(std::max<std::int64_t>(0, *songFrame))}));
    return;
  }
  const std::int64_t at = playback_.outputFrame() + framesOf(kStartLead);
  const std::int64_t from = songFrame.value_or(songClock_.songFrameAt(at));
  haltAt(at);
  store_.install(state().copyWith({.currentPosition = positionOf(std::max<std::int64_t>(0, from))}));
  async::detach(startPlayback(at));
}

// Every voice stops on one output frame ahead, so the song's position there is known to the
// frame and the resumed playback starts every track on exactly that frame of the song.
void Transport::pausePlayback() {
  const std::int64_t at = playback_.outputFrame() + framesOf(kStartLead);
  const std::int64_t songFrame = songClock_.songFrameAt(at);
  haltAt(at);
  store_.install(state().copyWith({.currentPosition = positionOf(songFrame)}));
}

void Transport::haltAt(std::int64_t at) {
  autoStopTimer_.reset();
  metronome_.stop();
  for (const Track& track : state().tracks) {
    if (track.handle) playback_.stopAt(*track.handle, at);
  }
  stopMeterTimer();
  std::vector<Track> next = state().tracks;
  for (Track& track : next) track = track.copyWith({.clearHandle = true});
  store_.install(state().copyWith({.tracks = std::move(next), .isPlaying = false}));
}

QCoro::Task<> Transport::startPlayback(std::optional<std::int64_t> at) {
  const std::vector<Track> tracks = state().tracks;
  const bool recording = state().isRecording;
  Micros longest{0};
  bool anyAudio = false;
  for (const Track& track : tracks) {
    if (!track.source) continue;
    anyAudio = true;
    longest = std::max(longest, playback_.soundLength(track.source));
  }
  if (!anyAudio && !recording) co_return;

  const std::optional<audio::SongLoop> loop = recording ? std::nullopt : loopToPlay();
  std::int64_t from = framesAt(state().currentPosition);
  if (loop && from >= loop->out) {
    from = loop->in;
    store_.install(state().copyWith({.currentPosition = positionOf(from)}));
  }
  const Micros remaining = longest - state().currentPosition;
  if (!recording && !loop && remaining.count() > 0) {
    autoStopTimer_ =
        scheduler_.singleShot(std::chrono::ceil<Millis>(remaining) + kAutoStopGrace, [this, remaining] {
          console::printLine("Auto-stopping playback after " + formatDuration(remaining));
          async::detach(stop());
        });
  }

  const bool soloActive = anySoloed(tracks);
  // One output frame for every voice and the metronome's first beat: the tracks start
  // together to the sample on the beat, and during a take on the frame the take begins with.
  const std::int64_t startFrame = at.value_or(playback_.outputFrame() + framesOf(kStartLead));
  std::map<int, audio::VoiceHandle> started;
  for (const Track& track : tracks) {
    if (recording && track.isRecArmed) continue;  // the take's own track is not played back
    if (!track.source) continue;
    const double gain = effectiveGain(track, soloActive) * state().masterVolume;
    const audio::PlayOptions options{.volume = gain, .pan = track.pan, .paused = true};
    const auto handle = co_await playback_.play(track.source, options);
    if (!handle) continue;
    // A track's frames lie its latency correction later than the song's; a target before the
    // track's first frame starts it from its first frame. In a loop every track must jump on
    // the same output frame, so a region that would begin before the track's first frame
    // begins there (the track is that much early inside the loop: at most its correction,
    // and only in a loop that begins that close to the song's start), and the track waits
    // silently for its first frame when the playback starts before the loop.
    std::int64_t shift = framesAt(Millis(track.latencyCorrection));
    std::int64_t startOn = startFrame;
    if (loop) {
      shift = std::max(shift, -loop->in);
      playback_.loopFrames(*handle, FrameRange{loop->in + shift, loop->out + shift});
      if (from + shift < 0) startOn = startFrame - (from + shift);
    }
    if (from + shift > 0) playback_.seek(*handle, positionOf(from + shift));
    playback_.setPause(*handle, false, startOn);
    started[track.id] = *handle;
  }

  std::vector<Track> next = state().tracks;
  for (Track& track : next) {
    if (const auto it = started.find(track.id); it != started.end()) track = track.copyWith({.handle = it->second});
  }
  store_.install(state().copyWith({.tracks = std::move(next), .isPlaying = true}));
  startMeterTimer();
  // The metronome's beat 1 lies on the song's start, so that its clicks fall on the song's
  // beats wherever playback starts; it is heard from the playback's first frame on. (During a
  // take the count-in's grid runs on: the take, song position 0, begins on one of its beats.)
  songClock_ = SongClock{startFrame, from, loop};
  if (state().metronomeMode != MetronomeMode::disabled && !metronome_.isRunning()) {
    metronome_.startAt(songClock_.songStartAt(startFrame), std::nullopt, startFrame, loop);
  }
}

QCoro::Task<> Transport::stopPlayback() {
  autoStopTimer_.reset();
  // First, so that no further beat sounds while the tracks stop.
  metronome_.stop();
  const std::vector<Track> tracks = state().tracks;
  for (const Track& track : tracks) {
    if (track.handle) co_await playback_.stop(*track.handle);
  }
  stopMeterTimer();
  std::vector<Track> next = state().tracks;
  for (Track& track : next) track = track.copyWith({.clearHandle = true});
  store_.install(state().copyWith({.tracks = std::move(next), .isPlaying = false}));
}

void Transport::startMeterTimer() {
  playback_.takeMasterPeak();  // what an earlier playback left behind
  meterTimer_ = scheduler_.periodic(kMeterPeriod, [this] { onMeterTick(); });
}

void Transport::stopMeterTimer() {
  meterTimer_.reset();
  MeterLevels silent = levels_;
  silent.tracks.clear();
  silent.master = 0.0;
  publishLevels(std::move(silent));
}

// The meters show what the engine measured while it mixed: each track's peak after its fader
// (the engine's peak before the voice's volume, times the track's own gain, so the master
// fader moves the master meter only), and the peak of the mix after the master.
void Transport::onMeterTick() {
  if (!state().isPlaying && !state().isRecording) return;
  MeterLevels next = levels_;
  const bool soloActive = anySoloed(state().tracks);
  for (const Track& track : state().tracks) {
    const double peak = track.handle ? playback_.takeVoicePeak(*track.handle) : 0.0;
    next.tracks[track.id] = track.source ? effectiveGain(track, soloActive) * peak : 0.0;
  }
  next.master = playback_.takeMasterPeak();
  publishLevels(std::move(next));
}

void Transport::recalculateMaxDuration() {
  Micros longest{0};
  for (const Track& track : state().tracks) {
    if (track.source) longest = std::max(longest, playback_.soundLength(track.source));
  }
  store_.install(state().copyWith({.maxDuration = longest}));
}

bool anySoloed(const std::vector<Track>& tracks) {
  for (const Track& t : tracks) {
    if (t.isSoloed) return true;
  }
  return false;
}

double effectiveGain(const Track& track, bool soloActive) {
  return dsp::trackGain(track.volume, track.isMuted, track.isSoloed, soloActive);
}

void Transport::followMetronomeMode() {
  const MetronomeMode mode = state().metronomeMode;
  if (mode == MetronomeMode::disabled) {
    metronome_.stop();
    return;
  }
  metronome_.setVisualOnly(mode == MetronomeMode::visual);
  // Switched on while the song plays: on the song's beats, from shortly after now.
  // Its grid is that of the song's pass playing then, and follows the loop from there.
  if (state().isPlaying || state().isRecording) {
    const std::int64_t from = playback_.outputFrame() + framesOf(kStartLead);
    metronome_.startAt(songClock_.songStartAt(from), std::nullopt, from, songClock_.loop);
  }
}

}  // namespace ostinel
