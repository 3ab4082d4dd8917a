#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <cmath>
#include <functional>
#include <memory>

#include "audio/metronome.h"
#include "audio/playback.h"
#include "base/scheduler.h"
#include "dsp/audio_source.h"
#include "mixer/meter_levels.h"
#include "mixer/mixer_store.h"
#include "mixer/song_clock.h"

namespace ostinel {

// Playing all tracks together, pausing and going on, the song's position and its loop, and
// the level meters, over the store's state.
class Transport : public QObject {
  Q_OBJECT

 public:
  // Playback, a count-in, a take and the calibration begin on an output frame this far ahead
  // of the request, so that every voice and the metronome's grid reach the audio thread
  // before that frame is mixed and start exactly on it: the audio thread renders
  // at most one buffer ahead of the device, and picks up what was sent at its next block. A
  // request that comes later still keeps every voice on that frame's grid (they skip what they
  // missed). The frames are those of the engine's output stream, the one clock that the tracks,
  // the metronome and the takes all share.
  static constexpr Millis kStartLead{15};
  static constexpr std::int64_t framesOf(Millis duration) { return duration.count() * dsp::kMixRate / 1000; }
  // The output frames from the song's start to `position`, as a track sought there counts them.
  static std::int64_t framesAt(Micros position) {
    return std::llround(static_cast<double>(position.count()) * dsp::kMixRate / 1e6);
  }
  // The position of song frame `frames`; framesAt gives the same frame back (a frame is
  // longer than a microsecond).
  static Micros positionOf(std::int64_t frames) {
    return Micros(std::llround(static_cast<double>(frames) * 1e6 / dsp::kMixRate));
  }

  Transport(MixerStore& store, audio::Playback& playback, audio::Metronome& metronome, Scheduler& scheduler);

  // What ends a running take (the takes' own toggle): Stop and Play end a take through it.
  void setTakeEnder(std::function<QCoro::Task<>()> endTake) { endTake_ = std::move(endTake); }

  // Play/pause: playback resumes on the song frame where it paused. During a take it ends
  // the take, as Stop does. Stop ends playback (or the take) and returns to the song's start;
  // returnToStart goes there too, playing on if playing (and does nothing during a take). A
  // seek while playing goes on from there without a gap.
  QCoro::Task<> togglePlay();
  QCoro::Task<> stop();
  void returnToStart();
  void seek(double fraction);
  // The same, to a song frame (clamped to the longest track), as the timeline points at one.
  void seekToFrame(std::int64_t frame);
  // The song frame heard now (from the output frame the playback started on, the song frame
  // it started from and the loop's jumps), or where the next playback starts.
  std::int64_t songFrameNow() const;

  // The loop: a range of the song that playback repeats, every track and the metronome
  // jumping from its out frame to its in frame on one output frame. A range is sorted, and an
  // empty one clears it; a change while looping takes effect at once, without a gap. Playback
  // that starts at or beyond the out point starts from the in point; a take never loops.
  void setLoopRange(std::optional<FrameRange> frames);
  // The in (out) point at the song's position now; the other end stays unless it would not
  // lie after (before) it: then it goes to the song's end (start).
  void setLoopIn();
  void setLoopOut();
  void setLoopOn(bool on);
  void toggleLoop() { setLoopOn(!state().isLoopOn); }

  // The meters' levels now; every change is sent on levelsChanged, never through an install.
  const MeterLevels& levels() const { return levels_; }

  // For the takes, the project and the controller's undo.
  // Starts every track on output frame `at` (none: shortly after now) from the state's
  // position; a take's backing starts on the take's first frame.
  QCoro::Task<> startPlayback(std::optional<std::int64_t> at = std::nullopt);
  QCoro::Task<> stopPlayback();
  // Playing: on from song frame `songFrame` (none: where the song stands) without a gap, with
  // the loop as it is now; otherwise `songFrame` is where the next playback starts.
  void relocate(std::optional<std::int64_t> songFrame);
  // The metronome service follows the state's mode (started on the song's beats when playing).
  void followMetronomeMode();
  void recalculateMaxDuration();
  // The running take's input level, in dBFS (-160: none).
  void updateInputLevel(double dbfs);
  // No auto-stop fires any more (the program ends).
  void cancelAutoStop() { autoStopTimer_.reset(); }

 signals:
  void levelsChanged(const MeterLevels& levels);

 private:
  const MixerState& state() const { return store_.state(); }
  // Ends playback on output frame `at`: every voice's last frame is the one before it.
  void haltAt(std::int64_t at);
  void pausePlayback();
  std::optional<audio::SongLoop> loopToPlay() const;
  void startMeterTimer();
  void stopMeterTimer();
  void onMeterTick();
  void publishLevels(MeterLevels next);

  MixerStore& store_;
  audio::Playback& playback_;
  audio::Metronome& metronome_;
  Scheduler& scheduler_;
  std::function<QCoro::Task<>()> endTake_;
  MeterLevels levels_;
  std::unique_ptr<TimerHandle> autoStopTimer_;
  std::unique_ptr<TimerHandle> meterTimer_;
  SongClock songClock_;  // the running playback's song frames on the output stream
};

// A track's gain before the master: with any solo, soloed tracks sound at their volume and
// all others are silent; without solo, muted tracks are silent.
double effectiveGain(const Track& track, bool anySoloed);
bool anySoloed(const std::vector<Track>& tracks);

}  // namespace ostinel
