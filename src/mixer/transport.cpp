// Playing all tracks together, pausing and going on, the song's position, and the level meters.
#include <algorithm>
#include <cmath>
#include <map>

#include "base/async.h"
#include "base/console.h"
#include "base/number_format.h"
#include "mixer/mixer_notifier.h"

namespace ostinel {
namespace {
constexpr Millis kAutoStopGrace{200};
constexpr Millis kMeterPeriod{100};
}  // namespace

QCoro::Task<> MixerNotifier::togglePlay() {
  if (state_.isRecording) {
    co_await stop();  // a take ends here as it always has: it is never paused half-way
  } else if (state_.isPlaying) {
    pausePlayback();
  } else {
    co_await startPlayback();
  }
}

QCoro::Task<> MixerNotifier::stop() {
  if (state_.isRecording) {
    co_await toggleRecord();
  } else {
    co_await stopPlayback();
  }
  install(state_.copyWith({.currentPosition = Micros(0)}));
}

void MixerNotifier::returnToStart() {
  if (!state_.isRecording) relocate(0);
}

void MixerNotifier::seek(double fraction) {
  // A take's backing plays on as it began: the take lines up with it.
  if (state_.maxDuration.count() == 0 || state_.isRecording) return;
  const Micros position(std::llround(static_cast<double>(state_.maxDuration.count()) * fraction));
  relocate(framesAt(position));
}

std::int64_t MixerNotifier::songFrameNow() const {
  if (!state_.isPlaying) return framesAt(state_.currentPosition);
  return songClock_.songFrameAt(services_.playback.outputFrame());
}

void MixerNotifier::seekToFrame(std::int64_t frame) {
  if (state_.maxDuration.count() == 0 || state_.isRecording) return;  // as seek()
  relocate(std::clamp<std::int64_t>(frame, 0, framesAt(state_.maxDuration)));
}

void MixerNotifier::updateInputLevel(double dbfs) {
  MeterLevels next = levels_;
  next.input = dbfs;
  publishLevels(std::move(next));
}

void MixerNotifier::publishLevels(MeterLevels next) {
  levels_ = std::move(next);
  emit levelsChanged(levels_);
}

// The old voices end on the frame the new ones start on, so the song goes on from there
// without a gap and without a frame twice (beats due before that frame may go unheard).
void MixerNotifier::relocate(std::optional<std::int64_t> songFrame) {
  if (!state_.isPlaying || state_.isRecording) {
    if (songFrame)
      install(state_.copyWith({.currentPosition = positionOf(std::max<std::int64_t>(0, *songFrame))}));
    return;
  }
  const std::int64_t at = services_.playback.outputFrame() + framesOf(kStartLead);
  const std::int64_t from = songFrame.value_or(songClock_.songFrameAt(at));
  haltAt(at);
  install(state_.copyWith({.currentPosition = positionOf(std::max<std::int64_t>(0, from))}));
  async::detach(startPlayback(at));
}

// Every voice stops on one output frame ahead, so the song's position there is known to the
// frame and the resumed playback starts every track on exactly that frame of the song.
void MixerNotifier::pausePlayback() {
  const std::int64_t at = services_.playback.outputFrame() + framesOf(kStartLead);
  const std::int64_t songFrame = songClock_.songFrameAt(at);
  haltAt(at);
  install(state_.copyWith({.currentPosition = positionOf(songFrame)}));
}

void MixerNotifier::haltAt(std::int64_t at) {
  autoStopTimer_.reset();
  services_.metronome.stop();
  for (const Track& track : state_.tracks) {
    if (track.handle) services_.playback.stopAt(*track.handle, at);
  }
  stopMeterTimer();
  std::vector<Track> next = state_.tracks;
  for (Track& track : next) track = track.copyWith({.clearHandle = true});
  install(state_.copyWith({.tracks = std::move(next), .isPlaying = false}));
}

QCoro::Task<> MixerNotifier::startPlayback(std::optional<std::int64_t> at) {
  const std::vector<Track> tracks = state_.tracks;
  const bool recording = state_.isRecording;
  Micros longest{0};
  bool anyAudio = false;
  for (const Track& track : tracks) {
    if (!track.source) continue;
    anyAudio = true;
    longest = std::max(longest, services_.playback.soundLength(track.source));
  }
  if (!anyAudio && !recording) co_return;

  const std::optional<audio::SongLoop> loop = recording ? std::nullopt : loopToPlay();
  std::int64_t from = framesAt(state_.currentPosition);
  if (loop && from >= loop->out) {
    from = loop->in;
    install(state_.copyWith({.currentPosition = positionOf(from)}));
  }
  const Micros remaining = longest - state_.currentPosition;
  if (!recording && !loop && remaining.count() > 0) {
    autoStopTimer_ = services_.scheduler.singleShot(
        std::chrono::ceil<Millis>(remaining) + kAutoStopGrace, [this, remaining] {
          console::printLine("Auto-stopping playback after " + formatDuration(remaining));
          async::detach(stop());
        });
  }

  const bool soloActive = anySoloed(tracks);
  // One output frame for every voice and the metronome's first beat: the tracks start
  // together to the sample on the beat, and during a take on the frame the take begins with.
  const std::int64_t startFrame =
      recording ? takeStartFrame_ : at.value_or(services_.playback.outputFrame() + framesOf(kStartLead));
  std::map<int, audio::VoiceHandle> started;
  for (const Track& track : tracks) {
    if (recording && track.isRecArmed) continue;  // the take's own track is not played back
    if (!track.source) continue;
    const double gain = effectiveGain(track, soloActive) * state_.masterVolume;
    const audio::PlayOptions options{.volume = gain, .pan = track.pan, .paused = true};
    const auto handle = co_await services_.playback.play(track.source, options);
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
      services_.playback.loopFrames(*handle, FrameRange{loop->in + shift, loop->out + shift});
      if (from + shift < 0) startOn = startFrame - (from + shift);
    }
    if (from + shift > 0) services_.playback.seek(*handle, positionOf(from + shift));
    services_.playback.setPause(*handle, false, startOn);
    started[track.id] = *handle;
  }

