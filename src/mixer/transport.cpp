// Playing all tracks together, the start position, and the level meters.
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
  if (state_.isPlaying) {
    co_await stop();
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
}

void MixerNotifier::seek(double fraction) {
  if (state_.maxDuration.count() == 0) return;
  const Micros position(std::llround(static_cast<double>(state_.maxDuration.count()) * fraction));
  install(state_.copyWith({.currentPosition = position}));
  for (const Track& track : state_.tracks) {
    if (track.handle) services_.playback.seek(*track.handle, position + Millis(track.latencyCorrection));
  }
}

void MixerNotifier::seekToFrame(std::int64_t frame) {
  const std::int64_t length = state_.maxDuration.count();
  if (length == 0) return;
  const std::int64_t us = std::clamp<std::int64_t>(frame * 1'000'000 / dsp::kMixRate, 0, length);
  seek(static_cast<double>(us) / static_cast<double>(length));  // exact back to the microsecond
}

void MixerNotifier::updateAmplitude(double level) {
  install(state_.copyWith({.currentAmplitude = level}));
}

QCoro::Task<> MixerNotifier::startPlayback() {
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

  if (!recording && longest.count() > 0) {
    autoStopTimer_ = services_.scheduler.singleShot(std::chrono::ceil<Millis>(longest) + kAutoStopGrace, [this, longest] {
      console::printLine("Auto-stopping playback after " + formatDuration(longest));
      async::detach(stop());
    });
  }

  const bool soloActive = anySoloed(tracks);
  // One output frame for every voice and the metronome's first beat: the tracks start
  // together to the sample on the beat, and during a take on the frame the take begins with.
  const std::int64_t startFrame =
      recording ? takeStartFrame_ : services_.playback.outputFrame() + framesOf(kStartLead);
  std::map<int, audio::VoiceHandle> started;
  for (const Track& track : tracks) {
    if (recording && track.isRecArmed) continue;  // the take's own track is not played back
    if (!track.source) continue;
    const double gain = effectiveGain(track, soloActive) * state_.masterVolume;
    const audio::PlayOptions options{.volume = gain, .pan = track.pan, .paused = true};
    const auto handle = co_await services_.playback.play(track.source, options);
    if (!handle) continue;
    const Micros target = state_.currentPosition + Millis(track.latencyCorrection);
    if (target.count() > 0) services_.playback.seek(*handle, target);
    services_.playback.setPause(*handle, false, startFrame);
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
  songStartFrame_ = startFrame - framesAt(state_.currentPosition);
  if (state_.metronomeMode != MetronomeMode::disabled && !services_.metronome.isRunning()) {
    services_.metronome.startAt(songStartFrame_, std::nullopt, startFrame);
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
  std::map<int, double> silent;
  for (const Track& track : state_.tracks) silent[track.id] = 0.0;
  install(state_.copyWith({.masterAmplitude = 0.0, .trackAmplitudes = std::move(silent)}));
}

// The meters show what the engine measured while it mixed: each track's peak after its fader
// (the engine's peak before the voice's volume, times the track's own gain, so the master
// fader moves the master meter only), and the peak of the mix after the master.
void MixerNotifier::onMeterTick() {
  if (!state_.isPlaying && !state_.isRecording) return;
  std::map<int, double> levels = state_.trackAmplitudes;
  const bool soloActive = anySoloed(state_.tracks);
  for (const Track& track : state_.tracks) {
    const double peak = track.handle ? services_.playback.takeVoicePeak(*track.handle) : 0.0;
    levels[track.id] = track.source ? effectiveGain(track, soloActive) * peak : 0.0;
  }
  const double master = services_.playback.takeMasterPeak();
  install(state_.copyWith({.masterAmplitude = master, .trackAmplitudes = std::move(levels)}));
}

void MixerNotifier::recalculateMaxDuration() {
  Micros longest{0};
  for (const Track& track : state_.tracks) {
    if (track.source) longest = std::max(longest, services_.playback.soundLength(track.source));
  }
  install(state_.copyWith({.maxDuration = longest}));
}

}  // namespace ostinel