  std::vector<Track> next = state_.tracks;
  for (Track& track : next) {
    if (const auto it = started.find(track.id); it != started.end()) track = track.copyWith({.handle = it->second});
  }
  install(state_.copyWith({.tracks = std::move(next), .isPlaying = true}));
  startMeterTimer();
  // The metronome's beat 1 lies on the song's start, so that its clicks fall on the song's
  // beats wherever playback starts; it is heard from the playback's first frame on. (During a
  // take the count-in's grid runs on: the take, song position 0, begins on one of its beats.)
  songClock_ = SongClock{startFrame, from, loop};
  if (state_.metronomeMode != MetronomeMode::disabled && !services_.metronome.isRunning()) {
    services_.metronome.startAt(songClock_.songStartAt(startFrame), std::nullopt, startFrame, loop);
  }
}

QCoro::Task<> MixerNotifier::stopPlayback() {
  autoStopTimer_.reset();
  // First, so that no further beat sounds while the tracks stop.
  services_.metronome.stop();
  const std::vector<Track> tracks = state_.tracks;
  for (const Track& track : tracks) {
    if (track.handle) co_await services_.playback.stop(*track.handle);
  }
  stopMeterTimer();
  std::vector<Track> next = state_.tracks;
  for (Track& track : next) track = track.copyWith({.clearHandle = true});
  install(state_.copyWith({.tracks = std::move(next), .isPlaying = false}));
}

void MixerNotifier::startMeterTimer() {
  services_.playback.takeMasterPeak();  // what an earlier playback left behind
  meterTimer_ = services_.scheduler.periodic(kMeterPeriod, [this] { onMeterTick(); });
}

void MixerNotifier::stopMeterTimer() {
  meterTimer_.reset();
  MeterLevels silent = levels_;
  silent.tracks.clear();
  silent.master = 0.0;
  publishLevels(std::move(silent));
}

// The meters show what the engine measured while it mixed: each track's peak after its fader
// (the engine's peak before the voice's volume, times the track's own gain, so the master
// fader moves the master meter only), and the peak of the mix after the master.
void MixerNotifier::onMeterTick() {
  if (!state_.isPlaying && !state_.isRecording) return;
  MeterLevels next = levels_;
  const bool soloActive = anySoloed(state_.tracks);
  for (const Track& track : state_.tracks) {
    const double peak = track.handle ? services_.playback.takeVoicePeak(*track.handle) : 0.0;
    next.tracks[track.id] = track.source ? effectiveGain(track, soloActive) * peak : 0.0;
  }
  next.master = services_.playback.takeMasterPeak();
  publishLevels(std::move(next));
}

void MixerNotifier::recalculateMaxDuration() {
  Micros longest{0};
  for (const Track& track : state_.tracks) {
    if (track.source) longest = std::max(longest, services_.playback.soundLength(track.source));
  }
  install(state_.copyWith({.maxDuration = longest}));
}

}  // namespace ostinel
